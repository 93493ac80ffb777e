#include "dict/Bigram.h"

#include <algorithm>
#include <new>
#include <utility>

#include "dict/BinaryFile.h"

namespace tavro {
namespace {

// Both records are copied to and from the file as they lie in memory.
static_assert(sizeof(BigramPair) == 8 && sizeof(BigramRange) == 8, "pairs and ranges are two int32 each");

constexpr BigramPair kUnreadPair = {-1, 0};
constexpr BigramRange kNoPairs = {-1, -1};

}  // namespace

bool CBigram::Load(const std::string& sPath) {
    CFileBytes file;
    if (!file.ReadAll(sPath)) return FailLoad("Cannot open file ", sPath);
    CByteReader in(file);
    int32_t nPairs = 0, nIndexSize = 0;   // missing from a tiny file: empty table
    in.ReadInt32(&nPairs);
    in.ReadInt32(&nIndexSize);
    if (nPairs < 0 || nIndexSize < 0) return FailLoad("Negative count in ", sPath);

    std::vector<BigramPair> vPairs;
    std::vector<BigramRange> vIndex;
    if (!ReadFilledArray(in, nPairs, kUnreadPair, &vPairs) || !ReadFilledArray(in, nIndexSize, kNoPairs, &vIndex))
        return FailLoad("Cannot allocate memory for ", sPath);

    // Checked once here so that GetCount can binary-search a range without
    // testing its ends: every range left lies inside the pairs held. (The
    // ranges follow the pairs in the file, so whenever a range was read all
    // P pairs were read too.)
    for (BigramRange& range : vIndex) {
        if (range.nFirstPair < 0 || range.nLastPair < range.nFirstPair ||
            static_cast<size_t>(range.nLastPair) >= vPairs.size())
            range = kNoPairs;
    }

    m_nPairCount = nPairs;
    m_nIndexSize = nIndexSize;
    m_vPairs = std::move(vPairs);
    m_vIndex = std::move(vIndex);
    return true;
}

bool CBigram::Save(const std::string& sPath) const {
    const uint64_t nBytes = 8 + 8 * static_cast<uint64_t>(m_nPairCount) + 8 * static_cast<uint64_t>(m_nIndexSize);
    if (nBytes > kMaxDataFileBytes) return false;
    CByteWriter out;
    out.AppendInt32(m_nPairCount);
    out.AppendInt32(m_nIndexSize);
    AppendFilledArray(out, m_vPairs, static_cast<uint64_t>(m_nPairCount), kUnreadPair);
    AppendFilledArray(out, m_vIndex, static_cast<uint64_t>(m_nIndexSize), kNoPairs);
    return out.WriteTo(sPath);
}

void CBigram::Assign(std::vector<std::tuple<int32_t, int32_t, int32_t>> vTriples, int32_t nIndexSize) {
    if (nIndexSize < 0) nIndexSize = 0;
    vTriples.erase(std::remove_if(vTriples.begin(), vTriples.end(),
                                  [nIndexSize](const std::tuple<int32_t, int32_t, int32_t>& triple) {
                                      const int32_t nFirst = std::get<0>(triple);
                                      const int32_t nSecond = std::get<1>(triple);
                                      return nFirst < 0 || nFirst >= nIndexSize || nSecond < 0 ||
                                             nSecond > nIndexSize;
                                  }),
                   vTriples.end());
    std::sort(vTriples.begin(), vTriples.end());

    std::vector<BigramPair> vPairs;
    std::vector<BigramRange> vIndex(static_cast<size_t>(nIndexSize), kNoPairs);
    for (size_t i = 0; i < vTriples.size();) {
        const int32_t nFirst = std::get<0>(vTriples[i]);
        const int32_t nSecond = std::get<1>(vTriples[i]);
        int64_t nSum = 0;
        for (; i < vTriples.size() && std::get<0>(vTriples[i]) == nFirst && std::get<1>(vTriples[i]) == nSecond; ++i)
            nSum += std::get<2>(vTriples[i]);
        const int32_t nPosition = static_cast<int32_t>(vPairs.size());
        vPairs.push_back({nSecond, static_cast<int32_t>(std::clamp<int64_t>(nSum, INT32_MIN, INT32_MAX))});
        BigramRange& range = vIndex[static_cast<size_t>(nFirst)];
        if (range.nFirstPair < 0) range.nFirstPair = nPosition;
        range.nLastPair = nPosition;
    }

    m_nPairCount = static_cast<int32_t>(vPairs.size());
    m_nIndexSize = nIndexSize;
    m_vPairs = std::move(vPairs);
    m_vIndex = std::move(vIndex);
}

int32_t CBigram::GetCount(int32_t nFirstId, int32_t nSecondId) const {
    // A second id equal to W passes, as it always has; it simply finds no pair.
    if (nSecondId < 0 || nSecondId > m_nIndexSize) return 0;
    // Ids from W on, and ids past the ranges a short file held, have no pairs.
    if (static_cast<uint32_t>(nFirstId) >= m_vIndex.size()) return 0;
    const BigramRange& range = m_vIndex[static_cast<size_t>(nFirstId)];
    int32_t nLow = range.nFirstPair;
    int32_t nHigh = range.nLastPair;
    if (nLow < 0) return 0;
    while (nLow <= nHigh) {
        const int32_t nMiddle = nLow + (nHigh - nLow) / 2;
        const BigramPair& pair = m_vPairs[static_cast<size_t>(nMiddle)];
        if (pair.nSecondId == nSecondId) return pair.nCount;
        if (pair.nSecondId < nSecondId)
            nLow = nMiddle + 1;
        else
            nHigh = nMiddle - 1;
    }
    return 0;
}

}  // namespace tavro
