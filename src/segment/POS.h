#pragma once
// The tags observed for each word id, with their frequencies: the
// part-of-speech table (CoreDict.pos, English.pos, ne.pos, GranDict.pos) and
// the person-name role table (nr.role). The taggers take each word's
// candidate tags from it.
//
// File layout, little-endian:
//   E (entry count), I (index size: word ids 0..I-1 covered),
//   E entries {tag, 3 padding bytes, frequency},
//   I index entries {first entry, entry count}, first -1 when the word has
//   no entry; a word's entries are consecutive.
//
// Ownership: the table owns both arrays. Thread safety: Load and Assign run
// alone; afterwards any number of threads may read the table.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavro {

struct PosEntry {
    uint8_t nTag;
    uint8_t sPadding[3];   // kept as read, so a loaded table saves unchanged
    int32_t nFrequency;
};
static_assert(sizeof(PosEntry) == 8, "PosEntry is the 8-byte entry of the .pos file");

struct PosIndexEntry {
    int32_t nFirst;   // -1 when the word has no entry
    int32_t nCount;
};
static_assert(sizeof(PosIndexEntry) == 8, "PosIndexEntry is the 8-byte index entry of the .pos file");

class CPOS {
public:
    virtual ~CPOS() = default;

    // Replaces the table with the file's content. A file that ends early
    // still loads: entries it does not hold read as tag 255, frequency 0, and
    // index entries as {-1, -1}; a file too short for its counts is an empty
    // table. An index entry whose entries do not lie within the entries held
    // is made {-1, -1} here, once. False, with one logged line naming the
    // file, when the file cannot be read, E or I is negative, or memory runs
    // out; the table is then left as it was.
    bool Load(const std::string& sPath);

    // Writes the layout above, with the fill values for whatever a short file
    // did not hold. False when the file cannot be written or would be 2 GiB
    // or more, which no loader reads back.
    bool Save(const std::string& sPath) const;

    // Builds the table from each word id's (tag, frequency) pairs: id i's
    // pairs become consecutive entries, in the order given; an id with none
    // gets {-1, -1}. False (table unchanged) when the counts exceed 32 bits.
    bool Assign(std::vector<std::vector<std::pair<uint8_t, int32_t>>> vTagsById);

    // Number of entries of the word and, when there are some, their first in
    // *ppFirst. 0 when the id is outside the table or has no entry.
    int32_t Entries(int32_t nId, const PosEntry** ppFirst) const {
        if (nId < 0 || static_cast<size_t>(nId) >= m_vIndex.size()) return 0;
        const PosIndexEntry& index = m_vIndex[static_cast<size_t>(nId)];
        if (index.nCount <= 0) return 0;
        *ppFirst = &m_vEntries[static_cast<size_t>(index.nFirst)];
        return index.nCount;
    }

    // ln(frequency + 0.02) of an entry returned by Entries (a negative
    // frequency counting as 0): the taggers' emission term, made once here.
    double LogFrequency(const PosEntry* pEntry) const {
        return m_vLogFrequency[static_cast<size_t>(pEntry - m_vEntries.data())];
    }
    // The tags of a word as a bit set: bit t for each tag t below 63, and
    // bit 63 when it has a tag of 63 or above. 0 for an id without entries.
    static constexpr int kHighTags = 63;
    uint64_t TagMask(int32_t nId) const {
        return nId >= 0 && static_cast<size_t>(nId) < m_vTagMask.size() ? m_vTagMask[static_cast<size_t>(nId)] : 0;
    }
    int32_t IdCount() const { return m_nIdCount; }         // I as read
    // Ids 0..HeldIdCount()-1 may have entries; never more than I, and never
    // more than the file's bytes could describe.
    int32_t HeldIdCount() const { return static_cast<int32_t>(m_vIndex.size()); }
    int32_t EntryCount() const { return m_nEntryCount; }   // E as read

private:
    std::vector<PosEntry> m_vEntries;   // the entries held, at most E
    int32_t m_nEntryCount = 0;
    int32_t m_nIdCount = 0;
    // The index entries held, at most I. Each one with a positive count lies
    // inside m_vEntries, so Entries needs no further test.
    std::vector<PosIndexEntry> m_vIndex;
    std::vector<double> m_vLogFrequency;   // parallel to m_vEntries
    std::vector<uint64_t> m_vTagMask;      // parallel to m_vIndex
    // Fills m_vLogFrequency and m_vTagMask from the entries and index.
    void MakeLookupTables();
};

}  // namespace tavro
