#pragma once
// New-word candidates from runs of short words. A word no dictionary knows
// reaches the statistics as one-character words (依赖 → 依 赖), or as one
// character glued to a known word (浏览器 → 浏览 器), and the combination of
// neighbouring terms rarely joins them: the characters' own tags block it,
// and a character used in many words seldom stands beside the same
// neighbour 40 % of the time. This component looks at those runs directly.
// A run is a stretch of words of one or two Chinese characters; every span
// of whole words of 2 to 4 characters in it that holds a one-character word
// is counted over everything fed, and its text is a candidate when it
//
//   - recurs (3 times at least),
//   - holds together: at its weakest split, its count over the geometric
//     mean of its parts' counts is at least 0.12,
//   - takes half the occurrences of its first or last word at least when
//     that word is weak (a function word, numeral, pronoun, adverb or very
//     common character: 的X, X了, 是一个 are pieces of phrases), or, for
//     a pair ending in a weak character that is no particle, half those of
//     its first character (拥有, 处于), and holds no function word inside,
//   - has varied neighbours on both sides (entropy at least 0.65 each), so
//     it is no piece of a longer unit; a very cohesive one may have a
//     single neighbour on a side when that neighbour cannot be part of it
//     (no Chinese, or a word weak at that edge), and
//   - is no word of the core dictionary.
//
// Candidates are returned as combined terms (tag "n_new", spanning the
// number of words they were most often cut into, neighbours counted like
// those of combined terms), so the new-word ranking scores both kinds on one
// scale.
//
// Memory: one entry per distinct span text (at most kMaxTableEntries; past
// that, texts seen rarely are forgotten), and neighbour lists for the
// accepted ones only; no positions are stored. Time is linear in the length
// of the fed sequence. Thread safety: none; the statistics must not change
// during the call.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/TermStat.h"

namespace tavro {

class CCharRuns {
public:
    static constexpr size_t kMinChars = 2;
    static constexpr size_t kMaxChars = 4;
    static constexpr size_t kMaxTableEntries = size_t{1} << 20;

    explicit CCharRuns(const CTermStat& stat) : m_stat(stat) {}

    // Appends the accepted candidates to pvOut, skipping words the core
    // dictionary knows and words pvOut already holds. Returns the number
    // appended.
    size_t Collect(std::vector<term_t>* pvOut);

private:
    // What a term of the fed sequence is to a run.
    struct role_t {
        size_t nChars = 0;        // 1 or 2 Chinese characters: part of a run; 0 ends a run
        uint64_t nKey = 0;        // its characters' codes
        // Mostly tagged as a function word (u p c y e o).
        bool bFunction = false;
        // Mostly tagged as a particle or interjection (u y e: 的 了 吗).
        bool bParticle = false;
        // A weak first or last word of a candidate: a function word, numeral,
        // pronoun, adverb (at the start), place word or very common character
        // (at the end).
        bool bWeakStart = false;
        bool bWeakEnd = false;
    };
    void ClassifyTerms();

    const CTermStat& m_stat;
    std::vector<role_t> m_vRoles;   // by term id
};

}  // namespace tavro
