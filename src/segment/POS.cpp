/*
 * Reads, writes and builds the table of tags per word id, then derives two lookup vectors from it.
 * Load and Assign fill local entry and index vectors first. They replace the members only once
 * nothing else can fail, so a failure leaves the old table in place. Both then call
 * MakeLookupTables, which must follow every change to m_vEntries or m_vIndex, because LogFrequency
 * and TagMask read only the vectors it builds.
 */
#include "segment/POS.h"

#include <cmath>

#include <algorithm>
#include <climits>
#include <new>

#include "dict/BinaryFile.h"

namespace tavro {
namespace {

// Fill values passed for whatever a short file does not hold; Save writes the same values for
// those positions.
constexpr PosEntry kUnreadEntry = {255, {0, 0, 0}, 0};
constexpr PosIndexEntry kNoEntry = {-1, -1};

}  // namespace

bool CPOS::Load(const std::string& sPath) {
    CFileBytes file;
    if (!file.ReadAll(sPath)) return FailLoad("Cannot open file ", sPath);
    CByteReader in(file);
    int32_t nEntries = 0, nIds = 0;   // missing from a tiny file: empty table
    in.ReadInt32(&nEntries);
    in.ReadInt32(&nIds);
    if (nEntries < 0 || nIds < 0) return FailLoad("Negative count in ", sPath);

    std::vector<PosEntry> vEntries;
    std::vector<PosIndexEntry> vIndex;
    if (!ReadFilledArray(in, nEntries, kUnreadEntry, &vEntries)) return FailLoad("Cannot allocate memory for ", sPath);
    // The index starts after all E entries; a file that ends among the
    // entries holds no index entry at all.
    if (vEntries.size() == static_cast<size_t>(nEntries) && !ReadFilledArray(in, nIds, kNoEntry, &vIndex))
        return FailLoad("Cannot allocate memory for ", sPath);

    // Checked once here so that Entries can hand out a pointer without
    // testing the range again.
    for (PosIndexEntry& index : vIndex) {
        // A count of 0 or less is left alone: Entries and MakeLookupTables both treat it as no
        // entries.
        if (index.nCount <= 0) continue;
        // Summed in 64 bits so that a huge nFirst plus its count cannot wrap. For example,
        // 2147483000 + 1000 stays above the entry count and is rejected.
        const int64_t nEnd = static_cast<int64_t>(index.nFirst) + index.nCount;
        if (index.nFirst < 0 || nEnd > static_cast<int64_t>(vEntries.size()))
            index = kNoEntry;
    }

    // Assigned only after every failing step above.
    m_nEntryCount = nEntries;
    m_nIdCount = nIds;
    m_vEntries = std::move(vEntries);
    m_vIndex = std::move(vIndex);
    MakeLookupTables();
    return true;
}

bool CPOS::Save(const std::string& sPath) const {
    // An 8-byte header plus 8 bytes per entry and per index entry. E = 100 and I = 50 give 8 + 800
    // + 400 = 1208 bytes.
    const uint64_t nBytes = 8 + 8 * static_cast<uint64_t>(m_nEntryCount) + 8 * static_cast<uint64_t>(m_nIdCount);
    if (nBytes > kMaxDataFileBytes) return false;
    CByteWriter out;
    out.AppendInt32(m_nEntryCount);
    out.AppendInt32(m_nIdCount);
    AppendFilledArray(out, m_vEntries, static_cast<uint64_t>(m_nEntryCount), kUnreadEntry);
    AppendFilledArray(out, m_vIndex, static_cast<uint64_t>(m_nIdCount), kNoEntry);
    return out.WriteTo(sPath);
}

bool CPOS::Assign(std::vector<std::vector<std::pair<uint8_t, int32_t>>> vTagsById) {
    size_t nEntries = 0;
    for (const auto& vTags : vTagsById) nEntries += vTags.size();
    // Both counts are stored as int32_t, and so are the nFirst offsets.
    if (nEntries > static_cast<size_t>(INT32_MAX) || vTagsById.size() > static_cast<size_t>(INT32_MAX)) return false;

    std::vector<PosEntry> vEntries;
    std::vector<PosIndexEntry> vIndex;
    vEntries.reserve(nEntries);
    vIndex.reserve(vTagsById.size());
    for (const auto& vTags : vTagsById) {
        if (vTags.empty()) {
            vIndex.push_back(kNoEntry);
            continue;
        }
        // nFirst is the number of entries so far. Ids with 2, 0 and 3 pairs give {0, 2}, {-1, -1}
        // and {2, 3}.
        vIndex.push_back({static_cast<int32_t>(vEntries.size()), static_cast<int32_t>(vTags.size())});
        for (const auto& tag : vTags) vEntries.push_back({tag.first, {0, 0, 0}, tag.second});
    }

    m_nEntryCount = static_cast<int32_t>(vEntries.size());
    m_nIdCount = static_cast<int32_t>(vIndex.size());
    m_vEntries = std::move(vEntries);
    m_vIndex = std::move(vIndex);
    MakeLookupTables();
    return true;
}

void CPOS::MakeLookupTables() {
    m_vTagMask.assign(m_vIndex.size(), 0);
    for (size_t nId = 0; nId < m_vIndex.size(); ++nId) {
        const PosIndexEntry& index = m_vIndex[nId];
        for (int32_t k = 0; k < index.nCount; ++k) {
            const uint8_t nTag = m_vEntries[static_cast<size_t>(index.nFirst + k)].nTag;
            // Tags of 63 and above share bit 63: tag 5 sets bit 5, and tag 70 sets bit 63.
            m_vTagMask[nId] |= uint64_t{1} << (nTag < kHighTags ? nTag : kHighTags);
        }
    }
    m_vLogFrequency.resize(m_vEntries.size());
    for (size_t i = 0; i < m_vEntries.size(); ++i) {
        // The added 0.02 keeps the logarithm finite: frequency 0 gives ln 0.02, about -3.91.
        const int32_t nFrequency = m_vEntries[i].nFrequency;
        // A damaged table may hold negative frequencies; they count as 0.
        m_vLogFrequency[i] = std::log((nFrequency > 0 ? nFrequency : 0) + 0.02);
    }
}

}  // namespace tavro
