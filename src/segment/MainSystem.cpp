#include "segment/MainSystem.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/Log.h"
#include "core/Resources.h"
#include "dict/Unigram.h"
#include "core/Globals.h"
#include "segment/Emit.h"
#include "segment/FSA.h"
#include "segment/HMMTagger.h"
#include "segment/PreProcess.h"
#include "segment/Segment.h"

namespace tavro {
namespace {

// Paragraphs up to this length are one piece; longer ones are cut into lines.
constexpr size_t kShortParagraphBytes = 100;
constexpr size_t kInitialTextBytes = 10240;
constexpr size_t kInitialRecords = 2048;
constexpr size_t kGrowthMargin = 1024;
constexpr size_t kMaxReservedRecords = size_t{1} << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

bool IsAsciiLetterOrDigit(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

CMainSystem::CMainSystem() {
    // A stage that cannot be built leaves the instance answering every call
    // with an empty result; the pool still hands it out.
    try {
        m_pPreProcess = std::make_unique<CPreProcess>(g_pCharset.get(), g_pCoreDict.get());
    } catch (const std::bad_alloc&) {
        WriteError("Cannot build object CPreProcess.");
    }
    try {
        m_pSegment = std::make_unique<CSegment>(g_pCoreUnigram.get(), g_pBigram.get(), 0.95);
    } catch (const std::bad_alloc&) {
        WriteError("Cannot build object  CSegment");
    }
    // The taggers exist only when their settings are on (their tables are
    // loaded only then).
    const double dVocab = g_pCoreUnigram != nullptr ? g_pCoreUnigram->Vocab() : 0.0;
    try {
        if (g_bTagger)
            m_pPOSTagger = std::make_unique<CHMMTagger>(g_pCorePOS.get(), g_pCoreContext.get(),
                                                        CHMMTagger::kPosDefaultTag, dVocab,
                                                        g_pCoreSuffixPOS.get(), g_pCoreDict.get());
        if (g_bPerson)
            m_pRoleTagger = std::make_unique<CHMMTagger>(g_pPersonRole.get(), g_pPersonContext.get(),
                                                         CHMMTagger::kRoleDefaultTag, dVocab);
    } catch (const std::bad_alloc&) {
        WriteError("Cannot build object CHMMTagger.");
    }
    m_pEmit = std::make_unique<CEmit>();
    m_sResult.reserve(kInitialTextBytes);
    m_vResult.reserve(kInitialRecords);
    m_vLongResult.reserve(kInitialRecords);
}

CMainSystem::~CMainSystem() = default;

void CMainSystem::ClearResults() {
    m_sResult.clear();
    m_sLongResult.clear();
    m_vResult.clear();
    m_vLongResult.clear();
    m_bLongText = false;
}

bool CMainSystem::IsEnglishText(const char* sText) {
    if (sText == nullptr || sText[0] == '\0') return false;
    // The sample offsets are computed in 32 bits so that every caller sees
    // the same samples; past 429 MB the product wraps, which still lands
    // inside the text.
    const uint32_t nLength = static_cast<uint32_t>(std::strlen(sText));
    int nAlphanumeric = 0;
    for (uint32_t k = 0; k < 10; ++k) {
        const unsigned char c = static_cast<unsigned char>(sText[k * nLength / 10]);
        if (c >= 0x80 && c != 0xA1 && c != 0xB1) return false;
        if (IsAsciiLetterOrDigit(c)) ++nAlphanumeric;
    }
    return nAlphanumeric >= 5;
}

const char* CMainSystem::ParagraphProcess(const char* sText, bool bTagged) {
    if (sText == nullptr || sText[0] == '\0') {
        ClearResults();
        return m_sResult.c_str();
    }
    const size_t nBytes = std::strlen(sText);
    if (nBytes == 1 && IsBlank(sText[0])) {
        m_sResult.assign(sText, 1);
        return m_sResult.c_str();
    }
    try {
        std::string sGbk;
        const char* sWork = ConvertToGbk(sText, &sGbk);
        ProcessText(sWork, std::strlen(sWork), bTagged, true, true);
        return ConvertFromGbk(m_bLongText ? m_sLongResult : m_sResult);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    WriteError("(char *)realloc(m_sResult, failed!");
    ClearResults();
    return m_sResult.c_str();
}

int CMainSystem::ParagraphProcessA(const char* sText, bool bUseDictionaries,
                                   bool bKeepInternalOffsets) {
    try {
        std::string sGbk;
        const char* sWork = ConvertToGbk(sText != nullptr ? sText : "", &sGbk);
        ProcessText(sWork, std::strlen(sWork), true, bUseDictionaries, false);
        if (g_pCodeTran && !bKeepInternalOffsets) MapOffsetsToCaller(sText != nullptr ? sText : "");
        int nCount = 0;
        Records(&nCount);
        return nCount;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    WriteError("newMem=(result_t *)realloc(m_pVecResult failed!");
    ClearResults();
    return 0;
}

const result_t* CMainSystem::Records(int* pnCount) const {
    const std::vector<result_t>& vRecords = m_bLongText ? m_vLongResult : m_vResult;
    if (pnCount != nullptr) *pnCount = static_cast<int>(vRecords.size());
    // Both arrays keep their reserved room, so data() is never null.
    return vRecords.data();
}

void CMainSystem::ProcessText(const char* sText, size_t nBytes, bool bTagged,
                              bool bUseDictionaries, bool bTextMode) {
    ClearResults();
    if (nBytes == 0 || !m_pPreProcess || !m_pSegment) return;
    // Record offsets are 32-bit; a paragraph they cannot describe is refused
    // like one that does not fit into memory.
    if (nBytes >= static_cast<size_t>(INT32_MAX)) throw std::length_error("paragraph too long");

    m_bLongText = nBytes > kShortParagraphBytes;
    m_pEmit->Configure(bTagged, bUseDictionaries, m_nPOSmap, bTextMode);
    m_sParagraph.assign(sText, nBytes);

    std::string& sOutText = m_bLongText ? m_sLongResult : m_sResult;
    std::vector<result_t>& vOutRecords = m_bLongText ? m_vLongResult : m_vResult;
    m_pEmit->SetOutput(&sOutText, &vOutRecords);
    // A short paragraph fits the room reserved at construction; a long one
    // grows its buffers as words arrive, reserving records ahead only up to
    // a bound instead of 64 bytes per input byte.
    if (!bTextMode && vOutRecords.capacity() < nBytes)
        vOutRecords.reserve(std::min(nBytes, kMaxReservedRecords) + kGrowthMargin);

    if (!m_bLongText) {
        ProcessPiece(0, nBytes, bTagged);
    } else {
        size_t nPos = 0, nEnd = 0;
        while (NextLine(&nPos, &nEnd)) {
            const char cBreak = m_sParagraph[nEnd];   // the string's own NUL at the end
            m_sParagraph[nEnd] = '\0';
            ProcessPiece(nPos, nEnd, bTagged);
            m_sParagraph[nEnd] = cBreak;
            if (nEnd >= nBytes) break;
            m_pEmit->EmitBlank(cBreak, static_cast<int32_t>(nEnd), true);
            nPos = nEnd;
        }
    }
    // A huge paragraph's copy is not kept for the next call.
    m_sParagraph.clear();
    if (m_sParagraph.capacity() > kInitialTextBytes * 16) std::string().swap(m_sParagraph);
}

bool CMainSystem::NextLine(size_t* pnPos, size_t* pnEnd) const {
    const size_t nBytes = m_sParagraph.size();
    size_t nPos = *pnPos;
    while (nPos < nBytes && IsBlank(m_sParagraph[nPos])) ++nPos;
    *pnPos = nPos;
    if (nPos >= nBytes) return false;
    size_t nEnd = nPos;
    while (nEnd < nBytes && !IsLineBreak(m_sParagraph[nEnd])) ++nEnd;
    *pnEnd = nEnd;
    return true;
}

void CMainSystem::ProcessPiece(size_t nStart, size_t nEnd, bool bTagged) {
    const char* sPiece = &m_sParagraph[nStart];
    const size_t nBytes = nEnd - nStart;
    const int32_t nPieceOffset = static_cast<int32_t>(nStart);

    m_bEnglish = IsEnglishText(sPiece);
    if (m_bEnglish && AnalyseEnglishPiece(nStart, nEnd, bTagged)) return;

    size_t nPos = 0;
    while (nPos < nBytes) {
        while (nPos < nBytes && IsBlank(sPiece[nPos])) {
            m_pEmit->EmitBlank(sPiece[nPos], nPieceOffset + static_cast<int32_t>(nPos), false);
            ++nPos;
        }
        if (nPos >= nBytes) break;

        size_t nSentenceEnd = SegmentSentence(sPiece, nPos, nBytes);
        std::vector<word_t>* pWords = &m_pSegment->Words();
        int32_t nCount = m_pSegment->WordCount();
        if (nSentenceEnd > nPos) {
            TagPersonNames();
            TagPartsOfSpeech(bTagged, sPiece + nPos, static_cast<int32_t>(nSentenceEnd - nPos));
            nCount = std::min(m_pSegment->WordCount(), static_cast<int32_t>(pWords->size()));
        }

        // Emission relies on the words covering the sentence without gap or
        // overlap; a word list that does not (or an atomizer that did not
        // advance) falls back to one word per character, so that no byte is
        // lost and nothing is read outside the sentence.
        bool bCovered = nSentenceEnd > nPos && nCount >= 2;
        const int32_t nSentenceBytes = static_cast<int32_t>(nSentenceEnd - nPos);
        for (int32_t i = 1; bCovered && i < nCount; ++i) {
            const word_t& word = (*pWords)[static_cast<size_t>(i)];
            const word_t& before = (*pWords)[static_cast<size_t>(i) - 1];
            const bool bLast = i == nCount - 1;
            bCovered = word.start == (i == 1 ? 0 : before.end) &&
                       (bLast ? word.start == nSentenceBytes
                              : word.end > word.start && word.end <= nSentenceBytes);
        }
        if (!bCovered) {
            if (nSentenceEnd <= nPos) {
                const unsigned char c = static_cast<unsigned char>(sPiece[nPos]);
                nSentenceEnd = nPos + ((c >= 0x80 && nPos + 1 < nBytes) ? 2 : 1);
            }
            BuildCharacterWords(sPiece + nPos, static_cast<int32_t>(nSentenceEnd - nPos));
            pWords = &m_vCharacterWords;
            nCount = static_cast<int32_t>(m_vCharacterWords.size());
        }
        m_pEmit->EmitWords(*pWords, nCount, sPiece + nPos, static_cast<int32_t>(nSentenceEnd - nPos),
                           nPieceOffset + static_cast<int32_t>(nPos));
        nPos = nSentenceEnd;
    }
}

size_t CMainSystem::SegmentSentence(const char* sPiece, size_t nStart, size_t nEnd) {
    const char* sSentence = sPiece + nStart;
    const char* pNext = m_pPreProcess->Atomize(sSentence);
    m_pSegment->BestPath(*m_pPreProcess);
    // An end outside the rest of the piece would be an atomizer fault; it
    // counts as no progress, which the caller handles.
    if (pNext == nullptr || pNext <= sSentence || pNext > sPiece + nEnd) return nStart;
    return static_cast<size_t>(pNext - sPiece);
}

void CMainSystem::BuildCharacterWords(const char* sSentence, int32_t nBytes) {
    m_vCharacterWords.clear();
    word_t marker;
    marker.start = marker.end = 0;
    marker.type = kTypeBeginMarker;
    m_vCharacterWords.push_back(marker);
    for (int32_t nPos = 0; nPos < nBytes;) {
        const unsigned char c = static_cast<unsigned char>(sSentence[nPos]);
        word_t word;
        word.start = nPos;
        word.end = nPos + ((c >= 0x80 && nPos + 1 < nBytes) ? 2 : 1);
        m_vCharacterWords.push_back(word);
        nPos = word.end;
    }
    marker.start = marker.end = nBytes;
    marker.type = kTypeEndMarker;
    m_vCharacterWords.push_back(marker);
}

// --- Hooks for stages still to come.

// The English module will take whole English-looking pieces; until then
// they go through the sentence loop like any other piece.
bool CMainSystem::AnalyseEnglishPiece(size_t, size_t, bool) { return false; }

// Person-name roles and the name automaton will join name words here.
void CMainSystem::TagPersonNames() {
    if (m_pRoleTagger == nullptr || m_pSegment == nullptr) return;
    std::vector<word_t>& vWords = m_pSegment->Words();
    int32_t nCount = std::min(m_pSegment->WordCount(), static_cast<int32_t>(vWords.size()));
    // Most sentences hold no word that could start a name; their roles
    // would change nothing, since the part-of-speech tagger (when tags are
    // asked for) sets every tag again.
    if (g_pPersonFSA == nullptr || !m_pRoleTagger->MayMatch(*g_pPersonFSA, nCount, vWords.data())) return;
    m_pRoleTagger->Tag(nCount, vWords.data());
    g_pPersonFSA->Match(vWords.data(), &nCount, g_nUnknownPersonId);
    m_pSegment->SetWordCount(nCount);
}

void CMainSystem::TagPartsOfSpeech(bool bTagged, const char* sSentence, int32_t nBytes) {
    if (!bTagged || !g_bTagger || m_pPOSTagger == nullptr || m_pSegment == nullptr) return;
    std::vector<word_t>& vWords = m_pSegment->Words();
    const int32_t nCount = std::min(m_pSegment->WordCount(), static_cast<int32_t>(vWords.size()));
    m_pPOSTagger->Tag(nCount, vWords.data(), sSentence, nBytes);
}

// Conversion from and to the caller's encoding goes here once the converter
// can convert; until then text in any encoding is processed as given.
const char* CMainSystem::ConvertToGbk(const char* sText, std::string*) { return sText; }

const char* CMainSystem::ConvertFromGbk(const std::string& sGbk) { return sGbk.c_str(); }

// Record offsets will be re-expressed in the caller's unconverted text here.
void CMainSystem::MapOffsetsToCaller(const char*) {}

// --- Operations of the analysis stages still to come: empty results.

const char* CMainSystem::ExtractKeyWords(const char*, int, bool) {
    m_sResult.clear();
    return m_sResult.c_str();
}

const char* CMainSystem::ExtractFileKeyWords(const char*, int, bool) {
    m_sResult.clear();
    return m_sResult.c_str();
}

const char* CMainSystem::ExtractNewWords(const char*, int, bool) {
    m_sResult.clear();
    return m_sResult.c_str();
}

const char* CMainSystem::ExtractFileNewWords(const char*, int, bool) {
    m_sResult.clear();
    return m_sResult.c_str();
}

double CMainSystem::FileProcess(const char*, const char*, bool) { return 0.0; }

uint32_t CMainSystem::TextFingerPrint(const char*) { return 0; }

void CMainSystem::BatchReset() {}

int CMainSystem::BatchAddFile(const char*) { return 0; }

int CMainSystem::BatchAddText(const char*) { return 0; }

const char* CMainSystem::BatchResult(bool) { return nullptr; }

int CMainSystem::BatchFinalList() { return 0; }

}  // namespace tavro
