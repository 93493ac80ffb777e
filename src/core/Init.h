#pragma once
// Start-up and shutdown of the library, and the table that drives the load
// of every shared resource.
//
// TAVRO_Init and TAVRO_Exit run alone: no other call may be in progress.
// A concurrent second TAVRO_Init is refused rather than loading twice.
#include <string>

namespace tavro {

// TAVRO_Init: 1 when the library is initialised on return, 0 otherwise.
int Initialize(const char* sDirectory, int nEncoding);

// TAVRO_Exit: false when the library was not initialised.
bool Shutdown();

// When a resource step fails, what happens next and what is said.
enum class StepFailure {
    kFatal,              // "Cannot open file " + path, stored; Init fails
    kFatalTwoEntries,    // "Cannot open file ", then the path, logged only; Init fails
    kOptional,           // the step's own message + path, stored; Init goes on
    kSilent,             // nothing said; Init goes on
    kOwnMessages,        // the loader reports for itself; Init goes on
};

// Which setting must be on for a step to run.
enum class StepSwitch {
    kAlways, kEncoding, kUserDict, kFieldDict, kFieldDictAndTagger, kGranularity,
    kGranularityAndTagger, kSentiment, kTagger, kPerson,
};

// One row of the load sequence. A loader reads the file at sPath into its
// process-wide reference and returns false when the file cannot be used; a
// releaser drops that reference. Rows run in table order.
struct LoadStep {
    int nStep;                 // resource number, 1..30, in load order
    StepSwitch eSwitch;
    const char* sFile;         // name in the data directory ("" for step 11)
    bool bEnglish;             // the file lies in the English subdirectory
    StepFailure eFailure;
    const char* sOptionalMessage;   // for kOptional
    bool (*pfnLoad)(const std::string& sPath);
    void (*pfnRelease)();
};

// Tests replace the resource loaders to drive the frame without real Data:
// while set, the function is called for every step (1..30) instead of the
// step's loader, and its result counts as the step's. Null restores them.
using LoaderOverride = bool (*)(int nStep, const std::string& sPath);
void SetLoaderOverrideForTesting(LoaderOverride pfnOverride);

// Appends a new-word result to "NewWord.lst" when that log is open.
void AppendToNewWordLog(const char* sResult);


}  // namespace tavro
