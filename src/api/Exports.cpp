// The plain exports and the processing members of CTAVRO: thin frames that
// pick an instance, run the work on it and hand back a result the caller may
// read without freeing anything.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TAVRO.h"
#include "api/Guard.h"
#include "api/InstanceTable.h"
#include "api/Registry.h"
#include "core/Globals.h"
#include "core/Init.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "segment/MainSystem.h"
#include "userdict/FieldImport.h"
#include "userdict/UserDictionary.h"

using namespace tavro;

// Callers copy record arrays byte for byte (see the memcpy in ParagraphProcessAW), so the 64-byte
// size and these field offsets must not change.
static_assert(sizeof(result_t) == 64, "result_t is part of the ABI");
static_assert(offsetof(result_t, pos_text) == 8 && offsetof(result_t, pos_code) == 48 &&
                  offsetof(result_t, weight) == 60,
              "result_t is part of the ABI");

namespace {

// Holds a pooled object for one call and gives it back on every path,
// exceptions included.
class CBorrowedInstance {
public:
    // The pooled object may be null when none is available; callers check get() before use.
    CBorrowedInstance() : m_pObject(GetActiveInstance()) {}
    ~CBorrowedInstance() {
        // Marks the object available again when the frame's scope ends, whether the call returned
        // or threw.
        if (m_pObject != nullptr) m_pObject->SetAvailable(true);
    }
    CBorrowedInstance(const CBorrowedInstance&) = delete;
    CBorrowedInstance& operator=(const CBorrowedInstance&) = delete;
    CTAVRO* get() const { return m_pObject; }

private:
    CTAVRO* m_pObject;
};

// The keyword and new-word frames: trim, run, copy; an empty registered copy
// when there is no instance or no result.
template <class F>
const char* RegisteredListCall(F&& run) {
    // If run throws, Guarded returns EmptyText() instead.
    return Guarded<const char*>(EmptyText(), [&]() -> const char* {
        // The borrowed object is returned only after RegisterText below has run, so the result,
        // which points into that object, is registered before another call can reuse the object.
        CBorrowedInstance instance;
        TrimReturnedBuffers();
        const char* sResult = instance.get() != nullptr ? run(*instance.get()) : nullptr;
        return RegisterText(sResult);
    });
}

}  // namespace

extern "C" {

// The third argument is ignored. An exception thrown during initialisation is reported as 0.
TAVRO_API int TAVRO_Init(const char* sDirectory, int nEncoding, const char* /*sUnused*/) {
    return Guarded(0, [&] { return Initialize(sDirectory, nEncoding); });
}

TAVRO_API bool TAVRO_Exit(void) {
    return Guarded(false, [] { return Shutdown(); });
}

TAVRO_API const char* TAVRO_GetLastErrorMsg(void) { return GetLastErrorMsg(); }

TAVRO_API const char* TAVRO_ParagraphProcess(const char* sText, int nTagged) {
    return Guarded<const char*>(EmptyText(), [&]() -> const char* {
        CBorrowedInstance instance;
        const char* sResult = nullptr;
        // The borrowed CTAVRO resolves its own processing instance in its member function; the
        // export only chooses which object to use.
        if (instance.get() != nullptr) sResult = instance.get()->ParagraphProcess(sText, nTagged);
        TrimReturnedBuffers();
        return RegisterText(sResult);
    });
}

TAVRO_API const result_t* TAVRO_ParagraphProcessA(const char* sText, int* pnCount,
                                                  bool bUseDictionaries) {
    // The count is zeroed before the guarded body, so the caller sees 0 on every failure path, an
    // exception included.
    if (pnCount != nullptr) *pnCount = 0;
    return Guarded<const result_t*>(nullptr, [&]() -> const result_t* {
        CBorrowedInstance instance;
        if (instance.get() == nullptr) return nullptr;
        int nCount = 0;
        const result_t* pRecords =
            instance.get()->ParagraphProcessA(sText, &nCount, bUseDictionaries);
        TrimReturnedBuffers();
        // When no records come back, nothing is registered and the count stays 0.
        const result_t* pCopy = RegisterRecords(pRecords, pRecords != nullptr ? nCount : 0);
        if (pnCount != nullptr) *pnCount = pRecords != nullptr ? nCount : 0;
        return pCopy;
    });
}

// Runs on the shared instance and leaves its records stored there, for TAVRO_ParagraphProcessAW to
// copy.
TAVRO_API int TAVRO_GetParagraphProcessAWordCount(const char* sText) {
    return Guarded(0, [&] {
        CMainSystem* pShared = g_bInitialized ? SharedInstance() : nullptr;
        if (pShared == nullptr) return 0;
        return pShared->ParagraphProcessA(sText, true, false);
    });
}

TAVRO_API void TAVRO_ParagraphProcessAW(int nCount, result_t* pDest) {
    GuardedVoid([&] {
        CMainSystem* pShared = g_bInitialized ? SharedInstance() : nullptr;
        if (pShared == nullptr || pDest == nullptr) return;
        int nStored = 0;
        const result_t* pRecords = pShared->Records(&nStored);
        // Copies only when nCount matches the number stored by the last count call; for 10 records
        // pDest must hold 640 bytes. On any mismatch pDest is left untouched.
        if (nCount != nStored || nCount <= 0) return;
        std::memcpy(pDest, pRecords, sizeof(result_t) * size_t(nCount));
    });
}

TAVRO_API double TAVRO_FileProcess(const char* sSourceFile, const char* sResultFile,
                                   int nTagged) {
    return Guarded(0.0, [&] {
        CBorrowedInstance instance;
        if (instance.get() == nullptr) return 0.0;
        return instance.get()->FileProcess(sSourceFile, sResultFile, nTagged);
    });
}

// The user-dictionary calls change process-wide dictionaries; the host runs
// them alone, so they take no instance and no lock.
TAVRO_API int TAVRO_ImportUserDict(const char* sFile) {
    // Each of these calls answers its failure value when the library is not initialised; only
    // TAVRO_DelUsrWord uses -1.
    return Guarded(0, [&] { return g_bInitialized ? ImportFieldDictionary(sFile, nullptr) : 0; });
}

TAVRO_API int TAVRO_AddUserWord(const char* sEntry) {
    return Guarded(0, [&] { return g_bInitialized ? AddUserWord(sEntry) : 0; });
}

TAVRO_API int TAVRO_SaveTheUsrDic(void) {
    return Guarded(0, [] { return g_bInitialized ? SaveUserDictionary() : 0; });
}

TAVRO_API int TAVRO_DelUsrWord(const char* sWord) {
    return Guarded(-1, [&] { return g_bInitialized ? DeleteUserWord(sWord) : -1; });
}

TAVRO_API const char* TAVRO_GetKeyWords(const char* sText, int nLimit, bool bWeights) {
    return RegisteredListCall(
        [&](CTAVRO& object) { return object.GetKeyWords(sText, nLimit, bWeights); });
}

TAVRO_API const char* TAVRO_GetFileKeyWords(const char* sFile, int nLimit, bool bWeights) {
    return RegisteredListCall(
        [&](CTAVRO& object) { return object.GetFileKeyWords(sFile, nLimit, bWeights); });
}

TAVRO_API const char* TAVRO_GetNewWords(const char* sText, int nLimit, bool bWeights) {
    return RegisteredListCall([&](CTAVRO& object) {
        const char* sResult = object.GetNewWords(sText, nLimit, bWeights);
        // Only the in-memory variant appends its result to the new-word log; the file variant does
        // not.
        if (sResult != nullptr) AppendToNewWordLog(sResult);
        return sResult;
    });
}

TAVRO_API const char* TAVRO_GetFileNewWords(const char* sFile, int nLimit, bool bWeights) {
    return RegisteredListCall(
        [&](CTAVRO& object) { return object.GetFileNewWords(sFile, nLimit, bWeights); });
}

TAVRO_API unsigned int TAVRO_FingerPrint(const char* sText) {
    return Guarded(0u, [&]() -> unsigned {
        CMainSystem* pShared = g_bInitialized ? SharedInstance() : nullptr;
        // A null text is fingerprinted as an empty string; 0 when the library is not initialised.
        return pShared != nullptr ? pShared->TextFingerPrint(sText != nullptr ? sText : "") : 0u;
    });
}

TAVRO_API int TAVRO_SetPOSmap(int nPOSmap) {
    GuardedVoid([&] {
        // The unsigned cast rejects negative values along with values above 3: -1 becomes
        // 4294967295 and is ignored.
        if (!g_bInitialized || static_cast<unsigned>(nPOSmap) > 3) return;
        g_nPOSmap = nPOSmap;
        // The global is updated for instances made later; existing instances, slot 0 included, are
        // changed only when g_bTagger is set.
        if (g_bTagger) ForEachInstance([&](CMainSystem& system) { system.m_nPOSmap = nPOSmap; });
    });
    // Returns 0 whether or not the map was accepted.
    return 0;
}

TAVRO_API double TAVRO_GetUniProb(const char* sWord) {
    // Null and uninitialised cases are answered before the guard, without any logging.
    if (sWord == nullptr || !g_bInitialized) return 0.0;
    return Guarded(0.0, [&] { return WordProbability(sWord); });
}

TAVRO_API bool TAVRO_IsWord(const char* sWord) {
    if (sWord == nullptr || !g_bInitialized) return false;
    return Guarded(false, [&] { return IsKnownWord(sWord); });
}

TAVRO_API bool TAVRO_NWI_Start(void) {
    return Guarded(false, [] {
        CMainSystem* pShared = g_bInitialized ? SharedInstance() : nullptr;
        if (pShared == nullptr) return false;
        // The batch lives in the shared instance, so every caller of the NWI calls works on one
        // common batch.
        pShared->BatchReset();
        return true;
    });
}

TAVRO_API int TAVRO_NWI_AddFile(const char* sFile) {
    return Guarded(0, [&] {
        CMainSystem* pShared = g_bInitialized ? SharedInstance() : nullptr;
        if (pShared == nullptr || sFile == nullptr) return 0;
        return pShared->BatchAddFile(sFile);
    });
}

TAVRO_API bool TAVRO_NWI_AddMem(const char* sText) {
    return Guarded(false, [&] {
        CMainSystem* pShared = g_bInitialized ? SharedInstance() : nullptr;
        if (pShared == nullptr) return false;
        return pShared->BatchAddText(sText != nullptr ? sText : "") != 0;
    });
}

// Does no work; it only reports whether the library is initialised.
TAVRO_API bool TAVRO_NWI_Complete(void) { return g_bInitialized; }

TAVRO_API const char* TAVRO_NWI_GetResult(bool bWeights) {
    return Guarded<const char*>(EmptyText(), [&]() -> const char* {
        CMainSystem* pShared = g_bInitialized ? SharedInstance() : nullptr;
        const char* sResult = pShared != nullptr ? pShared->BatchResult(bWeights) : nullptr;
        // A missing result returns the empty text without registering a copy.
        if (sResult == nullptr) return EmptyText();
        const char* sCopy = RegisterText(sResult);
        TrimReturnedBuffers();
        return sCopy;
    });
}

TAVRO_API unsigned int TAVRO_NWI_Result2UserDict(void) {
    return Guarded(0u, [&]() -> unsigned {
        CMainSystem* pShared = g_bInitialized ? SharedInstance() : nullptr;
        if (pShared == nullptr) return 0u;
        pShared->BatchFinalList();
        const std::vector<std::string> vEntries = pShared->BatchSelectedEntries();
        // Through the user-dictionary call itself, in the caller's encoding.
        for (const std::string& sEntry : vEntries) AddUserWord(sEntry.c_str());
        SaveUserDictionary();
        // Counts the entries that were offered, not the ones the dictionary accepted. The
        // dictionary is saved once, after all of them.
        return static_cast<unsigned>(vEntries.size());
    });
}

}  // extern "C"

// --- The processing members of CTAVRO: they run on the object's own
// instance and return pointers into it, valid until its next call.

const char* CTAVRO::ParagraphProcess(const char* sText, int nTagged) {
    return Guarded<const char*>(EmptyText(), [&]() -> const char* {
        CMainSystem* pSystem = g_bInitialized ? ResolveInstance(this, m_nHandle) : nullptr;
        if (pSystem == nullptr) return EmptyText();
        // The result points into the resolved instance and is not copied here.
        return pSystem->ParagraphProcess(sText, nTagged != 0);
    });
}

const result_t* CTAVRO::ParagraphProcessA(const char* sText, int* pnCount,
                                          bool bUseDictionaries) {
    if (!g_bInitialized) return nullptr;
    if (pnCount != nullptr) *pnCount = 0;
    return Guarded<const result_t*>(nullptr, [&]() -> const result_t* {
        CMainSystem* pSystem = ResolveInstance(this, m_nHandle);
        if (pSystem == nullptr) return nullptr;
        // The returned count is not used; the records and their count are read back from the
        // instance afterwards.
        pSystem->ParagraphProcessA(sText, bUseDictionaries, false);
        int nCount = 0;
        const result_t* pRecords = pSystem->Records(&nCount);
        if (pnCount != nullptr) *pnCount = nCount;
        return pRecords;
    });
}

void CTAVRO::ParagraphProcessAW(int nCount, result_t* pDest) {
    GuardedVoid([&] {
        CMainSystem* pSystem = g_bInitialized ? ResolveInstance(this, m_nHandle) : nullptr;
        if (pSystem == nullptr || pDest == nullptr) return;
        int nStored = 0;
        const result_t* pRecords = pSystem->Records(&nStored);
        if (nCount != nStored || nCount <= 0) return;
        std::memcpy(pDest, pRecords, sizeof(result_t) * size_t(nCount));
    });
}

int CTAVRO::GetParagraphProcessAWordCount(const char* sText) {
    return Guarded(0, [&] {
        CMainSystem* pSystem = g_bInitialized ? ResolveInstance(this, m_nHandle) : nullptr;
        return pSystem != nullptr ? pSystem->ParagraphProcessA(sText, true, false) : 0;
    });
}

double CTAVRO::FileProcess(const char* sSourceFile, const char* sResultFile, int nTagged) {
    return Guarded(0.0, [&] {
        CMainSystem* pSystem = g_bInitialized ? ResolveInstance(this, m_nHandle) : nullptr;
        // A null source or result file name gives 0.0 without touching the instance.
        if (pSystem == nullptr || sSourceFile == nullptr || sResultFile == nullptr) return 0.0;
        return pSystem->FileProcess(sSourceFile, sResultFile, nTagged != 0);
    });
}

namespace {

// The four list members differ only in the work they run.
template <class F>
const char* RunListMember(CTAVRO* pObject, unsigned nHandle, const char* sNotInitialised,
                          F&& work) {
    return Guarded<const char*>(EmptyText(), [&]() -> const char* {
        // The caller chooses this value, so GetNewWords can answer null while the other list
        // members answer the empty text.
        if (!g_bInitialized) return sNotInitialised;
        CMainSystem* pSystem = ResolveInstance(pObject, nHandle);
        // A handle that no longer resolves, for example after the object was copied or the table
        // was rebuilt, gives the empty text.
        if (pSystem == nullptr) return EmptyText();
        return work(*pSystem);
    });
}

}  // namespace

const char* CTAVRO::GetKeyWords(const char* sText, int nLimit, bool bWeights) {
    return RunListMember(this, m_nHandle, EmptyText(), [&](CMainSystem& system) {
        // A null text is processed as an empty string, while a null file name below skips the work
        // altogether.
        return system.ExtractKeyWords(sText != nullptr ? sText : "", nLimit, bWeights);
    });
}

const char* CTAVRO::GetFileKeyWords(const char* sFile, int nLimit, bool bWeights) {
    return RunListMember(this, m_nHandle, EmptyText(), [&](CMainSystem& system) {
        return sFile != nullptr ? system.ExtractFileKeyWords(sFile, nLimit, bWeights) : EmptyText();
    });
}

const char* CTAVRO::GetNewWords(const char* sText, int nLimit, bool bWeights) {
    // Unlike its siblings this member answers null before initialisation;
    // callers of the original interface test for that.
    return RunListMember(this, m_nHandle, nullptr, [&](CMainSystem& system) {
        return system.ExtractNewWords(sText != nullptr ? sText : "", nLimit, bWeights);
    });
}

const char* CTAVRO::GetFileNewWords(const char* sFile, int nLimit, bool bWeights) {
    return RunListMember(this, m_nHandle, EmptyText(), [&](CMainSystem& system) {
        return sFile != nullptr ? system.ExtractFileNewWords(sFile, nLimit, bWeights) : EmptyText();
    });
}
