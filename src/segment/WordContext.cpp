/*
 * Loads, saves and queries per-word tag-context counts. Load checks the file length against its
 * header and hands the totals and raw cells to Assign. Assign validates them, sorts by word id and
 * packed key, merges repeats, precomputes per-slot after totals and sets the id filter bits,
 * replacing the members only once every check has passed. Count binary-searches a slot's key
 * range, and LogBefore and LogAfter blend those counts with the tagger's score through Mix.
 */
#include "segment/WordContext.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "dict/BinaryFile.h"

namespace tavro {

namespace {

// Ascending keys order a word's cells by kind, then tag, then neighbour tag; kind 1, tag 3, other
// tag 5 gives 0x010305.
uint32_t KeyOf(uint8_t nKind, uint8_t nTag, uint8_t nOtherTag) {
    return static_cast<uint32_t>(nKind) << 16 | static_cast<uint32_t>(nTag) << 8 | nOtherTag;
}

// Counts add up without wrapping into negative numbers.
int32_t SaturatedSum(int32_t a, int32_t b) {
    // The sum is taken in 64 bits and clamped, so 2147483640 + 100 gives 2147483647; the inputs
    // are validated non-negative counts, so no lower clamp is needed.
    return static_cast<int32_t>(std::min<int64_t>(int64_t{a} + b, INT32_MAX));
}

// ln((nCount + dWeight p) / (nTotal + dWeight)) with p = exp(dLogModel). A
// model score above 0 (a damaged table's) counts as 0, and anything that
// would not give a finite score gives the model's own.
double Mix(int32_t nCount, int32_t nTotal, double dWeight, double dLogModel) {
    // With K 3, T 10, weight 10 and model ln 0.2: (3 + 10 * 0.2) / (10 + 10) = 0.25, giving ln
    // 0.25. Clamping the model score at 0 keeps its exp at most 1.
    const double dMixed = (nCount + dWeight * std::exp(std::min(dLogModel, 0.0))) / (nTotal + dWeight);
    return dMixed > 0.0 && std::isfinite(dMixed) ? std::log(dMixed) : dLogModel;
}

}  // namespace

bool CWordContext::Load(const std::string& sPath) {
    CFileBytes file;
    if (!file.ReadAll(sPath)) return FailLoad("Cannot open file ", sPath);
    CByteReader in(file);
    uint8_t nTags = 0;
    int32_t nCells = 0;
    if (!in.ReadUInt8(&nTags) || !in.ReadInt32(&nCells)) return FailLoad("Truncated header in ", sPath);
    if (nCells < 0) return FailLoad("Negative cell count in ", sPath);
    // The length is the only check the format has: it must be exactly what
    // the two counts describe, before anything of that size is allocated.
    const uint64_t nExpected = 4 * uint64_t{nTags} + sizeof(WordContextCell) * static_cast<uint64_t>(nCells);
    if (in.Remaining() != nExpected) return FailLoad("Length does not match the counts in ", sPath);
    std::vector<int32_t> vTotals(nTags, 0);
    std::vector<WordContextCell> vCells(static_cast<size_t>(nCells));
    in.ReadItems(vTotals.data(), sizeof(int32_t), vTotals.size());
    in.ReadItems(vCells.data(), sizeof(WordContextCell), vCells.size());
    // Assign does the value checks and only moves its results into the members at its end, so a
    // refusal here leaves the loaded table as it was.
    if (!Assign(std::move(vTotals), std::move(vCells))) return FailLoad("Bad total, cell or tag in ", sPath);
    return true;
}

bool CWordContext::Save(const std::string& sPath) const {
    CByteWriter out;
    out.AppendUInt8(static_cast<uint8_t>(m_vTagTotals.size()));
    out.AppendInt32(static_cast<int32_t>(m_vKeys.size()));
    out.AppendBytes(m_vTagTotals.data(), m_vTagTotals.size() * sizeof(int32_t));
    // Save writes the merged cells with the padding byte as 0, so repeated cells are saved once
    // with their summed count.
    for (size_t nSlot = 0; nSlot < m_vWordIds.size(); ++nSlot) {
        for (int32_t k = m_vFirstCell[nSlot]; k < m_vFirstCell[nSlot + 1]; ++k) {
            const uint32_t nKey = m_vKeys[static_cast<size_t>(k)];
            const WordContextCell cell = {m_vWordIds[nSlot], static_cast<uint8_t>(nKey >> 16),
                                          static_cast<uint8_t>(nKey >> 8), static_cast<uint8_t>(nKey), 0,
                                          m_vCounts[static_cast<size_t>(k)]};
            out.AppendBytes(&cell, sizeof(cell));
        }
    }
    return out.WriteTo(sPath);
}

bool CWordContext::Assign(std::vector<int32_t> vTagTotals, std::vector<WordContextCell> vCells) {
    const size_t nTags = vTagTotals.size();
    // N is saved as one byte and tags are byte codes, so more than 255 tags cannot be stored.
    if (nTags > 255) return false;
    for (int32_t nTotal : vTagTotals)
        if (nTotal < 0) return false;
    for (const WordContextCell& cell : vCells) {
        if (cell.nWordId < 0 || cell.nCount < 0 || cell.nKind > kAfter || cell.nTag >= nTags ||
            cell.nOtherTag >= nTags)
            return false;
    }
    // This order makes repeats adjacent for the merge below and leaves each slot's keys ascending
    // for Count's binary search.
    std::sort(vCells.begin(), vCells.end(), [](const WordContextCell& x, const WordContextCell& y) {
        if (x.nWordId != y.nWordId) return x.nWordId < y.nWordId;
        return KeyOf(x.nKind, x.nTag, x.nOtherTag) < KeyOf(y.nKind, y.nTag, y.nOtherTag);
    });

    std::vector<int32_t> vWordIds, vFirstCell, vCounts;
    std::vector<uint32_t> vKeys;
    for (const WordContextCell& cell : vCells) {
        const uint32_t nKey = KeyOf(cell.nKind, cell.nTag, cell.nOtherTag);
        // A new id opens a slot at the next key. A repeated key within the same word is summed
        // into the last count, so cells (7, after, 2, 4) with counts 3 and 5 become one cell with
        // 8.
        if (vWordIds.empty() || vWordIds.back() != cell.nWordId) {
            vWordIds.push_back(cell.nWordId);
            vFirstCell.push_back(static_cast<int32_t>(vKeys.size()));
        } else if (vKeys.back() == nKey) {
            vCounts.back() = SaturatedSum(vCounts.back(), cell.nCount);
            continue;
        }
        vKeys.push_back(nKey);
        vCounts.push_back(cell.nCount);
    }
    // This sentinel gives the last slot its end as well; with no cells, m_vFirstCell holds only 0.
    vFirstCell.push_back(static_cast<int32_t>(vKeys.size()));

    std::vector<int32_t> vAfterTotals(vWordIds.size() * nTags, 0);
    for (size_t nSlot = 0; nSlot < vWordIds.size(); ++nSlot) {
        for (int32_t k = vFirstCell[nSlot]; k < vFirstCell[nSlot + 1]; ++k) {
            const uint32_t nKey = vKeys[static_cast<size_t>(k)];
            if ((nKey >> 16) != kAfter) continue;
            // The index is slot * N + the word's own tag, summed over every next tag.
            int32_t& nTotal = vAfterTotals[nSlot * nTags + ((nKey >> 8) & 0xFF)];
            nTotal = SaturatedSum(nTotal, vCounts[static_cast<size_t>(k)]);
        }
    }

    std::vector<uint64_t> vFilter(kFilterBits / 64, 0);
    for (int32_t nWordId : vWordIds) {
        // Ids that share a bit pass Find's filter and are settled by FindSlot.
        const uint32_t nBit = static_cast<uint32_t>(nWordId) % kFilterBits;
        vFilter[nBit / 64] |= uint64_t{1} << (nBit % 64);
    }

    // Nothing is replaced before this point, so any refused input keeps the previous table.
    m_vFilter = std::move(vFilter);
    m_vTagTotals = std::move(vTagTotals);
    m_vWordIds = std::move(vWordIds);
    m_vFirstCell = std::move(vFirstCell);
    m_vKeys = std::move(vKeys);
    m_vCounts = std::move(vCounts);
    m_vAfterTotals = std::move(vAfterTotals);
    return true;
}

int32_t CWordContext::FindSlot(int32_t nWordId) const {
    const auto it = std::lower_bound(m_vWordIds.begin(), m_vWordIds.end(), nWordId);
    return it != m_vWordIds.end() && *it == nWordId ? static_cast<int32_t>(it - m_vWordIds.begin()) : -1;
}

int32_t CWordContext::Count(int32_t nSlot, uint8_t nKind, uint8_t nTag, uint8_t nOtherTag) const {
    if (nSlot < 0 || static_cast<size_t>(nSlot) >= m_vWordIds.size()) return 0;
    const auto first = m_vKeys.begin() + m_vFirstCell[static_cast<size_t>(nSlot)];
    const auto last = m_vKeys.begin() + m_vFirstCell[static_cast<size_t>(nSlot) + 1];
    const auto it = std::lower_bound(first, last, KeyOf(nKind, nTag, nOtherTag));
    return it != last && *it == KeyOf(nKind, nTag, nOtherTag) ? m_vCounts[static_cast<size_t>(it - m_vKeys.begin())]
                                                              : 0;
}

double CWordContext::LogBefore(int32_t nSlot, uint8_t nPrevTag, uint8_t nTag, double dLogModel) const {
    const int32_t nTotal = nPrevTag < m_vTagTotals.size() ? m_vTagTotals[nPrevTag] : 0;
    const int32_t nCount = Count(nSlot, kBefore, nTag, nPrevTag);
    if (nTotal <= 0 && nCount <= 0) return dLogModel;
    // Taking the max keeps the denominator at least K, so K 4 with T 2 is mixed as 4 over 4 + w.
    return Mix(nCount, std::max(nTotal, nCount), kBeforeWeight, dLogModel);
}

double CWordContext::LogAfter(int32_t nSlot, uint8_t nTag, uint8_t nNextTag, double dLogModel) const {
    if (nSlot < 0 || static_cast<size_t>(nSlot) >= m_vWordIds.size() || nTag >= m_vTagTotals.size())
        return dLogModel;
    const int32_t nTotal = m_vAfterTotals[static_cast<size_t>(nSlot) * m_vTagTotals.size() + nTag];
    // With no after observations for this word in tag a, the model score stands.
    if (nTotal <= 0) return dLogModel;
    return Mix(Count(nSlot, kAfter, nTag, nNextTag), nTotal, kAfterWeight, dLogModel);
}

}  // namespace tavro
