// Loads fuzzer bytes as a person-name pattern table (nr.fsa) and runs the
// automaton over symbols taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "segment/FSA.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    tavro::CFSA table;
    if (!table.Load(tavro_fuzz::WriteInput(pData, nSize))) return 0;
    int32_t nState = 0;
    for (size_t nPos = 0; nPos < nSize && nPos < 1024; ++nPos) {
        nState = table.Next(nState, pData[nPos]);
        if (nState < -1 || nState >= table.StateCount()) std::abort();
        table.Accepts(nState);
        table.Output(nState);
        if (nState < 0) nState = 0;
    }
    return 0;
}
