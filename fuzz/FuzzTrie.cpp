// Loads fuzzer bytes as a user dictionary (UserDict.pdat), then looks up,
// adds and deletes words made from the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "dict/Trie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    tavro::CTrie trie;
    if (!trie.Load(tavro_fuzz::WriteInput(pData, nSize))) return 0;
    // Words from the input's tail: a mix of ASCII, lead bytes and blanks.
    const size_t nTail = nSize > 24 ? 24 : nSize;
    std::string sText(reinterpret_cast<const char*>(pData) + nSize - nTail, nTail);
    for (char& c : sText)
        if (c == '\0') c = 'a';
    char sTag[tavro::CTrie::kTagBytes];
    int32_t nId = 0;
    for (size_t nStart = 0; nStart < sText.size(); nStart += 5) {
        const std::string sWord = sText.substr(nStart);
        trie.FindWord(sWord.c_str(), &nId, sTag);
        trie.MatchLongest(sWord.c_str(), &nId, sTag);
    }
    trie.AddLine(sText.c_str());
    trie.AddLine("abc n");
    trie.DeleteWord(sText.substr(0, 3).c_str());
    trie.MatchLongest("abcd", &nId, sTag);
    return 0;
}
