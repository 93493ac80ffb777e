// Scoring and ranking the terms of a CTermStat, and writing a ranking as the
// "#"-terminated result text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "analysis/CharRuns.h"
#include "analysis/TermStat.h"
#include "core/Resources.h"

namespace tavro {
namespace {

// Candidates of one kind of name compete: each further one is worth less,
// so that one kind cannot fill the list. The kinds: people and joined
// spans; places and organisations; other proper nouns.
int CompetitionOf(TagClass eClass) {
    switch (eClass) {
        case TagClass::kPerson: case TagClass::kSpan: return 0;
        case TagClass::kPlace: case TagClass::kOrganisation: return 1;
        case TagClass::kProper: return 2;
        default: return -1;
    }
}

bool IsNameClass(TagClass eClass) { return CompetitionOf(eClass) >= 0; }

void AddEntropy(const std::vector<context_t>& vContexts, int32_t nFreq, double* pdWeight) {
    for (const context_t& context : vContexts) {
        const double x = static_cast<double>(context.nCount) / nFreq;
        if (x > 0.0) *pdWeight -= x * std::log(x);
    }
}

// Highest score first; a NaN (which no path produces) sorts last, so the
// order stays a strict weak ordering. Equal scores keep list order.
void SortRanking(std::vector<candidate_t>& vRanking) {
    std::stable_sort(vRanking.begin(), vRanking.end(), [](const candidate_t& a, const candidate_t& b) {
        if (std::isnan(b.dScore)) return !std::isnan(a.dScore);
        if (std::isnan(a.dScore)) return false;
        return a.dScore > b.dScore;
    });
}

void AppendEntry(std::string* psOut, const term_t& term, bool bWithWeights) {
    psOut->append(term.sWord);
    if (!bWithWeights) return;
    char sScore[64];
    std::snprintf(sScore, sizeof(sScore), "%.2f", term.dWeight);
    psOut->push_back('/');
    psOut->append(term.sTag);
    psOut->push_back('/');
    psOut->append(sScore);
}

char FirstByteOf(const std::string& sText) { return sText.empty() ? '\0' : sText[0]; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

int CTermStat::ScoreTerms(std::vector<term_t>& vList, std::vector<candidate_t>& vRanking,
                          bool bPenalisePairs) {
    vRanking.clear();
    for (size_t k = 0; k < vList.size(); ++k) {
        term_t& t = vList[k];
        const bool bCombined = t.nWords > 1;
        if (t.bExcluded ||
            (bCombined && (t.nFreq < 2 || (t.sWord.size() < 3 && FirstByteOf(t.sTag) != 'x') ||
                           t.vLeft.size() + t.vRight.size() < 4))) {
            t.dWeight = -1.0;
            continue;
        }
        if (t.nFreq > 0) {
            AddEntropy(t.vLeft, t.nFreq, &t.dWeight);
            AddEntropy(t.vRight, t.nFreq, &t.dWeight);
        }
        t.dWeight *= t.nWords;
        const size_t nBytes = t.sWord.size();
        if ((t.nWords == 1 && nBytes < 4) || (t.nWords > 3 && nBytes > 10)) {
            // Very short words, and long spans of many words, are worth less.
            const int e = static_cast<int>(std::fabs(static_cast<double>(nBytes) * 0.5 - 3.0));
            t.dWeight /= (e + 1.0);
        }
        const bool bKnown = IsKnownWord(t.sWord.c_str());
        if (IsNameClass(ClassOf(t.nTag))) {
            // Names are telling, and all the more so when no dictionary has them.
            t.dWeight *= bKnown ? 1.1 : 1.1 * 3.0;
        } else if (!bKnown) {
            t.dWeight *= 1.2;
        } else {
            const char c = FirstByteOf(t.sTag);
            t.dWeight *= c == 'n' || c == 'v' ? 1.0 : c == 'a' ? 0.5 : c == 'd' ? 0.4 : 0.3;
        }
        if (t.bStrongPair && bPenalisePairs) t.dWeight *= 0.1;
        if (t.dWeight > 0.0) vRanking.push_back(candidate_t{static_cast<int32_t>(k), t.dWeight});
    }

    // Second pass, in list order. A combined word inside the word of an
    // earlier entry is dropped. Comparing it with every earlier word would
    // take time quadratic in the ranking (tens of thousands of terms for a
    // file), so each entry's word instead marks the combined words it
    // contains, and an entry asks whether its word was marked: time linear
    // in the bytes of the ranking's words.
    std::unordered_set<std::string_view> combined;
    std::vector<size_t> vLengths;
    for (const candidate_t& entry : vRanking) {
        const term_t& t = vList[static_cast<size_t>(entry.nId)];
        if (t.nWords > 1 && !t.sWord.empty() && combined.insert(t.sWord).second) vLengths.push_back(t.sWord.size());
    }
    std::sort(vLengths.begin(), vLengths.end());
    vLengths.erase(std::unique(vLengths.begin(), vLengths.end()), vLengths.end());
    std::unordered_set<std::string_view> containedEarlier;
    int nClassCount[3] = {0, 0, 0};
    for (candidate_t& entry : vRanking) {
        term_t& t = vList[static_cast<size_t>(entry.nId)];
        const bool bCombined = t.nWords > 1;
        const std::string_view word(t.sWord);
        // A candidate from a run of characters passed its own test of being
        // a unit (varied neighbours on both sides); a longer phrase holding
        // it does not make it redundant.
        const bool bContained = bCombined && !t.bCharRun && containedEarlier.count(word) != 0;
        for (const size_t nLength : vLengths) {
            if (nLength > word.size()) break;
            for (size_t nStart = 0; nStart + nLength <= word.size(); ++nStart) {
                const std::string_view piece = word.substr(nStart, nLength);
                if (combined.count(piece) != 0) containedEarlier.insert(piece);
            }
        }
        if (vList.size() > 1 && bCombined && (t.vLeft.size() < 2 || t.vRight.size() < 2 || bContained)) {
            t.dWeight = -1.0;
            entry.dScore = -1.0;
            continue;
        }
        const int nClass = CompetitionOf(ClassOf(t.nTag));
        if (nClass >= 0 && t.sWord.size() >= 3) {
            const int nSeen = ++nClassCount[nClass];
            if (nSeen > 1) t.dWeight /= (nSeen - 0.8);
        }
        entry.dScore = t.dWeight;
    }
    SortRanking(vRanking);
    return 1;
}

int CTermStat::RescoreFew(std::vector<candidate_t>& vRanking, std::vector<term_t>& vList) {
    for (candidate_t& entry : vRanking) {
        term_t& t = vList[static_cast<size_t>(entry.nId)];
        double x;
        const TagClass eClass = ClassOf(t.nTag);
        if (t.bExcluded || FirstByteOf(t.sWord) == '@' || eClass == TagClass::kString) {
            x = -1.0;
        } else {
            x = static_cast<double>(t.sWord.size());
            if (IsAsciiLetter(FirstByteOf(t.sWord))) {
                x *= 0.5;
            } else if (t.sTag.size() > 2 && t.sTag.compare(0, 2, "ke") == 0) {
                x = 10.5;
            } else if (t.nWords > 1) {
                x *= 0.6;
            } else {
                switch (eClass) {
                    case TagClass::kNoun: x *= 0.3; break;
                    case TagClass::kPerson: case TagClass::kSpan: x *= 0.8; break;
                    case TagClass::kPlace: case TagClass::kOrganisation: x *= 0.6; break;
                    case TagClass::kProper: x *= 0.4; break;
                    default: x *= 0.1;
                }
            }
        }
        t.dWeight = x;
        if (!IsKnownWord(t.sWord.c_str())) t.dWeight *= 1.5;
        entry.dScore = t.dWeight;
    }
    SortRanking(vRanking);
    if (vRanking.size() > 4) vRanking.resize(4);
    return static_cast<int>(vRanking.size());
}

const char* CTermStat::FormatResult(const std::vector<candidate_t>& vRanking, bool bWithWeights,
                                    int32_t nLimit, const std::vector<term_t>& vList,
                                    bool bKeepSelected) {
    if (bKeepSelected) m_vSelected.clear();
    m_sOutput.clear();
    for (size_t k = 0; k < vRanking.size(); ++k) {
        // Any negative limit but -1 also means no limit: compared unsigned.
        if (nLimit != -1 && static_cast<uint32_t>(k) >= static_cast<uint32_t>(nLimit)) break;
        if (k > 1 && !(vRanking[k].dScore >= 1.0)) break;
        const term_t& t = vList[static_cast<size_t>(vRanking[k].nId)];
        AppendEntry(&m_sOutput, t, bWithWeights);
        m_sOutput.push_back('#');
        if (bKeepSelected) m_vSelected.push_back(t);
    }
    // Nothing ranked: the word of term 1 (for one text, its first word that
    // is no separator), without "#".
    if (m_sOutput.empty() && vList.size() > 1) AppendEntry(&m_sOutput, vList[1], bWithWeights);
    return m_sOutput.c_str();
}

void CTermStat::RankKeyWords() {
    CombineTerms();
    ScoreTerms(m_vTerms, m_vCandidates, false);
    if (m_vCandidates.size() >= 2 && m_vCandidates[1].dScore < 1.0) RescoreFew(m_vCandidates, m_vTerms);
}

const char* CTermStat::KeyWordList(bool bWithWeights, int32_t nLimit) {
    RankKeyWords();
    return FormatResult(m_vCandidates, bWithWeights, nLimit, m_vTerms, false);
}

void CTermStat::GatherNewWords() {
    // Run candidates are counted over everything fed so far, so those of an
    // earlier call are dropped rather than kept beside fresh ones.
    m_vNewTerms.erase(std::remove_if(m_vNewTerms.begin(), m_vNewTerms.end(),
                                     [](const term_t& t) { return t.bCharRun; }),
                      m_vNewTerms.end());
    // Scoring replaces a term's weight by its score; each ranking starts
    // again from the weight the combined term was made with, or a second
    // result of one batch would score its terms twice over.
    if (m_vNewWeights.size() > m_vNewTerms.size()) m_vNewWeights.clear();
    for (size_t k = 0; k < m_vNewWeights.size(); ++k) m_vNewTerms[k].dWeight = m_vNewWeights[k];
    CombineTerms();
    for (size_t k = m_vNewWeights.size(); k < m_vNewTerms.size(); ++k)
        m_vNewWeights.push_back(m_vNewTerms[k].dWeight);
    if (!m_bEnglishText) CCharRuns(*this).Collect(&m_vNewTerms);
}

const char* CTermStat::NewWordList(bool bWithWeights, int32_t nLimit) {
    GatherNewWords();
    ScoreTerms(m_vNewTerms, m_vNewCandidates, true);
    return FormatResult(m_vNewCandidates, bWithWeights, nLimit, m_vNewTerms, false);
}

int CTermStat::SelectNewWords() {
    GatherNewWords();
    ScoreTerms(m_vNewTerms, m_vNewCandidates, true);
    FormatResult(m_vNewCandidates, false, -1, m_vNewTerms, true);
    return static_cast<int>(m_vSelected.size());
}

uint32_t CTermStat::HashTopWords() const {
    if (m_vTerms.empty()) return 0;
    uint32_t h = 0;
    const size_t nTop = std::min<size_t>(m_vCandidates.size(), 6);
    for (size_t k = 0; k < nTop; ++k) {
        for (const char c : m_vTerms[static_cast<size_t>(m_vCandidates[k].nId)].sWord)
            h = h * 31u + static_cast<unsigned char>(c);
    }
    return h;
}

}  // namespace tavro
