// Loads fuzzer bytes as a tag table (.pos / .role) and reads the entries of
// ids taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "segment/POS.h"

namespace {
volatile int64_t g_nSink;   // keeps the reads from being optimised away
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    tavro::CPOS table;
    if (!table.Load(tavro_fuzz::WriteInput(pData, nSize))) return 0;
    int64_t nSum = 0;
    for (size_t nPos = 0; nPos + 4 <= nSize; nPos += 4) {
        int32_t nId = 0;
        std::memcpy(&nId, pData + nPos, 4);
        for (int32_t nProbe : {nId, nId % 64, static_cast<int32_t>(nPos / 4)}) {
            const tavro::PosEntry* pFirst = nullptr;
            const int32_t nCount = table.Entries(nProbe, &pFirst);
            for (int32_t i = 0; i < nCount; ++i) nSum += int64_t(pFirst[i].nTag) + pFirst[i].nFrequency;
        }
    }
    g_nSink = nSum;
    return 0;
}
