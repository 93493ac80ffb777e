// Loads any bytes as a character-class table and classifies the input read
// as GBK text.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "dict/Charset.h"

// Keeps the lookups from being optimised away.
volatile int64_t g_nSink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    tavro::CCharset charset;
    if (!charset.Load(tavro_fuzz::WriteInput(pData, nSize))) return 0;
    const char* sText = reinterpret_cast<const char*>(pData);
    const size_t nLength = nSize < 4096 ? nSize : 4096;
    int64_t nSum = charset.GetClass(-1) + charset.GetClass(65535) + charset.GetClass(65536);
    for (size_t nPos = 0; nPos <= nLength;) {
        size_t nStep = 0;
        nSum += charset.GetClass(tavro::CCharset::SymbolAt(sText, nLength, nPos, &nStep));
        if (nStep == 0) break;
        nPos += nStep;
    }
    g_nSink = static_cast<int64_t>(nSum);
    return 0;
}
