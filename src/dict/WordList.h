#pragma once
// Maps an id to a text: the words of an encoding's dictionary (*.wordlist),
// the English word of each English dictionary id (English.wordlist), or the
// tag text of each field-dictionary word (FieldDict.pos). The dictionaries
// map text to ids; this table goes back.
//
// File layout, little-endian:
//   E (entry count: texts placed when the list was built; not used),
//   N (id count), N + 1 offsets into the text block (ids 0..N),
//   B (text block size in bytes), then the B bytes of NUL-terminated texts.
//
// Ownership: the object owns its offsets and text block; a text returned by
// GetText lives until the next Load, BeginBuild or destruction. Thread
// safety: Load and the build calls run alone; once built, any number of
// threads may call GetText and Save.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavro {

class CWordList {
public:
    virtual ~CWordList() = default;

    // Replaces the list with the file's content. A file that ends early still
    // loads: offsets and text bytes it does not hold read as 0. False, with
    // one logged line naming the file, when the file cannot be read, E, N or
    // B is negative or memory runs out; the list is then left as it was.
    bool Load(const std::string& sPath);

    // Writes the layout above (with 0 for whatever a short file did not
    // hold). False when the file cannot be written or would be 2 GiB or
    // more, which no loader reads back.
    bool Save(const std::string& sPath) const;

    // Building: BeginBuild starts an empty list; AddText appends a text
    // (null counts as empty) and remembers it for the id; EndBuild makes
    // nIdCount ids, every id without a text pointing at offset 0 and a later
    // text for the same id replacing an earlier one. Texts for ids outside
    // 0..nIdCount-1 are kept in the block but reach no id. AddText is false,
    // and adds nothing, when the block would reach 2 GiB.
    void BeginBuild();
    bool AddText(int32_t nId, const char* sText);
    void EndBuild(int32_t nIdCount);

    // The text of the id, or null when the id lies outside 0..N-1 or its
    // offset outside the text block.
    const char* GetText(int32_t nId) const {
        if (static_cast<uint32_t>(nId) >= m_nOffsetLimit) return nullptr;
        const int32_t nOffset = m_vOffsets[static_cast<size_t>(nId)];
        if (nOffset < 0 || nOffset >= m_nTextBytes) return nullptr;
        // Offsets into block bytes a short file did not hold point at zeros
        // there; the NUL kept after the bytes held reads the same.
        return m_vText.data() + std::min(static_cast<size_t>(nOffset), m_nTextBytesHeld);
    }

    int32_t IdCount() const { return m_nIdCount; }        // N as read
    int32_t EntryCount() const { return m_nEntryCount; }  // E
    int32_t TextBytes() const { return m_nTextBytes; }    // B as read
    // Bytes the list holds in memory; after Load never more than its file
    // described, plus one.
    size_t MemoryBytes() const { return m_vOffsets.size() * sizeof(int32_t) + m_vText.size(); }

private:
    int32_t m_nEntryCount = 0;
    int32_t m_nIdCount = 0;
    std::vector<int32_t> m_vOffsets;   // the offsets held, at most N + 1
    // The text bytes held, always followed by at least one NUL, so that a
    // text the file left unterminated still ends inside the block.
    std::vector<char> m_vText;
    int32_t m_nTextCapacity = 0;   // while building
    int32_t m_nTextBytes = 0;      // B
    size_t m_nTextBytesHeld = 0;   // bytes of B in m_vText
    uint32_t m_nOffsetLimit = 0;   // min(N, offsets held): the ids answered
    std::vector<std::pair<int32_t, int32_t>> m_vPendingOffsets;   // {id, offset} while building
};

}  // namespace tavro
