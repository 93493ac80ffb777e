#include "segment/Segment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dict/Bigram.h"
#include "dict/Unigram.h"
#include "segment/FastLog.h"
#include "segment/PreProcess.h"

namespace tavro {

namespace {

// The score of a candidate that no path reaches: every byte 0xC0, about
// -8577.5. Every candidate of a well-built lattice is overwritten by its
// first successor, so the value only shows in a lattice with a gap.
double UnreachedScore() {
    unsigned char vBytes[sizeof(double)];
    std::memset(vBytes, 0xC0, sizeof(vBytes));
    double dScore;
    std::memcpy(&dScore, vBytes, sizeof(dScore));
    return dScore;
}

// A damaged table may hold negative values; for the estimates they count as
// 0, so that no logarithm of a negative number turns a score into NaN.
inline double NonNegative(double dValue) { return dValue > 0.0 ? dValue : 0.0; }

const CFastLog g_fastLog;

}  // namespace

CSegment::CSegment(const CUnigram* pUnigram, const CBigram* pBigram, double dSmoothing)
    : m_pUnigram(pUnigram), m_pBigram(pBigram), m_dSmoothing(dSmoothing) {}

CSegment::~CSegment() = default;

int32_t CSegment::BestPath(CPreProcess& preprocess) {
    m_vWords.clear();
    const int32_t nRowCount = preprocess.RowCount();
    if (m_pUnigram == nullptr || m_pBigram == nullptr || nRowCount < 2) {
        // Without the tables there is nothing to weigh: the atoms are the path.
        m_vWords = preprocess.Atoms();
        if (m_pUnigram != nullptr)
            for (word_t& word : m_vWords) word.weight = m_pUnigram->GetValue(word.id);
        return WordCount();
    }

    // Scores and successor indexes run parallel to the flat candidate list.
    const word_t* pFirst = preprocess.Row(0);
    const size_t nCandidates = preprocess.Candidates().size();
    m_vScores.assign(nCandidates, UnreachedScore());
    m_vNext.assign(nCandidates, 0);
    m_vWordTerms.resize(nCandidates);

    // Edge score from w to x:
    //   ln((1 - L) (F(x) + 0.5) / (T + 0.5 V) + L (B(w, x) + 1e-5) / (F(w) + 1e-5 V)).
    // The first term depends on x only and is kept per candidate. An
    // estimate whose denominator is not positive (an empty or damaged table)
    // counts as 0 instead of becoming an infinity that would swamp every
    // comparison; negative table values count as 0 so that no logarithm of a
    // negative number gives NaN. The score is then at worst -inf, for every
    // continuation alike.
    const double dVocab = m_pUnigram->Vocab();
    const double dWordDenominator = static_cast<double>(m_pUnigram->Total()) + 0.5 * dVocab;
    auto setWeight = [&](word_t& w, size_t nIndex) {
        w.weight = m_pUnigram->GetValue(w.id);
        m_vWordTerms[nIndex] =
            dWordDenominator > 0.0 ? (1.0 - m_dSmoothing) * (NonNegative(w.weight) + 0.5) / dWordDenominator : 0.0;
    };

    word_t* pEnd = preprocess.Row(nRowCount - 1);
    const size_t nEndIndex = static_cast<size_t>(pEnd - pFirst);
    word_t* pCandidates = preprocess.Row(0);
    // The frequencies are read at random from a table of over 1 MB; the
    // reads of the next few are started before each one is used.
    constexpr size_t kPrefetchAhead = 8;
    for (size_t nIndex = 0; nIndex < std::min(nCandidates, kPrefetchAhead); ++nIndex)
        m_pUnigram->Prefetch(pCandidates[nIndex].id);
    for (size_t nIndex = 0; nIndex < nCandidates; ++nIndex) {
        if (nIndex + kPrefetchAhead < nCandidates) m_pUnigram->Prefetch(pCandidates[nIndex + kPrefetchAhead].id);
        setWeight(pCandidates[nIndex], nIndex);
    }
    m_vScores[nEndIndex] = 0.0;
    m_vNext[nEndIndex] = -1;

    // The rows' bounds, read through a local pointer: the loops below store
    // ints, which the compiler must otherwise assume may change them.
    const int32_t* pnRowStart = preprocess.RowStarts();

    // The pair counts of every edge, asked for in one batch in the order
    // the search below takes them: the lookups are the slowest part of the
    // search, and a batch lets them wait on memory together.
    size_t nEdges = 0;
    for (int32_t nRow = nRowCount - 2; nRow >= 0; --nRow) {
        for (int32_t k = pnRowStart[nRow]; k < pnRowStart[nRow + 1]; ++k) {
            const int32_t nNextRow = pCandidates[k].end + 1;
            if (nNextRow <= nRow || nNextRow >= nRowCount) continue;
            const int32_t nNextBase = pnRowStart[nNextRow];
            const size_t nNextSize = static_cast<size_t>(pnRowStart[nNextRow + 1] - nNextBase);
            // Room is made per candidate, not per edge; the arrays keep it
            // for later sentences.
            if (nEdges + nNextSize > m_vEdgeFirstIds.size()) {
                const size_t nRoom = std::max(2 * m_vEdgeFirstIds.size(), nEdges + nNextSize);
                m_vEdgeFirstIds.resize(nRoom);
                m_vEdgeSecondIds.resize(nRoom);
                m_vEdgeCounts.resize(nRoom);
            }
            int32_t* pnFirstIds = m_vEdgeFirstIds.data() + nEdges;
            int32_t* pnSecondIds = m_vEdgeSecondIds.data() + nEdges;
            const int32_t nFirstId = pCandidates[k].id;
            for (size_t j = 0; j < nNextSize; ++j) {
                pnFirstIds[j] = nFirstId;
                pnSecondIds[j] = pCandidates[static_cast<size_t>(nNextBase) + j].id;
            }
            nEdges += nNextSize;
        }
    }
    m_pBigram->GetCounts(m_vEdgeFirstIds.data(), m_vEdgeSecondIds.data(), nEdges, m_vEdgeCounts.data());

    // From right to left, each candidate keeps its best continuation. On
    // equal scores the earlier candidate of the successor row stays, which
    // is the shorter word: results never depend on floating-point noise.
    const int32_t* pnEdgeCount = m_vEdgeCounts.data();
    const double* pdWordTerms = m_vWordTerms.data();
    double* pdScores = m_vScores.data();
    int32_t* pnNext = m_vNext.data();
    const double dSmoothing = m_dSmoothing;
    for (int32_t nRow = nRowCount - 2; nRow >= 0; --nRow) {
        for (int32_t k = pnRowStart[nRow]; k < pnRowStart[nRow + 1]; ++k) {
            const word_t& w = pCandidates[k];
            const int32_t nNextRow = w.end + 1;
            if (nNextRow <= nRow || nNextRow >= nRowCount) continue;
            const double dPairDenominator = NonNegative(w.weight) + 0.00001 * dVocab;
            const bool bPairTerm = dPairDenominator > 0.0;
            // Most pairs are absent; their term is the same for every
            // continuation, so it is divided out once (by the same formula,
            // hence to the same bits).
            const double dAbsentPairTerm = bPairTerm ? dSmoothing * (0.0 + 0.00001) / dPairDenominator : 0.0;
            const int32_t nNextBase = pnRowStart[nNextRow];
            const int32_t nNextSize = pnRowStart[nNextRow + 1] - nNextBase;
            double dBest = 0.0;
            int32_t nBest = -1;
            for (int32_t j = 0; j < nNextSize; ++j) {
                const size_t nNextIndex = static_cast<size_t>(nNextBase + j);
                double dProbability = pdWordTerms[nNextIndex];
                const int32_t nPairCount = *pnEdgeCount++;
                if (bPairTerm) {
                    dProbability += nPairCount > 0
                                        ? dSmoothing * (static_cast<double>(nPairCount) + 0.00001) / dPairDenominator
                                        : dAbsentPairTerm;
                }
                const double dScore = g_fastLog.Log(dProbability) + pdScores[nNextIndex];
                if (j == 0 || dScore > dBest) {
                    dBest = dScore;
                    nBest = j;
                }
            }
            if (nBest >= 0) {
                pdScores[k] = dBest;
                pnNext[k] = nBest;
            }
        }
    }

    // Follow the successors from the begin marker. Every step moves to a
    // later row, so the walk ends after at most nRowCount words.
    const word_t* pWord = pFirst;
    for (int32_t nSteps = 0; nSteps < nRowCount; ++nSteps) {
        m_vWords.push_back(*pWord);
        const int32_t nNext = m_vNext[static_cast<size_t>(pWord - pFirst)];
        const int32_t nNextRow = pWord->end + 1;
        if (nNext < 0 || nNextRow >= nRowCount || nNext >= preprocess.RowSize(nNextRow)) break;
        pWord = preprocess.Row(nNextRow) + nNext;
    }
    return WordCount();
}

void CSegment::SetWordCount(int32_t nCount) {
    if (nCount < 0) nCount = 0;
    if (static_cast<std::size_t>(nCount) < m_vWords.size()) m_vWords.resize(static_cast<std::size_t>(nCount));
}

}  // namespace tavro
