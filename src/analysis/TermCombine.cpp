// Joining frequent neighbour pairs of a fed CTermStat into combined terms,
// the new-word candidates.
#include <algorithm>
#include <cstring>

#include "analysis/TermStat.h"
#include "core/Resources.h"
#include "dict/Bigram.h"
#include "dict/PDAT.h"
#include "dict/Unigram.h"

namespace tavro {
namespace {

// A pair whose parts together span more than this many fed words is refused in CombinePair.
constexpr int32_t kMaxCombinedWords = 7;
// The tag text every combined term carries; its numeric tag is kCombinedTag.
const char kCombinedTagText[] = "n_new";

// Names of people and organisations and joined spans are words of their
// own already: never parts of a combination. Places are (北京 + 大学).
bool IsWholeName(TagClass eClass) {
    return eClass == TagClass::kPerson || eClass == TagClass::kOrganisation || eClass == TagClass::kSpan;
}

// An empty tag yields '\0', which matches none of the tag letters CombinePair tests.
char FirstByte(const std::string& sText) { return sText.empty() ? '\0' : sText[0]; }

// Compares only the first two bytes, folding ASCII capitals in sText to lower case, so sPrefix
// must be lower case and at least two bytes long.
bool StartsWithNoCase2(const std::string& sText, const char* sPrefix) {
    if (sText.size() < 2) return false;
    for (size_t i = 0; i < 2; ++i) {
        char c = sText[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != sPrefix[i]) return false;
    }
    return true;
}

}  // namespace

// Walks both position lists in one pass and relies on each being ascending; it keeps a left
// position p when p + nLeftSpan is a right position. For example, left {3, 10}, span 2 and right
// {5, 9} give {3}: 5 matches, then 12 exceeds 9 and the walk ends. The sum is taken in 64 bits so
// that it cannot overflow.
size_t MatchPositions(const std::vector<int32_t>& vLeft, const std::vector<int32_t>& vRight,
                      int32_t nLeftSpan, std::vector<int32_t>* pvOut) {
    pvOut->clear();
    size_t i = 0, j = 0;
    while (i < vLeft.size() && j < vRight.size()) {
        const int64_t nFollow = int64_t{vLeft[i]} + nLeftSpan;
        if (nFollow < vRight[j]) {
            ++i;
        } else if (nFollow > vRight[j]) {
            ++j;
        } else {
            pvOut->push_back(vLeft[i]);
            ++i;
            ++j;
        }
    }
    return pvOut->size();
}

// True only when both words are in the core dictionary, their bigram count is above 3, and that
// count is at least a tenth of either word's unigram value. For example, a count of 12 against
// values 200 and 100 passes because 12 ≥ 10. It is false whenever any of the three global tables
// is absent.
bool IsStrongPair(const std::string& sLeft, const std::string& sRight) {
    if (g_pCoreDict == nullptr || g_pBigram == nullptr || g_pCoreUnigram == nullptr) return false;
    const int32_t a = g_pCoreDict->Search(sLeft.c_str());
    const int32_t b = g_pCoreDict->Search(sRight.c_str());
    if (a < 0 || b < 0) return false;
    const int32_t f = g_pBigram->GetCount(a, b);
    if (f <= 3) return false;
    return f >= 0.1 * g_pCoreUnigram->GetValue(a) || f >= 0.1 * g_pCoreUnigram->GetValue(b);
}

// The neighbour must be seen at least twice and make up 40 % of either term's frequency. For
// example, with t at 50 and u at 8, a count of 4 passes because 4 ≥ 3.2. The neighbour must also
// have at least four neighbour entries of its own.
bool CTermStat::PassesNeighbourTest(const term_t& t, const term_t& u, int32_t nCount) const {
    if (u.bExcluded || nCount < 2) return false;
    if (!(nCount >= 0.4 * t.nFreq || nCount >= 0.4 * u.nFreq)) return false;
    if (u.vLeft.size() + u.vRight.size() < 4) return false;
    if (!m_bEnglishText && u.nWords == 1 && !IsKnownWord(u.sWord.c_str())) return false;
    return !IsWholeName(ClassOf(u.nTag));
}

int CTermStat::CombineTerms() {
    const size_t nSequence = m_vSequence.size();
    if (nSequence == 0 || m_vTerms.empty()) return 0;
    // The average number of occurrences per distinct term, never below 2; 1000 fed words over 300
    // terms gives 3.
    const size_t nMinCount = std::max<size_t>(nSequence / m_vTerms.size(), 2);
    // Terms appended during the pass are visited too, so chains of up to
    // seven words arise. CombinePair appends to m_vTerms: no reference into
    // the table is held across it, and the neighbour lists are copied.
    std::vector<context_t> vNeighbours;
    for (size_t k = 0; k < m_vTerms.size(); ++k) {
        const term_t& t = m_vTerms[k];
        // Clamping a negative frequency to 0 keeps it from wrapping to a huge size_t.
        if (t.bExcluded || static_cast<size_t>(std::max(t.nFreq, 0)) < nMinCount || IsWholeName(ClassOf(t.nTag)))
            continue;
        // In Chinese text, an unknown single word of more than four bytes is skipped.
        if (t.nWords == 1 && t.sWord.size() > 4 && !m_bEnglishText && !IsKnownWord(t.sWord.c_str()))
            continue;
        const int32_t nTerm = static_cast<int32_t>(k);
        // A left neighbour becomes the left part of the pair, and a right neighbour the right
        // part.
        for (const bool bLeft : {true, false}) {
            vNeighbours = bLeft ? m_vTerms[k].vLeft : m_vTerms[k].vRight;
            for (const context_t& neighbour : vNeighbours) {
                const term_t& self = m_vTerms[k];
                const term_t& other = m_vTerms[static_cast<size_t>(neighbour.nId)];
                if (!PassesNeighbourTest(self, other, neighbour.nCount)) continue;
                if (bLeft) {
                    CombinePair(neighbour.nId, nTerm, neighbour.nCount);
                } else {
                    CombinePair(nTerm, neighbour.nId, neighbour.nCount);
                }
            }
        }
    }
    // Counts every entry in m_vNewTerms, and this pass does not clear that list first.
    return static_cast<int>(m_vNewTerms.size());
}

void CTermStat::CombinePair(int32_t nLeft, int32_t nRight, int32_t nCount) {
    term_t combined;
    {
        const term_t& l = m_vTerms[static_cast<size_t>(nLeft)];
        const term_t& r = m_vTerms[static_cast<size_t>(nRight)];
        // A left part that begins with an ASCII byte (an English word, a
        // number) never starts a new word.
        if (l.sWord.empty() || static_cast<unsigned char>(l.sWord[0]) < 0x80) return;
        // One character repeated (哈哈) is no word.
        if (l.sWord.size() == 2 && l.sWord == r.sWord) return;
        std::string sText = l.sWord + r.sWord;
        if (g_pKeyBlackList != nullptr && g_pKeyBlackList->Search(sText.c_str()) >= 0) return;
        if (sText.size() > kMaxCombinedBytes) return;
        if (!m_bEnglishText && g_pCoreDict != nullptr && g_pCoreDict->Search(sText.c_str()) >= 0) return;
        if (l.nWords + r.nWords > kMaxCombinedWords) return;
        const char cLeft = FirstByte(l.sTag), cRight = FirstByte(r.sTag);
        // Verb + adjective or adverb, numeral + classifier or noun, and time + time are refused.
        if ((cRight == 'a' || cRight == 'd') && cLeft == 'v') return;
        if ((cRight == 'q' || cRight == 'n') && cLeft == 'm') return;
        if (cRight == 't' && cLeft == 't') return;
        // A bound word before an adjective or adverb joins only when both
        // are rare: common ones make phrases, not words.
        const bool bLeftClass = ClassOf(l.nTag) == TagClass::kBound;
        const bool bRightClass = cRight == 'a' || cRight == 'd';
        if (bLeftClass && bRightClass && m_pUnigram != nullptr && m_pUnigram->Total() > 0) {
            const double dRare = 419.5 / m_pUnigram->Total();
            if (WordProbability(l.sWord.c_str()) > dRare || WordProbability(r.sWord.c_str()) > dRare) return;
        }
        // A pair whose parts never stand side by side yields an empty position list and is
        // dropped.
        if (MatchPositions(l.vPos, r.vPos, l.nWords, &combined.vPos) == 0) return;

        combined.sWord = std::move(sText);
        combined.sTag = kCombinedTagText;
        combined.nTag = kCombinedTag;
        // The frequency is the neighbour count, not the number of matched positions.
        combined.nFreq = nCount;
        combined.nWords = l.nWords + r.nWords;
        combined.bStrongPair = !m_bEnglishText && IsStrongPair(l.sWord, r.sWord);
        // Each part adds its weight scaled by its share of occurrences inside the pair; a count of
        // 6 with a left frequency of 12 and a left weight of 2 adds 1.0.
        combined.dWeight = (l.nFreq > 0 ? double(nCount) / l.nFreq * l.dWeight : 0.0) +
                           (r.nFreq > 0 ? double(nCount) / r.nFreq * r.dWeight : 0.0);
    }
    // The same text reached through another split is entered only once.
    if (FindTerm(combined.sWord) >= 0) return;   // combined before

    const size_t nSequence = m_vSequence.size();
    auto isQuote = [&](int32_t nId) {
        return StartsWithNoCase2(m_vTerms[static_cast<size_t>(nId)].sTag, "wy");
    };
    for (const int32_t p : combined.vPos) {
        if (p - 1 >= 0) {
            const int32_t a = m_vSequence[static_cast<size_t>(p - 1)];
            AddContext(combined.vLeft, a);
            // After a term tagged "wy…", the term beyond it is counted too, so a quoted word also
            // sees the word past the quote.
            if (p - 1 > 1 && isQuote(a)) AddContext(combined.vLeft, m_vSequence[static_cast<size_t>(p - 2)]);
        }
        // q is the index just after the combination's last word.
        const size_t q = static_cast<size_t>(p) + static_cast<size_t>(combined.nWords);
        if (q < nSequence) {
            const int32_t b = m_vSequence[q];
            AddContext(combined.vRight, b);
            if (q + 1 < nSequence && isQuote(b)) AddContext(combined.vRight, m_vSequence[q + 1]);
        }
    }
    bool bCreated = false;
    const int32_t nId = EnterTerm(combined.sWord, &bCreated);
    term_t& stored = m_vTerms[static_cast<size_t>(nId)];
    // The combined term replaces the entry's content, and a copy is then appended to m_vNewTerms.
    stored = std::move(combined);
    m_vNewTerms.push_back(stored);
}

}  // namespace tavro
