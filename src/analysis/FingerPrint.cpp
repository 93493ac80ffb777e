// The fingerprint of a text: a hash of the words of its best keywords, so
// that texts about the same thing in the same words tend to share it.
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "analysis/FingerPrint.h"
#include "analysis/TermStat.h"
#include "segment/MainSystem.h"

namespace tavro {
namespace {

bool IsBlankByte(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The full-width GBK form of an ASCII mark that Chinese text writes either
// way (，or , after a Chinese word), or null.
const char* FullWidthMark(unsigned char c) {
    switch (c) {
        case ',': return "\xA3\xAC";
        case '.': return "\xA1\xA3";
        case ':': return "\xA3\xBA";
        case ';': return "\xA3\xBB";
        case '!': return "\xA3\xA1";
        case '?': return "\xA3\xBF";
        case '(': return "\xA3\xA8";
        case ')': return "\xA3\xA9";
        default: return nullptr;
    }
}

}  // namespace

// Blanks and the choice between a full-width and an ASCII mark change
// nothing a reader would call the text, but they move words' neighbours
// and so the close scores of the top words: the print is taken of one
// spelling of all such variants.
std::string CanonicalFingerPrintText(const char* sGbk, size_t nBytes) {
    std::string sOut;
    sOut.reserve(nBytes);
    bool bPendingBlank = false;
    bool bLastWide = false;   // the last byte written ends a two-byte character
    for (size_t i = 0; i < nBytes;) {
        const unsigned char c = static_cast<unsigned char>(sGbk[i]);
        if (c >= 0x80 && i + 1 < nBytes) {
            // The full-width space is a blank too.
            const unsigned char cTrail = static_cast<unsigned char>(sGbk[i + 1]);
            if (c == 0xA1 && cTrail == 0xA1) {
                bPendingBlank = true;
            } else if (c == 0xA1 && cTrail >= 0xB8 && cTrail <= 0xBB) {
                // Corner quotes 「」『』 are written as the curly ones “”‘’.
                static const unsigned char kCurly[] = {0xB0, 0xB1, 0xAE, 0xAF};
                sOut += static_cast<char>(0xA1);
                sOut += static_cast<char>(kCurly[cTrail - 0xB8]);
                bLastWide = true;
                bPendingBlank = false;
            } else {
                sOut.append(sGbk + i, 2);
                bLastWide = true;
                bPendingBlank = false;
            }
            i += 2;
            continue;
        }
        if (IsBlankByte(c)) {
            bPendingBlank = true;
            ++i;
            continue;
        }
        if (bPendingBlank && !sOut.empty() && !bLastWide && IsAsciiAlnum(static_cast<unsigned char>(sOut.back())) &&
            IsAsciiAlnum(c))
            sOut += ' ';
        bPendingBlank = false;
        const char* sWide = bLastWide ? FullWidthMark(c) : nullptr;
        if (sWide != nullptr) {
            sOut.append(sWide, 2);
        } else {
            sOut += static_cast<char>(c);
            bLastWide = false;
        }
        ++i;
    }
    return sOut;
}

uint32_t CMainSystem::TextFingerPrint(const char* sText) {
    if (sText == nullptr) sText = "";
    try {
        size_t nBytes = std::strlen(sText);
        const char* sGbk = ConvertToGbk(sText, &nBytes);
        const std::string sCanonical = CanonicalFingerPrintText(sGbk, nBytes);
        // Always the Chinese branch and no user dictionaries: the value of
        // a text must not depend on what a user added.
        ProcessText(sCanonical.data(), sCanonical.size(), true, false, false);
        int nCount = 0;
        const result_t* pRecords = Records(&nCount);
        CTermStat stat;
        stat.AddText(sCanonical.c_str(), nCount, pRecords);
        stat.RankKeyWords();
        return stat.HashTopWords();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    ClearResults();
    return 0;
}

}  // namespace tavro
