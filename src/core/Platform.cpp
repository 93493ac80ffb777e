/*
 * Linux implementations of the platform layer: a sleep, the working directory read into a buffer
 * that grows until it fits, reentrant local time, strftime into a string, and table memory. Blocks
 * under 2 MiB come from malloc; larger ones come from aligned_alloc with huge-page advice. Both
 * kinds are released by free.
 */
#include "core/Platform.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace tavro {

void SleepMilliseconds(unsigned nMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
}

std::string CurrentDirectory() {
    // Paths have no fixed bound on Linux, so grow until getcwd fits.
    std::vector<char> buffer(1024);
    // Doubling from 1024 bytes tries 2^10 through 2^20 bytes (eleven calls) before giving up with
    // an empty string.
    while (buffer.size() <= (1u << 20)) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
        // Any error other than a buffer too small ends the search at once with an empty string.
        if (errno != ERANGE) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return std::string();
}

std::tm LocalTime(std::time_t nTime) {
    std::tm tmLocal{};
    localtime_r(&nTime, &tmLocal);
    return tmLocal;
}

std::string FormatTime(const std::tm& tmLocal, const char* sFormat) {
    char buffer[64];
    // strftime returns 0 when the text would not fit in 64 bytes, so the result is then empty.
    size_t nBytes = std::strftime(buffer, sizeof(buffer), sFormat, &tmLocal);
    return std::string(buffer, nBytes);
}

void* AllocateLargeTable(size_t nBytes) {
    constexpr size_t kHugePageBytes = size_t{2} << 20;
    if (nBytes < kHugePageBytes) {
        // malloc(0) may return null, which would read as failure, so zero is asked as one byte.
        void* pBlock = std::malloc(nBytes > 0 ? nBytes : 1);
        if (pBlock == nullptr) throw std::bad_alloc();
        return pBlock;
    }
    // aligned_alloc wants a multiple of the alignment.
    if (nBytes > static_cast<size_t>(-1) - kHugePageBytes) throw std::bad_alloc();
    // Rounds up to whole 2 MiB: 3 MiB becomes 4 MiB. The check above keeps this addition from
    // wrapping.
    const size_t nRounded = (nBytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void* pBlock = std::aligned_alloc(kHugePageBytes, nRounded);
    if (pBlock == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only advice: when the kernel says no, the table is merely slower.
    madvise(pBlock, nRounded, MADV_HUGEPAGE);
#endif
    return pBlock;
}

// free accepts null and releases blocks from both malloc and aligned_alloc.
void FreeLargeTable(void* pBlock) noexcept { std::free(pBlock); }

}  // namespace tavro
