#pragma once
// Maps an id of one dictionary to ids of another: the encoding maps
// (UTF2GBKA.map, GBK2BIG.map and the others) and Irrel2regular.map (an
// irregular English form to its regular form). Every user takes only the
// first target of a source id.
//
// File layout, little-endian signed 32-bit values:
//   T (target count), S (source count), T target ids,
//   S ranges {first target, last target}, inclusive, one per source id
//   0..S-1; {-1, -1} when the source id has no target.
//
// Ownership: the object owns both arrays. Thread safety: Load, Assign and
// Save run alone; once built, any number of threads may call FirstTarget.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavro {

struct IdRange {
    int32_t nFirstTarget;   // -1 when the source id has no target
    int32_t nLastTarget;    // inclusive
};

class CIDMaps {
public:
    virtual ~CIDMaps() = default;

    // Replaces the map with the file's content. A file that ends early still
    // loads: targets it does not hold read as -1 and ranges as {-1, -1}.
    // False, with one logged line naming the file, when the file cannot be
    // read, T or S is negative or memory runs out; the map is then left as
    // it was.
    bool Load(const std::string& sPath);

    // Writes the layout above, with the fill values for whatever a short
    // file did not hold. False when the file cannot be written or would be
    // 2 GiB or more, which no loader reads back.
    bool Save(const std::string& sPath) const;

    // Builds the map: source id i gets the targets vTargetsBySource[i],
    // stored one after another; a source with no target gets {-1, -1}.
    void Assign(std::vector<std::vector<int32_t>> vTargetsBySource);

    // The first target of the source id; -1 when the id lies outside
    // 0..S-1, it has no target, its range is empty (last before first) or
    // its first target lies outside 0..T-1.
    int32_t FirstTarget(int32_t nSourceId) const {
        if (static_cast<uint32_t>(nSourceId) >= m_vRanges.size()) return -1;
        const IdRange& range = m_vRanges[static_cast<size_t>(nSourceId)];
        // Targets past those a short file held were -1 anyway.
        if (static_cast<uint32_t>(range.nFirstTarget) >= m_vTargets.size() ||
            range.nLastTarget < range.nFirstTarget)
            return -1;
        return m_vTargets[static_cast<size_t>(range.nFirstTarget)];
    }

    // All targets of the source id that the map holds, in order; empty in
    // the cases where FirstTarget gives -1. A range running past the
    // targets held is cut there.
    std::vector<int32_t> Targets(int32_t nSourceId) const;

    int32_t SourceCount() const { return m_nSourceCount; }   // S as read
    int32_t TargetCount() const { return m_nTargetCount; }   // T as read
    // Bytes the map holds in memory; never more than its file described.
    size_t MemoryBytes() const {
        return m_vTargets.size() * sizeof(int32_t) + m_vRanges.size() * sizeof(IdRange);
    }

private:
    int32_t m_nTargetCount = 0;
    std::vector<int32_t> m_vTargets;   // the targets held, at most T
    int32_t m_nSourceCount = 0;
    std::vector<IdRange> m_vRanges;    // the ranges held, at most S
};

}  // namespace tavro
