// Loads any bytes as a word list and reads the text of every id (up to a
// bound) and of ids taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "dict/WordList.h"

// Keeps the lookups from being optimised away.
volatile int64_t g_nSink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    tavro::CWordList list;
    if (!list.Load(tavro_fuzz::WriteInput(pData, nSize))) return 0;
    size_t nBytes = 0;
    auto touch = [&](int32_t nId) {
        if (const char* sText = list.GetText(nId)) nBytes += std::strlen(sText);
    };
    const int32_t nCount = list.IdCount();
    for (int32_t nId = -1; nId <= nCount && nId < 1024; ++nId) touch(nId);
    touch(nCount);
    touch(INT32_MAX);
    for (size_t i = 0; i + 4 <= nSize && i < 64; i += 4) {
        int32_t nId;
        std::memcpy(&nId, pData + i, sizeof(nId));
        touch(nId);
    }
    g_nSink = static_cast<int64_t>(nBytes);
    return 0;
}
