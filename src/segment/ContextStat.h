#pragma once
// Tag statistics for the taggers (TAVRO.ctx for parts of speech, nr.ctx for
// person-name roles): how often each tag occurs and how often each tag
// follows each other tag. The taggers turn them into transition
// probabilities and into the denominator of their emission scores.
//
// File layout, little-endian, no padding:
//   N (1 byte: number of tags), total (signed 32-bit at offset 1),
//   N tag frequencies, then N x N transition counts row by row: row a holds
//   the counts of tag a followed by tag 0 .. N-1 (all signed 32-bit).
//
// Ownership: the table owns its arrays. Thread safety: Load and Assign run
// alone; afterwards any number of threads may read the table.
#include <cstdint>
#include <string>
#include <vector>

namespace tavro {

class CContextStat {
public:
    // Below this, or for anything the counts cannot support, a transition
    // gets this probability, so its logarithm stays finite.
    static constexpr double kFloorProbability = 0.00001;

    // What a pair's own estimate K(a, b) / F(a) is smoothed towards (see
    // TransitionProbability). The part-of-speech table takes the next tag's
    // share of all tags, the usual interpolation: an unseen pair keeps a
    // chance in proportion to how common its tag is, and the row of a
    // frequent tag keeps its shape. The person-name role tables were made
    // for a floor of the previous tag's share, the same across a row.
    enum class Smoothing { kPreviousTagShare, kNextTagShare };

    explicit CContextStat(Smoothing eSmoothing = Smoothing::kPreviousTagShare) : m_eSmoothing(eSmoothing) {}
    virtual ~CContextStat() = default;

    // Replaces the table with the file's content. The arrays are zeroed
    // first, so a file that ends early leaves the values it does not hold at
    // 0; an empty file is a table of no tags. False, with one logged line
    // naming the file, when the file cannot be read; the table is then left
    // as it was.
    bool Load(const std::string& sPath);

    // Writes the layout above. False when the file cannot be written.
    bool Save(const std::string& sPath) const;

    // Builds the table: N is vTagFreq's size; vTrans[a][b] counts tag a
    // followed by tag b, and missing rows or cells count 0. False (table
    // unchanged) when there are more than 255 tags or vTrans has more than N
    // rows or a row more than N cells.
    bool Assign(std::vector<int32_t> vTagFreq, std::vector<std::vector<int32_t>> vTrans, int32_t nTotal);

    int32_t TagCount() const { return m_nTags; }
    int32_t Total() const { return m_nTotal; }
    // 0 when the tag is outside the table.
    int32_t TagFrequency(uint8_t nTag) const { return nTag < m_nTags ? m_vTagFreq[nTag] : 0; }
    int32_t Transition(uint8_t nPrevTag, uint8_t nNextTag) const {
        return nPrevTag < m_nTags && nNextTag < m_nTags ? m_vTrans[nPrevTag * size_t{m_nTags} + nNextTag] : 0;
    }

    // With F the tag frequencies and K the transition counts:
    // kPreviousTagShare:
    //   p(a, b) = 0.99999 x (0.1 x F(a) / total + 0.9 x K(a, b) / F(a)) + 0.00001,
    //   the floor 0.00001 when a tag is outside the table or when total,
    //   F(a) or K(a, b) is not positive;
    // kNextTagShare:
    //   p(a, b) = 0.99999 x (0.1 x F(b) / total + 0.9 x K(a, b) / F(a)) + 0.00001,
    //   negative F(b) and K(a, b) counting as 0, the floor 0.00001 when a is
    //   outside the table or when total or F(a) is not positive.
    double TransitionProbability(uint8_t nPrevTag, uint8_t nNextTag) const;
    // ln TransitionProbability, from a table made once by Load and Assign
    // (the taggers ask for it for every pair of neighbouring candidates).
    double LogTransition(uint8_t nPrevTag, uint8_t nNextTag) const {
        return nPrevTag < m_nTags && nNextTag < m_nTags ? m_vLogTrans[nPrevTag * size_t{m_nTags} + nNextTag]
                                                        : kLogFloor;
    }
    static const double kLogFloor;   // ln kFloorProbability

private:
    Smoothing m_eSmoothing;
    uint8_t m_nTags = 0;
    std::vector<int32_t> m_vTrans;     // m_nTags x m_nTags, row = previous tag
    std::vector<int32_t> m_vTagFreq;   // m_nTags
    int32_t m_nTotal = 0;
    std::vector<double> m_vLogTrans;   // m_nTags x m_nTags
    void MakeLogTable();
};

}  // namespace tavro
