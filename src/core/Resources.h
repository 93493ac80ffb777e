#pragma once
// The shared linguistic resources: loaded once by TAVRO_Init into one
// process-wide object each, read by every processing instance, released by
// TAVRO_Exit. Only the user dictionary and the field dictionary change after
// start-up, and only through the user-dictionary calls, which the host runs
// alone.
//
// Each load step has a loader (false when its file cannot be used; the
// reason is logged) and a releaser (safe to call when nothing is loaded).
#include <memory>
#include <string>

namespace tavro {

class CBigram;
class CCharset;
class CCodeTran;
class CContextStat;
class CWordContext;
class CFSA;
class CIDMaps;
class CPDAT;
class CPOS;
class CPOSmap;
class CTrie;
class CUnigram;
class CWordList;

extern std::unique_ptr<CCodeTran> g_pCodeTran;           // encodings 1 to 4 only
extern std::unique_ptr<CTrie> g_pUserDict;
extern std::unique_ptr<CPDAT> g_pFieldDict;
extern std::unique_ptr<CWordList> g_pFieldDictPOS;       // tag text of each field word
extern std::unique_ptr<CPDAT> g_pGranDict;
extern std::unique_ptr<CPOS> g_pGranDictPOS;
extern std::unique_ptr<CPDAT> g_pSentimentDict;
extern std::unique_ptr<CUnigram> g_pSentimentUnigram;
extern std::unique_ptr<CCharset> g_pCharset;
extern std::unique_ptr<CPDAT> g_pCoreDict;
extern std::unique_ptr<CUnigram> g_pCoreUnigram;
extern std::unique_ptr<CBigram> g_pBigram;
extern std::unique_ptr<CPOS> g_pCorePOS;
// CoreDict.sfx beside CoreDict.pos, loaded with it when there is one: by the
// core id of a character, the main tags of the longer core words ending in
// it. The tagger guesses the tags of words it has no entry for from it.
extern std::unique_ptr<CPOS> g_pCoreSuffixPOS;
extern std::unique_ptr<CContextStat> g_pCoreContext;
// TAVRO.wctx beside TAVRO.ctx, loaded with it when there is one: the tag
// context of single frequent words, counted in a tagged corpus by
// tavro-train. Default Data has none.
extern std::unique_ptr<CWordContext> g_pCoreWordContext;
// The four tag sets by index: 0 the TagSet file, 1 TAVRO_First.map,
// 2 PKU.map, 3 PKU_First.map. Present only with the tagger on.
extern std::unique_ptr<CPOSmap> g_pPOSmaps[4];
extern std::unique_ptr<CPOS> g_pPersonRole;
extern std::unique_ptr<CContextStat> g_pPersonContext;
extern std::unique_ptr<CFSA> g_pPersonFSA;
extern std::unique_ptr<CPDAT> g_pKeyBlackList;
extern std::unique_ptr<CPDAT> g_pEnglishDict;
extern std::unique_ptr<CWordList> g_pEnglishWordList;
extern std::unique_ptr<CUnigram> g_pEnglishUnigram;
extern std::unique_ptr<CPOS> g_pEnglishPOS;
extern std::unique_ptr<CIDMaps> g_pIrregularMap;
extern std::unique_ptr<CPDAT> g_pNEDict;
extern std::unique_ptr<CPOS> g_pNEPOS;

// Load and release functions, one per step of the load sequence.
bool LoadCodeTran(const std::string& sDataPath);
void ReleaseCodeTran();
bool LoadUserDict(const std::string& sPath);
void ReleaseUserDict();
bool LoadFieldDict(const std::string& sPath);
void ReleaseFieldDict();
bool LoadFieldDictPOS(const std::string& sPath);
void ReleaseFieldDictPOS();
bool LoadGranDict(const std::string& sPath);
void ReleaseGranDict();
bool LoadGranDictPOS(const std::string& sPath);
void ReleaseGranDictPOS();
bool LoadSentimentDict(const std::string& sPath);
void ReleaseSentimentDict();
bool LoadSentimentUnigram(const std::string& sPath);
void ReleaseSentimentUnigram();
bool LoadCharset(const std::string& sPath);
void ReleaseCharset();
bool LoadCoreDict(const std::string& sPath);
void ReleaseCoreDict();
bool LookUpPlaceholderWords(const std::string& sUnused);
void ForgetPlaceholderWords();
bool LoadCoreUnigram(const std::string& sPath);
void ReleaseCoreUnigram();
bool LoadBigram(const std::string& sPath);
void ReleaseBigram();
bool LoadCorePOS(const std::string& sPath);
void ReleaseCorePOS();
bool LoadCoreContext(const std::string& sPath);
void ReleaseCoreContext();
bool LoadPOSmap0(const std::string& sPath);
bool LoadPOSmap1(const std::string& sPath);
bool LoadPOSmap2(const std::string& sPath);
bool LoadPOSmap3(const std::string& sPath);
void ReleasePOSmaps();
bool LoadPersonRole(const std::string& sPath);
void ReleasePersonRole();
bool LoadPersonContext(const std::string& sPath);
void ReleasePersonContext();
bool LoadPersonFSA(const std::string& sPath);
void ReleasePersonFSA();
bool LoadKeyBlackList(const std::string& sPath);
void ReleaseKeyBlackList();
bool LoadEnglishDict(const std::string& sPath);
void ReleaseEnglishDict();
bool LoadEnglishWordList(const std::string& sPath);
void ReleaseEnglishWordList();
bool LoadEnglishUnigram(const std::string& sPath);
void ReleaseEnglishUnigram();
bool LoadEnglishPOS(const std::string& sPath);
void ReleaseEnglishPOS();
bool LoadIrregularMap(const std::string& sPath);
void ReleaseIrregularMap();
bool LoadNEDict(const std::string& sPath);
void ReleaseNEDict();
bool LoadNEPOS(const std::string& sPath);
void ReleaseNEPOS();

// Smoothed unigram probability of a GBK word: English tables for a word
// that starts with an ASCII letter, core tables otherwise. 0.0 when the
// tables are missing.
double WordProbability(const char* sWord);

// True when the core or, failing that, the English dictionary knows the word.
bool IsKnownWord(const char* sWord);

}  // namespace tavro
