// Loads fuzzer bytes as a tag context table (.ctx) and computes transition
// probabilities for tag pairs taken from the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "segment/ContextStat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    tavro::CContextStat table;
    if (!table.Load(tavro_fuzz::WriteInput(pData, nSize))) return 0;
    for (size_t nPos = 0; nPos + 1 < nSize && nPos < 512; ++nPos) {
        const uint8_t a = pData[nPos], b = pData[nPos + 1];
        const double p = table.TransitionProbability(a, b);
        // The taggers take its logarithm: it must be positive and finite.
        if (!(p > 0) || !std::isfinite(std::log(p))) std::abort();
        table.TagFrequency(a);
        table.Transition(a, b);
    }
    return 0;
}
