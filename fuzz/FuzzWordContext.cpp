// Loads fuzzer bytes as a word context table (.wctx) and scores steps for
// words and tags taken from the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "segment/WordContext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    tavro::CWordContext table;
    if (!table.Load(tavro_fuzz::WriteInput(pData, nSize))) return 0;
    for (size_t nPos = 0; nPos + 6 <= nSize && nPos < 512; ++nPos) {
        int32_t nWordId = 0;
        std::memcpy(&nWordId, pData + nPos, 4);
        const uint8_t a = pData[nPos + 4], b = pData[nPos + 5];
        const int32_t nSlot = table.Find(nWordId);
        if (nSlot >= table.WordCount()) std::abort();
        // The tagger adds these to path scores: they must be finite for any
        // finite model score.
        const double dModel = -static_cast<double>(a) / 8.0;
        if (!std::isfinite(table.LogBefore(nSlot, a, b, dModel)) || !std::isfinite(table.LogAfter(nSlot, a, b, dModel)))
            std::abort();
        table.Count(nSlot, a & 1, a, b);
    }
    return 0;
}
