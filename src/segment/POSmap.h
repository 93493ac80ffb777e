#pragma once
// One tag set: the text of each part-of-speech tag code. Output turns a
// word's tag code into its text through the current set, and a user word's
// tag text back into a code.
//
// File format (.map): a text file; each line names the tag of the next code,
// starting with code 0, by its first whitespace-separated token. Only the
// first 99 bytes of a line count, a tag text keeps at most 11 bytes, lines
// without a token are skipped and take no code, and tags after the 255th are
// ignored (codes are 8-bit and 255 means "no tag").
//
// Ownership: the map owns its texts. Thread safety: Load and Assign run
// alone; afterwards any number of threads may read the map.
#include <cstdint>
#include <string>
#include <vector>

namespace tavro {

class CPOSmap {
public:
    static constexpr size_t kMaxLineBytes = 99;
    static constexpr size_t kMaxTagBytes = 11;
    static constexpr size_t kMaxTags = 255;
    static constexpr uint8_t kNoCode = 255;

    virtual ~CPOSmap() = default;

    // Replaces the texts with the file's tags. False, with one logged line
    // naming the file, when it cannot be read; the map is then left as it
    // was.
    bool Load(const std::string& sPath);

    // Writes one tag per line. False when the file cannot be written.
    bool Save(const std::string& sPath) const;

    // Replaces the texts as if each string were one line of a map file.
    void Assign(const std::vector<std::string>& vLines);

    // The first code whose text equals sText, ignoring ASCII case; kNoCode
    // for a null or empty text or when no text matches.
    uint8_t Find(const char* sText) const;

    // The text of the code, NUL-terminated and at most 11 bytes; the default
    // "n" for a code outside the map. Valid until the next Load or Assign.
    const char* GetText(uint8_t nCode) const {
        return nCode < m_vItems.size() ? m_vItems[nCode].c_str() : m_sDefault.c_str();
    }

    int32_t Count() const { return static_cast<int32_t>(m_vItems.size()); }

private:
    // Adds the tag of one line, if it has one and there is room.
    void AddLine(const char* pLine, size_t nBytes);

    std::vector<std::string> m_vItems;   // at most kMaxTags, none empty
    std::string m_sDefault = "n";
};

}  // namespace tavro
