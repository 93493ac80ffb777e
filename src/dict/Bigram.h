#pragma once
// Counts of ordered word pairs of the core dictionary (BiWord.big), indexed
// by the core dictionary's word ids. The best-path search asks it for the
// count of each pair of adjacent words.
//
// File layout, little-endian signed 32-bit values:
//   P (pair count), W (index size),
//   P pairs {second word id, count}, grouped by first word and sorted by
//   second word id,
//   W ranges {first pair, last pair}, inclusive, one per first-word id
//   0..W-1; {-1, -1} when the word starts no pair.
//
// Ownership: the object owns both arrays. Thread safety: Load, Assign and
// Save run alone; once built, any number of threads may call GetCount.
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace tavro {

struct BigramPair {
    int32_t nSecondId;
    int32_t nCount;
};

struct BigramRange {
    int32_t nFirstPair;   // -1 when the word starts no pair
    int32_t nLastPair;    // inclusive
};

class CBigram {
public:
    virtual ~CBigram() = default;

    // Replaces the table with the file's content. A file that ends early
    // still loads: pairs it does not hold read as {-1, 0} and ranges as
    // {-1, -1}. A range that does not lie inside the pairs held (negative,
    // past the end, or last before first) means "no pairs". False, with one
    // logged line naming the file, when the file cannot be read, P or W is
    // negative or memory runs out; the table is then left as it was.
    bool Load(const std::string& sPath);

    // Writes the layout above, with the fill values for whatever a short
    // file did not hold. False when the file cannot be written or would be
    // 2 GiB or more, which no loader reads back.
    bool Save(const std::string& sPath) const;

    // Builds the table from {first id, second id, count} triples in any
    // order; counts of repeated pairs are added up (capped at INT32_MAX).
    // Pairs that GetCount could never answer (first id outside 0..W-1,
    // second id outside 0..W) are dropped. A negative index size counts as 0.
    void Assign(std::vector<std::tuple<int32_t, int32_t, int32_t>> vTriples, int32_t nIndexSize);

    // The count of the pair, 0 when absent or when an id lies outside the
    // table (first id outside 0..W-1, second id outside 0..W).
    int32_t GetCount(int32_t nFirstId, int32_t nSecondId) const;

    int32_t PairCount() const { return m_nPairCount; }   // P as read
    int32_t IndexSize() const { return m_nIndexSize; }   // W as read
    // Bytes the table holds in memory; never more than its file described.
    size_t MemoryBytes() const {
        return m_vPairs.size() * sizeof(BigramPair) + m_vIndex.size() * sizeof(BigramRange);
    }

private:
    int32_t m_nPairCount = 0;
    int32_t m_nIndexSize = 0;
    std::vector<BigramPair> m_vPairs;    // the pairs held, at most P
    std::vector<BigramRange> m_vIndex;   // the ranges held, at most W; each
                                         // one lies inside m_vPairs or is {-1, -1}
};

}  // namespace tavro
