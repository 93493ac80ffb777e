#pragma once
// One integer per word id of a dictionary: word frequencies of the core
// dictionary (CoreDict.unig), of the English words (English.ung), or signed
// weights (sentiment.ung). The table stores no words; ids come from the
// dictionary the file belongs to.
//
// File layout, little-endian signed 32-bit values:
//   V (vocabulary size), N (entry count), T (frequency total),
//   then N + 1 values for ids 0..N.
// The value of id N is kept and written back but never answered.
//
// Ownership: the object owns its values. Thread safety: Load, Assign and Save
// run alone; once built, any number of threads may read at the same time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavro {

class CUnigram {
public:
    virtual ~CUnigram() = default;

    // Replaces the table with the file's content. A file that ends early
    // still loads: the values it does not hold read as 0. False, with one
    // logged line naming the file, when the file cannot be read, N is
    // negative or memory runs out; the table is then left as it was.
    bool Load(const std::string& sPath);

    // Writes the layout above; values a short file did not hold are written
    // as 0. False when the file cannot be written or would be 2 GiB or more,
    // which no loader reads back.
    bool Save(const std::string& sPath) const;

    // Builds the table in memory: N = vValues.size(), and the stored value
    // of id N is 0.
    void Assign(int32_t nVocab, int32_t nTotal, std::vector<int32_t> vValues);

    // The value of the id when 0 <= id < N, else 0.
    int32_t GetValue(int32_t nId) const {
        return static_cast<uint32_t>(nId) < m_nAnswerLimit ? m_vValues[static_cast<size_t>(nId)] : 0;
    }

    // Starts reading the value of nId into the cache, for a GetValue soon
    // after; ids outside the table are ignored.
    void Prefetch(int32_t nId) const {
        if (static_cast<uint32_t>(nId) < m_nAnswerLimit) __builtin_prefetch(&m_vValues[static_cast<size_t>(nId)]);
    }

    int32_t Vocab() const { return m_nVocab; }       // V
    int32_t Total() const { return m_nTotal; }       // T
    int32_t EntryCount() const { return m_nEntryCount; }   // N as read
    // Bytes the table holds in memory; never more than its file described.
    size_t MemoryBytes() const { return m_vValues.size() * sizeof(int32_t); }

private:
    int32_t m_nVocab = 0;
    int32_t m_nEntryCount = 0;
    int32_t m_nTotal = 0;
    // Only the values the file held; up to N + 1 of them.
    std::vector<int32_t> m_vValues;
    // min(N, values held): ids below it are answered from m_vValues, so a
    // lookup is one comparison and one read.
    uint32_t m_nAnswerLimit = 0;
};

// The smoothed probability of a word whose table value is nFrequency:
// (f + 0.05) / (0.05 V + T), computed in extended precision. A word the
// dictionary does not know (f = 0) still gets a small non-zero share.
// 0.0 when 0.05 V + T is not positive, as for an empty table.
double SmoothedProbability(int32_t nFrequency, const CUnigram& table);

}  // namespace tavro
