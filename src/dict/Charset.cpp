/*
 * The 65536-entry symbol class table is loaded, saved and edited here, and GBK text is split into
 * symbol values. Load fills local values and assigns them only after the file has been read, so a
 * file that cannot be opened leaves the table unchanged.
 */
#include "dict/Charset.h"

#include <utility>

#include "dict/BinaryFile.h"

namespace tavro {

CCharset::CCharset() : m_vClasses(kSymbolCount, 0) {}

bool CCharset::Load(const std::string& sPath) {
    CFileBytes file;
    if (!file.ReadAll(sPath)) return FailLoad("Cannot open file ", sPath);
    CByteReader in(file);
    uint32_t nHeaderValue = 0;
    // In a file under 4 bytes this read fails and the header stays 0; the result is ignored
    // because short files still load.
    in.ReadBytes(&nHeaderValue, sizeof(nHeaderValue));
    std::vector<uint8_t> vClasses(kSymbolCount, 0);
    in.ReadItems(vClasses.data(), 1, kSymbolCount);
    m_nHeaderValue = nHeaderValue;
    m_vClasses = std::move(vClasses);
    return true;
}

bool CCharset::Save(const std::string& sPath) const {
    CByteWriter out;
    out.AppendBytes(&m_nHeaderValue, sizeof(m_nHeaderValue));
    out.AppendBytes(m_vClasses.data(), m_vClasses.size());
    return out.WriteTo(sPath);
}

void CCharset::SetClass(uint32_t nSymbol, uint8_t nClass) {
    // Larger values are dropped, so the table keeps its fixed size.
    if (nSymbol < kSymbolCount) m_vClasses[nSymbol] = nClass;
}

int32_t CCharset::SymbolAt(const char* sText, size_t nLength, size_t nPos, size_t* pnStep) {
    size_t nStep = 0;
    int32_t nSymbol = -1;
    if (sText != nullptr && nPos < nLength) {
        const uint8_t nLead = static_cast<uint8_t>(sText[nPos]);
        nStep = 1;
        if (nLead < 0x80) {
            nSymbol = nLead;
        } else if (nPos + 1 < nLength) {
            // For example, bytes D6 D0 give 0xD6 * 256 + 0xD0 = 54992, with a step of 2.
            nSymbol = nLead * 256 + static_cast<uint8_t>(sText[nPos + 1]);
            nStep = 2;
        }
    }
    if (pnStep != nullptr) *pnStep = nStep;
    return nSymbol;
}

}  // namespace tavro
