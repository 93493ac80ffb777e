// Loads any bytes as a word-frequency table and looks up ids taken from the
// input, around the table's ends and at the extremes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "dict/Unigram.h"

// Keeps the lookups from being optimised away.
volatile double g_dSink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    tavro::CUnigram table;
    if (!table.Load(tavro_fuzz::WriteInput(pData, nSize))) return 0;
    const int32_t nCount = table.EntryCount();
    const int32_t kIds[] = {-1, 0, nCount - 1, nCount, nCount == INT32_MAX ? nCount : nCount + 1, INT32_MAX, INT32_MIN};
    int64_t nSum = 0;
    for (int32_t nId : kIds) nSum += table.GetValue(nId);
    for (size_t i = 0; i + 4 <= nSize && i < 64; i += 4) {
        int32_t nId;
        std::memcpy(&nId, pData + i, sizeof(nId));
        nSum += table.GetValue(nId);
    }
    g_dSink = tavro::SmoothedProbability(static_cast<int32_t>(nSum), table);
    return 0;
}
