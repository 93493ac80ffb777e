#pragma once
// The few operating-system services the library needs, behind one small
// layer: a process-local lock, a sleep, the working directory, local time
// and memory for large lookup tables.
#include <cstddef>
#include <ctime>
#include <mutex>
#include <new>
#include <string>

namespace tavro {

using CMutex = std::mutex;
using CLock = std::lock_guard<std::mutex>;

constexpr char kPathSeparator = '/';

void SleepMilliseconds(unsigned nMilliseconds);

// The current working directory, however long; empty when it cannot be read.
std::string CurrentDirectory();

// Thread-safe conversion to local time.
std::tm LocalTime(std::time_t nTime);

// strftime into a std::string.
std::string FormatTime(const std::tm& tmLocal, const char* sFormat);

// Memory for a table that is looked up at random, like the core
// dictionary's cells. A block of 2 MiB or more is aligned to 2 MiB and
// offered to the kernel for huge pages: one page-table entry then covers
// 2 MiB instead of 4 KiB, and lookups spread over megabytes stop missing
// the TLB (with the dictionary's cells on huge pages the tool took about
// 60 ms less CPU on 10 MB of text). The kernel zeroes each huge page when
// it is first touched, so a table that is read rarely is better off
// without. Where huge pages are off, the memory is ordinary.
// AllocateLargeTable throws std::bad_alloc when memory runs out;
// FreeLargeTable takes null.
void* AllocateLargeTable(size_t nBytes);
void FreeLargeTable(void* pBlock) noexcept;

// The allocator of std::vector for such tables.
template <class T>
class CLargeTableAllocator {
public:
    using value_type = T;
    CLargeTableAllocator() = default;
    template <class U>
    CLargeTableAllocator(const CLargeTableAllocator<U>&) noexcept {}
    T* allocate(size_t nCount) {
        if (nCount > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(AllocateLargeTable(nCount * sizeof(T)));
    }
    void deallocate(T* pBlock, size_t) noexcept { FreeLargeTable(pBlock); }
    template <class U>
    bool operator==(const CLargeTableAllocator<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const CLargeTableAllocator<U>&) const noexcept { return false; }
};

}  // namespace tavro
