#pragma once
// The tables that convert a caller's encoding to and from GBK: for each
// encoding, a byte-mode dictionary of the characters on each side, the text
// of each character id on each side, and the id maps between the two sides.
// Built once at start-up when the caller chose an encoding other than GBK;
// read-only afterwards, so any number of threads may use it.
#include <cstdint>
#include <memory>
#include <string>

namespace tavro {

class CIDMaps;
class CPDAT;
class CWordList;

class CCodeTran {
public:
    // Loads the six tables of the encoding (1 UTF-8, 2 BIG5, 3 GBKC, 4 FTU8)
    // from the data directory. A table that cannot be loaded is logged as
    // "<path> cannot load!" and stays empty: its characters then pass
    // through unconverted. Any other code loads nothing.
    CCodeTran(const std::string& sDataPath, int nEncoding);
    virtual ~CCodeTran();
    CCodeTran(const CCodeTran&) = delete;
    CCodeTran& operator=(const CCodeTran&) = delete;

    int Encoding() const { return m_nEncoding; }
    // Whether every table of the encoding was loaded.
    bool IsComplete() const { return m_nLoaded == 6; }

private:
    std::unique_ptr<CPDAT> m_pGbkDict;          // GBK-side characters
    std::unique_ptr<CWordList> m_pGbkWords;     // GBK text of each GBK-side id
    std::unique_ptr<CPDAT> m_pSourceDict;       // caller-side characters
    std::unique_ptr<CWordList> m_pSourceWords;  // caller text of each caller-side id
    std::unique_ptr<CIDMaps> m_pToGbk;          // caller-side id -> GBK-side id
    std::unique_ptr<CIDMaps> m_pFromGbk;        // GBK-side id -> caller-side id
    int m_nEncoding;
    int m_nLoaded = 0;
};

}  // namespace tavro
