#include "userdict/UserDictionary.h"

#include <memory>
#include <string>
#include <string_view>

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "dict/Trie.h"
#include "userdict/CallerText.h"
#include "userdict/FileReplacer.h"

namespace tavro {
namespace {

// What a caller may leave after a word it read from a line.
bool IsLineEndOrSpace(char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; }

}  // namespace

int AddUserWord(const char* sLine) {
    if (!g_pUserDict) g_pUserDict = std::make_unique<CTrie>();
    if (sLine == nullptr || *sLine == '\0') return -1;

    const std::string_view sCallerLine(sLine);
    if (g_pCodeTran) {
        // Only the word and the tag go into the dictionary; a character
        // without a GBK form in a token that is ignored anyway does not
        // refuse the line.
        size_t nPos = 0;
        std::string sUnused;
        const std::string_view sWord = NextLineToken(sCallerLine, &nPos);
        const std::string_view sTag = NextLineToken(sCallerLine, &nPos);
        if (!ConvertCallerText(sWord, &sUnused) || !ConvertCallerText(sTag, &sUnused)) {
            WriteError("User word with a character that has no GBK form refused: " +
                       std::string(sWord));
            return 1;
        }
    }
    std::string sGbkLine;
    ConvertCallerText(sCallerLine, &sGbkLine);
    return g_pUserDict->AddLine(sGbkLine.c_str());
}

int32_t DeleteUserWord(const char* sWord) {
    if (sWord == nullptr) return -1;
    std::string_view sCallerWord(sWord);
    while (sCallerWord.size() > 1 && IsLineEndOrSpace(sCallerWord.back())) sCallerWord.remove_suffix(1);
    std::string sGbkWord;
    // A word with a stand-in was never added, so it cannot be deleted.
    if (!ConvertCallerText(sCallerWord, &sGbkWord) || sGbkWord.empty()) return -1;
    if (!g_pUserDict) return -1;
    return g_pUserDict->DeleteWord(sGbkWord.c_str());
}

int SaveUserDictionary() {
    if (!g_pUserDict) return 0;
    const std::string sPath = g_sDataPath + "/UserDict.pdat";
    CFileReplacer replacer;
    const CTrie& trie = *g_pUserDict;
    replacer.Add(sPath, [&trie](const std::string& sTemporary) { return trie.Save(sTemporary); });
    if (!replacer.Commit(nullptr)) {
        WriteError("Cannot Save user dictionary  ");
        WriteError(sPath);
        return 0;
    }
    return 1;
}

}  // namespace tavro
