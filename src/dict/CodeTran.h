#pragma once
// The tables that convert a caller's encoding to and from GBK: for each
// encoding, a byte-mode dictionary of the characters on each side, the text
// of each character id on each side, and the id maps between the two sides.
// Built once at start-up when the caller chose an encoding other than GBK;
// read-only afterwards, so any number of threads may use it.
//
// Conversion never loses or changes a byte of the caller's text. A character
// converts into GBK only when the GBK character converts back to the very
// same bytes; every other character (no GBK form, a second spelling of a
// character that has one, a byte that starts no character of the encoding)
// travels through the pipeline as a stand-in: a GBK code from the
// user-defined areas, which no dictionary holds, so it comes out as a word
// of its own. Converting back puts the caller's original bytes in its place.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavro {

class CIDMaps;
class CPDAT;
class CWordList;

// One text converted into GBK, with what is needed to map back: the caller's
// offset of every GBK byte and the bytes each stand-in replaced.
struct ConvertedText {
    std::string sGbk;
    // vOffsets[i] is the caller's offset of the character holding GBK byte
    // i; vOffsets[sGbk.size()] is the caller text's length.
    std::vector<uint32_t> vOffsets;
    // The caller's bytes of stand-in k (every occurrence of one character
    // shares a stand-in).
    std::vector<std::string> vStandIns;
    // Characters beyond the stand-in codes all share the last code; they go
    // back in the order they came.
    std::vector<std::string> vOverflow;
    std::unordered_map<std::string, size_t> mStandInIndex;   // bytes -> k

    void Clear();
};

class CCodeTran {
public:
    // Loads the six tables of the encoding (1 UTF-8, 2 BIG5, 3 GBKC, 4 FTU8)
    // from the data directory. A table that cannot be loaded is logged as
    // "<path> cannot load!" and stays empty: its characters then pass
    // through as stand-ins. Any other code loads nothing.
    CCodeTran(const std::string& sDataPath, int nEncoding);
    virtual ~CCodeTran();
    CCodeTran(const CCodeTran&) = delete;
    CCodeTran& operator=(const CCodeTran&) = delete;

    int Encoding() const { return m_nEncoding; }
    // Whether every table of the encoding was loaded.
    bool IsComplete() const { return m_nLoaded == 6; }

    // The caller's text (nBytes bytes) into GBK. Under the UTF-8 based
    // encodings a leading byte-order mark is dropped; the offsets still
    // count it.
    void ToGbk(const char* sText, size_t nBytes, ConvertedText* pOut) const;
    // GBK text back into the caller's encoding; stand-ins take the bytes
    // recorded in `from`. GBK characters the encoding cannot hold are copied
    // unchanged.
    void FromGbk(const char* sGbk, size_t nBytes, const ConvertedText& from,
                 std::string* psOut) const;

    // The GBK code that stands in for the k-th distinct unconvertible
    // character, and the reverse (-1 for a code that is no stand-in).
    static uint16_t StandInCode(size_t nIndex);
    static int StandInIndex(uint16_t nCode);
    static size_t StandInCount();

private:
    // The length of the character at p (1 for a byte that starts none),
    // and its key into m_vToGbk (-1 when it has no key).
    size_t NextCharacter(const unsigned char* p, size_t nLeft, int32_t* pnKey) const;
    void BuildLookups();
    bool IsUtf8Based() const { return m_nEncoding == 1 || m_nEncoding == 4; }

    std::unique_ptr<CPDAT> m_pGbkDict;          // GBK-side characters
    std::unique_ptr<CWordList> m_pGbkWords;     // GBK text of each GBK-side id
    std::unique_ptr<CPDAT> m_pSourceDict;       // caller-side characters
    std::unique_ptr<CWordList> m_pSourceWords;  // caller text of each caller-side id
    std::unique_ptr<CIDMaps> m_pToGbk;          // caller-side id -> GBK-side id
    std::unique_ptr<CIDMaps> m_pFromGbk;        // GBK-side id -> caller-side id
    int m_nEncoding;
    int m_nLoaded = 0;

    // Flat lookups made from the tables at load, so that conversion does one
    // array read per character. Keys: a code point for the UTF-8 based
    // encodings, lead * 256 + trail for the double-byte ones; GBK codes are
    // lead * 256 + trail.
    std::vector<uint16_t> m_vToGbk;           // key -> GBK code, 0 = none
    struct CallerBytes {
        char sBytes[4];
        uint8_t nLength;   // 0 = none
    };
    std::vector<CallerBytes> m_vFromGbk;      // GBK code -> caller bytes
};

}  // namespace tavro
