/*
 * Holds a map from source ids to runs of target ids as two flat arrays: every target stored end to
 * end, and one inclusive range per source id pointing into them. Load and Assign each build both
 * arrays in full before replacing the members. Save writes the same layout back, and Targets reads
 * a range through the checks FirstTarget applies.
 */
#include "dict/IDMaps.h"

#include <algorithm>
#include <new>
#include <utility>

#include "dict/BinaryFile.h"

namespace tavro {
namespace {

// Ranges are copied to and from the file as they lie in memory.
static_assert(sizeof(IdRange) == 8, "a range is two int32");

// Fill values for entries a short file lacks; Save also writes them in place of entries the map
// does not hold.
constexpr int32_t kNoTarget = -1;
constexpr IdRange kNoRange = {-1, -1};

}  // namespace

bool CIDMaps::Load(const std::string& sPath) {
    CFileBytes file;
    if (!file.ReadAll(sPath)) return FailLoad("Cannot open file ", sPath);
    CByteReader in(file);
    int32_t nTargets = 0, nSources = 0;   // missing from a tiny file: empty map
    in.ReadInt32(&nTargets);
    in.ReadInt32(&nSources);
    if (nTargets < 0 || nSources < 0) return FailLoad("Negative count in ", sPath);

    std::vector<int32_t> vTargets;
    std::vector<IdRange> vRanges;
    if (!ReadFilledArray(in, nTargets, kNoTarget, &vTargets) || !ReadFilledArray(in, nSources, kNoRange, &vRanges))
        return FailLoad("Cannot allocate memory for ", sPath);

    m_nTargetCount = nTargets;
    m_vTargets = std::move(vTargets);
    m_nSourceCount = nSources;
    m_vRanges = std::move(vRanges);
    return true;
}

bool CIDMaps::Save(const std::string& sPath) const {
    // The header is two int32 values, then 4 bytes per target and 8 per range; for example T = 3
    // and S = 2 give 8 + 12 + 16 = 36. Counting in 64 bits keeps a large T or S from wrapping.
    const uint64_t nBytes = 8 + 4 * static_cast<uint64_t>(m_nTargetCount) + 8 * static_cast<uint64_t>(m_nSourceCount);
    if (nBytes > kMaxDataFileBytes) return false;
    CByteWriter out;
    out.AppendInt32(m_nTargetCount);
    out.AppendInt32(m_nSourceCount);
    AppendFilledArray(out, m_vTargets, static_cast<uint64_t>(m_nTargetCount), kNoTarget);
    AppendFilledArray(out, m_vRanges, static_cast<uint64_t>(m_nSourceCount), kNoRange);
    return out.WriteTo(sPath);
}

void CIDMaps::Assign(std::vector<std::vector<int32_t>> vTargetsBySource) {
    std::vector<int32_t> vTargets;
    std::vector<IdRange> vRanges;
    vRanges.reserve(vTargetsBySource.size());
    for (const std::vector<int32_t>& vSourceTargets : vTargetsBySource) {
        if (vSourceTargets.empty()) {
            vRanges.push_back(kNoRange);
            continue;
        }
        // For example, {{5, 7}, {}, {9}} gives targets [5, 7, 9] and ranges {0, 1}, {-1, -1}, {2,
        // 2}.
        const int32_t nFirst = static_cast<int32_t>(vTargets.size());
        vTargets.insert(vTargets.end(), vSourceTargets.begin(), vSourceTargets.end());
        vRanges.push_back({nFirst, static_cast<int32_t>(vTargets.size()) - 1});
    }
    m_nTargetCount = static_cast<int32_t>(vTargets.size());
    m_vTargets = std::move(vTargets);
    m_nSourceCount = static_cast<int32_t>(vRanges.size());
    m_vRanges = std::move(vRanges);
}

std::vector<int32_t> CIDMaps::Targets(int32_t nSourceId) const {
    std::vector<int32_t> vTargets;
    if (FirstTarget(nSourceId) < 0) return vTargets;
    const IdRange& range = m_vRanges[static_cast<size_t>(nSourceId)];
    // The check above ensures the first target is held and the array is not empty, so size() - 1
    // cannot wrap. The cap stops a range from reading past the targets a short file held.
    const size_t nLast = std::min(static_cast<size_t>(range.nLastTarget), m_vTargets.size() - 1);
    for (size_t i = static_cast<size_t>(range.nFirstTarget); i <= nLast; ++i)
        vTargets.push_back(m_vTargets[i]);
    return vTargets;
}

}  // namespace tavro
