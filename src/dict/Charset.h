#pragma once
// The class of every GBK symbol (charset.type): a small number per symbol
// value that tells atom segmentation which symbols start numbers, letter
// strings, punctuation, sentence ends and so on. The numbers mean nothing
// here; the data file and the atom segmenter share them.
//
// File layout: a 4-byte little-endian value that the system does not use,
// then 65536 bytes, the class of each symbol value 0..65535.
//
// Ownership: the object owns its 64 KiB table, kept whole so that a class is
// one bounds test and one byte read. Thread safety: Load, SetClass and Save
// run alone; once built, any number of threads may call GetClass.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavro {

class CCharset {
public:
    static constexpr size_t kSymbolCount = 65536;

    CCharset();   // every class 0
    virtual ~CCharset() = default;

    // Replaces the table with the file's content. A file that ends early
    // still loads, and the classes it does not hold are 0. False, with one
    // logged line naming the file, when the file cannot be read; the table
    // is then left as it was.
    bool Load(const std::string& sPath);

    // Writes the layout above with the header value last loaded (0 for a
    // table built in memory). False when the file cannot be written.
    bool Save(const std::string& sPath) const;

    // Builds the table in memory; symbol values above 65535 are ignored.
    void SetClass(uint32_t nSymbol, uint8_t nClass);

    // The class of a symbol value, or -1 outside 0..65535 (which is also
    // what SymbolAt gives for "no symbol").
    int32_t GetClass(int32_t nSymbol) const {
        return static_cast<uint32_t>(nSymbol) < kSymbolCount ? m_vClasses[static_cast<size_t>(nSymbol)] : -1;
    }

    // The symbol value at byte nPos of a GBK text of nLength bytes, without
    // case folding: a byte of 0x80 or above followed by another byte of the
    // text forms lead * 256 + trail, any other byte is its own value. -1 at
    // or past the end, and for a byte of 0x80 or above that is the text's
    // last byte. *pnStep (when not null) receives the bytes the symbol
    // covers: 2, 1, 1 for a lone last lead byte, 0 at the end.
    static int32_t SymbolAt(const char* sText, size_t nLength, size_t nPos, size_t* pnStep);

private:
    uint32_t m_nHeaderValue = 0;   // kept only to write the file back unchanged
    std::vector<uint8_t> m_vClasses;
};

}  // namespace tavro
