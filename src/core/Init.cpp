/*
 * Loads every shared resource from the data directory into process-wide state and tears it down
 * again. Initialize claims g_bInitializing; LoadEverything then derives the data path, resets the
 * settings, reads Configure.xml and passes each row of kLoadSteps to RunStep. RunStep checks the
 * row's switch, builds its path and maps a failed load to the row's failure kind. Any failure or
 * exception rolls back through the same release functions that Shutdown uses. The new-word log
 * file is shared state guarded by g_hNewWordMutex.
 */
#include "core/Init.h"

#include <cstdio>
#include <memory>

#include "api/InstanceTable.h"
#include "api/Pool.h"
#include "api/Registry.h"
#include "core/Config.h"
#include "core/FileReader.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/Resources.h"
#include "segment/MainSystem.h"

namespace tavro {
namespace {

using F = StepFailure;
using S = StepSwitch;

// The load sequence. Step 16's file name is the TagSet setting.
const LoadStep kLoadSteps[] = {
    {1, S::kEncoding, "", false, F::kOwnMessages, nullptr, LoadCodeTran, ReleaseCodeTran},
    {2, S::kUserDict, "UserDict.pdat", false, F::kOptional, "Cannot open user dictionary ",
     LoadUserDict, ReleaseUserDict},
    {3, S::kFieldDict, "FieldDict.pdat", false, F::kOptional, "Cannot open field dictionary ",
     LoadFieldDict, ReleaseFieldDict},
    {4, S::kFieldDictAndTagger, "FieldDict.pos", false, F::kOptional,
     "Cannot open field dictionary POS data ", LoadFieldDictPOS, ReleaseFieldDictPOS},
    {5, S::kGranularity, "GranDict.pdat", false, F::kOptional,
     "Cannot open Granularity dictionary ", LoadGranDict, ReleaseGranDict},
    {6, S::kGranularityAndTagger, "GranDict.pos", false, F::kOptional,
     "Cannot open Granularity dictionary POS data ", LoadGranDictPOS, ReleaseGranDictPOS},
    {7, S::kSentiment, "sentiment.pdat", false, F::kFatal, nullptr, LoadSentimentDict, ReleaseSentimentDict},
    {8, S::kSentiment, "sentiment.ung", false, F::kFatal, nullptr, LoadSentimentUnigram, ReleaseSentimentUnigram},
    {9, S::kAlways, "charset.type", false, F::kFatal, nullptr, LoadCharset, ReleaseCharset},
    {10, S::kAlways, "CoreDict.pdat", false, F::kFatal, nullptr, LoadCoreDict, ReleaseCoreDict},
    {11, S::kAlways, "", false, F::kFatal, nullptr, LookUpPlaceholderWords, ForgetPlaceholderWords},
    {12, S::kAlways, "CoreDict.unig", false, F::kFatalTwoEntries, nullptr, LoadCoreUnigram, ReleaseCoreUnigram},
    {13, S::kAlways, "BiWord.big", false, F::kFatal, nullptr, LoadBigram, ReleaseBigram},
    {14, S::kTagger, "CoreDict.pos", false, F::kFatal, nullptr, LoadCorePOS, ReleaseCorePOS},
    {15, S::kTagger, "TAVRO.ctx", false, F::kFatal, nullptr, LoadCoreContext, ReleaseCoreContext},
    {16, S::kTagger, "", false, F::kFatal, nullptr, LoadPOSmap0, ReleasePOSmaps},
    {17, S::kTagger, "PKU_First.map", false, F::kFatalTwoEntries, nullptr, LoadPOSmap3, ReleasePOSmaps},
    {18, S::kTagger, "TAVRO_First.map", false, F::kFatal, nullptr, LoadPOSmap1, ReleasePOSmaps},
    {19, S::kTagger, "PKU.map", false, F::kFatal, nullptr, LoadPOSmap2, ReleasePOSmaps},
    {20, S::kPerson, "nr.role", false, F::kFatal, nullptr, LoadPersonRole, ReleasePersonRole},
    {21, S::kPerson, "nr.ctx", false, F::kFatal, nullptr, LoadPersonContext, ReleasePersonContext},
    {22, S::kPerson, "nr.fsa", false, F::kFatal, nullptr, LoadPersonFSA, ReleasePersonFSA},
    {23, S::kAlways, "KeyBlackList.pdat", false, F::kSilent, nullptr, LoadKeyBlackList, ReleaseKeyBlackList},
    {24, S::kAlways, "English.pdat", true, F::kFatal, nullptr, LoadEnglishDict, ReleaseEnglishDict},
    {25, S::kAlways, "English.wordlist", true, F::kFatal, nullptr, LoadEnglishWordList, ReleaseEnglishWordList},
    {26, S::kAlways, "English.ung", true, F::kFatal, nullptr, LoadEnglishUnigram, ReleaseEnglishUnigram},
    {27, S::kAlways, "English.pos", true, F::kFatal, nullptr, LoadEnglishPOS, ReleaseEnglishPOS},
    {28, S::kAlways, "Irrel2regular.map", true, F::kFatal, nullptr, LoadIrregularMap, ReleaseIrregularMap},
    {29, S::kAlways, "ne.pdat", true, F::kFatal, nullptr, LoadNEDict, ReleaseNEDict},
    {30, S::kAlways, "ne.pos", true, F::kFatal, nullptr, LoadNEPOS, ReleaseNEPOS},
};

// Shutdown releases the resources in this order. The sentiment resources
// (7, 8) and the encoding converter (1) go later, after the instances.
const int kReleaseOrder[] = {9,  10, 11, 12, 13, 2,  3,  5,  14, 15, 16, 17, 18, 19,
                             4,  6,  20, 21, 22, 23, 24, 25, 27, 26, 28, 29, 30};

// While non-null, RunStep calls this instead of each row's loader; the release functions still run
// as usual.
LoaderOverride g_pfnLoaderOverride = nullptr;
// Null becomes empty, and an empty value makes LoadEverything use the current working directory.
std::string g_sDirectoryArgument;   // TAVRO_Init's folder argument

CMutex g_hNewWordMutex;
// Opened only when logging is on; while it is null, AppendToNewWordLog drops every result.
std::FILE* g_fpNewWord = nullptr;   // new-word log; g_hNewWordMutex

// Indexes the table by nStep - 1, so the rows must stay numbered 1..30 in order with no gaps; for
// example, step 7 is kLoadSteps[6].
const LoadStep& Step(int nStep) { return kLoadSteps[nStep - 1]; }

// Failures that initialisation stores itself, so they are readable even
// with logging off.
void StoreAndLogError(const std::string& sMessage) {
    SetLastErrorMsg(sMessage);
    WriteError(sMessage);
}

bool SwitchIsOn(StepSwitch eSwitch, const std::string& sConfig, int nEncoding) {
    switch (eSwitch) {
        case S::kAlways: return true;
        // Step 1 runs only for encoding codes 1 to 4; code 0 and any out-of-range code skip it.
        case S::kEncoding: return nEncoding >= 1 && nEncoding <= 4;
        case S::kUserDict: return ConfigValueIs("UserDict", sConfig, "on");
        case S::kFieldDict: return ConfigValueIs("FieldDict", sConfig, "on");
        // g_bTagger is already final here, because ApplyOutputSettings runs before the first step.
        case S::kFieldDictAndTagger: return ConfigValueIs("FieldDict", sConfig, "on") && g_bTagger;
        // The key is searched exactly as spelled here, case included, so a file spelling it any
        // other way leaves steps 5 and 6 off.
        case S::kGranularity: return ConfigValueIs("GranularityContorl", sConfig, "on");
        case S::kGranularityAndTagger:
            return ConfigValueIs("GranularityContorl", sConfig, "on") && g_bTagger;
        case S::kSentiment: return ConfigValueIs("Sentiment", sConfig, "on");
        case S::kTagger: return g_bTagger;
        case S::kPerson: return g_bPerson;
    }
    // Reached only for a value outside the enum, which skips the step.
    return false;
}

std::string StepPath(const LoadStep& step) {
    std::string sPath = g_sDataPath + kPathSeparator;
    if (step.bEnglish) sPath += std::string("English") + kPathSeparator;
    // With no TagSet key, g_sTagSetFile is empty, so step 16 gets a path that ends at the
    // directory separator.
    return sPath + (step.nStep == 16 ? g_sTagSetFile : std::string(step.sFile));
}

// Runs one step when its switch is on. False only for a fatal failure.
bool RunStep(int nStep, const std::string& sConfig, int nEncoding) {
    const LoadStep& step = Step(nStep);
    if (!SwitchIsOn(step.eSwitch, sConfig, nEncoding)) return true;
    // Steps 1 and 11 have no file name and get the data directory itself.
    const std::string sPath = nStep == 11 || nStep == 1 ? g_sDataPath : StepPath(step);
    const bool bLoaded = g_pfnLoaderOverride != nullptr ? g_pfnLoaderOverride(nStep, sPath)
                                                       : step.pfnLoad(sPath);
    if (bLoaded) return true;
    // Step 11 gives its own fixed message, which is logged but not stored, and always fails the
    // load.
    if (nStep == 11) {
        WriteError("The Core Dictionary has been destroyed! ");
        return false;
    }
    // For example, a missing BiWord.big (step 13, kFatal) stores "Cannot open file " plus its path
    // and stops the load. A missing UserDict.pdat (step 2, kOptional) stores its own message and
    // the load goes on.
    switch (step.eFailure) {
        case F::kFatal:
            StoreAndLogError("Cannot open file " + sPath);
            return false;
        case F::kFatalTwoEntries:
            WriteError("Cannot open file ");
            WriteError(sPath);
            return false;
        case F::kOptional:
            StoreAndLogError(step.sOptionalMessage + sPath);
            return true;
        case F::kSilent:
        case F::kOwnMessages:
            return true;
    }
    // Reached only for a value outside the enum, which counts as fatal.
    return false;
}

// Only resets the pointer when the log was never opened, so the rollback can call it after a
// failure at any point.
void CloseNewWordLog() {
    CLock lock(g_hNewWordMutex);
    if (g_fpNewWord != nullptr) std::fclose(g_fpNewWord);
    g_fpNewWord = nullptr;
}

// Drops every resource reference, whatever the switches say: a resource
// made outside initialisation (an imported field dictionary) goes too.
void ReleaseResources() {
    // This order is not the load order. Steps 16 to 19 all name ReleasePOSmaps, so it runs four
    // times.
    for (int nStep : kReleaseOrder) Step(nStep).pfnRelease();
}

// Steps 7, 8 and 1 are left out of kReleaseOrder so that Shutdown can release them after the
// instances are gone.
void ReleaseLateResources() {
    Step(7).pfnRelease();
    Step(8).pfnRelease();
    Step(1).pfnRelease();
}

bool LoadEverything(int nEncoding) {
    // The data directory: the caller's folder unchanged, or the working one.
    std::string sBase;
    if (g_sDirectoryArgument.empty()) {
        sBase = CurrentDirectory();
        if (sBase.empty()) {
            StoreAndLogError("Cannot read the current working directory ");
            return false;
        }
    } else {
        sBase = g_sDirectoryArgument;
    }
    // A folder argument with a trailing separator keeps it, so the path gets a doubled separator
    // before "Data".
    g_sDataPath = sBase + kPathSeparator + "Data";

    // Runs before the file is read, so a later initialisation starts from defaults rather than the
    // previous file's values.
    ResetSettings();

    const std::string sConfigPath = g_sDataPath + kPathSeparator + "Configure.xml";
    std::string sConfig;
    int32_t nConfigBytes;
    {
        // Scoped so the reader's destructor closes the file before loading goes on.
        CFileReader reader;
        nConfigBytes = reader.Read(sConfigPath, &sConfig);
    }
    // Set before the size check: when the file cannot be read, sConfig is empty, no Log key is
    // found and logging stays on for the error below.
    g_bLog = !ConfigValueIs("Log", sConfig, "off");
    if (nConfigBytes <= 0) {
        StoreAndLogError("Cannot Open Configure file " + sConfigPath);
        return false;
    }
    // Must come before the steps, since several switches read the g_bTagger and g_bPerson values
    // it sets.
    ApplyOutputSettings(sConfig);

    for (int nStep = 1; nStep <= 6; ++nStep)
        if (!RunStep(nStep, sConfig, nEncoding)) return false;
    // Applied after step 6 and before the sentiment steps; no step switch reads the POS mode.
    ApplyPOSMode(sConfig);
    for (int nStep = 7; nStep <= 8; ++nStep)
        if (!RunStep(nStep, sConfig, nEncoding)) return false;
    // Steps 9 to 30 use only the kAlways, kTagger and kPerson switches, and none of these reads
    // sConfig, so the text can be freed first.
    sConfig.clear();
    sConfig.shrink_to_fit();
    for (int nStep = 9; nStep <= 30; ++nStep)
        if (!RunStep(nStep, sConfig, nEncoding)) return false;

    if (g_bLog) {
        const std::string sNewWordPath = g_sDataPath + kPathSeparator + "NewWord.lst";
        CLock lock(g_hNewWordMutex);
        g_fpNewWord = std::fopen(sNewWordPath.c_str(), "a");
        // Failing to open the log stores an error, but the load still succeeds.
        if (g_fpNewWord == nullptr) StoreAndLogError("Cannot open file " + sNewWordPath);
    }

    // Created only after every step has succeeded.
    CreateInstanceTable(std::unique_ptr<CMainSystem>(new CMainSystem()));
    return true;
}

}  // namespace

void SetLoaderOverrideForTesting(LoaderOverride pfnOverride) { g_pfnLoaderOverride = pfnOverride; }

int Initialize(const char* sDirectory, int nEncoding) {
    // A call after a successful start returns 1 without loading again.
    if (g_bInitialized) return 1;
    bool bExpected = false;
    // Only one thread can move the flag from false to true; a concurrent caller gets 0 at once
    // instead of waiting.
    if (!g_bInitializing.compare_exchange_strong(bExpected, true)) {
        SetLastErrorMsg("Other thread is under initialization ");
        WriteLog("Other thread is under initialization ", nullptr, false);
        return 0;
    }
    g_sDirectoryArgument = sDirectory != nullptr ? sDirectory : "";
    g_nEncoding = nEncoding;

    bool bLoaded = false;
    // Any exception, such as std::bad_alloc from a loader, leaves bLoaded false and takes the
    // rollback below.
    try {
        bLoaded = LoadEverything(nEncoding);
    } catch (...) {
        try { WriteError("Out of memory while loading the data directory"); } catch (...) {}
    }
    if (!bLoaded) {
        // Releases run for every step, whether it loaded or not, so a load that stopped partway is
        // fully undone.
        DestroyInstanceTable();
        CloseNewWordLog();
        ReleaseResources();
        ReleaseLateResources();
        g_bInitializing = false;
        return 0;
    }
    {
        // Set under the table lock, the same lock that Shutdown takes to clear it.
        CLock lock(g_hTableMutex);
        g_bInitialized = true;
    }
    // Cleared only after g_bInitialized is set, so a racing Initialize sees either the busy flag
    // or the finished library.
    g_bInitializing = false;
    return 1;
}

bool Shutdown() {
    {
        // Cleared first, so that a call racing the shutdown (against the
        // rules) sees an uninitialised library rather than freed resources.
        CLock lock(g_hTableMutex);
        if (!g_bInitialized) return false;
        g_bInitialized = false;
    }
    ReleaseResources();
    CloseNewWordLog();
    ReleasePooledObjects();
    DestroyInstanceTable();
    ReleaseLateResources();
    // Returned buffers go last, so results already handed out stay readable until the end of
    // shutdown.
    FreeReturnedBuffers();
    return true;
}

void AppendToNewWordLog(const char* sResult) {
    CLock lock(g_hNewWordMutex);
    if (g_fpNewWord == nullptr) return;
    std::fprintf(g_fpNewWord, "%s\n", sResult);
    // Flushed after each line, so every result written so far is on disk even if the process ends
    // without Shutdown.
    std::fflush(g_fpNewWord);
}

}  // namespace tavro
