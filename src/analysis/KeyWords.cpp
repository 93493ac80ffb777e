// Keywords of a text or a file, and what every analysis operation of a
// processing instance shares: feeding a text or a file into term statistics
// and delivering a result text in the caller's encoding.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "analysis/TermStat.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "segment/English.h"
#include "segment/FileProcess.h"
#include "segment/MainSystem.h"

namespace tavro {

void CMainSystem::FeedText(const char* sText, CTermStat* pStat) {
    if (sText == nullptr || sText[0] == '\0') {
        pStat->AddText(nullptr, 0, nullptr);
        return;
    }
    m_bEnglish = IsEnglishText(sText);
    if (m_bEnglish && m_pEnglish != nullptr) {
        // The English module reads GBK like the rest of the pipeline.
        size_t nBytes = std::strlen(sText);
        const char* sGbk = ConvertToGbk(sText, &nBytes);
        const std::vector<token_t>& vTokens = m_pEnglish->Analyse(sGbk, nBytes, true);
        pStat->AddEnglishText(sGbk, &vTokens);
        return;
    }
    ParagraphProcessA(sText, true, true);
    int nCount = 0;
    const result_t* pRecords = Records(&nCount);
    pStat->AddText(g_pCodeTran ? m_converted.sGbk.c_str() : sText, nCount, pRecords);
}

int CMainSystem::FeedChineseText(const char* sText, CTermStat* pStat) {
    if (sText == nullptr) sText = "";
    ParagraphProcessA(sText, false, true);
    int nCount = 0;
    const result_t* pRecords = Records(&nCount);
    return pStat->AddText(g_pCodeTran ? m_converted.sGbk.c_str() : sText, nCount, pRecords);
}

// File names go to the file system as given, as in file processing: a path
// is a string of bytes there.
bool CMainSystem::FeedFile(const char* sFile, size_t nPieceBytes, int nProgressFrom,
                           const std::function<bool(const char*)>& fFeed) {
    int nPiece = nProgressFrom;
    return ReadFilePieces(sFile, nPieceBytes, g_nEncoding, [&](const std::string& sPiece) {
        // A NUL byte would end the text early: the parts between NULs are
        // fed one by one.
        for (size_t nStart = 0; nStart < sPiece.size();) {
            const size_t nNul = std::min(sPiece.find('\0', nStart), sPiece.size());
            if (nNul > nStart && !fFeed(sPiece.substr(nStart, nNul - nStart).c_str())) return false;
            nStart = nNul + 1;
        }
        if (nProgressFrom >= 0 && nPiece % 1000 == 0) {
            std::printf("Line %d\r", nPiece);
            std::fflush(stdout);
        }
        ++nPiece;
        return true;
    });
}

const char* CMainSystem::DeliverResult(const char* sGbk) {
    try {
        const std::string sText = sGbk != nullptr ? sGbk : "";
        m_sResult = ConvertFromGbk(sText);
        return m_sResult.c_str();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    WriteError("(char *)realloc(m_sResult, failed!");
    return nullptr;
}

const char* CMainSystem::ExtractKeyWords(const char* sText, int nLimit, bool bWeights) {
    if (sText == nullptr || sText[0] == '\0') {
        m_sResult.clear();
        return m_sResult.c_str();
    }
    CTermStat stat;
    FeedText(sText, &stat);
    return DeliverResult(stat.KeyWordList(bWeights, nLimit));
}

const char* CMainSystem::ExtractFileKeyWords(const char* sFile, int nLimit, bool bWeights) {
    auto pStat = std::make_unique<CTermStat>();
    // The word limit ends the reading: every later line would be refused.
    const bool bRead = FeedFile(sFile, kFilePieceBytes, 0, [&](const char* sPiece) {
        FeedText(sPiece, pStat.get());
        return !pStat->LimitReached();
    });
    if (!bRead) {
        WriteLog("Open file failed ", nullptr, false);
        WriteLog(sFile != nullptr ? sFile : "", nullptr, false);
        m_sResult.clear();
        return m_sResult.c_str();
    }
    return DeliverResult(pStat->KeyWordList(bWeights, nLimit));
}

}  // namespace tavro
