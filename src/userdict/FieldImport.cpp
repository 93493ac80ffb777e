#include "userdict/FieldImport.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Globals.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "dict/BinaryFile.h"
#include "dict/PDAT.h"
#include "dict/Trie.h"
#include "dict/WordList.h"
#include "segment/POS.h"
#include "segment/POSmap.h"
#include "userdict/CallerText.h"
#include "userdict/FileReplacer.h"

namespace tavro {
namespace {

// A file full of bad lines must not fill the log: after this many, only
// the total is reported.
constexpr int32_t kMaxReportedBadLines = 100;

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char ca = a[i], cb = b[i];
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb) return false;
    }
    return true;
}

// The core dictionary's id of exactly this word. CPDAT::Search drops a
// leading byte-order mark and enclosing quotes, which would make a quoted
// field word look like the bare core word; such a word is in no core
// dictionary as it is.
int32_t FindCoreWordExactly(const std::string& sWord) {
    if (!g_pCoreDict) return -1;
    const bool bMarked = sWord.size() > 2 && sWord.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const bool bQuoted = sWord.size() > 1 && sWord.front() == '"' && sWord.back() == '"';
    if (bMarked || bQuoted) return -1;
    return g_pCoreDict->Search(sWord.data(), sWord.size());
}

// The text of the word's first core tag in the tag set in use, or null when
// the word is not a core word or the tag tables are absent (tagger off).
const char* CoreTagText(const std::string& sWord) {
    const int nMap = g_nPOSmap.load();
    const CPOSmap* pMap = nMap >= 0 && nMap < 4 ? g_pPOSmaps[nMap].get() : nullptr;
    if (!g_pCorePOS || pMap == nullptr) return nullptr;
    const int32_t nId = FindCoreWordExactly(sWord);
    if (nId < 0) return nullptr;
    const PosEntry* pFirst = nullptr;
    const uint8_t nCode = g_pCorePOS->Entries(nId, &pFirst) > 0 ? pFirst->nTag : CPOSmap::kNoCode;
    return pMap->GetText(nCode);
}

bool ReadImportFile(const char* sPath, CFileBytes* pFile) {
    if (sPath == nullptr) return false;
    if (pFile->ReadAll(sPath)) return true;
    std::string sGbkPath;
    ConvertCallerText(sPath, &sGbkPath);
    return sGbkPath != sPath && pFile->ReadAll(sGbkPath);
}

struct ImportEntry {
    int32_t nId;
    std::string sTag;
};

class CBadLines {
public:
    explicit CBadLines(const char* sPath) : m_sPath(sPath) {}
    void Report(int64_t nLine, const char* sReason) {
        if (++m_nCount > kMaxReportedBadLines) return;
        WriteError("Bad line in user dictionary import " + m_sPath + ":" + std::to_string(nLine) + ": " +
                   sReason);
    }
    void ReportTotal() const {
        if (m_nCount > 0)
            WriteError(std::to_string(m_nCount) + " bad line(s) skipped in " + m_sPath);
    }
    int32_t Count() const { return m_nCount; }

private:
    std::string m_sPath;
    int32_t m_nCount = 0;
};

}  // namespace

int32_t ImportFieldDictionary(const char* sPath, FieldImportReport* pReport) {
    CFileBytes file;
    if (!ReadImportFile(sPath, &file)) {
        WriteError(std::string("Failed Open file ") + (sPath != nullptr ? sPath : ""));
        return 0;
    }

    auto pDict = std::make_unique<CPDAT>(false);
    pDict->BeginBuild();
    std::vector<ImportEntry> vEntries;
    CBadLines badLines(sPath);
    int32_t nCoreLines = 0;

    const std::string_view sText(reinterpret_cast<const char*>(file.Data()), file.Size());
    size_t nLineStart = sText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::string sWord, sTag;
    for (int64_t nLine = 1; nLineStart < sText.size(); ++nLine) {
        size_t nLineEnd = sText.find('\n', nLineStart);
        if (nLineEnd == std::string_view::npos) nLineEnd = sText.size();
        const std::string_view sLine = sText.substr(nLineStart, nLineEnd - nLineStart);
        nLineStart = nLineEnd + 1;

        size_t nPos = 0;
        const std::string_view sCallerWord = NextLineToken(sLine, &nPos);
        const std::string_view sCallerTag = NextLineToken(sLine, &nPos);
        if (sCallerWord.empty()) continue;
        if (sCallerWord.find('\0') != std::string_view::npos || sCallerTag.find('\0') != std::string_view::npos) {
            badLines.Report(nLine, "a NUL byte in the word or tag");
            continue;
        }
        if (!ConvertCallerText(sCallerWord, &sWord) ||
            !ConvertCallerText(sCallerTag.empty() ? std::string_view("n") : sCallerTag, &sTag)) {
            badLines.Report(nLine, "a character without a GBK form");
            continue;
        }
        if (sTag.size() >= CTrie::kTagBytes) {
            badLines.Report(nLine, "a tag of 40 bytes or more");
            continue;
        }
        // A converter drops a byte-order mark, so a word may end up empty.
        if (sWord.empty()) continue;

        if (const char* sCoreTag = CoreTagText(sWord)) {
            if (EqualIgnoringAsciiCase(sCoreTag, sTag)) {
                ++nCoreLines;
                continue;
            }
            WriteLog(sWord + " " + sCoreTag + "->" + sTag, nullptr, false);
        }
        // The id comes from the build itself: looking the word up again
        // would strip quotes or a byte-order mark and find another word.
        int32_t nId = -1;
        pDict->AddBuildWord(sWord.c_str(), &nId);
        vEntries.push_back(ImportEntry{nId, sTag});
    }
    pDict->EndBuild();
    badLines.ReportTotal();

    auto pTags = std::make_unique<CWordList>();
    pTags->BeginBuild();
    for (const ImportEntry& entry : vEntries) {
        if (!pTags->AddText(entry.nId, entry.sTag.c_str())) {
            WriteError("Cannot Save user dictionary  ");
            WriteError(g_sDataPath + "/FieldDict.pos");
            return 0;
        }
    }
    pTags->EndBuild(pDict->WordCount());

    CFileReplacer replacer;
    const CPDAT& dict = *pDict;
    const CWordList& tags = *pTags;
    replacer.Add(g_sDataPath + "/FieldDict.pdat", [&dict](const std::string& s) { return dict.Save(s); });
    replacer.Add(g_sDataPath + "/FieldDict.pos", [&tags](const std::string& s) { return tags.Save(s); });
    std::string sFailedPath;
    if (!replacer.Commit(&sFailedPath)) {
        WriteError("Cannot Save user dictionary  ");
        WriteError(sFailedPath);
        return 0;
    }

    g_pFieldDict = std::move(pDict);
    g_pFieldDictPOS = std::move(pTags);
    const int32_t nImported = static_cast<int32_t>(vEntries.size());
    if (pReport != nullptr) {
        pReport->nImported = nImported;
        pReport->nBadLines = badLines.Count();
        pReport->nCoreLines = nCoreLines;
    }
    return nImported;
}

}  // namespace tavro
