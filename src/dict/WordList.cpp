#include "dict/WordList.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dict/BinaryFile.h"

namespace tavro {
namespace {

// The block grows in steps this size while a list is built.
constexpr int32_t kTextGrowBytes = 1024000;

}  // namespace

bool CWordList::Load(const std::string& sPath) {
    CFileBytes file;
    if (!file.ReadAll(sPath)) return FailLoad("Cannot open file ", sPath);
    CByteReader in(file);
    int32_t nEntries = 0, nIds = 0, nTextBytes = 0;   // missing from a short file: 0
    in.ReadInt32(&nEntries);
    in.ReadInt32(&nIds);
    if (nEntries < 0 || nIds < 0) return FailLoad("Negative count in ", sPath);

    // Never allocate more than the remaining bytes could describe.
    const uint64_t nOffsetsWanted = static_cast<uint64_t>(nIds) + 1;
    const size_t nOffsetsHeld =
        static_cast<size_t>(std::min<uint64_t>(nOffsetsWanted, in.Remaining() / sizeof(int32_t)));
    std::vector<int32_t> vOffsets;
    std::vector<char> vText;
    try {
        vOffsets.resize(nOffsetsHeld);
        in.ReadItems(vOffsets.data(), sizeof(int32_t), nOffsetsHeld);
        // B follows the offsets, so a file short of offsets has no block.
        if (nOffsetsHeld == nOffsetsWanted) in.ReadInt32(&nTextBytes);
        if (nTextBytes < 0) return FailLoad("Negative text size in ", sPath);
        const size_t nTextHeld = std::min(static_cast<size_t>(nTextBytes), in.Remaining());
        vText.resize(nTextHeld + 1, '\0');
        in.ReadBytes(vText.data(), nTextHeld);
    } catch (const std::bad_alloc&) {
        return FailLoad("Cannot allocate memory for ", sPath);
    }

    m_nEntryCount = nEntries;
    m_nIdCount = nIds;
    m_vOffsets = std::move(vOffsets);
    m_nTextBytes = nTextBytes;
    m_nTextBytesHeld = vText.size() - 1;
    m_vText = std::move(vText);
    m_nTextCapacity = 0;
    m_nOffsetLimit = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(nIds), nOffsetsHeld));
    m_vPendingOffsets.clear();
    return true;
}

bool CWordList::Save(const std::string& sPath) const {
    const uint64_t nOffsets = static_cast<uint64_t>(m_nIdCount) + 1;
    if (16 + 4 * nOffsets + static_cast<uint64_t>(m_nTextBytes) > kMaxDataFileBytes) return false;
    CByteWriter out;
    out.AppendInt32(m_nEntryCount);
    out.AppendInt32(m_nIdCount);
    out.AppendBytes(m_vOffsets.data(), m_vOffsets.size() * sizeof(int32_t));
    for (uint64_t i = m_vOffsets.size(); i < nOffsets; ++i) out.AppendInt32(0);
    out.AppendInt32(m_nTextBytes);
    const size_t nTextBytes = static_cast<size_t>(m_nTextBytes);
    const size_t nTextWritten = std::min(nTextBytes, m_nTextBytesHeld);
    out.AppendBytes(m_vText.data(), nTextWritten);
    for (size_t i = nTextWritten; i < nTextBytes; ++i) out.AppendUInt8(0);
    return out.WriteTo(sPath);
}

void CWordList::BeginBuild() {
    m_nEntryCount = 0;
    m_nIdCount = 0;
    m_vOffsets.clear();
    m_nOffsetLimit = 0;
    m_vText.assign(static_cast<size_t>(kTextGrowBytes), '\0');
    m_nTextCapacity = kTextGrowBytes;
    m_nTextBytes = 0;
    m_nTextBytesHeld = 0;
    m_vPendingOffsets.clear();
}

bool CWordList::AddText(int32_t nId, const char* sText) {
    if (sText == nullptr) sText = "";
    const uint64_t nLength = std::strlen(sText);
    const uint64_t nNeeded = static_cast<uint64_t>(m_nTextBytes) + nLength + 1;
    // Grow until the text, its NUL and one more zero fit: the block always
    // ends in a NUL, and a text longer than one step still fits.
    uint64_t nCapacity = static_cast<uint64_t>(m_nTextCapacity);
    while (nNeeded >= nCapacity) nCapacity += kTextGrowBytes;
    if (nCapacity > kMaxDataFileBytes) return false;
    if (nCapacity != static_cast<uint64_t>(m_nTextCapacity)) {
        m_vText.resize(static_cast<size_t>(nCapacity), '\0');
        m_nTextCapacity = static_cast<int32_t>(nCapacity);
    }
    std::memcpy(m_vText.data() + m_nTextBytes, sText, nLength + 1);
    m_vPendingOffsets.emplace_back(nId, m_nTextBytes);
    m_nTextBytes = static_cast<int32_t>(nNeeded);
    m_nTextBytesHeld = static_cast<size_t>(nNeeded);
    ++m_nEntryCount;
    return true;
}

void CWordList::EndBuild(int32_t nIdCount) {
    if (nIdCount < 0) nIdCount = 0;
    m_nIdCount = nIdCount;
    m_vOffsets.assign(static_cast<size_t>(nIdCount) + 1, 0);
    for (const auto& [nId, nOffset] : m_vPendingOffsets)
        if (nId >= 0 && nId < nIdCount) m_vOffsets[static_cast<size_t>(nId)] = nOffset;
    m_vPendingOffsets.clear();
    m_vPendingOffsets.shrink_to_fit();
    // A list that got no BeginBuild has no block yet; keep the NUL after it.
    if (m_vText.empty()) m_vText.assign(1, '\0');
    m_nOffsetLimit = static_cast<uint32_t>(nIdCount);
}

}  // namespace tavro
