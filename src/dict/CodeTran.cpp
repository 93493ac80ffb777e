#include "dict/CodeTran.h"

#include <cstring>

#include "core/Log.h"
#include "core/Platform.h"
#include "dict/IDMaps.h"
#include "dict/PDAT.h"
#include "dict/WordList.h"

namespace tavro {
namespace {

// The six files of each encoding, in load order: GBK-side dictionary and
// word list, caller-side dictionary and word list, map into GBK, map out.
struct EncodingFiles {
    const char* sGbkName;
    const char* sSourceName;
    const char* sToGbk;
    const char* sFromGbk;
};
const EncodingFiles kEncodingFiles[] = {
    {"GBKA", "UTF8", "UTF2GBKA.map", "GBKA2UTF.map"},
    {"GBK", "BIG5", "BIG2GBK.map", "GBK2BIG.map"},
    {"GBK", "GBKC", "GBKC2GBK.map", "GBK2GBKC.map"},
    // This encoding has one map, used in both directions.
    {"GBK", "FTU8", "GBK2FTU8.map", "GBK2FTU8.map"},
};

template <class T, class... Args>
std::unique_ptr<T> LoadTable(const std::string& sPath, int* pnLoaded, Args... args) {
    std::unique_ptr<T> pTable(new T(args...));
    if (pTable->Load(sPath)) {
        ++*pnLoaded;
    } else {
        WriteError(sPath + " cannot load!\n");
    }
    return pTable;
}

}  // namespace

CCodeTran::CCodeTran(const std::string& sDataPath, int nEncoding) : m_nEncoding(nEncoding) {
    if (nEncoding < 1 || nEncoding > 4) return;
    const EncodingFiles& files = kEncodingFiles[nEncoding - 1];
    const std::string sDir = sDataPath + kPathSeparator;
    m_pGbkDict = LoadTable<CPDAT>(sDir + files.sGbkName + ".pdat", &m_nLoaded, true);
    m_pGbkWords = LoadTable<CWordList>(sDir + files.sGbkName + ".wordlist", &m_nLoaded);
    m_pSourceDict = LoadTable<CPDAT>(sDir + files.sSourceName + ".pdat", &m_nLoaded, true);
    m_pSourceWords = LoadTable<CWordList>(sDir + files.sSourceName + ".wordlist", &m_nLoaded);
    m_pToGbk = LoadTable<CIDMaps>(sDir + files.sToGbk, &m_nLoaded);
    m_pFromGbk = LoadTable<CIDMaps>(sDir + files.sFromGbk, &m_nLoaded);
    BuildLookups();
}

CCodeTran::~CCodeTran() = default;

void ConvertedText::Clear() {
    sGbk.clear();
    vOffsets.clear();
    vStandIns.clear();
    vOverflow.clear();
    mStandInIndex.clear();
}

// The stand-ins come from GBK's two user-defined areas with trail bytes
// A1..FE: AAA1..AFFE (564 codes), then F8A1..FEFE (658 codes).
namespace {
constexpr size_t kAreaOneCodes = 6 * 94;
constexpr size_t kStandInCodes = kAreaOneCodes + 7 * 94;
}  // namespace

uint16_t CCodeTran::StandInCode(size_t nIndex) {
    const unsigned nLeadBase = nIndex < kAreaOneCodes ? 0xAA : 0xF8;
    if (nIndex >= kAreaOneCodes) nIndex -= kAreaOneCodes;
    return static_cast<uint16_t>(((nLeadBase + nIndex / 94) << 8) | (0xA1 + nIndex % 94));
}

int CCodeTran::StandInIndex(uint16_t nCode) {
    const unsigned nLead = nCode >> 8;
    const unsigned nTrail = nCode & 0xFF;
    if (nTrail < 0xA1 || nTrail > 0xFE) return -1;
    if (nLead >= 0xAA && nLead <= 0xAF) return static_cast<int>((nLead - 0xAA) * 94 + nTrail - 0xA1);
    if (nLead >= 0xF8 && nLead <= 0xFE)
        return static_cast<int>(kAreaOneCodes + (nLead - 0xF8) * 94 + nTrail - 0xA1);
    return -1;
}

size_t CCodeTran::StandInCount() { return kStandInCodes; }

size_t CCodeTran::NextCharacter(const unsigned char* p, size_t nLeft, int32_t* pnKey) const {
    *pnKey = -1;
    const unsigned c = p[0];
    if (c < 0x80) {
        *pnKey = static_cast<int32_t>(c);
        return 1;
    }
    if (!IsUtf8Based()) {
        if (c < 0x81 || c > 0xFE || nLeft < 2) return 1;
        const unsigned nTrail = p[1];
        if (nTrail < 0x40 || nTrail == 0x7F || nTrail > 0xFE) return 1;
        *pnKey = static_cast<int32_t>((c << 8) | nTrail);
        return 2;
    }
    // UTF-8: only well-formed sequences (no overlong forms, no surrogates)
    // make a character; anything else is one byte on its own.
    size_t nLength;
    uint32_t nLow = 0x80, nHigh = 0xBF;   // the allowed range of the second byte
    uint32_t nCode;
    if (c >= 0xC2 && c <= 0xDF) {
        nLength = 2;
        nCode = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        nLength = 3;
        nCode = c & 0x0F;
        if (c == 0xE0) nLow = 0xA0;
        if (c == 0xED) nHigh = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        nLength = 4;
        nCode = c & 0x07;
        if (c == 0xF0) nLow = 0x90;
        if (c == 0xF4) nHigh = 0x8F;
    } else {
        return 1;
    }
    if (nLeft < nLength || p[1] < nLow || p[1] > nHigh) return 1;
    for (size_t i = 1; i < nLength; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 1;
        nCode = (nCode << 6) | (p[i] & 0x3F);
    }
    if (nCode <= 0xFFFF) *pnKey = static_cast<int32_t>(nCode);
    return nLength;
}

void CCodeTran::BuildLookups() {
    m_vToGbk.assign(0x10000, 0);
    m_vFromGbk.assign(0x10000, CallerBytes{{0, 0, 0, 0}, 0});
    if (!m_pGbkWords || !m_pSourceWords) return;
    // GBK -> caller: every GBK character whose caller text is exactly one
    // character of the encoding.
    auto GbkCode = [](const char* sText) -> int {
        if (sText == nullptr || std::strlen(sText) != 2) return -1;
        const unsigned nLead = static_cast<unsigned char>(sText[0]);
        const unsigned nTrail = static_cast<unsigned char>(sText[1]);
        if (nLead < 0x81) return -1;
        const int nCode = static_cast<int>((nLead << 8) | nTrail);
        return StandInIndex(static_cast<uint16_t>(nCode)) >= 0 ? -1 : nCode;
    };
    auto OneCharacterKey = [this](const char* sText) -> int32_t {
        if (sText == nullptr) return -1;
        const size_t nLength = std::strlen(sText);
        if (nLength == 0 || nLength > 4) return -1;
        int32_t nKey;
        const auto* p = reinterpret_cast<const unsigned char*>(sText);
        if (NextCharacter(p, nLength, &nKey) != nLength || p[0] < 0x80) return -1;
        return nKey;
    };
    for (int32_t nGbkId = 0; nGbkId < m_pGbkWords->IdCount(); ++nGbkId) {
        const int nCode = GbkCode(m_pGbkWords->GetText(nGbkId));
        if (nCode < 0) continue;
        const char* sCaller = m_pSourceWords->GetText(m_pFromGbk->FirstTarget(nGbkId));
        if (OneCharacterKey(sCaller) < 0) continue;
        CallerBytes& bytes = m_vFromGbk[static_cast<size_t>(nCode)];
        bytes.nLength = static_cast<uint8_t>(std::strlen(sCaller));
        std::memcpy(bytes.sBytes, sCaller, bytes.nLength);
    }
    // Caller -> GBK. Words are written back from the caller's own bytes, so
    // two caller characters may share one GBK character (a second spelling,
    // or a traditional form analysed as its simplified one).
    auto Accept = [this](int32_t nKey, int nCode) {
        if (nKey < 0 || nCode < 0 || m_vToGbk[static_cast<size_t>(nKey)] != 0) return;
        m_vToGbk[static_cast<size_t>(nKey)] = static_cast<uint16_t>(nCode);
    };
    if (m_nEncoding != 4) {
        for (int32_t nId = 0; nId < m_pSourceWords->IdCount(); ++nId)
            Accept(OneCharacterKey(m_pSourceWords->GetText(nId)),
                   GbkCode(m_pGbkWords->GetText(m_pToGbk->FirstTarget(nId))));
        return;
    }
    // The FTU8 row names one map for both directions: GBK id -> the caller
    // forms that read as it, the first being the one written out. Read
    // backwards, the forms listed with others (traditional forms of a
    // simplified character) claim their character first, the first of them
    // before the rest; a character that is only its own form comes last.
    for (int nPass = 0; nPass < 3; ++nPass) {
        for (int32_t nGbkId = 0; nGbkId < m_pGbkWords->IdCount(); ++nGbkId) {
            const int nCode = GbkCode(m_pGbkWords->GetText(nGbkId));
            const std::vector<int32_t> vTargets = m_pFromGbk->Targets(nGbkId);
            for (size_t i = 0; i < vTargets.size(); ++i) {
                const int nRank = vTargets.size() == 1 ? 2 : (i == 0 ? 0 : 1);
                if (nRank == nPass) Accept(OneCharacterKey(m_pSourceWords->GetText(vTargets[i])), nCode);
            }
        }
    }
}

void CCodeTran::ToGbk(const char* sText, size_t nBytes, ConvertedText* pOut) const {
    pOut->Clear();
    // Every caller byte gives at most two GBK bytes (a byte on its own may
    // become a two-byte stand-in), so the room is made once and written
    // through pointers: this runs over every byte a caller passes.
    std::string& sGbk = pOut->sGbk;
    std::vector<uint32_t>& vOffsets = pOut->vOffsets;
    sGbk.resize(2 * nBytes);
    vOffsets.resize(2 * nBytes + 1);
    char* pGbk = &sGbk[0];
    uint32_t* pnOffset = vOffsets.data();
    size_t nOut = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(sText);
    const bool bUtf8 = IsUtf8Based();
    size_t i = 0;
    if (bUtf8 && nBytes >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3;
    while (i < nBytes) {
        const unsigned c = p[i];
        if (c < 0x80) {
            pGbk[nOut] = static_cast<char>(c);
            pnOffset[nOut++] = static_cast<uint32_t>(i);
            ++i;
            continue;
        }
        int32_t nKey;
        size_t nLength;
        if (bUtf8 && c >= 0xE1 && c <= 0xEC && nBytes - i >= 3 && (p[i + 1] & 0xC0) == 0x80 &&
            (p[i + 2] & 0xC0) == 0x80) {
            // Three bytes with every second byte allowed: most Chinese text.
            nKey = static_cast<int32_t>(((c & 0x0F) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu));
            nLength = 3;
        } else {
            nLength = NextCharacter(p + i, nBytes - i, &nKey);
        }
        uint16_t nCode = nKey >= 0 ? m_vToGbk[static_cast<size_t>(nKey)] : 0;
        if (nCode == 0) {
            // A stand-in: one code per distinct character while codes last.
            const std::string sBytes(sText + i, nLength);
            const auto found = pOut->mStandInIndex.find(sBytes);
            size_t nIndex = found != pOut->mStandInIndex.end() ? found->second : pOut->vStandIns.size();
            if (nIndex == pOut->vStandIns.size()) {
                if (nIndex + 1 < kStandInCodes) {
                    pOut->vStandIns.push_back(sBytes);
                    pOut->mStandInIndex.emplace(sBytes, nIndex);
                } else {
                    nIndex = kStandInCodes - 1;
                    pOut->vOverflow.push_back(sBytes);
                }
            }
            nCode = StandInCode(nIndex);
        }
        pGbk[nOut] = static_cast<char>(nCode >> 8);
        pGbk[nOut + 1] = static_cast<char>(nCode & 0xFF);
        pnOffset[nOut] = pnOffset[nOut + 1] = static_cast<uint32_t>(i);
        nOut += 2;
        i += nLength;
    }
    pnOffset[nOut] = static_cast<uint32_t>(nBytes);
    sGbk.resize(nOut);
    vOffsets.resize(nOut + 1);
}

void CCodeTran::FromGbk(const char* sGbk, size_t nBytes, const ConvertedText& from,
                        std::string* psOut) const {
    psOut->clear();
    psOut->reserve(nBytes + nBytes / 2);
    const auto* p = reinterpret_cast<const unsigned char*>(sGbk);
    size_t nOverflow = 0;
    size_t i = 0;
    while (i < nBytes) {
        if (p[i] < 0x80 || i + 1 == nBytes) {
            psOut->push_back(static_cast<char>(p[i]));
            ++i;
            continue;
        }
        const uint16_t nCode = static_cast<uint16_t>((p[i] << 8) | p[i + 1]);
        const int nStandIn = StandInIndex(nCode);
        const CallerBytes& bytes = m_vFromGbk[nCode];
        if (nStandIn >= 0 && static_cast<size_t>(nStandIn) + 1 == kStandInCodes &&
            nOverflow < from.vOverflow.size()) {
            psOut->append(from.vOverflow[nOverflow++]);
        } else if (nStandIn >= 0 && static_cast<size_t>(nStandIn) < from.vStandIns.size()) {
            psOut->append(from.vStandIns[static_cast<size_t>(nStandIn)]);
        } else if (bytes.nLength != 0) {
            psOut->append(bytes.sBytes, bytes.nLength);
        } else {
            psOut->append(sGbk + i, 2);
        }
        i += 2;
    }
}

}  // namespace tavro
