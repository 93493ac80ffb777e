#include "dict/Bigram.h"

#include <algorithm>
#include <new>
#include <utility>

#include "dict/BinaryFile.h"

namespace tavro {
namespace {

// Both records are copied to and from the file as they lie in memory.
static_assert(sizeof(BigramPair) == 8 && sizeof(BigramRange) == 8, "pairs and ranges are two int32 each");
static_assert(sizeof(BigramSlot) == 12, "a slot is three int32, so five fit a cache line");

constexpr BigramPair kUnreadPair = {-1, 0};
constexpr BigramRange kNoPairs = {-1, -1};

// A free slot. Its count is 0, and ids {-1, -1} have no pairs, so a lookup
// of them may stop at a free slot as if it held them.
constexpr BigramSlot kFreeSlot = {-1, -1, 0};
constexpr size_t kMinSlots = 16;
// How many pairs ahead GetCounts starts its memory reads: enough to keep
// the core's outstanding misses busy, few enough to stay in L1.
constexpr size_t kPrefetchDistance = 64;

// Multiplicative hashing: the top bits of the product depend on every bit of
// both ids, so the pairs of one word spread over the whole table.
inline size_t SlotOf(int32_t nFirstId, int32_t nSecondId, int nShift) {
    const uint64_t nKey = (uint64_t{static_cast<uint32_t>(nFirstId)} << 32) | static_cast<uint32_t>(nSecondId);
    return static_cast<size_t>((nKey * 0x9E3779B97F4A7C15ull) >> nShift);
}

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

    // Built aside, so that a failure leaves the table as it was.
    CBigram fresh;
    fresh.m_nPairCount = nPairs;
    fresh.m_nIndexSize = nIndexSize;
    fresh.m_vPairs = std::move(vPairs);
    fresh.m_vIndex = std::move(vIndex);
    try {
        fresh.BuildHash();
    } catch (const std::bad_alloc&) {
        return FailLoad("Cannot allocate memory for ", sPath);
    }
    TakeFrom(fresh);
    return true;
}

void CBigram::TakeFrom(CBigram& other) {
    m_nPairCount = other.m_nPairCount;
    m_nIndexSize = other.m_nIndexSize;
    m_vPairs = std::move(other.m_vPairs);
    m_vIndex = std::move(other.m_vIndex);
    m_vSlots = std::move(other.m_vSlots);
    m_nSlotShift = other.m_nSlotShift;
}

void CBigram::BuildHash() {
    m_vSlots.clear();
    m_nSlotShift = 64;
    // Ranges are checked to lie inside the pairs, but they may overlap; the
    // work below is bounded by the pairs held, else the ranges are searched.
    uint64_t nNamed = 0;
    for (const BigramRange& range : m_vIndex)
        if (range.nFirstPair >= 0) nNamed += static_cast<uint64_t>(range.nLastPair - range.nFirstPair) + 1;
    if (nNamed > m_vPairs.size()) return;

    size_t nSlots = kMinSlots;
    int nShift = 64 - 4;
    while (nSlots < nNamed + nNamed / 2) {
        nSlots *= 2;
        --nShift;
    }
    std::vector<BigramSlot> vSlots(nSlots, kFreeSlot);
    const size_t nMask = nSlots - 1;
    // Each pair waits in a small ring while the read of its slot, started
    // when it came in, is under way: the slots are written in random order,
    // and waiting on each miss alone made this a third of the load time.
    struct Pending {
        BigramSlot slot;
        size_t nHome;
    };
    Pending vRing[kPrefetchDistance];
    size_t nQueued = 0;
    auto insert = [&](const Pending& pending) {
        size_t i = pending.nHome;
        while (vSlots[i].nFirstId >= 0 &&
               !(vSlots[i].nFirstId == pending.slot.nFirstId && vSlots[i].nSecondId == pending.slot.nSecondId))
            i = (i + 1) & nMask;
        vSlots[i] = pending.slot;
    };
    for (size_t nFirst = 0; nFirst < m_vIndex.size(); ++nFirst) {
        const BigramRange& range = m_vIndex[nFirst];
        if (range.nFirstPair < 0) continue;
        const size_t nLow = static_cast<size_t>(range.nFirstPair);
        const size_t nHigh = static_cast<size_t>(range.nLastPair);
        // A range sorted by second id, as every built file has, answers each
        // of its pairs; any other is asked, so the hash says what the binary
        // search says (it may miss pairs of an unsorted range).
        bool bSorted = true;
        for (size_t k = nLow; k < nHigh && bSorted; ++k)
            bSorted = m_vPairs[k].nSecondId < m_vPairs[k + 1].nSecondId;
        const int32_t nFirstId = static_cast<int32_t>(nFirst);
        for (size_t k = nLow; k <= nHigh; ++k) {
            const int32_t nSecond = m_vPairs[k].nSecondId;
            if (nSecond < 0 || nSecond > m_nIndexSize) continue;   // GetCount never asks
            const int32_t nCount = bSorted ? m_vPairs[k].nCount : SearchRange(nFirstId, nSecond);
            if (nCount == 0) continue;
            Pending& place = vRing[nQueued % kPrefetchDistance];
            if (nQueued >= kPrefetchDistance) insert(place);
            place = {{nFirstId, nSecond, nCount}, SlotOf(nFirstId, nSecond, nShift)};
            __builtin_prefetch(&vSlots[place.nHome], 1);
            ++nQueued;
        }
    }
    for (size_t n = nQueued > kPrefetchDistance ? nQueued - kPrefetchDistance : 0; n < nQueued; ++n)
        insert(vRing[n % kPrefetchDistance]);
    m_vSlots = std::move(vSlots);
    m_nSlotShift = nShift;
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
    BuildHash();
}

int32_t CBigram::GetCount(int32_t nFirstId, int32_t nSecondId) const {
    if (m_vSlots.empty()) return SearchRange(nFirstId, nSecondId);
    // Ids outside the table are in no slot, so they need no test of their own.
    const size_t nMask = m_vSlots.size() - 1;
    for (size_t i = SlotOf(nFirstId, nSecondId, m_nSlotShift);; i = (i + 1) & nMask) {
        const BigramSlot& slot = m_vSlots[i];
        if (slot.nFirstId == nFirstId && slot.nSecondId == nSecondId) return slot.nCount;
        if (slot.nFirstId < 0) return 0;
    }
}

void CBigram::GetCounts(const int32_t* pnFirstIds, const int32_t* pnSecondIds, size_t nPairs,
                        int32_t* pnCounts) const {
    if (!m_vSlots.empty()) {
        const BigramSlot* pSlots = m_vSlots.data();
        const size_t nAhead = std::min(nPairs, kPrefetchDistance);
        for (size_t i = 0; i < nAhead; ++i)
            __builtin_prefetch(pSlots + SlotOf(pnFirstIds[i], pnSecondIds[i], m_nSlotShift));
        for (size_t i = 0; i < nPairs; ++i) {
            const size_t nAheadPair = i + kPrefetchDistance;
            if (nAheadPair < nPairs)
                __builtin_prefetch(pSlots + SlotOf(pnFirstIds[nAheadPair], pnSecondIds[nAheadPair], m_nSlotShift));
            pnCounts[i] = GetCount(pnFirstIds[i], pnSecondIds[i]);
        }
        return;
    }
    for (size_t i = 0; i < nPairs; ++i) pnCounts[i] = GetCount(pnFirstIds[i], pnSecondIds[i]);
}

int32_t CBigram::SearchRange(int32_t nFirstId, int32_t nSecondId) const {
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
