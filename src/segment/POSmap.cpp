/*
 * Holds the text of each tag code, where a code is the position of its text in m_vItems. Load and
 * Assign both feed their lines through AddLine. AddLine keeps the first token of each line and
 * stops at kMaxTags, so codes stay below kNoCode. Find maps text back to a code by a linear,
 * case-blind search.
 */
#include "segment/POSmap.h"

#include <cstring>

#include "dict/BinaryFile.h"

namespace tavro {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Stops at the NUL of sText and never reads past it. "NR" matches "nr", but neither "n" nor "nrf"
// does.
bool EqualIgnoringAsciiCase(const std::string& sItem, const char* sText) {
    size_t i = 0;
    for (; i < sItem.size(); ++i)
        if (sText[i] == '\0' || FoldAscii(sItem[i]) != FoldAscii(sText[i])) return false;
    return sText[i] == '\0';
}

}  // namespace

void CPOSmap::AddLine(const char* pLine, size_t nBytes) {
    // Once 255 tags are held, later lines are dropped, so every code fits below kNoCode.
    if (m_vItems.size() >= kMaxTags) return;
    // Only the start of a long line counts; a NUL ends the line's text, as
    // it would for any C-string reader of the file.
    size_t nEnd = nBytes < kMaxLineBytes ? nBytes : kMaxLineBytes;
    if (const void* pNul = std::memchr(pLine, '\0', nEnd))
        nEnd = static_cast<size_t>(static_cast<const char*>(pNul) - pLine);
    size_t nStart = 0;
    while (nStart < nEnd && IsBlank(pLine[nStart])) ++nStart;
    size_t nStop = nStart;
    while (nStop < nEnd && !IsBlank(pLine[nStop])) ++nStop;
    // A line of blanks only adds nothing, so the next tag takes this code.
    if (nStop == nStart) return;
    // A longer token is cut rather than skipped, so that the codes of the
    // following lines stay where the file puts them.
    if (nStop - nStart > kMaxTagBytes) nStop = nStart + kMaxTagBytes;
    m_vItems.emplace_back(pLine + nStart, nStop - nStart);
}

bool CPOSmap::Load(const std::string& sPath) {
    CFileBytes file;
    if (!file.ReadAll(sPath)) return FailLoad("Cannot open file ", sPath);
    // Cleared only after the file was read, so a failed read keeps the old map.
    m_vItems.clear();
    const char* pText = reinterpret_cast<const char*>(file.Data());
    const size_t nSize = file.Size();
    for (size_t nPos = 0; nPos < nSize && m_vItems.size() < kMaxTags;) {
        const void* pNewline = std::memchr(pText + nPos, '\n', nSize - nPos);
        const size_t nLineEnd =
            pNewline != nullptr ? static_cast<size_t>(static_cast<const char*>(pNewline) - pText) : nSize;
        AddLine(pText + nPos, nLineEnd - nPos);
        // Steps past the newline. Without one, nLineEnd is nSize and the loop ends. A trailing
        // '\r' is blank, so AddLine drops it.
        nPos = nLineEnd + 1;
    }
    return true;
}

bool CPOSmap::Save(const std::string& sPath) const {
    CByteWriter out;
    for (const std::string& sItem : m_vItems) {
        out.AppendBytes(sItem.data(), sItem.size());
        out.AppendUInt8('\n');
    }
    return out.WriteTo(sPath);
}

void CPOSmap::Assign(const std::vector<std::string>& vLines) {
    m_vItems.clear();
    for (const std::string& sLine : vLines) AddLine(sLine.data(), sLine.size());
}

uint8_t CPOSmap::Find(const char* sText) const {
    if (sText == nullptr || sText[0] == '\0') return kNoCode;
    for (size_t nCode = 0; nCode < m_vItems.size(); ++nCode)
        if (EqualIgnoringAsciiCase(m_vItems[nCode], sText)) return static_cast<uint8_t>(nCode);
    return kNoCode;
}

}  // namespace tavro
