/*
 * Defines the process-wide resource objects and one loader and one releaser per load step. Each
 * table loader goes through LoadInto, which builds a new object, calls its Load and replaces the
 * global only when that succeeds, so a failed step keeps the earlier object or null. The core POS
 * and context loaders also pick up an optional companion file named after their own path.
 * LookUpPlaceholderWords reads g_pCoreDict and so depends on the core dictionary step, and the
 * word queries at the end read the core and English tables, treating missing ones as knowing
 * nothing.
 */
#include "core/Resources.h"

#include <fstream>

#include "core/Globals.h"
#include "core/Log.h"
#include "dict/Bigram.h"
#include "dict/Charset.h"
#include "dict/CodeTran.h"
#include "dict/IDMaps.h"
#include "dict/PDAT.h"
#include "dict/Trie.h"
#include "dict/Unigram.h"
#include "dict/WordList.h"
#include "segment/ContextStat.h"
#include "segment/WordContext.h"
#include "segment/FSA.h"
#include "segment/POS.h"
#include "segment/POSmap.h"

namespace tavro {

std::unique_ptr<CCodeTran> g_pCodeTran;
std::unique_ptr<CTrie> g_pUserDict;
std::unique_ptr<CPDAT> g_pFieldDict;
std::unique_ptr<CWordList> g_pFieldDictPOS;
std::unique_ptr<CPDAT> g_pGranDict;
std::unique_ptr<CPOS> g_pGranDictPOS;
std::unique_ptr<CPDAT> g_pSentimentDict;
std::unique_ptr<CUnigram> g_pSentimentUnigram;
std::unique_ptr<CCharset> g_pCharset;
std::unique_ptr<CPDAT> g_pCoreDict;
std::unique_ptr<CUnigram> g_pCoreUnigram;
std::unique_ptr<CBigram> g_pBigram;
std::unique_ptr<CPOS> g_pCorePOS;
std::unique_ptr<CPOS> g_pCoreSuffixPOS;
std::unique_ptr<CContextStat> g_pCoreContext;
std::unique_ptr<CWordContext> g_pCoreWordContext;
std::unique_ptr<CPOSmap> g_pPOSmaps[4];
std::unique_ptr<CPOS> g_pPersonRole;
std::unique_ptr<CContextStat> g_pPersonContext;
std::unique_ptr<CFSA> g_pPersonFSA;
std::unique_ptr<CPDAT> g_pKeyBlackList;
std::unique_ptr<CPDAT> g_pEnglishDict;
std::unique_ptr<CWordList> g_pEnglishWordList;
std::unique_ptr<CUnigram> g_pEnglishUnigram;
std::unique_ptr<CPOS> g_pEnglishPOS;
std::unique_ptr<CIDMaps> g_pIrregularMap;
std::unique_ptr<CPDAT> g_pNEDict;
std::unique_ptr<CPOS> g_pNEPOS;

namespace {

// Loads a file into a fresh object and keeps it only when the load worked,
// so a reference is either a complete table or null.
template <class T, class... Args>
bool LoadInto(std::unique_ptr<T>* pReference, const std::string& sPath, Args... args) {
    // The extra arguments are handed to the constructor unchanged: the single false flag for the
    // CPDAT tables, a smoothing choice for the core context.
    std::unique_ptr<T> pObject(new T(args...));
    // Returning before the move leaves *pReference untouched, so the previous table stays in use.
    if (!pObject->Load(sPath)) return false;
    *pReference = std::move(pObject);
    return true;
}

// Loads the optional table that lies beside sPath under the same name with
// sFrom replaced by sTo (CoreDict.pos and CoreDict.sfx), or leaves *pTable
// empty: a missing one is no error, and a damaged one is logged by its
// loader and left out.
template <class T>
void LoadCompanion(std::unique_ptr<T>* pTable, const std::string& sPath, const std::string& sFrom,
                   const char* sTo) {
    // Cleared first so that a reload whose companion has gone does not keep the table of an
    // earlier load.
    pTable->reset();
    // A path that does not end in sFrom, or is no longer than it, has no companion. For example,
    // "Data/CoreDict.pos" with ".pos" and ".sfx" gives "Data/CoreDict.sfx", while "Data/CoreDict"
    // gives nothing.
    if (sPath.size() <= sFrom.size() || sPath.compare(sPath.size() - sFrom.size(), sFrom.size(), sFrom) != 0)
        return;
    const std::string sCompanion = sPath.substr(0, sPath.size() - sFrom.size()) + sTo;
    // Existence is tested by opening the file for reading, so an unreadable file counts as
    // missing. A failed load leaves the pointer reset above empty.
    if (std::ifstream(sCompanion).good()) LoadInto(pTable, sCompanion);
}

// The placeholder words in GBK, with where their ids go; the first nine
// must be in the core dictionary.
struct PlaceholderWord {
    // Bytes searched in the core dictionary.
    const char* sWord;
    // The global that receives the id found, or -1.
    int32_t* pnId;
};
// Order matters: only the first kRequiredPlaceholders entries can make the lookup fail.
const PlaceholderWord kPlaceholders[] = {
    {"\xCA\xBC" "##" "\xCA\xBC", &g_nBeginId},          // sentence begin
    {"\xC4\xA9" "##" "\xC4\xA9", &g_nEndId},            // sentence end
    {"\xCE\xB4" "##" "\xB4\xAE", &g_nUnknownStringId},  // string
    {"\xCE\xB4" "##" "\xC8\xCB", &g_nUnknownPersonId},  // person
    {"\xCE\xB4" "##" "\xB5\xD8", &g_nUnknownPlaceId},   // place
    {"\xCE\xB4" "##" "\xCD\xC5", &g_nUnknownOrgId},     // organisation
    {"\xCE\xB4" "##" "\xCA\xB1", &g_nUnknownTimeId},    // time
    {"\xCE\xB4" "##" "\xCA\xFD", &g_nUnknownNumberId},  // number
    {"\xCE\xB4" "##" "\xD7\xA8", &g_nUnknownProperId},  // proper noun
    {"\xA1\xB0", &g_nLeftDoubleQuoteId},
    {"\xA1\xB1", &g_nRightDoubleQuoteId},
    {"\xA1\xAE", &g_nLeftSingleQuoteId},
    {"\xA1\xAF", &g_nRightSingleQuoteId},
    {"\xA1\xAA\xA1\xAA\xA1\xAA", &g_nDashId},
    {"\xD2\xBB", &g_nOneId},
};
// Number of leading kPlaceholders entries that must be found. Later ones may stay -1.
constexpr int kRequiredPlaceholders = 9;

}  // namespace

bool LoadCodeTran(const std::string& sDataPath) {
    // g_nEncoding is read at this point, so it must be set before this step runs.
    g_pCodeTran.reset(new CCodeTran(sDataPath, g_nEncoding));
    return true;
}
void ReleaseCodeTran() { g_pCodeTran.reset(); }

bool LoadUserDict(const std::string& sPath) { return LoadInto(&g_pUserDict, sPath); }
void ReleaseUserDict() { g_pUserDict.reset(); }
bool LoadFieldDict(const std::string& sPath) { return LoadInto(&g_pFieldDict, sPath, false); }
void ReleaseFieldDict() { g_pFieldDict.reset(); }
bool LoadFieldDictPOS(const std::string& sPath) { return LoadInto(&g_pFieldDictPOS, sPath); }
void ReleaseFieldDictPOS() { g_pFieldDictPOS.reset(); }
bool LoadGranDict(const std::string& sPath) { return LoadInto(&g_pGranDict, sPath, false); }
void ReleaseGranDict() { g_pGranDict.reset(); }
bool LoadGranDictPOS(const std::string& sPath) { return LoadInto(&g_pGranDictPOS, sPath); }
void ReleaseGranDictPOS() { g_pGranDictPOS.reset(); }
bool LoadSentimentDict(const std::string& sPath) {
    return LoadInto(&g_pSentimentDict, sPath, false);
}
void ReleaseSentimentDict() { g_pSentimentDict.reset(); }
bool LoadSentimentUnigram(const std::string& sPath) {
    return LoadInto(&g_pSentimentUnigram, sPath);
}
void ReleaseSentimentUnigram() { g_pSentimentUnigram.reset(); }
bool LoadCharset(const std::string& sPath) { return LoadInto(&g_pCharset, sPath); }
void ReleaseCharset() { g_pCharset.reset(); }
bool LoadCoreDict(const std::string& sPath) { return LoadInto(&g_pCoreDict, sPath, false); }
void ReleaseCoreDict() { g_pCoreDict.reset(); }

// Every entry is assigned, even after a required one is missing, so no id keeps a value from an
// earlier load. Without a core dictionary all ids become -1 and the result is false.
bool LookUpPlaceholderWords(const std::string&) {
    bool bAllRequired = true;
    int nIndex = 0;
    for (const PlaceholderWord& placeholder : kPlaceholders) {
        *placeholder.pnId = g_pCoreDict != nullptr ? g_pCoreDict->Search(placeholder.sWord) : -1;
        // nIndex counts entries so that only the first nine can clear bAllRequired. A missing
        // quote, dash or digit id stays -1 without failing the step.
        if (nIndex++ < kRequiredPlaceholders && *placeholder.pnId < 0) bAllRequired = false;
    }
    return bAllRequired;
}
void ForgetPlaceholderWords() {
    // -1 is the same value a failed lookup stores, so code testing for a negative id treats both
    // alike.
    for (const PlaceholderWord& placeholder : kPlaceholders) *placeholder.pnId = -1;
}

bool LoadCoreUnigram(const std::string& sPath) { return LoadInto(&g_pCoreUnigram, sPath); }
void ReleaseCoreUnigram() { g_pCoreUnigram.reset(); }
bool LoadBigram(const std::string& sPath) { return LoadInto(&g_pBigram, sPath); }
void ReleaseBigram() { g_pBigram.reset(); }
bool LoadCorePOS(const std::string& sPath) {
    // Only the main table decides the result. The companion's absence or failed load just leaves
    // g_pCoreSuffixPOS null.
    if (!LoadInto(&g_pCorePOS, sPath)) return false;
    // The last-character table is optional: Data made before it existed
    // still loads, and words without an entry then get the default tag.
    LoadCompanion(&g_pCoreSuffixPOS, sPath, ".pos", ".sfx");
    return true;
}
void ReleaseCorePOS() {
    g_pCorePOS.reset();
    // The companion is released with its main table, since it was loaded as part of the same step.
    g_pCoreSuffixPOS.reset();
}
bool LoadCoreContext(const std::string& sPath) {
    // The companion path is this path with ".ctx" replaced by ".wctx". A path with another ending
    // gets no word context.
    if (!LoadInto(&g_pCoreContext, sPath, CContextStat::Smoothing::kNextTagShare)) return false;
    // Optional like CoreDict.sfx: without it the tagger scores every step
    // by tag statistics.
    LoadCompanion(&g_pCoreWordContext, sPath, ".ctx", ".wctx");
    return true;
}
void ReleaseCoreContext() {
    g_pCoreContext.reset();
    g_pCoreWordContext.reset();
}
// Each map has its own loader so the load sequence can list them as separate steps; one releaser
// clears all four.
bool LoadPOSmap0(const std::string& sPath) { return LoadInto(&g_pPOSmaps[0], sPath); }
bool LoadPOSmap1(const std::string& sPath) { return LoadInto(&g_pPOSmaps[1], sPath); }
bool LoadPOSmap2(const std::string& sPath) { return LoadInto(&g_pPOSmaps[2], sPath); }
bool LoadPOSmap3(const std::string& sPath) { return LoadInto(&g_pPOSmaps[3], sPath); }
void ReleasePOSmaps() {
    for (auto& pMap : g_pPOSmaps) pMap.reset();
}
bool LoadPersonRole(const std::string& sPath) { return LoadInto(&g_pPersonRole, sPath); }
void ReleasePersonRole() { g_pPersonRole.reset(); }
bool LoadPersonContext(const std::string& sPath) { return LoadInto(&g_pPersonContext, sPath); }
void ReleasePersonContext() { g_pPersonContext.reset(); }
bool LoadPersonFSA(const std::string& sPath) { return LoadInto(&g_pPersonFSA, sPath); }
void ReleasePersonFSA() { g_pPersonFSA.reset(); }
bool LoadKeyBlackList(const std::string& sPath) {
    return LoadInto(&g_pKeyBlackList, sPath, false);
}
void ReleaseKeyBlackList() { g_pKeyBlackList.reset(); }
bool LoadEnglishDict(const std::string& sPath) { return LoadInto(&g_pEnglishDict, sPath, false); }
void ReleaseEnglishDict() { g_pEnglishDict.reset(); }
bool LoadEnglishWordList(const std::string& sPath) {
    return LoadInto(&g_pEnglishWordList, sPath);
}
void ReleaseEnglishWordList() { g_pEnglishWordList.reset(); }
bool LoadEnglishUnigram(const std::string& sPath) { return LoadInto(&g_pEnglishUnigram, sPath); }
void ReleaseEnglishUnigram() { g_pEnglishUnigram.reset(); }
bool LoadEnglishPOS(const std::string& sPath) { return LoadInto(&g_pEnglishPOS, sPath); }
void ReleaseEnglishPOS() { g_pEnglishPOS.reset(); }
bool LoadIrregularMap(const std::string& sPath) { return LoadInto(&g_pIrregularMap, sPath); }
void ReleaseIrregularMap() { g_pIrregularMap.reset(); }
bool LoadNEDict(const std::string& sPath) { return LoadInto(&g_pNEDict, sPath, false); }
void ReleaseNEDict() { g_pNEDict.reset(); }
bool LoadNEPOS(const std::string& sPath) { return LoadInto(&g_pNEPOS, sPath); }
void ReleaseNEPOS() { g_pNEPOS.reset(); }

double WordProbability(const char* sWord) {
    // Cast to unsigned so that GBK lead bytes of 0x80 and above fall outside the letter ranges and
    // select the core tables. An empty string's terminator does the same.
    const unsigned char cFirst = static_cast<unsigned char>(sWord[0]);
    const bool bEnglish = (cFirst >= 'A' && cFirst <= 'Z') || (cFirst >= 'a' && cFirst <= 'z');
    const CPDAT* pDict = bEnglish ? g_pEnglishDict.get() : g_pCoreDict.get();
    const CUnigram* pTable = bEnglish ? g_pEnglishUnigram.get() : g_pCoreUnigram.get();
    // The dictionary and its unigram table are both needed; either one missing gives 0.0.
    if (pDict == nullptr || pTable == nullptr) return 0.0;
    // The id is looked up in the unigram table that matches the dictionary searched, so English
    // ids are never read from core counts.
    return SmoothedProbability(pTable->GetValue(pDict->Search(sWord)), *pTable);
}

bool IsKnownWord(const char* sWord) {
    // The English dictionary is asked only when the core one is absent or lacks the word. Both
    // missing means the word is unknown.
    int32_t nId = g_pCoreDict != nullptr ? g_pCoreDict->Search(sWord) : -1;
    if (nId < 0 && g_pEnglishDict != nullptr) nId = g_pEnglishDict->Search(sWord);
    return nId >= 0;
}

}  // namespace tavro
