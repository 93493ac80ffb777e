#include "segment/MainSystem.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/Log.h"
#include "core/Resources.h"
#include "dict/PDAT.h"
#include "dict/Unigram.h"
#include "core/Globals.h"
#include "segment/Emit.h"
#include "segment/FSA.h"
#include "segment/FileProcess.h"
#include "segment/HMMTagger.h"
#include "segment/NameJoin.h"
#include "segment/POS.h"
#include "segment/POSmap.h"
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

// Role codes of data/roles.txt that the name step reads.
constexpr uint8_t kRoleWholeName = 11;     // Z
constexpr uint8_t kRoleTranslit = 12;      // T: count 2 strong, 1 weak
constexpr uint8_t kRoleOwnName = 13;       // N
const char kMiddleDot[] = "\xA1\xA4";     // · in GBK

uint8_t FindTag(const char* sTag) {
    return g_pPOSmaps[0] != nullptr ? g_pPOSmaps[0]->Find(sTag) : CPOSmap::kNoCode;
}

// The role table vouches for a word of several characters as a name of its
// own: a whole name, a dictionary name the model finds name-like, or a
// strong piece of a transliterated name.
bool IsVouchedName(const word_t& word) {
    const PosEntry* pEntries = nullptr;
    const int32_t nEntries = g_pPersonRole != nullptr ? g_pPersonRole->Entries(word.id, &pEntries) : 0;
    for (int32_t k = 0; k < nEntries; ++k) {
        const uint8_t nRole = pEntries[k].nTag;
        if (nRole == kRoleWholeName || nRole == kRoleOwnName ||
            (nRole == kRoleTranslit && pEntries[k].nFrequency >= 2))
            return true;
    }
    return false;
}

// A dictionary word the role table flags as a name only by N (its
// characters look like a name's) is as often a plain word (杨柳, 寒梅,
// 虞美人); it stays a name only beside a word that stands before, after or
// between names.
constexpr uint8_t kRoleBefore = 6;    // K
constexpr uint8_t kRoleAfter = 7;     // L
constexpr uint8_t kRoleBetween = 8;   // M

bool IsVouchedOnlyByShape(const word_t& word) {
    const PosEntry* pEntries = nullptr;
    const int32_t nEntries = g_pPersonRole != nullptr ? g_pPersonRole->Entries(word.id, &pEntries) : 0;
    bool bOwn = false;
    for (int32_t k = 0; k < nEntries; ++k) {
        const uint8_t nRole = pEntries[k].nTag;
        if (nRole == kRoleWholeName || (nRole == kRoleTranslit && pEntries[k].nFrequency >= 2)) return false;
        bOwn = bOwn || nRole == kRoleOwnName;
    }
    return bOwn;
}

bool HasRole(const word_t& word, uint8_t nRoleA, uint8_t nRoleB) {
    const PosEntry* pEntries = nullptr;
    const int32_t nEntries = g_pPersonRole != nullptr ? g_pPersonRole->Entries(word.id, &pEntries) : 0;
    for (int32_t k = 0; k < nEntries; ++k)
        if (pEntries[k].nTag == nRoleA || pEntries[k].nTag == nRoleB) return true;
    return false;
}

bool StandsInNameContext(const word_t* pWords, int32_t j, int32_t nCount) {
    return (j > 0 && HasRole(pWords[j - 1], kRoleBefore, kRoleBetween)) ||
           (j + 1 < nCount && HasRole(pWords[j + 1], kRoleAfter, kRoleBetween));
}

// How many characters of a word are strong transliteration pieces, and how
// many are no piece at all.
void CountPieceCharacters(const word_t& word, const char* sSentence, int32_t* pnStrong, int32_t* pnNone) {
    *pnStrong = *pnNone = 0;
    for (int32_t nPos = word.start; nPos < word.end;) {
        const int32_t nChar = static_cast<unsigned char>(sSentence[nPos]) >= 0x80 && nPos + 1 < word.end ? 2 : 1;
        const PosEntry* pEntries = nullptr;
        const int32_t nEntries = g_pCoreDict != nullptr && g_pPersonRole != nullptr
            ? g_pPersonRole->Entries(g_pCoreDict->Search(sSentence + nPos, static_cast<size_t>(nChar)), &pEntries)
            : 0;
        nPos += nChar;
        int32_t nLevel = 0;
        for (int32_t k = 0; k < nEntries; ++k)
            if (pEntries[k].nTag == kRoleTranslit) nLevel = pEntries[k].nFrequency >= 2 ? 2 : 1;
        *pnStrong += nLevel == 2;
        *pnNone += nLevel == 0;
    }
}

// What the name step needs to know of a word id, from the role table and
// the dictionary's tags: bits 0-1 its transliteration level (0 none, 1 weak,
// 2 strong piece), bit 2 the role table vouches for it as a name, bit 3 the
// dictionary mostly knows it as a person name.
constexpr uint8_t kFactsUnknown = 0xFF;
constexpr uint8_t kFactsVouched = 4;
constexpr uint8_t kFactsNameMajority = 8;

uint8_t ComputeWordFacts(const word_t& word, const NameTags& tags) {
    uint8_t nFacts = 0;
    const PosEntry* pEntries = nullptr;
    int32_t nEntries = g_pPersonRole != nullptr ? g_pPersonRole->Entries(word.id, &pEntries) : 0;
    for (int32_t k = 0; k < nEntries; ++k) {
        if (pEntries[k].nTag == kRoleTranslit) {
            nFacts = pEntries[k].nFrequency >= 2 ? 2 : 1;
            break;
        }
    }
    if (IsVouchedName(word)) nFacts |= kFactsVouched;
    nEntries = g_pCorePOS != nullptr ? g_pCorePOS->Entries(word.id, &pEntries) : 0;
    int64_t nName = 0, nAll = 0;
    for (int32_t k = 0; k < nEntries; ++k) {
        const int64_t nFrequency = pEntries[k].nFrequency > 0 ? pEntries[k].nFrequency : 0;
        nAll += nFrequency;
        if (tags.IsName(pEntries[k].nTag)) nName += nFrequency;
    }
    if (nAll > 0 && 2 * nName >= nAll) nFacts |= kFactsNameMajority;
    return nFacts;
}

// The facts of a word, read once per word id and instance: the tables
// behind them are megabytes, and most words of a text come again and again.
uint8_t WordFacts(const word_t& word, const NameTags& tags, std::vector<uint8_t>* pCache) {
    // Ids beyond the core dictionary (joined names, placeholders) are few.
    constexpr int32_t kMaxCachedId = 1 << 22;
    if (word.id < 0 || word.id >= kMaxCachedId) return ComputeWordFacts(word, tags);
    const size_t nId = static_cast<size_t>(word.id);
    if (nId >= pCache->size()) pCache->resize(nId + 1 + nId / 2, kFactsUnknown);
    uint8_t& nFacts = (*pCache)[nId];
    if (nFacts == kFactsUnknown) nFacts = ComputeWordFacts(word, tags);
    return nFacts;
}

// What a word can be in a transliterated or dotted name.
NamePiece PieceOf(const word_t& word, const char* sSentence, const NameTags& tags,
                  std::vector<uint8_t>* pCache) {
    const int32_t nBytes = word.end - word.start;
    if (nBytes == 2 && std::memcmp(sSentence + word.start, kMiddleDot, 2) == 0) return NamePiece::kDot;
    const uint8_t nFacts = WordFacts(word, tags, pCache);
    if ((nFacts & 3) != 0) return (nFacts & 3) == 2 ? NamePiece::kStrong : NamePiece::kWeak;
    // A word of several characters is a name of its own when the role table
    // vouches for it, or when the dictionary mostly knows it as a person name
    // and it sounds transliterated (格里克, 米尔): the dictionary's name tag
    // alone also sits on ordinary words (巨龙, 王子).
    if (nBytes <= 2) return NamePiece::kNone;
    if ((nFacts & kFactsVouched) != 0) return NamePiece::kName;
    if ((nFacts & kFactsNameMajority) == 0) return NamePiece::kNone;
    int32_t nStrong = 0, nNone = 0;
    CountPieceCharacters(word, sSentence, &nStrong, &nNone);
    return nStrong > 0 ? NamePiece::kName : NamePiece::kNone;
}

// The role automaton reads some transliterated names as Chinese ones: a
// surname-like sound and a given-name-like sound (欧兰, 雷兹, 林恩). Such a
// name may still join a run of transliteration pieces beside it when one of
// its characters is a strong piece and at most one is no piece at all.
NamePiece PieceOfJoinedName(const word_t& word, const char* sSentence) {
    int32_t nStrong = 0, nNone = 0;
    CountPieceCharacters(word, sSentence, &nStrong, &nNone);
    return nStrong >= 1 && nNone <= 1 ? NamePiece::kStrong : NamePiece::kName;
}

// The role tagger weighs how typical a word is of each role, not how often
// the word serves in it, so a common word that now and then stands in a
// name (作, 恐, 归 as given characters, 火 as a surname) can close a name in
// verse or plain prose (叶作尘, 火独明). A given-name or surname role
// stands only for a word that takes it in at least this share (per mille)
// of its uses; the word is ordinary otherwise.
constexpr int64_t kMinGivenSharePerMille = 20;
constexpr int64_t kMinSurnameSharePerMille = 20;
constexpr uint8_t kRoleSurname = 0;      // B
constexpr uint8_t kRoleFirstGiven = 1;   // C
constexpr uint8_t kRoleSecondGiven = 2;  // D
constexpr uint8_t kRoleSingleGiven = 3;  // E
constexpr uint8_t kRoleFusedGiven = 10;  // Y
constexpr uint8_t kRoleOther = 22;       // A

void DropRareNameRoles(word_t* pWords, int32_t nCount) {
    if (g_pPersonRole == nullptr) return;
    for (int32_t j = 1; j + 1 < nCount; ++j) {
        word_t& word = pWords[j];
        int64_t nMinShare = kMinGivenSharePerMille;
        if (word.tag == kRoleSurname)
            nMinShare = kMinSurnameSharePerMille;
        else if (word.tag != kRoleFirstGiven && word.tag != kRoleSecondGiven && word.tag != kRoleSingleGiven &&
                 word.tag != kRoleFusedGiven)
            continue;
        const PosEntry* pEntries = nullptr;
        const int32_t nEntries = g_pPersonRole->Entries(word.id, &pEntries);
        int64_t nRole = 0, nAll = 0;
        for (int32_t k = 0; k < nEntries; ++k) {
            if (pEntries[k].nTag == kRoleTranslit || pEntries[k].nTag == kRoleOwnName) continue;
            nAll += pEntries[k].nFrequency;
            if (pEntries[k].nTag == word.tag) nRole += pEntries[k].nFrequency;
        }
        if (nAll > 0 && nRole * 1000 < nMinShare * nAll)
            word.tag = kRoleOther;
    }
}

const char kDash[] = "\xA1\xAA";          // — in GBK
const char kTitleOpen[] = "\xA1\xB6";     // 《 in GBK
const char kTitleClose[] = "\xA1\xB7";    // 》 in GBK
constexpr uint8_t kRolePrefix = 4;        // F

bool IsText(const word_t& word, const char* sSentence, const char* sText) {
    const size_t nLength = std::strlen(sText);
    return static_cast<size_t>(word.end - word.start) == nLength &&
           std::memcmp(sSentence + word.start, sText, nLength) == 0;
}

// Chinese characters only: no letters, digits or punctuation (lead bytes A1
// to A9 hold the GBK symbols).
bool IsChineseWord(const word_t& word, const char* sSentence) {
    if (word.end <= word.start) return false;
    for (int32_t nPos = word.start; nPos < word.end; nPos += 2) {
        const unsigned char c = static_cast<unsigned char>(sSentence[nPos]);
        if (c < 0x81 || (c >= 0xA1 && c <= 0xA9) || nPos + 1 >= word.end) return false;
    }
    return true;
}

bool IsDashes(const word_t& word, const char* sSentence) {
    if (word.end - word.start < 2 || (word.end - word.start) % 2 != 0) return false;
    for (int32_t nPos = word.start; nPos < word.end; nPos += 2)
        if (std::memcmp(sSentence + nPos, kDash, 2) != 0) return false;
    return true;
}

// A character the role table knows as a surname or as a prefix before one.
bool OpensChineseName(const char* sCharacter) {
    if (g_pCoreDict == nullptr || g_pPersonRole == nullptr) return false;
    const PosEntry* pEntries = nullptr;
    const int32_t nEntries = g_pPersonRole->Entries(g_pCoreDict->Search(sCharacter, 2), &pEntries);
    for (int32_t k = 0; k < nEntries; ++k)
        if (pEntries[k].nTag == kRoleSurname || pEntries[k].nTag == kRolePrefix) return true;
    return false;
}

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
        if (g_bTagger) {
            m_pPOSTagger = std::make_unique<CHMMTagger>(g_pCorePOS.get(), g_pCoreContext.get(),
                                                        CHMMTagger::kPosDefaultTag, dVocab,
                                                        g_pCoreSuffixPOS.get(), g_pCoreDict.get());
            m_pPOSTagger->SetWordContext(g_pCoreWordContext.get());
        }
        if (g_bPerson) {
            m_pRoleTagger = std::make_unique<CHMMTagger>(g_pPersonRole.get(), g_pPersonContext.get(),
                                                         CHMMTagger::kRoleDefaultTag, dVocab);
            if (g_pPersonFSA != nullptr) m_pRoleTagger->PrepareMayMatch(*g_pPersonFSA);
        }
    } catch (const std::bad_alloc&) {
        WriteError("Cannot build object CHMMTagger.");
    }
    m_pEmit = std::make_unique<CEmit>();
    m_nameTags.nPerson = FindTag("nr");
    m_nameTags.nForeign = FindTag("nrf");
    m_nameTags.nMorpheme = FindTag("g");
    m_nameTags.nNoun = FindTag("n");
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
        size_t nWork = nBytes;
        const char* sWork = ConvertToGbk(sText, &nWork);
        // Words are written from the caller's own bytes (see CEmit), and
        // never from a text of an earlier call.
        struct CallerTextScope {
            CEmit* pEmit;
            ~CallerTextScope() { pEmit->SetCallerText(nullptr, nullptr, nullptr); }
        } scope{m_pEmit.get()};
        if (g_pCodeTran) m_pEmit->SetCallerText(sText, &m_converted, g_pCodeTran.get());
        ProcessText(sWork, nWork, bTagged, true, true);
        return m_bLongText ? m_sLongResult.c_str() : m_sResult.c_str();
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
        if (sText == nullptr) sText = "";
        size_t nWork = std::strlen(sText);
        const char* sWork = ConvertToGbk(sText, &nWork);
        ProcessText(sWork, nWork, true, bUseDictionaries, false);
        if (g_pCodeTran && !bKeepInternalOffsets) MapOffsetsToCaller();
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
            TagPersonNames(sPiece + nPos);
            TagPartsOfSpeech(bTagged, sPiece + nPos, static_cast<int32_t>(nSentenceEnd - nPos));
            if (bTagged) DropLoneNameTags(sPiece + nPos);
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

void CMainSystem::TagPersonNames(const char* sSentence) {
    if (m_pRoleTagger == nullptr || m_pSegment == nullptr) return;
    std::vector<word_t>& vWords = m_pSegment->Words();
    int32_t nCount = std::min(m_pSegment->WordCount(), static_cast<int32_t>(vWords.size()));
    // Most sentences hold no word that could start a Chinese name; their
    // roles would change nothing, since the part-of-speech tagger (when tags
    // are asked for) sets every tag again.
    if (g_pPersonFSA != nullptr && m_pRoleTagger->MayMatch(*g_pPersonFSA, nCount, vWords.data())) {
        m_pRoleTagger->Tag(nCount, vWords.data());
        DropRareNameRoles(vWords.data(), nCount);
        g_pPersonFSA->Match(vWords.data(), &nCount, g_nUnknownPersonId);
    }
    if (nCount >= 4) {
        m_vNamePieces.resize(static_cast<size_t>(nCount));
        bool bAny = false;
        int32_t nTitleDepth = 0;
        for (int32_t j = 1; j + 1 < nCount; ++j) {
            const word_t& word = vWords[static_cast<size_t>(j)];
            NamePiece piece = word.type == kTypePersonName
                                  ? PieceOfJoinedName(word, sSentence)
                                  : PieceOf(word, sSentence, m_nameTags, &m_vWordFacts);
            bAny = bAny || piece != NamePiece::kNone;
            // Words in title marks never join a chain of names: 《浪淘沙·把酒祝东风》.
            if (IsText(word, sSentence, kTitleOpen)) ++nTitleDepth;
            if (IsText(word, sSentence, kTitleClose) && nTitleDepth > 0) --nTitleDepth;
            if (piece == NamePiece::kNone && nTitleDepth == 0 && IsChineseWord(word, sSentence)) piece = NamePiece::kWord;
            m_vNamePieces[static_cast<size_t>(j)] = piece;
        }
        m_vNamePieces.front() = m_vNamePieces.back() = NamePiece::kNone;
        if (bAny) {
            m_vPieceTypes.clear();
            for (int32_t j = 0; j < nCount; ++j)
                m_vPieceTypes.emplace_back(vWords[static_cast<size_t>(j)].start, vWords[static_cast<size_t>(j)].type);
            JoinForeignNames(vWords.data(), m_vNamePieces.data(), &nCount, g_nUnknownPersonId,
                             m_nameTags.nForeign != CPOSmap::kNoCode ? m_nameTags.nForeign : kNoTag);
            MarkForeignPlaces(vWords.data(), nCount, sSentence);
        }
    }
    JoinAttributedAuthors(vWords.data(), &nCount, sSentence);
    JoinCourtesyNames(&vWords, &nCount, sSentence);
    m_pSegment->SetWordCount(nCount);
}

// Transliterated place names sound like people's names (纳尔迦, 帕辛). A
// transliteration right after a verb of going somewhere or right before a
// word for a kind of place is a place.
const char* const kGoingVerbs[] = {
    "\xC7\xB0\xCD\xF9", "\xB5\xBD\xB4\xEF", "\xBB\xD8\xB5\xBD", "\xC8\xA5\xCD\xF9",  // 前往 到达 回到 去往
    "\xC0\xB4\xB5\xBD", "\xB5\xD6\xB4\xEF", "\xBD\xF8\xC8\xEB",                    // 来到 抵达 进入
};
const char* const kPlaceWords[] = {
    "\xB3\xC7", "\xC9\xBD", "\xBA\xD3",        // 城 山 河
    "\xCD\xF5\xB9\xFA", "\xCA\xA1", "\xC9\xAD\xC1\xD6", "\xB5\xD8\xC7\xF8", "\xB4\xE5",  // 王国 省 森林 地区 村
    "\xB3\xC7\xB1\xA4", "\xB8\xBD\xBD\xFC", "\xBE\xB3\xC4\xDA", "\xC9\xBD\xC2\xF6",  // 城堡 附近 境内 山脉
};

template <size_t N>
bool IsOneOf(const word_t& word, const char* sSentence, const char* const (&list)[N]) {
    for (const char* sText : list)
        if (IsText(word, sSentence, sText)) return true;
    return false;
}

void CMainSystem::MarkForeignPlaces(word_t* pWords, int32_t nCount, const char* sSentence) const {
    if (g_nUnknownPlaceId < 0) return;
    // The tag the joiner gave its names (none when the tag set lacks nrf).
    const uint8_t nJoinedTag = m_nameTags.nForeign != CPOSmap::kNoCode ? m_nameTags.nForeign : kNoTag;
    for (int32_t j = 1; j + 1 < nCount; ++j) {
        word_t& word = pWords[j];
        if (word.type != kTypePersonName || word.tag != nJoinedTag) continue;
        if (!IsOneOf(pWords[j - 1], sSentence, kGoingVerbs) && !IsOneOf(pWords[j + 1], sSentence, kPlaceWords))
            continue;
        // The word keeps its span; the place placeholder gives it a place tag.
        const auto it = std::lower_bound(m_vPieceTypes.begin(), m_vPieceTypes.end(), std::make_pair(word.start, uint8_t{0}));
        word.type = it != m_vPieceTypes.end() && it->first == word.start ? it->second : word.type;
        word.id = g_nUnknownPlaceId;
        word.tag = kNoTag;
    }
}

// In classical prose a disciple goes by his courtesy name, 子 and one more
// character, and what he says or asks follows at once: 子贡曰, 子夏问孝. At
// the start of a sentence or clause, 子 and one character right before 曰,
// 问, 谓 or 对 are one name, however the segmenter cut them, unless the
// dictionary knows the pair as a common word (子女 in 子女对...).
constexpr int32_t kCommonWordFrequency = 50;
const char kMaster[] = "\xD7\xD3";                        // 子
const char* const kSpeechVerbs[] = {"\xD4\xBB", "\xCE\xCA", "\xCE\xBD", "\xB6\xD4"};  // 曰 问 谓 对

bool IsPunctuation(const word_t& word, const char* sSentence) {
    const unsigned char c = static_cast<unsigned char>(sSentence[word.start]);
    return word.end > word.start && c >= 0xA1 && c <= 0xA9;
}

bool IsCommonWord(const char* sWord, size_t nBytes, const NameTags& tags) {
    if (g_pCoreDict == nullptr || g_pCorePOS == nullptr) return false;
    const int32_t nId = g_pCoreDict->Search(sWord, nBytes);
    if (nId < 0) return false;
    const PosEntry* pEntries = nullptr;
    const int32_t nEntries = g_pCorePOS->Entries(nId, &pEntries);
    int64_t nAll = 0;
    for (int32_t k = 0; k < nEntries; ++k) {
        if (tags.IsName(pEntries[k].nTag)) return false;
        nAll += pEntries[k].nFrequency;
    }
    return nAll >= kCommonWordFrequency;
}

void CMainSystem::JoinCourtesyNames(std::vector<word_t>* pvWords, int32_t* pnCount, const char* sSentence) const {
    for (int32_t i = 1; i + 1 < *pnCount; ++i) {
        word_t* pWords = pvWords->data();
        const int32_t nStart = pWords[i].start;
        const int32_t nName = nStart + 4;
        if (pWords[*pnCount - 2].end < nName + 2 || std::memcmp(sSentence + nStart, kMaster, 2) != 0 ||
            static_cast<unsigned char>(sSentence[nStart + 2]) < 0xB0)
            continue;
        bool bSpeech = false;
        for (const char* sVerb : kSpeechVerbs) bSpeech = bSpeech || std::memcmp(sSentence + nName, sVerb, 2) == 0;
        // 曰 says "said" and nothing else, so the name may stand anywhere
        // before it (问于子贡曰); the other verbs need a clause to start.
        const bool bClauseStart = i == 1 || IsPunctuation(pWords[i - 1], sSentence);
        if (!bSpeech || (!bClauseStart && std::memcmp(sSentence + nName, kSpeechVerbs[0], 2) != 0) ||
            IsCommonWord(sSentence + nStart, 4, m_nameTags))
            continue;
        int32_t j = i;
        while (pWords[j].end < nName) ++j;
        if (pWords[j].start >= nName) continue;  // cut inside a character
        int32_t nRemoved = j - i;
        if (pWords[j].end > nName) {
            // The word that runs past the name keeps its rest (子贡曰 -> 曰).
            pWords[j].start = nName;
            pWords[j].id = g_pCoreDict != nullptr
                ? g_pCoreDict->Search(sSentence + nName, static_cast<size_t>(pWords[j].end - nName)) : -1;
            --nRemoved;
            if (nRemoved < 0) {
                // One word held the name and more: make room for the name.
                if (static_cast<size_t>(*pnCount) >= pvWords->size()) pvWords->resize(static_cast<size_t>(*pnCount) + 1);
                pWords = pvWords->data();
                for (int32_t k = *pnCount; k > i; --k) pWords[k] = pWords[k - 1];
                ++*pnCount;
                nRemoved = 0;
            }
        }
        word_t& name = pWords[i];
        name.start = nStart;
        name.end = nName;
        name.id = g_nUnknownPersonId;
        name.type = kTypePersonName;
        name.tag = m_nameTags.nPerson != CPOSmap::kNoCode ? m_nameTags.nPerson : kNoTag;
        for (int32_t k = i + 1; k + nRemoved < *pnCount; ++k) pWords[k] = pWords[k + nRemoved];
        *pnCount -= nRemoved;
    }
}

// A quotation is signed with a dash, the author and often the work in title
// marks: ——王维《山居秋暝》. Between the dash and the title mark (or the end
// of the sentence), two or three Chinese characters that open with a
// surname are the author, whatever pieces the segmenter made of them.
void CMainSystem::JoinAttributedAuthors(word_t* pWords, int32_t* pnCount, const char* sSentence) const {
    const int32_t nLast = *pnCount - 1;
    for (int32_t i = 1; i + 1 < nLast; ++i) {
        if (!IsDashes(pWords[i], sSentence)) continue;
        int32_t nEnd = i + 1;
        bool bChinese = true;
        while (nEnd < nLast && !IsText(pWords[nEnd], sSentence, kTitleOpen)) {
            // Characters only: no letters, digits or punctuation (lead bytes
            // A1 to A9 hold the GBK symbols).
            for (int32_t nPos = pWords[nEnd].start; bChinese && nPos < pWords[nEnd].end; nPos += 2) {
                const unsigned char c = static_cast<unsigned char>(sSentence[nPos]);
                bChinese = c >= 0x81 && (c < 0xA1 || c > 0xA9) && nPos + 1 < pWords[nEnd].end;
            }
            ++nEnd;
        }
        const int32_t nChars = (pWords[nEnd - 1].end - pWords[i + 1].start) / 2;
        if (!bChinese || nEnd - i < 2 || nChars < 2 || nChars > 3 ||
            (nEnd - i == 2 && pWords[i + 1].type == kTypePersonName) ||
            !OpensChineseName(sSentence + pWords[i + 1].start))
            continue;
        word_t& name = pWords[i + 1];
        name.end = pWords[nEnd - 1].end;
        name.id = g_nUnknownPersonId;
        name.type = kTypePersonName;
        name.tag = m_nameTags.nPerson != CPOSmap::kNoCode ? m_nameTags.nPerson : kNoTag;
        const int32_t nRemoved = nEnd - (i + 2);
        for (int32_t j = i + 2; j + nRemoved <= nLast; ++j) pWords[j] = pWords[j + nRemoved];
        *pnCount -= nRemoved;
        return;
    }
}

void CMainSystem::DropLoneNameTags(const char* sSentence) {
    // Only when the name step runs: without it, the dictionary's tags stand.
    if (m_pSegment == nullptr || m_pRoleTagger == nullptr) return;
    std::vector<word_t>& vWords = m_pSegment->Words();
    const int32_t nCount = std::min(m_pSegment->WordCount(), static_cast<int32_t>(vWords.size()));
    for (int32_t j = 1; j + 1 < nCount; ++j) {
        word_t& word = vWords[static_cast<size_t>(j)];
        if (word.type == kTypePersonName || !m_nameTags.IsName(word.tag)) continue;
        const bool bLong = word.end - word.start > 2;
        if (bLong && IsVouchedName(word) &&
            (!IsVouchedOnlyByShape(word) || StandsInNameContext(vWords.data(), j, nCount)))
            continue;
        // A dictionary name that sounds transliterated (海达尔) is one in
        // the same places.
        if (bLong && PieceOf(word, sSentence, m_nameTags, &m_vWordFacts) == NamePiece::kName &&
            StandsInNameContext(vWords.data(), j, nCount))
            continue;
        // The word's most frequent other tag, else a bound morpheme (one
        // character) or a noun.
        uint8_t nTag = bLong ? m_nameTags.nNoun : m_nameTags.nMorpheme;
        int32_t nBest = -1;
        const PosEntry* pEntries = nullptr;
        const int32_t nEntries = g_pCorePOS != nullptr ? g_pCorePOS->Entries(word.id, &pEntries) : 0;
        for (int32_t k = 0; k < nEntries; ++k)
            if (!m_nameTags.IsName(pEntries[k].nTag) && pEntries[k].nFrequency > nBest) {
                nBest = pEntries[k].nFrequency;
                nTag = pEntries[k].nTag;
            }
        word.tag = nTag;
    }
}

void CMainSystem::TagPartsOfSpeech(bool bTagged, const char* sSentence, int32_t nBytes) {
    if (!bTagged || !g_bTagger || m_pPOSTagger == nullptr || m_pSegment == nullptr) return;
    std::vector<word_t>& vWords = m_pSegment->Words();
    const int32_t nCount = std::min(m_pSegment->WordCount(), static_cast<int32_t>(vWords.size()));
    m_pPOSTagger->Tag(nCount, vWords.data(), sSentence, nBytes);
}

// Under GBK the caller's text is processed as given; otherwise its GBK form
// is kept in m_converted with what it takes to map results back.
const char* CMainSystem::ConvertToGbk(const char* sText, size_t* pnBytes) {
    if (!g_pCodeTran) return sText;
    g_pCodeTran->ToGbk(sText, *pnBytes, &m_converted);
    *pnBytes = m_converted.sGbk.size();
    return m_converted.sGbk.c_str();
}

const char* CMainSystem::ConvertFromGbk(const std::string& sGbk) {
    if (!g_pCodeTran) return sGbk.c_str();
    g_pCodeTran->FromGbk(sGbk.data(), sGbk.size(), m_converted, &m_sCallerResult);
    return m_sCallerResult.c_str();
}

// Words never split a character, so both ends of a record fall on character
// starts of the GBK text, whose caller offsets the conversion kept.
void CMainSystem::MapOffsetsToCaller() {
    std::vector<result_t>& vRecords = m_bLongText ? m_vLongResult : m_vResult;
    const std::vector<uint32_t>& vOffsets = m_converted.vOffsets;
    for (result_t& record : vRecords) {
        const size_t nStart = static_cast<size_t>(record.start);
        const size_t nEnd = nStart + static_cast<size_t>(record.length);
        if (record.start < 0 || record.length < 0 || nEnd >= vOffsets.size()) continue;
        record.start = static_cast<int>(vOffsets[nStart]);
        record.length = static_cast<int>(vOffsets[nEnd] - vOffsets[nStart]);
    }
}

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

// Paths are passed to the file system as given: on this platform a path is
// a string of bytes, which a conversion into GBK would only break.
double CMainSystem::FileProcess(const char* sSourceFile, const char* sResultFile, bool bTagged) {
    return ProcessFile(sSourceFile, sResultFile, g_nEncoding,
                       [&](const char* sPiece) { return ParagraphProcess(sPiece, bTagged); });
}

uint32_t CMainSystem::TextFingerPrint(const char*) { return 0; }

void CMainSystem::BatchReset() {}

int CMainSystem::BatchAddFile(const char*) { return 0; }

int CMainSystem::BatchAddText(const char*) { return 0; }

const char* CMainSystem::BatchResult(bool) { return nullptr; }

int CMainSystem::BatchFinalList() { return 0; }

}  // namespace tavro
