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
// In memory the pairs are also kept in an open-addressing hash of
// {first id, second id} -> count, built once by Load and Assign, in front of
// which a Bloom filter of 4 to 8 bits per pair (1 MiB for the default Data,
// 7 % false positives) turns away most absent pairs: about 6 in 7 lookups
// of a text ask for a pair that is absent. The lookup is the
// hottest step of segmentation, 6.9 million per 10 MB of text; the hash
// and filter answer two to three times as fast as a binary search of the
// word's range (BM_BigramGetCount).
//
// Ownership: the object owns all arrays. Thread safety: Load, Assign and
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

// One slot of the in-memory hash; {-1, -1, 0} when free.
struct BigramSlot {
    int32_t nFirstId;
    int32_t nSecondId;
    int32_t nCount;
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

    // pnCounts[i] = GetCount(pnFirstIds[i], pnSecondIds[i]) for i < nPairs.
    // The memory reads of later pairs are started while earlier ones are
    // answered, so a batch costs far fewer waits on memory than the same
    // calls one by one (BM_BigramGetCounts against BM_BigramGetCount).
    void GetCounts(const int32_t* pnFirstIds, const int32_t* pnSecondIds, size_t nPairs, int32_t* pnCounts) const;

    int32_t PairCount() const { return m_nPairCount; }   // P as read
    int32_t IndexSize() const { return m_nIndexSize; }   // W as read
    // Bytes the table holds of its file's arrays; never more than its file
    // described. The hash built from them adds 12 bytes per slot (fewer than
    // three slots per pair held, and at least 16), its filter at most one
    // byte per pair held and the id bit sets at most half a byte per index
    // entry held, so a short file never makes them large.
    size_t MemoryBytes() const {
        return m_vPairs.size() * sizeof(BigramPair) + m_vIndex.size() * sizeof(BigramRange);
    }

private:
    // The binary search over the word's range that the file layout allows;
    // the hash is built from its answers, so both always agree.
    int32_t SearchRange(int32_t nFirstId, int32_t nSecondId) const;
    // Builds the hash from m_vPairs and m_vIndex, or leaves it empty (then
    // GetCount searches the ranges) when the ranges overlap so much that
    // they name more pairs than are held, which no built file does.
    // Throws std::bad_alloc when memory runs out.
    void BuildHash();
    void TakeFrom(CBigram& other);   // moves every member over
    // The filter test and the slot search of a pair whose PairHash is nHash.
    bool MayHold(uint64_t nHash) const;
    int32_t Probe(int32_t nFirstId, int32_t nSecondId, uint64_t nHash) const;

    int32_t m_nPairCount = 0;
    int32_t m_nIndexSize = 0;
    std::vector<BigramPair> m_vPairs;    // the pairs held, at most P
    std::vector<BigramRange> m_vIndex;   // the ranges held, at most W; each
                                         // one lies inside m_vPairs or is {-1, -1}
    // The hash: linear probing, at most two thirds full, a power of two
    // slots. Only pairs with a non-zero count that GetCount can be asked for
    // are in it. Empty when the ranges are searched instead.
    // Not on huge pages: zeroing 26 MB of them at load cost more wall time
    // than the lookups gained behind the filter.
    std::vector<BigramSlot> m_vSlots;
    int m_nSlotShift = 64;   // 64 - log2(slot count)
    // A Bloom filter over the hashed pairs, four bits per pair in one 64-bit
    // word: a pair whose bits are not all set is absent, without a look at
    // the slots. A power of two words; empty with the hash.
    std::vector<uint64_t> m_vFilter;
    // A bit per word id: some hashed pair has the id as its first (second)
    // word. A quarter of the pairs asked for in a text have a word that is
    // in no pair at all; these bit sets (44 KB each for the default Data,
    // small enough to stay in cache) turn them away before their hash is
    // computed and the filter is read. A power of two bits, at least one per
    // index entry held; larger ids are folded in (id & (bits - 1)), which
    // can only let a pair through. Empty with the hash.
    std::vector<uint64_t> m_vFirstIdBits;
    std::vector<uint64_t> m_vSecondIdBits;
    // False when the pair cannot be in the hash, by the bit sets above.
    bool MayPair(int32_t nFirstId, int32_t nSecondId) const;
};

}  // namespace tavro
