#include "api/Registry.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <unordered_map>

#include "api/InstanceTable.h"

namespace tavro {
namespace {

struct ReturnedBuffer {
    std::unique_ptr<char[]> pBuffer;
    uint64_t nThread;     // token of the thread that received it
    uint64_t nSequence;   // registration number, increasing
};

// Table lock for all three.
std::deque<ReturnedBuffer> g_vReturned;                      // oldest first
std::unordered_map<uint64_t, uint64_t> g_mLastSequence;      // live thread -> its newest
uint64_t g_nLastSequence = 0;
std::atomic<uint64_t> g_nLastThreadToken{0};

// Gives each calling thread a token and forgets it when the thread ends, so
// that the buffers of a thread that is gone are no longer spared.
struct CThreadToken {
    uint64_t nToken = ++g_nLastThreadToken;
    ~CThreadToken() {
        CLock lock(g_hTableMutex);
        g_mLastSequence.erase(nToken);
    }
};

uint64_t ThisThreadToken() {
    thread_local CThreadToken token;
    return token.nToken;
}

const char* Register(std::unique_ptr<char[]> pBuffer) {
    const char* pResult = pBuffer.get();
    const uint64_t nThread = ThisThreadToken();
    CLock lock(g_hTableMutex);
    const uint64_t nSequence = ++g_nLastSequence;
    g_vReturned.push_back(ReturnedBuffer{std::move(pBuffer), nThread, nSequence});
    g_mLastSequence[nThread] = nSequence;
    return pResult;
}

bool HasThreadMovedOn(const ReturnedBuffer& buffer) {
    auto it = g_mLastSequence.find(buffer.nThread);
    return it == g_mLastSequence.end() || it->second > buffer.nSequence;
}

}  // namespace

void TrimReturnedBuffers() {
    CLock lock(g_hTableMutex);
    if (g_vReturned.size() <= kRegistryLimit) return;
    // Trims come once per 5000 results, so rebuilding the list is cheap.
    std::deque<ReturnedBuffer> vKept;
    size_t nFreed = 0;
    for (ReturnedBuffer& buffer : g_vReturned) {
        if (nFreed < kRegistryTrim && HasThreadMovedOn(buffer)) {
            ++nFreed;
            continue;   // its buffer is released with the old list
        }
        vKept.push_back(std::move(buffer));
    }
    g_vReturned.swap(vKept);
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

bool IsReturnedBuffer(const void* pBuffer) {
    CLock lock(g_hTableMutex);
    for (const ReturnedBuffer& buffer : g_vReturned)
        if (buffer.pBuffer.get() == pBuffer) return true;
    return false;
}

const char* EmptyText() {
    static const char kEmpty[1] = {'\0'};
    return kEmpty;
}

}  // namespace tavro
