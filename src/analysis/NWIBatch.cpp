// The new-word batch: texts and files added one after another into the
// statistics of the shared instance, and the new words of all of them.
#include <memory>
#include <string>
#include <vector>

#include "analysis/TermStat.h"
#include "segment/MainSystem.h"

namespace tavro {
namespace {

// Batch files are read in pieces of up to this many bytes.
constexpr size_t kBatchPieceBytes = 10239;

}  // namespace

void CMainSystem::BatchReset() {
    if (m_pTermStat != nullptr) m_pTermStat->Reset();
}

int CMainSystem::BatchAddText(const char* sText) {
    if (m_pTermStat == nullptr) m_pTermStat = std::make_unique<CTermStat>();
    return FeedChineseText(sText, m_pTermStat.get());
}

int CMainSystem::BatchAddFile(const char* sFile) {
    if (m_pTermStat == nullptr) m_pTermStat = std::make_unique<CTermStat>();
    bool bRefused = false;
    const bool bRead = FeedFile(sFile, kBatchPieceBytes, -1, [&](const char* sPiece) {
        bRefused = FeedChineseText(sPiece, m_pTermStat.get()) < 0;
        return !bRefused;
    });
    if (bRefused) return -1;
    return bRead ? 1 : 0;
}

const char* CMainSystem::BatchResult(bool bWeights) {
    if (m_pTermStat == nullptr) return DeliverResult("");
    return DeliverResult(m_pTermStat->NewWordList(bWeights, -1));
}

int CMainSystem::BatchFinalList() {
    if (m_pTermStat == nullptr) return 0;
    return m_pTermStat->SelectNewWords();
}

std::vector<std::string> CMainSystem::BatchSelectedEntries() {
    std::vector<std::string> vEntries;
    if (m_pTermStat == nullptr) return vEntries;
    for (const term_t& term : m_pTermStat->Selected()) vEntries.push_back(ConvertFromGbk(term.sWord + " " + term.sTag));
    return vEntries;
}

}  // namespace tavro
