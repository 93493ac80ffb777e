/*
 * Keeps the instance table that InstanceTable.h describes: a vector of slots, each owning a
 * CMainSystem through unique_ptr, and a map from each CTAVRO object to the serial of the instance
 * it names. AttachInstance stamps a fresh serial into both the slot and the map. ResolveInstance
 * and DetachInstance succeed only while the two agree, and CopyBinding and ForgetObject change
 * only the map. Every function holds g_hTableMutex; Detach and Destroy first move doomed instances
 * out of the table so that their destructors run once the lock is released.
 */
#include "api/InstanceTable.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "segment/MainSystem.h"

namespace tavro {

CMutex g_hTableMutex;

namespace {

struct InstanceSlot {
    std::unique_ptr<CMainSystem> pSystem;   // null marks a free slot
    const CTAVRO* pOwner = nullptr;         // object that created the instance
    // Attached slots always get a serial of at least 1 from the pre-increment in AttachInstance,
    // so a serial of 0 never matches a live binding.
    uint64_t nSerial = 0;                   // 0 for slot 0 and free slots
};

std::vector<InstanceSlot> g_vSlots;                            // table lock
std::unordered_map<const CTAVRO*, uint64_t> g_mObjectSerial;   // table lock
// Only ever increases, so a serial freed by DetachInstance is never handed out again, even when
// its slot is reused.
uint64_t g_nLastSerial = 0;                                    // table lock

}  // namespace

void CreateInstanceTable(std::unique_ptr<CMainSystem> pShared) {
    CLock lock(g_hTableMutex);
    // Any instances left from an earlier table are destroyed here, under the lock.
    g_vSlots.clear();
    g_vSlots.resize(kInitialSlots);
    g_vSlots[0].pSystem = std::move(pShared);
}

void DestroyInstanceTable() {
    std::vector<InstanceSlot> vOld;
    {
        CLock lock(g_hTableMutex);
        vOld.swap(g_vSlots);
    }
    // Instances are destroyed outside the lock: their destructors may log.
    vOld.clear();
}

CMainSystem* SharedInstance() {
    CLock lock(g_hTableMutex);
    return g_vSlots.empty() ? nullptr : g_vSlots[0].pSystem.get();
}

unsigned AttachInstance(const CTAVRO* pOwner, std::unique_ptr<CMainSystem> pSystem) {
    CLock lock(g_hTableMutex);
    size_t nSlot = 1;
    while (nSlot < g_vSlots.size() && g_vSlots[nSlot].pSystem != nullptr) ++nSlot;
    // With 5 slots and slots 1 to 4 taken, nSlot ends at 5 and the table grows to 10; the new
    // instance then takes slot 5.
    if (nSlot >= g_vSlots.size()) g_vSlots.resize(g_vSlots.size() + kSlotGrowth);
    InstanceSlot& slot = g_vSlots[nSlot];
    slot.pSystem = std::move(pSystem);
    slot.pOwner = pOwner;
    slot.nSerial = ++g_nLastSerial;
    // Overwrites any serial pOwner named before, so the object now resolves only this slot.
    g_mObjectSerial[pOwner] = slot.nSerial;
    return static_cast<unsigned>(nSlot);
}

void DetachInstance(const CTAVRO* pOwner, unsigned nHandle) {
    std::unique_ptr<CMainSystem> pDoomed;
    {
        CLock lock(g_hTableMutex);
        auto it = g_mObjectSerial.find(pOwner);
        if (it == g_mObjectSerial.end()) return;
        const uint64_t nSerial = it->second;
        // The object stops naming anything even when the checks below fail, so a stale handle
        // cannot resolve afterwards.
        g_mObjectSerial.erase(it);
        if (nHandle == 0 || nHandle >= g_vSlots.size()) return;
        InstanceSlot& slot = g_vSlots[nHandle];
        // A copied object shares the serial but not pOwner, so only the creating object passes
        // this check and frees the slot.
        if (slot.pOwner != pOwner || slot.nSerial != nSerial || nSerial == 0) return;
        // Moved out rather than reset, so the instance is destroyed when pDoomed leaves scope,
        // after the lock.
        pDoomed = std::move(slot.pSystem);
        slot.pOwner = nullptr;
        slot.nSerial = 0;
    }
}

void CopyBinding(const CTAVRO* pTarget, const CTAVRO* pSource) {
    // Copying an object onto itself leaves the binding as it is, and the lock is not taken.
    if (pTarget == pSource) return;
    CLock lock(g_hTableMutex);
    auto it = g_mObjectSerial.find(pSource);
    if (it == g_mObjectSerial.end()) {
        // When the source names nothing, the target is unbound as well, so it cannot keep reaching
        // its old instance.
        g_mObjectSerial.erase(pTarget);
    } else {
        g_mObjectSerial[pTarget] = it->second;
    }
}

void ForgetObject(const CTAVRO* pObject) {
    CLock lock(g_hTableMutex);
    g_mObjectSerial.erase(pObject);
}

CMainSystem* ResolveInstance(const CTAVRO* pObject, unsigned nHandle) {
    CLock lock(g_hTableMutex);
    // Handle 0 is rejected, so an object can never reach the shared instance this way.
    if (nHandle == 0 || nHandle >= g_vSlots.size()) return nullptr;
    const InstanceSlot& slot = g_vSlots[nHandle];
    auto it = g_mObjectSerial.find(pObject);
    // Fails for a free slot, an unbound object, or an object whose serial belongs to an instance
    // that has since been replaced.
    if (slot.pSystem == nullptr || it == g_mObjectSerial.end() || it->second != slot.nSerial)
        return nullptr;
    return slot.pSystem.get();
}

unsigned InstanceSlotCount() {
    CLock lock(g_hTableMutex);
    return static_cast<unsigned>(g_vSlots.size());
}

void ForEachInstance(const std::function<void(CMainSystem&)>& fn) {
    CLock lock(g_hTableMutex);
    for (InstanceSlot& slot : g_vSlots)
        if (slot.pSystem != nullptr) fn(*slot.pSystem);
}

}  // namespace tavro
