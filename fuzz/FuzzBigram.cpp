// Loads any bytes as a word-pair table and asks for pairs whose ids come from
// the input and from the table's edges.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "dict/Bigram.h"

// Keeps the lookups from being optimised away.
volatile int64_t g_nSink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    tavro::CBigram table;
    if (!table.Load(tavro_fuzz::WriteInput(pData, nSize))) return 0;
    const int32_t nWidth = table.IndexSize();
    const int32_t kIds[] = {-1, 0, 1, nWidth - 1, nWidth, INT32_MAX};
    int64_t nSum = 0;
    std::vector<int32_t> vFirst, vSecond;
    for (int32_t nFirst : kIds)
        for (int32_t nSecond : kIds) {
            nSum += table.GetCount(nFirst, nSecond);
            vFirst.push_back(nFirst);
            vSecond.push_back(nSecond);
        }
    for (size_t i = 0; i + 8 <= nSize && i < 128; i += 8) {
        int32_t nFirst, nSecond;
        std::memcpy(&nFirst, pData + i, sizeof(nFirst));
        std::memcpy(&nSecond, pData + i + 4, sizeof(nSecond));
        vFirst.push_back(nFirst & 0xff);
        vSecond.push_back(nSecond & 0xff);
    }
    // The batch must agree with the single lookups, pair by pair.
    std::vector<int32_t> vCounts(vFirst.size());
    table.GetCounts(vFirst.data(), vSecond.data(), vFirst.size(), vCounts.data());
    for (size_t i = 0; i < vCounts.size(); ++i)
        if (vCounts[i] != table.GetCount(vFirst[i], vSecond[i])) __builtin_trap();
    for (size_t i = 0; i + 8 <= nSize && i < 128; i += 8) {
        int32_t nFirst, nSecond;
        std::memcpy(&nFirst, pData + i, sizeof(nFirst));
        std::memcpy(&nSecond, pData + i + 4, sizeof(nSecond));
        nSum += table.GetCount(nFirst, nSecond);
        // Small ids reach the pairs the file actually holds.
        nSum += table.GetCount(nFirst & 0xff, nSecond & 0xff);
    }
    g_nSink = static_cast<int64_t>(nSum);
    return 0;
}
