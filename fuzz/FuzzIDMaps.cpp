// Loads any bytes as an id map and maps every source id (up to a bound) and
// ids taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "dict/IDMaps.h"

// Keeps the lookups from being optimised away.
volatile int64_t g_nSink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    tavro::CIDMaps map;
    if (!map.Load(tavro_fuzz::WriteInput(pData, nSize))) return 0;
    int64_t nSum = 0;
    const int32_t nCount = map.SourceCount();
    for (int32_t nId = -1; nId <= nCount && nId < 1024; ++nId) nSum += map.FirstTarget(nId);
    nSum += int64_t(map.FirstTarget(nCount)) + map.FirstTarget(INT32_MAX) + map.FirstTarget(INT32_MIN);
    for (size_t i = 0; i + 4 <= nSize && i < 64; i += 4) {
        int32_t nId;
        std::memcpy(&nId, pData + i, sizeof(nId));
        nSum += map.FirstTarget(nId);
    }
    g_nSink = static_cast<int64_t>(nSum);
    return 0;
}
