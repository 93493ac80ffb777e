#pragma once
// Tag context of single frequent words (TAVRO.wctx, optional): for each
// word it covers, how often the word took each tag after a word of each
// tag, and how often a word of each tag followed it in each of its tags,
// as counted in a tagged corpus; and how often each tag was followed by
// anything there.
//
// The part-of-speech tagger scores a step from tag a to tag t by tag
// statistics alone. For a few very frequent words that is too coarse: 的
// after a noun is mostly a particle and after a verb mostly ends a relative
// clause, but the tag of clause markers as a whole follows nouns as often
// as the particle does, because other words share it (也, 而). These counts
// let the tagger score such a word's steps by what the word itself did.
//
// File layout, little-endian, no padding:
//   N (1 byte: number of tags), C (signed 32-bit: number of cells),
//   N tag totals (signed 32-bit: how often tag a was followed by any tag),
//   C cells of 12 bytes: word id (signed 32-bit), kind (1 byte: 0 before,
//   1 after), tag (1 byte: the word's tag), other tag (1 byte: the tag of
//   the word before it, or after it), 1 padding byte, count (signed 32-bit).
// Load refuses a file whose length differs from what N and C describe, a
// negative total, count or word id, a tag of N or above or an unknown kind.
// Cells repeated for one word, kind and tags add up.
//
// Ownership: the table owns its arrays. Thread safety: Load and Assign run
// alone; afterwards any number of threads may read the table.
#include <cstdint>
#include <string>
#include <vector>

namespace tavro {

struct WordContextCell {
    int32_t nWordId;
    uint8_t nKind;       // CWordContext::kBefore or kAfter
    uint8_t nTag;        // the word's own tag
    uint8_t nOtherTag;   // the neighbour's tag
    uint8_t nPadding;
    int32_t nCount;
};
static_assert(sizeof(WordContextCell) == 12, "WordContextCell is the 12-byte cell of the .wctx file");

class CWordContext {
public:
    static constexpr uint8_t kBefore = 0;   // other tag = the tag of the word before
    static constexpr uint8_t kAfter = 1;    // other tag = the tag of the word after

    // How much the tag statistics' own estimate weighs against the word's
    // counts, as a number of observations (see LogBefore and LogAfter).
    // Chosen on five tenths of a 500-sentence treebank, with the rest
    // measured by cross-validation: 5 to 20 before and 20 to 40 after all
    // scored within 0.1 percentage point of each other.
    static constexpr double kBeforeWeight = 10.0;
    static constexpr double kAfterWeight = 20.0;

    virtual ~CWordContext() = default;

    // Replaces the table with the file's content. False, with one logged
    // line naming the file, when the file cannot be read or breaks the
    // layout above; the table is then left as it was.
    bool Load(const std::string& sPath);

    // Writes the layout above, cells in word, kind and tag order. False
    // when the file cannot be written.
    bool Save(const std::string& sPath) const;

    // Builds the table from tag totals (N is the vector's size) and cells.
    // False (table unchanged) when the cells or totals break the rules that
    // Load checks, or N is above 255.
    bool Assign(std::vector<int32_t> vTagTotals, std::vector<WordContextCell> vCells);

    // The word's slot, or -1 when the table does not cover it.
    int32_t Find(int32_t nWordId) const {
        // The tagger asks for every word of every sentence and most are not
        // covered: a bit per id modulo kFilterBits answers most of them.
        const uint32_t nBit = static_cast<uint32_t>(nWordId) % kFilterBits;
        if ((m_vFilter[nBit / 64] >> (nBit % 64) & 1) == 0) return -1;
        return FindSlot(nWordId);
    }

    int32_t TagCount() const { return static_cast<int32_t>(m_vTagTotals.size()); }
    int32_t WordCount() const { return static_cast<int32_t>(m_vWordIds.size()); }
    // 0 when absent or when a tag is outside the table.
    int32_t Count(int32_t nSlot, uint8_t nKind, uint8_t nTag, uint8_t nOtherTag) const;

    // The score of the word of nSlot taking tag t after a word of tag a,
    // where dLogModel is the tagger's own score for that step (transition
    // and emission, a log probability): with K the word's count of (a, t),
    // T the tag total of a and w kBeforeWeight,
    //   ln((K + w exp(dLogModel)) / (T + w)).
    // With no counts for tag a it is dLogModel itself.
    double LogBefore(int32_t nSlot, uint8_t nPrevTag, uint8_t nTag, double dLogModel) const;
    // The score of the step from the word of nSlot in tag a to a word of
    // tag t, where dLogModel is the tagger's transition score: with K the
    // word's after count of (a, t), T the sum of its after counts of a and
    // w kAfterWeight, ln((K + w exp(dLogModel)) / (T + w)).
    double LogAfter(int32_t nSlot, uint8_t nTag, uint8_t nNextTag, double dLogModel) const;

private:
    static constexpr uint32_t kFilterBits = 4096;
    int32_t FindSlot(int32_t nWordId) const;

    std::vector<uint64_t> m_vFilter = std::vector<uint64_t>(kFilterBits / 64, 0);   // bit (id % kFilterBits)
    std::vector<int32_t> m_vTagTotals;
    // Covered word ids, ascending; slot s has the cells
    // [m_vFirstCell[s], m_vFirstCell[s + 1]) of m_vKeys and m_vCounts,
    // ordered by key (kind << 16 | tag << 8 | other tag), repeats merged.
    std::vector<int32_t> m_vWordIds;
    std::vector<int32_t> m_vFirstCell;
    std::vector<uint32_t> m_vKeys;
    std::vector<int32_t> m_vCounts;
    // Per slot and tag (slot * N + tag): the sum of the after counts.
    std::vector<int32_t> m_vAfterTotals;
};

}  // namespace tavro
