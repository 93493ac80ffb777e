#include "api/Registry.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>

#include "api/InstanceTable.h"

namespace tavro {
namespace {

std::deque<std::unique_ptr<char[]>> g_vReturned;   // oldest first; table lock

const char* Register(std::unique_ptr<char[]> pBuffer) {
    const char* pResult = pBuffer.get();
    CLock lock(g_hTableMutex);
    g_vReturned.push_back(std::move(pBuffer));
    return pResult;
}

}  // namespace

void TrimReturnedBuffers() {
    CLock lock(g_hTableMutex);
    if (g_vReturned.size() <= kRegistryLimit) return;
    g_vReturned.erase(g_vReturned.begin(), g_vReturned.begin() + kRegistryTrim);
}

const char* RegisterText(const char* sText) {
    if (sText == nullptr) sText = "";
    const size_t nBytes = std::strlen(sText) + 1;
    std::unique_ptr<char[]> pCopy(new char[nBytes]);
    std::memcpy(pCopy.get(), sText, nBytes);
    return Register(std::move(pCopy));
}

const result_t* RegisterRecords(const result_t* pRecords, int nCount) {
    if (nCount < 0 || (nCount > 0 && pRecords == nullptr)) nCount = 0;
    const uint64_t nBytes = uint64_t(nCount) * sizeof(result_t);
    if (nBytes > UINT32_MAX) throw std::bad_alloc();
    std::unique_ptr<char[]> pCopy(new char[nBytes > 0 ? nBytes : sizeof(result_t)]());
    if (nBytes > 0) std::memcpy(pCopy.get(), pRecords, nBytes);
    // The buffer comes from new char[], whose alignment suits any
    // fundamental type, so it may be read as records.
    return reinterpret_cast<const result_t*>(Register(std::move(pCopy)));
}

void FreeReturnedBuffers() {
    CLock lock(g_hTableMutex);
    g_vReturned.clear();
}

size_t ReturnedBufferCount() {
    CLock lock(g_hTableMutex);
    return g_vReturned.size();
}

const char* EmptyText() {
    static const char kEmpty[1] = {'\0'};
    return kEmpty;
}

}  // namespace tavro
