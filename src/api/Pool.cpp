#include "api/Pool.h"

#include <memory>
#include <new>
#include <vector>

#include "TAVRO.h"
#include "api/InstanceTable.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "segment/MainSystem.h"

namespace tavro {

CMutex g_hPoolMutex;

namespace {
std::vector<CTAVRO*> g_vInstances;   // in order of creation; pool lock

// Only one caller can be between a take's test and its change, so racing
// for the same object ends at once; this wait is a safety net kept from the
// original protocol and is never reached by the pool itself.
constexpr unsigned kTakeRetryMilliseconds = 1000;
}  // namespace

void ReleasePooledObjects() {
    std::vector<CTAVRO*> vObjects;
    {
        CLock lock(g_hPoolMutex);
        for (CTAVRO*& pObject : g_vInstances) {
            if (pObject != nullptr) vObjects.push_back(pObject);
            pObject = nullptr;
        }
    }
    for (CTAVRO* pObject : vObjects) {
        ForgetObject(pObject);   // its destructor then leaves the table alone
        delete pObject;
    }
}

size_t PoolListSize() {
    CLock lock(g_hPoolMutex);
    return g_vInstances.size();
}

}  // namespace tavro

using namespace tavro;

CTAVRO::CTAVRO() : m_nHandle(0), m_bAvailable(true), m_nUsers(0), m_bBusy(false) {
    if (!g_bInitialized) return;
    try {
        std::unique_ptr<CMainSystem> pSystem(new CMainSystem());
        const int nPOSmap = g_nPOSmap;
        if (nPOSmap >= 0 && nPOSmap <= 3) pSystem->m_nPOSmap = nPOSmap;
        m_nHandle = AttachInstance(this, std::move(pSystem));
    } catch (...) {
        // Without an instance the object answers every call with its failure
        // value, exactly like one built before initialisation.
        try { WriteError("Cannot build object CMainSystem for CTAVRO"); } catch (...) {}
        m_nHandle = 0;
    }
}

CTAVRO::~CTAVRO() {
    try {
        DetachInstance(this, m_nHandle);
    } catch (...) {
    }
}

CTAVRO& CTAVRO::operator=(const CTAVRO& other) {
    if (this == &other) return *this;
    {
        CLock lock(g_hPoolMutex);
        m_nHandle = other.m_nHandle;
        m_bAvailable = other.m_bAvailable;
        m_nUsers = other.m_nUsers;
        m_bBusy = other.m_bBusy;
    }
    try { CopyBinding(this, &other); } catch (...) {}
    return *this;
}

unsigned int CTAVRO::GetHandle() { return m_nHandle; }

bool CTAVRO::SetAvailable(bool bAvailable) {
    if (bAvailable) {
        // Give back only what is held, so a stray give-back cannot drive the
        // user count negative and lose the object to the pool.
        CLock lock(g_hPoolMutex);
        if (m_bBusy || m_bAvailable || m_nUsers != 1) return false;
        m_nUsers = 0;
        m_bAvailable = true;
        return true;
    }
    {
        CLock lock(g_hPoolMutex);
        if (m_bBusy || !m_bAvailable) return false;
        m_bBusy = true;
        m_bAvailable = false;
    }
    for (;;) {
        {
            CLock lock(g_hPoolMutex);
            if (m_nUsers <= 0) {
                ++m_nUsers;
                m_bBusy = false;
                if (m_nUsers <= 1 && !m_bAvailable) return true;
                --m_nUsers;
                m_bAvailable = true;
                return false;
            }
        }
        SleepMilliseconds(kTakeRetryMilliseconds);
    }
}

bool CTAVRO::IsAvailable() {
    CLock lock(g_hPoolMutex);
    return m_bAvailable && m_nUsers == 0;
}

CTAVRO* GetActiveInstance() {
    if (!g_bInitialized) return nullptr;
    try {
        for (size_t i = 0;; ++i) {
            CTAVRO* pObject;
            {
                CLock lock(g_hPoolMutex);
                if (i >= g_vInstances.size()) break;
                pObject = g_vInstances[i];
            }
            if (pObject != nullptr && pObject->SetAvailable(false)) return pObject;
        }
        std::unique_ptr<CTAVRO> pNew(new CTAVRO());
        if (pNew->GetHandle() == 0) return nullptr;
        pNew->SetAvailable(false);
        CLock lock(g_hPoolMutex);
        g_vInstances.push_back(pNew.get());
        return pNew.release();
    } catch (...) {
        return nullptr;
    }
}
