#pragma once
// One processing instance: everything a single analysis call changes (working
// buffers, the last result, the tag-set index). Shared dictionaries are only
// read. An instance is used by one thread at a time; the instance pool hands
// each caller its own.
//
// The analysis stages are not built yet: a paragraph comes back as a single
// untagged piece (its text unchanged, one record covering it), and the
// keyword, new-word, file and fingerprint operations give their empty
// results. The frame around it (pool, registry, copies) is real.
#include <cstdint>
#include <string>
#include <vector>

#include "TAVRO.h"

namespace tavro {

class CMainSystem {
public:
    CMainSystem();
    virtual ~CMainSystem();
    CMainSystem(const CMainSystem&) = delete;
    CMainSystem& operator=(const CMainSystem&) = delete;

    // Text output of one paragraph; never null. Valid until the next call.
    const char* ParagraphProcess(const char* sText, bool bTagged);

    // Array output of one paragraph; returns the record count. The records
    // are read with Records().
    int ParagraphProcessA(const char* sText, bool bUseDictionaries, bool bKeepInternalOffsets);
    const result_t* Records(int* pnCount) const;

    // Keyword and new-word lists as "#"-terminated text; null when the
    // result could not be stored.
    const char* ExtractKeyWords(const char* sText, int nLimit, bool bWeights);
    const char* ExtractFileKeyWords(const char* sFile, int nLimit, bool bWeights);
    const char* ExtractNewWords(const char* sText, int nLimit, bool bWeights);
    const char* ExtractFileNewWords(const char* sFile, int nLimit, bool bWeights);

    // Segments a file into another; bytes per second, 0.0 on failure.
    double FileProcess(const char* sSourceFile, const char* sResultFile, bool bTagged);

    uint32_t TextFingerPrint(const char* sText);

    // The batch of new-word statistics kept on the shared instance.
    void BatchReset();
    int BatchAddFile(const char* sFile);
    int BatchAddText(const char* sText);
    const char* BatchResult(bool bWeights);
    int BatchFinalList();

    int m_nPOSmap = 0;   // tag set 0..3 used for output

private:
    std::string m_sResult;                 // text output of the last call
    std::vector<result_t> m_vResult;       // records of the last call
};

}  // namespace tavro
