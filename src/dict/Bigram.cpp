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
// How many pairs ahead the hash build starts its memory reads: enough to
// keep the core's outstanding misses busy, few enough to stay in L1.
constexpr size_t kPrefetchDistance = 64;
// GetCounts filters this many pairs, starts the slot reads of those that
// pass, then answers them.
constexpr size_t kBatchPairs = 64;
// One filter word per this many pairs (rounded to a power of two).
constexpr size_t kPairsPerFilterWord = 16;

// A 64-bit mix of both ids (the MurmurHash3 finaliser): every bit of the
// result depends on every bit of the ids.
inline uint64_t PairHash(int32_t nFirstId, int32_t nSecondId) {
    uint64_t h = (uint64_t{static_cast<uint32_t>(nFirstId)} << 32) | static_cast<uint32_t>(nSecondId);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// The filter word of a hash is chosen by its low bits and the four bits set
// in it by bits 20..43; the slot by the top bits.
inline uint64_t FilterBits(uint64_t nHash) {
    return (uint64_t{1} << ((nHash >> 20) & 63)) | (uint64_t{1} << ((nHash >> 26) & 63)) |
           (uint64_t{1} << ((nHash >> 32) & 63)) | (uint64_t{1} << ((nHash >> 38) & 63));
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
    m_vFilter = std::move(other.m_vFilter);
    m_vFirstIdBits = std::move(other.m_vFirstIdBits);
    m_vSecondIdBits = std::move(other.m_vSecondIdBits);
}

void CBigram::BuildHash() {
    m_vSlots.clear();
    m_nSlotShift = 64;
    m_vFilter.clear();
    m_vFirstIdBits.clear();
    m_vSecondIdBits.clear();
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
    decltype(m_vSlots) vSlots(nSlots, kFreeSlot);
    const size_t nMask = nSlots - 1;
    size_t nFilterWords = 1;
    while (nFilterWords * kPairsPerFilterWord < nNamed) nFilterWords *= 2;
    std::vector<uint64_t> vFilter(nFilterWords, 0);
    // Bit sets of at least one bit per index entry held; ids are folded
    // into them, so an id past the end (a short file's) only shares a bit.
    size_t nIdBitWords = 1;
    while (nIdBitWords * 64 <= m_vIndex.size()) nIdBitWords *= 2;
    const size_t nIdBitMask = nIdBitWords * 64 - 1;
    std::vector<uint64_t> vFirstIdBits(nIdBitWords, 0);
    std::vector<uint64_t> vSecondIdBits(nIdBitWords, 0);
    // Each pair waits in a small ring while the read of its slot, started
    // when it came in, is under way: the slots are written in random order,
    // and waiting on each miss alone made loading the default table take
    // 63 ms instead of 46.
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
            const uint64_t nHash = PairHash(nFirstId, nSecond);
            vFilter[nHash & (nFilterWords - 1)] |= FilterBits(nHash);
            const size_t nSecondBit = static_cast<size_t>(nSecond) & nIdBitMask;
            vFirstIdBits[(nFirst & nIdBitMask) >> 6] |= uint64_t{1} << (nFirst & 63);
            vSecondIdBits[nSecondBit >> 6] |= uint64_t{1} << (nSecondBit & 63);
            place = {{nFirstId, nSecond, nCount}, static_cast<size_t>(nHash >> nShift)};
            __builtin_prefetch(&vSlots[place.nHome], 1);
            ++nQueued;
        }
    }
    for (size_t n = nQueued > kPrefetchDistance ? nQueued - kPrefetchDistance : 0; n < nQueued; ++n)
        insert(vRing[n % kPrefetchDistance]);
    m_vSlots = std::move(vSlots);
    m_nSlotShift = nShift;
    m_vFilter = std::move(vFilter);
    m_vFirstIdBits = std::move(vFirstIdBits);
    m_vSecondIdBits = std::move(vSecondIdBits);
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

// Defined before its callers so that they inline it: a call per asked pair
// cost 4 % of a whole segmentation run.
inline bool CBigram::MayHold(uint64_t nHash) const {
    const uint64_t nBits = FilterBits(nHash);
    return (m_vFilter[nHash & (m_vFilter.size() - 1)] & nBits) == nBits;
}

inline bool CBigram::MayPair(int32_t nFirstId, int32_t nSecondId) const {
    const size_t nMask = m_vFirstIdBits.size() * 64 - 1;
    const size_t nFirst = static_cast<uint32_t>(nFirstId) & nMask;
    const size_t nSecond = static_cast<uint32_t>(nSecondId) & nMask;
    return (m_vFirstIdBits[nFirst >> 6] >> (nFirst & 63) & 1) != 0 &&
           (m_vSecondIdBits[nSecond >> 6] >> (nSecond & 63) & 1) != 0;
}

int32_t CBigram::GetCount(int32_t nFirstId, int32_t nSecondId) const {
    if (m_vSlots.empty()) return SearchRange(nFirstId, nSecondId);
    if (!MayPair(nFirstId, nSecondId)) return 0;
    const uint64_t nHash = PairHash(nFirstId, nSecondId);
    if (!MayHold(nHash)) return 0;
    return Probe(nFirstId, nSecondId, nHash);
}

int32_t CBigram::Probe(int32_t nFirstId, int32_t nSecondId, uint64_t nHash) const {
    // Ids outside the table are in no slot, so they need no test of their own.
    const size_t nMask = m_vSlots.size() - 1;
    for (size_t i = static_cast<size_t>(nHash >> m_nSlotShift);; i = (i + 1) & nMask) {
        const BigramSlot& slot = m_vSlots[i];
        if (slot.nFirstId == nFirstId && slot.nSecondId == nSecondId) return slot.nCount;
        if (slot.nFirstId < 0) return 0;
    }
}

void CBigram::GetCounts(const int32_t* pnFirstIds, const int32_t* pnSecondIds, size_t nPairs,
                        int32_t* pnCounts) const {
    if (m_vSlots.empty()) {
        for (size_t i = 0; i < nPairs; ++i) pnCounts[i] = SearchRange(pnFirstIds[i], pnSecondIds[i]);
        return;
    }
    // Most pairs are absent, and the id bit sets and then the filter say
    // so. The filter (about 1 MB) and the slots are read at random: the
    // reads of a whole batch are started before the first is needed, first
    // for the filter words, then for the slots of the pairs that pass.
    size_t vPassed[kBatchPairs];
    uint64_t vHashes[kBatchPairs];
    const size_t nFilterMask = m_vFilter.size() - 1;
    for (size_t nBase = 0; nBase < nPairs; nBase += kBatchPairs) {
        const size_t nEnd = std::min(nPairs, nBase + kBatchPairs);
        size_t nPassed = 0;
        for (size_t i = nBase; i < nEnd; ++i) {
            pnCounts[i] = 0;
            if (!MayPair(pnFirstIds[i], pnSecondIds[i])) continue;
            const uint64_t nHash = PairHash(pnFirstIds[i], pnSecondIds[i]);
            __builtin_prefetch(&m_vFilter[nHash & nFilterMask]);
            vPassed[nPassed] = i;
            vHashes[nPassed++] = nHash;
        }
        size_t nHeld = 0;
        for (size_t k = 0; k < nPassed; ++k) {
            if (!MayHold(vHashes[k])) continue;
            __builtin_prefetch(&m_vSlots[static_cast<size_t>(vHashes[k] >> m_nSlotShift)]);
            vPassed[nHeld] = vPassed[k];
            vHashes[nHeld++] = vHashes[k];
        }
        for (size_t k = 0; k < nHeld; ++k) {
            const size_t i = vPassed[k];
            pnCounts[i] = Probe(pnFirstIds[i], pnSecondIds[i], vHashes[k]);
        }
    }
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
