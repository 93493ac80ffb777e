/*
 * Reads, writes and scores the tag table. Load and Assign are the only ways to replace the counts,
 * and both end with MakeLogTable, which stores ln TransitionProbability for every pair of tags so
 * that LogTransition is a single lookup. Save writes the fields in the order Load reads them, so a
 * saved table's counts load back unchanged.
 */
#include "segment/ContextStat.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "dict/BinaryFile.h"

namespace tavro {

bool CContextStat::Load(const std::string& sPath) {
    CFileBytes file;
    if (!file.ReadAll(sPath)) return FailLoad("Cannot open file ", sPath);
    CByteReader in(file);
    uint8_t nTags = 0;   // missing from an empty file: no tags
    int32_t nTotal = 0;
    in.ReadUInt8(&nTags);
    in.ReadInt32(&nTotal);
    // At most 255 tags, so both arrays stay small whatever the file says.
    std::vector<int32_t> vTagFreq(nTags, 0);
    std::vector<int32_t> vTrans(size_t{nTags} * nTags, 0);
    in.ReadItems(vTagFreq.data(), sizeof(int32_t), vTagFreq.size());
    in.ReadItems(vTrans.data(), sizeof(int32_t), vTrans.size());

    // Members change only after every read. MakeLogTable must come after them because
    // TransitionProbability reads m_nTags, m_nTotal and both arrays.
    m_nTags = nTags;
    m_nTotal = nTotal;
    m_vTagFreq = std::move(vTagFreq);
    m_vTrans = std::move(vTrans);
    MakeLogTable();
    return true;
}

bool CContextStat::Save(const std::string& sPath) const {
    CByteWriter out;
    out.AppendUInt8(m_nTags);
    out.AppendInt32(m_nTotal);
    out.AppendBytes(m_vTagFreq.data(), m_vTagFreq.size() * sizeof(int32_t));
    out.AppendBytes(m_vTrans.data(), m_vTrans.size() * sizeof(int32_t));
    return out.WriteTo(sPath);
}

bool CContextStat::Assign(std::vector<int32_t> vTagFreq, std::vector<std::vector<int32_t>> vTrans,
                          int32_t nTotal) {
    const size_t nTags = vTagFreq.size();
    if (nTags > 255 || vTrans.size() > nTags) return false;
    // Rows may be short or missing: each row fills the front of its N-cell stretch and the rest
    // stays 0. For N = 3 and vTrans = {{1, 2}}, the cells read 1 2 0, 0 0 0, 0 0 0.
    std::vector<int32_t> vCells(nTags * nTags, 0);
    for (size_t nRow = 0; nRow < vTrans.size(); ++nRow) {
        if (vTrans[nRow].size() > nTags) return false;
        std::copy(vTrans[nRow].begin(), vTrans[nRow].end(), vCells.begin() + static_cast<ptrdiff_t>(nRow * nTags));
    }
    m_nTags = static_cast<uint8_t>(nTags);
    m_nTotal = nTotal;
    m_vTagFreq = std::move(vTagFreq);
    m_vTrans = std::move(vCells);
    MakeLogTable();
    return true;
}

const double CContextStat::kLogFloor = std::log(CContextStat::kFloorProbability);

void CContextStat::MakeLogTable() {
    // Every probability is at least kFloorProbability, so every logarithm is finite. With no tags
    // the table is empty and LogTransition answers kLogFloor for every pair.
    m_vLogTrans.resize(size_t{m_nTags} * m_nTags);
    for (int32_t a = 0; a < m_nTags; ++a)
        for (int32_t b = 0; b < m_nTags; ++b)
            m_vLogTrans[static_cast<size_t>(a) * m_nTags + static_cast<size_t>(b)] =
                std::log(TransitionProbability(static_cast<uint8_t>(a), static_cast<uint8_t>(b)));
}

double CContextStat::TransitionProbability(uint8_t nPrevTag, uint8_t nNextTag) const {
    const int32_t nPrevFreq = TagFrequency(nPrevTag);
    const int32_t nPairCount = Transition(nPrevTag, nNextTag);
    // A zero or negative total, frequency or count would make the taggers
    // take the logarithm of 0, of a negative number or of infinity.
    if (m_nTotal <= 0 || nPrevFreq <= 0) return kFloorProbability;
    // Example: total 1000, F(a) = 100, K(a, b) = 20 and F(b) = 50 give 0.99999 x (0.005 + 0.18) +
    // 0.00001, about 0.1850082, here. With the previous tag's share they give 0.99999 x (0.01 +
    // 0.18) + 0.00001 = 0.1900081.
    if (m_eSmoothing == Smoothing::kNextTagShare) {
        const int32_t nNextFreq = std::max(TagFrequency(nNextTag), 0);
        return 0.99999 * (0.1 * nNextFreq / m_nTotal + 0.9 * std::max(nPairCount, 0) / nPrevFreq) +
               kFloorProbability;
    }
    if (nPairCount <= 0) return kFloorProbability;
    return 0.99999 * (0.1 * nPrevFreq / m_nTotal + 0.9 * nPairCount / nPrevFreq) + kFloorProbability;
}

}  // namespace tavro
