// New words of a text or a file: combined terms that no dictionary knows,
// ranked with the penalty for strong dictionary pairs.
#include <memory>

#include "analysis/TermStat.h"
#include "core/Log.h"
#include "segment/FileProcess.h"
#include "segment/MainSystem.h"

namespace tavro {

const char* CMainSystem::ExtractNewWords(const char* sText, int nLimit, bool bWeights) {
    CTermStat stat;
    FeedText(sText, &stat);
    return DeliverResult(stat.NewWordList(bWeights, nLimit));
}

const char* CMainSystem::ExtractFileNewWords(const char* sFile, int nLimit, bool bWeights) {
    auto pStat = std::make_unique<CTermStat>();
    const bool bRead = FeedFile(sFile, kFilePieceBytes, 1, [&](const char* sPiece) {
        FeedText(sPiece, pStat.get());
        return !pStat->LimitReached();
    });
    if (!bRead) {
        WriteError(std::string("Failed Open file ") + (sFile != nullptr ? sFile : ""));
        m_sResult.clear();
        return m_sResult.c_str();
    }
    return DeliverResult(pStat->NewWordList(bWeights, nLimit));
}

}  // namespace tavro
