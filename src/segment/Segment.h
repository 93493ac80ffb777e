#pragma once
// The best path through the word lattice of one sentence: among all paths
// from the begin marker to the end marker through the rows CPreProcess built,
// the one with the highest product of smoothed word-pair probabilities
//   P(x | w) = (1 - L) (F(x) + 0.5) / (T + 0.5 V) + L (B(w, x) + 1e-5) / (F(w) + 1e-5 V)
// with F the word frequency (CUnigram), B the pair count (CBigram), T and V
// the unigram table's total and vocabulary, and L the smoothing weight.
//
// Ownership: the object owns the path and its working arrays, reused for
// every sentence; the tables are borrowed and must outlive it. Either table
// may be null: the path is then the atoms themselves.
//
// Thread safety: one object per thread. The borrowed tables are only read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "segment/WordT.h"

namespace tavro {

class CBigram;
class CPreProcess;
class CUnigram;

class CSegment {
public:
    CSegment(const CUnigram* pUnigram, const CBigram* pBigram, double dSmoothing = 0.95);
    virtual ~CSegment();
    CSegment(const CSegment&) = delete;
    CSegment& operator=(const CSegment&) = delete;

    // The best path through the rows the last Atomize built; returns the
    // word count (begin and end markers included). Each path word is a copy
    // of its candidate with weight set to its unigram frequency (0 for ids
    // the table does not hold). On equal scores the continuation listed
    // first in its row wins, that is the shorter one.
    int32_t BestPath(CPreProcess& preprocess);

    std::vector<word_t>& Words() { return m_vWords; }   // the path; taggers change it in place
    int32_t WordCount() const { return static_cast<int32_t>(m_vWords.size()); }
    // Name joining shortens the list: Words() keeps its first nCount entries
    // (a negative count counts as 0).
    void SetWordCount(int32_t nCount);

private:
    const CUnigram* m_pUnigram;
    const CBigram* m_pBigram;
    double m_dSmoothing;
    std::vector<word_t> m_vWords;
    std::vector<double> m_vScores;   // per candidate, parallel to the flat rows
    std::vector<int32_t> m_vNext;    // index in the successor row, -1 for the end marker
    std::vector<double> m_vWordTerms;   // per candidate, its single-word estimate
    // Per edge of the lattice, in the order the search takes them: the ids
    // of its two words and their pair count.
    std::vector<int32_t> m_vEdgeFirstIds;
    std::vector<int32_t> m_vEdgeSecondIds;
    std::vector<int32_t> m_vEdgeCounts;
};

}  // namespace tavro
