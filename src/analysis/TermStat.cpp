#include "analysis/TermStat.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "core/Log.h"
#include "core/Resources.h"
#include "dict/CodeTran.h"
#include "dict/PDAT.h"
#include "dict/Unigram.h"
#include "segment/English.h"
#include "segment/POSmap.h"

namespace tavro {
namespace {

// The placeholder words of the core dictionary, in GBK.
const char kEndMarker[] = "\xC4\xA9##\xC4\xA9";        // 末##末
const char kUnknownNumber[] = "\xCE\xB4##\xCA\xFD";    // 未##数
const char kUnknownTime[] = "\xCE\xB4##\xCA\xB1";      // 未##时
// Separators: a word that is a piece of this text counts as the end marker
// (TAB, LF, CR, space, ideographic space).
const char kSeparators[] = "\t\n\r \xA1\xA1";

bool StartsWithNoCase(const std::string& sText, const char* sPrefix) {
    const size_t n = std::strlen(sPrefix);
    if (sText.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = sText[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != sPrefix[i]) return false;
    }
    return true;
}

bool StartsWithAny(const std::string& sText, const char* sLetters) {
    return !sText.empty() && std::strchr(sLetters, sText[0]) != nullptr;
}

bool IsSeparatorPiece(const std::string& sWord) {
    // The empty word is a piece of every text.
    return sWord.empty() || std::string_view(kSeparators).find(sWord) != std::string_view::npos;
}

// A character without a GBK form travels as a stand-in code, which stands
// for different characters in different texts; a word holding one is no
// term of its own.
bool HoldsStandIn(const std::string& sWord) {
    const auto* p = reinterpret_cast<const unsigned char*>(sWord.data());
    for (size_t i = 0; i + 1 < sWord.size();) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        if (CCodeTran::StandInIndex(static_cast<uint16_t>((p[i] << 8) | p[i + 1])) >= 0) return true;
        i += 2;
    }
    return false;
}

bool IsInDictionary(const CPDAT* pDict, const std::string& sWord) {
    return pDict != nullptr && pDict->Search(sWord.c_str()) >= 0;
}

// T x 10 / V of the core frequencies: the frequency above which a
// one-character word is too common to be a keyword. Computed in 64 bits (a
// large corpus overflows 32) and kept within 32; without a vocabulary no
// word is too common.
int32_t ComputeFreqLimit(const CUnigram* pUnigram) {
    if (pUnigram == nullptr || pUnigram->Vocab() <= 0) return INT32_MAX;
    const int64_t nLimit = int64_t{pUnigram->Total()} * 10 / pUnigram->Vocab();
    return static_cast<int32_t>(std::min<int64_t>(nLimit, INT32_MAX));
}

}  // namespace

namespace {

void FoldInto(const std::string& sWord, std::string* psKey) {
    psKey->assign(sWord);
    std::string& sKey = *psKey;
    for (size_t i = 0; i < sKey.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(sKey[i]);
        if (c >= 0x80 && i + 1 < sKey.size()) {
            ++i;   // the trail byte of a character is never folded
        } else if (c >= 'A' && c <= 'Z') {
            sKey[i] = static_cast<char>(c - 'A' + 'a');
        }
    }
}

}  // namespace

bool EqualIgnoringAsciiCase(const std::string& sA, const std::string& sB) {
    if (sA.size() != sB.size()) return false;
    for (size_t i = 0; i < sA.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(sA[i]);
        unsigned char b = static_cast<unsigned char>(sB[i]);
        if (a >= 0x80 && i + 1 < sA.size()) {
            // A character: both bytes compared as they are (the strings
            // agree up to here, so b starts a character too).
            if (a != b || sA[i + 1] != sB[i + 1]) return false;
            ++i;
            continue;
        }
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

std::string FoldTermKey(const std::string& sWord) {
    std::string sKey;
    FoldInto(sWord, &sKey);
    return sKey;
}

CTermStat::CTermStat(int64_t nWordLimit)
    : m_nWordLimit(nWordLimit),
      m_nFreqLimit(ComputeFreqLimit(g_pCoreUnigram.get())),
      m_pUnigram(g_pCoreUnigram.get()) {
    std::fill(std::begin(m_eTagClass), std::end(m_eTagClass), TagClass::kOther);
    if (g_pPOSmaps[0] == nullptr) return;
    static const struct {
        const char* sTag;
        TagClass eClass;
    } kTags[] = {{"n", TagClass::kNoun},          {"nr", TagClass::kPerson},
                 {"nrf", TagClass::kPerson},      {"ns", TagClass::kPlace},
                 {"nt", TagClass::kOrganisation}, {"nz", TagClass::kProper},
                 {"xm", TagClass::kSpan},         {"xs", TagClass::kString},
                 {"xb", TagClass::kString},       {"an", TagClass::kBound},
                 {"g", TagClass::kBound},         {"h", TagClass::kBound},
                 {"i", TagClass::kBound}};
    for (const auto& tag : kTags) {
        const uint8_t nCode = g_pPOSmaps[0]->Find(tag.sTag);
        if (nCode != CPOSmap::kNoCode) m_eTagClass[nCode] = tag.eClass;
    }
}

CTermStat::~CTermStat() = default;

void CTermStat::Reset() {
    m_vTerms.clear();
    m_vNewTerms.clear();
    m_vNewWeights.clear();
    m_vSequence.clear();
    m_mIndex.clear();
    m_vTermOfWordId.clear();
    m_bLimitReached = false;
    // A large batch gives its memory back.
    std::vector<term_t>().swap(m_vTerms);
    std::vector<int32_t>().swap(m_vSequence);
}

int32_t CTermStat::FindTerm(const std::string& sWord) const {
    const auto it = m_mIndex.find(FoldTermKey(sWord));
    return it != m_mIndex.end() ? it->second : -1;
}

int32_t CTermStat::EnterTerm(const std::string& sWord, bool* pbCreated) {
    // Most words are seen before: the key is folded into a reused buffer and
    // looked up without making a node.
    FoldInto(sWord, &m_sKey);
    const auto found = m_mIndex.find(m_sKey);
    *pbCreated = found == m_mIndex.end();
    if (!*pbCreated) return found->second;
    const auto it = m_mIndex.emplace(m_sKey, static_cast<int32_t>(m_vTerms.size())).first;
    // Ids and records stay aligned: a text enters the index only together
    // with its record.
    try {
        m_vTerms.emplace_back();
    } catch (...) {
        m_mIndex.erase(it);
        throw;
    }
    m_vTerms.back().sWord = sWord;
    return it->second;
}

int32_t CTermStat::EndMarkerId() {
    bool bCreated = false;
    const int32_t nId = EnterTerm(kEndMarker, &bCreated);
    if (bCreated) {
        term_t& term = m_vTerms[static_cast<size_t>(nId)];
        term.nTag = 1;
        term.bExcluded = true;
    }
    return nId;
}

void CTermStat::AddContext(std::vector<context_t>& vList, int32_t nId) {
    const auto it = std::lower_bound(vList.begin(), vList.end(), nId,
                                     [](const context_t& c, int32_t n) { return c.nId < n; });
    if (it != vList.end() && it->nId == nId) {
        ++it->nCount;
    } else {
        vList.insert(it, context_t{nId, 1});
    }
}

bool CTermStat::RefusesText() {
    if (static_cast<int64_t>(m_vSequence.size()) <= m_nWordLimit) return false;
    // Said once per batch: every later text would only repeat it.
    if (!m_bLimitReached) {
        char sMessage[160];
        // 处理的词总数%ld，超过%d,训练不再继续
        std::snprintf(sMessage, sizeof(sMessage),
                      "\xB4\xA6\xC0\xED\xB5\xC4\xB4\xCA\xD7\xDC\xCA\xFD" "%lld"
                      "\xA3\xAC\xB3\xAC\xB9\xFD" "%lld"
                      ",\xD1\xB5\xC1\xB7\xB2\xBB\xD4\xD9\xBC\xCC\xD0\xF8",
                      static_cast<long long>(m_vSequence.size()), static_cast<long long>(m_nWordLimit));
        WriteError(sMessage);
    }
    m_bLimitReached = true;
    return true;
}

int32_t CTermStat::AddWord(std::string sWord, const char* sTag, int32_t nTag, int32_t nWordId,
                           size_t nRecordBytes) {
    const std::string sTagText = sTag != nullptr ? sTag : "";
    bool bPlaceholder = false;
    bool bReplaced = false;
    if (IsSeparatorPiece(sWord)) {
        sWord = kEndMarker;
        bReplaced = true;
    } else if (StartsWithAny(sTagText, "mt") && !IsInDictionary(g_pCoreDict.get(), sWord) &&
               !IsInDictionary(g_pEnglishDict.get(), sWord)) {
        // Numbers and times no dictionary knows are one term each.
        if (StartsWithAny(sTagText, "m")) {
            sWord = kUnknownNumber;
            bPlaceholder = bReplaced = true;
        } else if (StartsWithAny(sTagText, "t")) {
            sWord = kUnknownTime;
            bPlaceholder = bReplaced = true;
        }
    }

    // Most words carry a dictionary id, and the term last seen with that id
    // is most likely theirs: one array read and one comparison instead of a
    // look-up in the index (which was a quarter of the time of a batch).
    // Ids of different dictionaries share numbers, so the text decides.
    const bool bCacheable = !bReplaced && nWordId >= 0 && nWordId < kMaxCachedWordId;
    const size_t nSlot = static_cast<size_t>(nWordId);
    if (bCacheable && nSlot < m_vTermOfWordId.size()) {
        const int32_t nCached = m_vTermOfWordId[nSlot];
        if (nCached >= 0 && EqualIgnoringAsciiCase(m_vTerms[static_cast<size_t>(nCached)].sWord, sWord)) {
            ++m_vTerms[static_cast<size_t>(nCached)].nFreq;
            return nCached;
        }
    }

    bool bCreated = false;
    const int32_t nId = EnterTerm(sWord, &bCreated);
    if (bCacheable) {
        if (nSlot >= m_vTermOfWordId.size()) m_vTermOfWordId.resize(nSlot + 1, -1);
        m_vTermOfWordId[nSlot] = nId;
    }
    term_t& term = m_vTerms[static_cast<size_t>(nId)];
    if (bCreated) {
        term.sTag = sTagText;
        term.nTag = nTag;
        const bool bFunctionTag = StartsWithAny(sTagText, "uwcopery");
        const bool bMarkup = !sWord.empty() && (sWord[0] == '<' || sWord[0] == '>');
        bool bExcluded = bFunctionTag || bMarkup || bPlaceholder ||
                         (sTagText.size() > 1 && sTagText[0] == 'x') ||
                         (m_bEnglishText && !StartsWithAny(sTagText, "n")) ||
                         IsInDictionary(g_pKeyBlackList.get(), sWord);
        if (!bExcluded && !m_bEnglishText && nWordId >= 0 && m_pUnigram != nullptr &&
            m_pUnigram->GetValue(nWordId) > m_nFreqLimit) {
            bExcluded = (nRecordBytes == 2 && !StartsWithAny(sTagText, "mq")) ||
                        StartsWithAny(sTagText, "f");
        }
        term.bExcluded = bExcluded;
        // A tag of the "key" family marks a word the host wants first.
        term.dWeight = StartsWithNoCase(sTagText, "key") && !bFunctionTag && !bMarkup ? 1000.0 : 0.0;
        const double dProbability = WordProbability(sWord.c_str());
        if (dProbability > 0.0) term.dWeight -= dProbability * std::log(dProbability);
    }
    ++term.nFreq;
    return nId;
}

template <class F>
int CTermStat::FeedWords(int nCount, F&& fWord) {
    if (RefusesText()) return -1;
    const int32_t nEnd = EndMarkerId();
    ++m_vTerms[static_cast<size_t>(nEnd)].nFreq;
    // Terms are re-fetched by id after every call that may append one: the
    // table may move.
    auto isExcluded = [&](int32_t nId) { return m_vTerms[static_cast<size_t>(nId)].bExcluded; };
    auto isQuote = [&](int32_t nId) {
        return StartsWithNoCase(m_vTerms[static_cast<size_t>(nId)].sTag, "wy");
    };
    int32_t nPrev = nEnd;
    for (int i = 0; i < nCount; ++i) {
        const int32_t nCur = fWord(i);
        // A run of separators leaves one end marker, and those at the start
        // of a text none.
        if (nPrev == nEnd && nCur == nEnd) continue;
        m_vSequence.push_back(nCur);
        const int32_t p = static_cast<int32_t>(m_vSequence.size()) - 1;
        if (!isExcluded(nCur)) m_vTerms[static_cast<size_t>(nCur)].vPos.push_back(p);
        if (!isExcluded(nPrev)) {
            AddContext(m_vTerms[static_cast<size_t>(nPrev)].vRight, nCur);
            // The word after a quotation mark is a right neighbour of the
            // word before the mark too (it is counted once more here).
            if (isQuote(nCur) && i + 1 < nCount) {
                const int32_t nNext = fWord(i + 1);
                AddContext(m_vTerms[static_cast<size_t>(nPrev)].vRight, nNext);
            }
        }
        if (!isExcluded(nCur)) {
            AddContext(m_vTerms[static_cast<size_t>(nCur)].vLeft, nPrev);
            if (i > 2 && p > 2 && isQuote(nPrev))
                AddContext(m_vTerms[static_cast<size_t>(nCur)].vLeft,
                           m_vSequence[static_cast<size_t>(p - 2)]);
        }
        nPrev = nCur;
    }
    return 1;
}

int CTermStat::AddText(const char* sText, int nCount, const result_t* pRecords) {
    m_bEnglishText = false;
    if (nCount < 1 || pRecords == nullptr || sText == nullptr || sText[0] == '\0') return 0;
    m_sText = sText;
    m_nTextBytes = std::strlen(sText);
    m_bStandIns = g_pCodeTran != nullptr;
    return FeedWords(nCount, [&](int i) {
        const result_t& record = pRecords[i];
        std::string sWord;
        const size_t nStart = static_cast<size_t>(record.start);
        const size_t nLength = static_cast<size_t>(record.length);
        // A record outside the text, or a word too long to be a term, is a
        // separator.
        if (record.start >= 0 && record.length >= 0 && nLength <= kMaxWordBytes &&
            nStart + nLength <= m_nTextBytes) {
            sWord.assign(m_sText + nStart, nLength);
            if (m_bStandIns && HoldsStandIn(sWord)) sWord.clear();
        }
        char sTag[sizeof(record.pos_text)];
        std::memcpy(sTag, record.pos_text, sizeof(sTag));
        sTag[sizeof(sTag) - 1] = '\0';
        return AddWord(std::move(sWord), sTag, record.pos_code & 0xFF, record.word_id, nLength);
    });
}

int CTermStat::AddEnglishText(const char* sText, const std::vector<token_t>* pTokens) {
    m_bEnglishText = true;
    m_pTokens = pTokens;
    if (pTokens == nullptr || pTokens->empty() || sText == nullptr || sText[0] == '\0') return 0;
    return FeedWords(static_cast<int>(pTokens->size()), [&](int i) {
        const token_t& token = (*pTokens)[static_cast<size_t>(i)];
        const size_t nBytes = token.word.size();
        std::string sWord = nBytes < kMaxEnglishTokenBytes ? token.word : std::string();
        char sTag[sizeof(token.pos_text)];
        std::memcpy(sTag, token.pos_text, sizeof(sTag));
        sTag[sizeof(sTag) - 1] = '\0';
        return AddWord(std::move(sWord), sTag, token.pos_code & 0xFF, token.word_id, nBytes);
    });
}

}  // namespace tavro
