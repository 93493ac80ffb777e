// Loads fuzzer bytes as a GBK-mode .pdat dictionary and runs every query on
// texts from the input's tail.
//
// A real .pdat is at least 262 164 bytes (the code table alone is 256 KiB),
// far beyond what a fuzzer mutates well. So each input is tried twice: as it
// is, which exercises the size checks, and expanded into a file that fits,
// which exercises the lookups on hostile codes and cells:
//   byte 0          number of code entries k (0..63)
//   k x 4 bytes     symbol (uint16) and code (int16; -32768 and 32767 stand
//                   for INT32_MIN and INT32_MAX)
//   4 + 4 bytes     max index and word count, as stored
//   the rest        cells, as stored (too few of them makes the load fail)
// Every other code is -1.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dict/PDAT.h"

namespace {

void RunQueries(const tavro::CPDAT& dict, const uint8_t* pData, size_t nSize) {
    const size_t nTail = nSize > 48 ? 48 : nSize;
    const std::string sTail(reinterpret_cast<const char*>(pData) + nSize - nTail, nTail);
    std::vector<int32_t> vIds, vEnds;
    std::string sOut;
    int32_t nId = 0;
    // Texts split at NUL bytes, plus the whole tail with its length.
    dict.Search(sTail.data(), sTail.size());
    for (size_t nStart = 0; nStart <= sTail.size();) {
        const char* sText = sTail.c_str() + nStart;
        const size_t nLength = std::strlen(sText);
        dict.Search(sText);
        dict.MatchLongest(sText, &nId);
        const int32_t nMinEnd = nLength > 0 ? static_cast<int32_t>(static_cast<uint8_t>(sText[0]) % 8) - 1 : 0;
        dict.MatchAllPrefixes(sText, vIds, vEnds, nMinEnd);
        dict.SplitText(sText, sOut);
        nStart += nLength + 1;
    }
}

int32_t ReadInt32(const uint8_t* p) {
    int32_t nValue;
    std::memcpy(&nValue, p, sizeof(nValue));
    return nValue;
}

std::vector<uint8_t> ExpandToFittingFile(const uint8_t* pData, size_t nSize) {
    std::vector<int32_t> vCodes(65536, -1);
    size_t nPos = 0;
    const size_t nEntries = nSize > 0 ? pData[nPos++] % 64 : 0;
    for (size_t i = 0; i < nEntries && nPos + 4 <= nSize; ++i, nPos += 4) {
        const uint16_t nSymbol = static_cast<uint16_t>(pData[nPos] | (pData[nPos + 1] << 8));
        const int16_t nCode = static_cast<int16_t>(pData[nPos + 2] | (pData[nPos + 3] << 8));
        vCodes[nSymbol] = nCode == INT16_MIN ? INT32_MIN : nCode == INT16_MAX ? INT32_MAX : nCode;
    }
    std::vector<uint8_t> vFile(reinterpret_cast<const uint8_t*>(vCodes.data()),
                               reinterpret_cast<const uint8_t*>(vCodes.data()) + 4 * vCodes.size());
    int32_t nMaxIndex = 0, nWordCount = 0;
    if (nPos + 8 <= nSize) {
        nMaxIndex = ReadInt32(pData + nPos);
        nWordCount = ReadInt32(pData + nPos + 4);
        nPos += 8;
    }
    vFile.insert(vFile.end(), reinterpret_cast<const uint8_t*>(&nMaxIndex),
                 reinterpret_cast<const uint8_t*>(&nMaxIndex) + 4);
    vFile.insert(vFile.end(), reinterpret_cast<const uint8_t*>(&nWordCount),
                 reinterpret_cast<const uint8_t*>(&nWordCount) + 4);
    vFile.insert(vFile.end(), pData + nPos, pData + nSize);
    return vFile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    {
        tavro::CPDAT dict(false);
        if (dict.Load(tavro_fuzz::WriteInput(pData, nSize))) RunQueries(dict, pData, nSize);
    }
    const std::vector<uint8_t> vFile = ExpandToFittingFile(pData, nSize);
    tavro::CPDAT dict(false);
    if (dict.Load(tavro_fuzz::WriteInput(vFile.data(), vFile.size()))) RunQueries(dict, pData, nSize);
    return 0;
}
