#include "dict/PDAT.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <queue>

#include "dict/BinaryFile.h"

namespace tavro {
namespace {

constexpr int32_t kSymbolCount = 65536;
constexpr size_t kCodeTableBytes = sizeof(int32_t) * kSymbolCount;
constexpr size_t kHeaderBytes = kCodeTableBytes + 2 * sizeof(int32_t);   // codes, M, word count
constexpr int32_t kRootCell = -2;
constexpr int32_t kNoCell = -1;
constexpr DatCell kFreeCell = {-1, -1, -1};

static_assert(sizeof(DatCell) == 12, "cells are read and written as they lie in memory");

// Bytes that end the run of ASCII bytes glued to an unmatched one-byte symbol.
constexpr char kSplitDelimiters[] = " \t-_,.:/~#%^*()";

bool IsSplitDelimiter(uint8_t nByte) {
    return std::memchr(kSplitDelimiters, nByte, sizeof(kSplitDelimiters) - 1) != nullptr;
}

bool IsSpaceByte(uint8_t nByte) {
    return nByte == ' ' || nByte == '\t' || nByte == '\n' || nByte == '\v' || nByte == '\f' ||
           nByte == '\r';
}

// Reads the symbol at p and returns its length in bytes. bHasNext says whether
// a byte follows p inside the text: a lead byte without one is a symbol of
// its own.
inline int ReadSymbol(const uint8_t* p, bool bHasNext, bool bByteMode, int32_t* pnSymbol) {
    const uint8_t nByte = p[0];
    if (bByteMode) {
        *pnSymbol = nByte;
        return 1;
    }
    if (nByte >= 0x80 && bHasNext) {
        *pnSymbol = nByte * 256 + p[1];
        return 2;
    }
    *pnSymbol = (nByte >= 'A' && nByte <= 'Z') ? nByte + ('a' - 'A') : nByte;
    return 1;
}

// Edges of the build tree, (node, symbol) -> child node. The children lists
// keep insertion order; this map only makes finding a child constant-time (a
// root over 6000 distinct characters would make a linear search quadratic).
class CEdgeMap {
public:
    CEdgeMap() { Rehash(1 << 12); }

    int32_t Find(int32_t nNode, int32_t nSymbol) const {
        const uint64_t nKey = KeyOf(nNode, nSymbol);
        for (size_t i = SlotOf(nKey);; i = (i + 1) & m_nMask) {
            if (m_vKeys[i] == nKey) return m_vValues[i];
            if (m_vKeys[i] == 0) return -1;
        }
    }

    void Insert(int32_t nNode, int32_t nSymbol, int32_t nChild) {
        if (2 * (m_nUsed + 1) > m_vKeys.size()) Rehash(2 * m_vKeys.size());
        Place(KeyOf(nNode, nSymbol), nChild);
        ++m_nUsed;
    }

private:
    // Key 0 marks an empty slot, hence the + 1.
    static uint64_t KeyOf(int32_t nNode, int32_t nSymbol) {
        return ((static_cast<uint64_t>(nNode) << 16) | static_cast<uint64_t>(nSymbol)) + 1;
    }
    size_t SlotOf(uint64_t nKey) const {
        return static_cast<size_t>((nKey * 0x9E3779B97F4A7C15ull) >> 20) & m_nMask;
    }
    void Place(uint64_t nKey, int32_t nValue) {
        size_t i = SlotOf(nKey);
        while (m_vKeys[i] != 0) i = (i + 1) & m_nMask;
        m_vKeys[i] = nKey;
        m_vValues[i] = nValue;
    }
    void Rehash(size_t nSlots) {
        std::vector<uint64_t> vOldKeys(nSlots, 0);
        std::vector<int32_t> vOldValues(nSlots, -1);
        vOldKeys.swap(m_vKeys);
        vOldValues.swap(m_vValues);
        m_nMask = nSlots - 1;
        for (size_t i = 0; i < vOldKeys.size(); ++i)
            if (vOldKeys[i] != 0) Place(vOldKeys[i], vOldValues[i]);
    }

    std::vector<uint64_t> m_vKeys;
    std::vector<int32_t> m_vValues;
    size_t m_nMask = 0;
    size_t m_nUsed = 0;
};

// Which cells are used, in two forms that make the search for a free offset
// fast: a bit per cell, so that 64 candidate offsets are tested at once with
// one shifted word per child, and links to the next free cell, so that runs
// of used cells are skipped in one step. Cells past the end are free.
// Testing candidate offsets one at a time, even skipping those that put the
// first child on a used cell, made a 350 000-word build take 17 s (740
// million candidates); 64 at a time it takes 1.3 s (BM_PDATBuild).
class CFreeCells {
public:
    void Resize(size_t nCells) {
        const size_t nOld = m_vNext.size();
        m_vNext.resize(nCells);
        for (size_t i = nOld; i < nCells; ++i) m_vNext[i] = static_cast<int32_t>(i);
        m_vUsedBits.resize(nCells / 64 + 2, 0);
    }

    // Smallest free index >= i. Every cell in [i, m_vNext[i]) is used and
    // m_vNext[i] == i means cell i is free; lookups shorten the chains.
    int64_t FirstFreeFrom(int64_t i) {
        const int64_t nSize = static_cast<int64_t>(m_vNext.size());
        while (i < nSize && m_vNext[i] != i) {
            const int64_t j = m_vNext[i];
            if (j < nSize) m_vNext[i] = m_vNext[j];
            i = j;
        }
        return i;
    }

    void Use(int32_t i) {
        m_vNext[static_cast<size_t>(i)] = i + 1;
        m_vUsedBits[static_cast<size_t>(i) >> 6] |= uint64_t{1} << (i & 63);
    }

    // Bit k is set when cell i + k is used.
    uint64_t UsedWindow(int64_t i) const {
        const size_t nWord = static_cast<size_t>(i) >> 6;
        const unsigned nShift = static_cast<unsigned>(i & 63);
        const uint64_t nLow = nWord < m_vUsedBits.size() ? m_vUsedBits[nWord] >> nShift : 0;
        const uint64_t nHigh =
            nShift != 0 && nWord + 1 < m_vUsedBits.size() ? m_vUsedBits[nWord + 1] << (64 - nShift) : 0;
        return nLow | nHigh;
    }

private:
    std::vector<int32_t> m_vNext;
    std::vector<uint64_t> m_vUsedBits;
};

}  // namespace

// The tree of the words added so far. Nodes live in one array (node 0 is the
// root) and link their children in insertion order, which decides placement.
struct CPDAT::BuildState {
    struct Node {
        int32_t nSymbol = 0;
        int32_t nWordId = -1;       // -1 when no word ends here
        int32_t nChildCount = 0;
        int32_t nFirstChild = -1;
        int32_t nLastChild = -1;
        int32_t nNextSibling = -1;
        int32_t nCell = kNoCell;    // set once placed
    };
    std::vector<Node> vNodes = std::vector<Node>(1);
    CEdgeMap edges;
    std::vector<int64_t> vSymbolCounts = std::vector<int64_t>(kSymbolCount, 0);
    int32_t nLowestSymbol = kSymbolCount;
    int32_t nHighestSymbol = 0;
    int32_t nWordCount = 0;
};

CPDAT::CPDAT(bool bByteMode)
    : m_vCells(1, kFreeCell), m_vCodes(kSymbolCount, -1), m_bByteMode(bByteMode) {}

CPDAT::~CPDAT() = default;

int32_t CPDAT::GetMaxIndex() const { return m_nMaxIndex; }

int32_t CPDAT::ReservedA(int32_t) { return 1; }

void CPDAT::ReservedB(int32_t, int32_t) {}

// Every index comes from a file that may be damaged: codes below 0 mean "no
// such symbol", the offset is at most 2^31 so the sum cannot overflow, and
// the target must lie in 0..max index, below which cells always exist.
inline bool CPDAT::Follow(int32_t nSymbol, int32_t* pnCell, int64_t* pnOffset) const {
    const int32_t nCode = m_vCodes[static_cast<size_t>(nSymbol)];
    if (nCode < 0) return false;
    const int64_t nTarget = *pnOffset + nCode;
    if (nTarget > m_nMaxIndex) return false;
    const DatCell& cell = m_vCells[static_cast<size_t>(nTarget)];
    if (cell.nCheck != *pnCell) return false;
    *pnCell = static_cast<int32_t>(nTarget);
    *pnOffset = cell.nBase < 0 ? -static_cast<int64_t>(cell.nBase) : cell.nBase;
    return true;
}

int32_t CPDAT::Search(const char* sWord) const {
    if (sWord == nullptr) return -1;
    return Search(sWord, std::strlen(sWord));
}

int32_t CPDAT::Search(const char* sWord, size_t nLength) const {
    if (sWord == nullptr) return -1;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(sWord);
    if (nLength > 2 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        p += 3;
        nLength -= 3;
    }
    if (nLength > 1 && p[0] == '"' && p[nLength - 1] == '"') {
        ++p;
        nLength -= 2;
    }
    if (nLength == 0) return -1;

    int32_t nCell = kRootCell;
    int64_t nOffset = 0;
    for (size_t i = 0; i < nLength;) {
        int32_t nSymbol;
        const int nStep = ReadSymbol(p + i, i + 1 < nLength, m_bByteMode, &nSymbol);
        if (!Follow(nSymbol, &nCell, &nOffset)) return -1;
        i += static_cast<size_t>(nStep);
    }
    const DatCell& cell = m_vCells[static_cast<size_t>(nCell)];
    return cell.nBase < 0 ? cell.nId : -1;
}

template <typename OnWord>
inline void CPDAT::WalkPrefixes(const char* sText, OnWord onWord) const {
    if (sText == nullptr) return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(sText);
    int32_t nCell = kRootCell;
    int64_t nOffset = 0;
    // No strlen: atom segmentation walks at every position of a sentence,
    // and a walk rarely looks at more than a few bytes.
    for (size_t i = 0; p[i] != 0;) {
        int32_t nSymbol;
        i += static_cast<size_t>(ReadSymbol(p + i, p[i + 1] != 0, m_bByteMode, &nSymbol));
        if (!Follow(nSymbol, &nCell, &nOffset)) return;
        const DatCell& cell = m_vCells[static_cast<size_t>(nCell)];
        if (cell.nBase < 0) {
            onWord(static_cast<int32_t>(i), cell.nId);
            if (-static_cast<int64_t>(cell.nBase) == nCell) return;   // a leaf
        }
    }
}

int32_t CPDAT::MatchLongest(const char* sText, int32_t* pnId) const {
    int32_t nLength = 0;
    int32_t nId = -1;
    WalkPrefixes(sText, [&](int32_t nEnd, int32_t nWordId) {
        nLength = nEnd;
        nId = nWordId;
    });
    if (pnId != nullptr) *pnId = nId;
    return nLength;
}

int32_t CPDAT::MatchAllPrefixes(const char* sText, std::vector<int32_t>& vIds,
                                std::vector<int32_t>& vEnds, int32_t nMinEndByte) const {
    vIds.clear();
    vEnds.clear();
    return AppendAllPrefixes(sText, vIds, vEnds, nMinEndByte);
}

int32_t CPDAT::AppendAllPrefixes(const char* sText, std::vector<int32_t>& vIds,
                                 std::vector<int32_t>& vEnds, int32_t nMinEndByte) const {
    int32_t nLastEnd = 0;
    WalkPrefixes(sText, [&](int32_t nEnd, int32_t nId) {
        nLastEnd = nEnd;
        if (nEnd > nMinEndByte) {
            vIds.push_back(nId);
            vEnds.push_back(nEnd);
        }
    });
    return nLastEnd;
}

void CPDAT::PrefetchWalk(const char* sText) const {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(sText);
    if (p[0] == 0) return;
    int32_t nSymbol;
    const int nStep = ReadSymbol(p, p[1] != 0, m_bByteMode, &nSymbol);
    int32_t nCell = kRootCell;
    int64_t nOffset = 0;
    // The first cell was asked for a position earlier, by the code below.
    if (Follow(nSymbol, &nCell, &nOffset) && p[nStep] != 0) {
        ReadSymbol(p + nStep, p[nStep + 1] != 0, m_bByteMode, &nSymbol);
        const int32_t nCode = m_vCodes[static_cast<size_t>(nSymbol)];
        if (nCode >= 0 && nOffset + nCode <= m_nMaxIndex)
            __builtin_prefetch(&m_vCells[static_cast<size_t>(nOffset + nCode)]);
    }
    // The first cell of the walk from the next symbol needs no other cell:
    // the root's children start at 0.
    if (p[nStep] == 0) return;
    ReadSymbol(p + nStep, p[nStep + 1] != 0, m_bByteMode, &nSymbol);
    const int32_t nCode = m_vCodes[static_cast<size_t>(nSymbol)];
    if (nCode >= 0 && nCode <= m_nMaxIndex) __builtin_prefetch(&m_vCells[static_cast<size_t>(nCode)]);
}

int32_t CPDAT::SplitText(const char* sText, std::string& sOut) const {
    sOut.clear();
    if (sText == nullptr) return 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(sText);
    const size_t nLength = std::strlen(sText);
    sOut.reserve(2 * nLength + 1);   // every unit is at least one byte plus its TAB

    for (size_t nStart = 0; nStart < nLength;) {
        // The longest word from nStart; without one, the first symbol that
        // had a transition. A leaf ends the walk at once.
        size_t nMatch = 0;
        int32_t nCell = kRootCell;
        int64_t nOffset = 0;
        for (size_t i = nStart; i < nLength;) {
            int32_t nSymbol;
            const int nStep = ReadSymbol(p + i, i + 1 < nLength, m_bByteMode, &nSymbol);
            if (!Follow(nSymbol, &nCell, &nOffset)) break;
            i += static_cast<size_t>(nStep);
            if (nMatch == 0) nMatch = static_cast<size_t>(nStep);
            const DatCell& cell = m_vCells[static_cast<size_t>(nCell)];
            if (cell.nBase < 0) {
                nMatch = i - nStart;
                if (-static_cast<int64_t>(cell.nBase) == nCell) break;
            }
        }

        size_t nEnd = nStart + nMatch;
        if (nMatch == 0) {
            // Nothing starts here: the symbol stands alone, and a one-byte
            // symbol takes the plain ASCII run after it (a Latin word or a
            // number is then one unit for the encoding tables).
            int32_t nSymbol;
            const int nStep = ReadSymbol(p + nStart, nStart + 1 < nLength, m_bByteMode, &nSymbol);
            nEnd = nStart + static_cast<size_t>(nStep);
            const uint8_t nByte = p[nStart];
            const bool bHasCode = m_vCodes[static_cast<size_t>(nSymbol)] >= 0;
            if (nStep == 1 && !IsSplitDelimiter(nByte) && (!bHasCode || nByte < 0x80)) {
                while (nEnd < nLength && p[nEnd] < 0x80 && !IsSplitDelimiter(p[nEnd])) ++nEnd;
            }
        }
        sOut.append(sText + nStart, nEnd - nStart);
        sOut.push_back('\t');
        nStart = nEnd;
    }
    return 0;
}

bool CPDAT::Load(const std::string& sPath) {
    CFileBytes file;
    if (!file.ReadAll(sPath)) return FailLoad("Cannot open file ", sPath);
    if (file.Size() < kHeaderBytes) return FailLoad("Dictionary file shorter than its header: ", sPath);
    CByteReader in(file);
    try {
        std::vector<int32_t> vCodes(kSymbolCount);
        int32_t nMaxIndex = 0;
        int32_t nWordCount = 0;
        in.ReadBytes(vCodes.data(), kCodeTableBytes);
        in.ReadInt32(&nMaxIndex);
        in.ReadInt32(&nWordCount);
        if (nMaxIndex < 0 || nWordCount < 0)
            return FailLoad("Negative count in dictionary file ", sPath);
        const uint64_t nCells = static_cast<uint64_t>(nMaxIndex) + 1;
        if (in.Remaining() < nCells * sizeof(DatCell))
            return FailLoad("Dictionary file shorter than its cell count: ", sPath);
        decltype(m_vCells) vCells(static_cast<size_t>(nCells));
        in.ReadBytes(vCells.data(), vCells.size() * sizeof(DatCell));

        m_vCodes.swap(vCodes);
        m_vCells.swap(vCells);
        m_nMaxIndex = nMaxIndex;
        m_nWordCount = nWordCount;
    } catch (const std::bad_alloc&) {
        return FailLoad("Not enough memory to load ", sPath);
    }
    return true;
}

bool CPDAT::Save(const std::string& sPath) const {
    CByteWriter out;
    out.AppendBytes(m_vCodes.data(), kCodeTableBytes);
    out.AppendInt32(m_nMaxIndex);
    out.AppendInt32(m_nWordCount);
    out.AppendBytes(m_vCells.data(), (static_cast<size_t>(m_nMaxIndex) + 1) * sizeof(DatCell));
    return out.WriteTo(sPath);
}

int32_t CPDAT::BuildFromWordList(const std::string& sPath, const CPDAT* pExclude) {
    CFileBytes file;
    if (!file.ReadAll(sPath)) return 0;
    const uint8_t* p = file.Data();
    const size_t nSize = file.Size();

    BeginBuild();
    std::string sWord;
    for (size_t nLine = 0; nLine < nSize;) {
        size_t nLineEnd = nLine;
        while (nLineEnd < nSize && p[nLineEnd] != '\n') ++nLineEnd;
        // Only the first token counts; the rest of the line, however long,
        // is skipped with it.
        size_t i = nLine;
        while (i < nLineEnd && IsSpaceByte(p[i])) ++i;
        size_t nTokenEnd = i;
        while (nTokenEnd < nLineEnd && !IsSpaceByte(p[nTokenEnd]) && p[nTokenEnd] != 0) ++nTokenEnd;
        if (nTokenEnd - i >= 3 && p[i] == 0xEF && p[i + 1] == 0xBB && p[i + 2] == 0xBF) i += 3;
        nLine = nLineEnd + 1;

        if (i == nTokenEnd) continue;
        sWord.assign(reinterpret_cast<const char*>(p + i), nTokenEnd - i);
        if (pExclude != nullptr && pExclude->Search(sWord.c_str()) >= 0) continue;
        AddBuildWord(sWord.c_str());
        const int32_t nCount = m_pBuild->nWordCount;
        if (nCount % 100 == 0) std::printf("%d\t%s Completed!\r", nCount, sWord.c_str());
    }
    EndBuild();
    return m_nWordCount;
}

bool CPDAT::BeginBuild() {
    m_pBuild = std::make_unique<BuildState>();
    return true;
}

bool CPDAT::AddBuildWord(const char* sWord, int32_t* pnId) {
    if (pnId != nullptr) *pnId = -1;
    if (!m_pBuild) BeginBuild();
    if (sWord == nullptr || *sWord == 0) return true;
    BuildState& build = *m_pBuild;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(sWord);
    const size_t nLength = std::strlen(sWord);

    int32_t nNode = 0;
    for (size_t i = 0; i < nLength;) {
        int32_t nSymbol;
        i += static_cast<size_t>(ReadSymbol(p + i, i + 1 < nLength, m_bByteMode, &nSymbol));
        ++build.vSymbolCounts[static_cast<size_t>(nSymbol)];
        build.nLowestSymbol = std::min(build.nLowestSymbol, nSymbol);
        build.nHighestSymbol = std::max(build.nHighestSymbol, nSymbol);

        int32_t nChild = build.edges.Find(nNode, nSymbol);
        if (nChild < 0) {
            nChild = static_cast<int32_t>(build.vNodes.size());
            build.vNodes.emplace_back();
            build.vNodes[nChild].nSymbol = nSymbol;
            BuildState::Node& parent = build.vNodes[nNode];
            if (parent.nLastChild < 0)
                parent.nFirstChild = nChild;
            else
                build.vNodes[parent.nLastChild].nNextSibling = nChild;
            parent.nLastChild = nChild;
            ++parent.nChildCount;
            build.edges.Insert(nNode, nSymbol, nChild);
        }
        nNode = nChild;
    }
    BuildState::Node& node = build.vNodes[nNode];
    if (node.nWordId < 0) node.nWordId = build.nWordCount++;
    if (pnId != nullptr) *pnId = node.nWordId;
    return true;
}

// Placement is fixed so that the same word list always gives the same file:
// codes by descending symbol frequency (ties to the lower symbol value), the
// root's children at cell = code, then repeatedly the pending node with the
// most children (ties to the one nearest the front of the pending list) gets
// the smallest offset b >= 1 at which all its children's cells are free.
bool CPDAT::EndBuild() {
    if (!m_pBuild) return true;
    BuildState& build = *m_pBuild;
    std::vector<BuildState::Node>& vNodes = build.vNodes;

    const int32_t nWordCount = build.nWordCount;
    decltype(m_vCells) vCells(std::max<size_t>(1, static_cast<size_t>(nWordCount) * 3 / 2), kFreeCell);
    CFreeCells freeCells;
    freeCells.Resize(vCells.size());
    int32_t nMaxIndex = 0;
    auto ensureCell = [&](int32_t nIndex) {
        if (static_cast<size_t>(nIndex) >= vCells.size()) {
            vCells.resize(static_cast<size_t>(nIndex) + 100, kFreeCell);
            freeCells.Resize(vCells.size());
        }
    };
    auto useCell = [&](int32_t nIndex, int32_t nParentCell, const BuildState::Node& node) {
        DatCell& cell = vCells[static_cast<size_t>(nIndex)];
        cell.nCheck = nParentCell;
        if (node.nChildCount == 0) {
            // Cell 0 cannot hold -0: -1 still reads as a word end, and as cell
            // 0 has no children no cell names it as parent, so the walk past
            // it stops as a leaf would.
            cell.nBase = nIndex == 0 ? -1 : -nIndex;
            cell.nId = node.nWordId;
        }
        freeCells.Use(nIndex);
        nMaxIndex = std::max(nMaxIndex, nIndex);
    };

    std::vector<int32_t> vCodes(kSymbolCount, -1);
    std::vector<int32_t> vBySymbolFrequency;
    for (int32_t s = build.nLowestSymbol; s <= build.nHighestSymbol; ++s)
        if (build.vSymbolCounts[static_cast<size_t>(s)] > 0) vBySymbolFrequency.push_back(s);
    std::stable_sort(vBySymbolFrequency.begin(), vBySymbolFrequency.end(), [&](int32_t a, int32_t b) {
        return build.vSymbolCounts[static_cast<size_t>(a)] > build.vSymbolCounts[static_cast<size_t>(b)];
    });
    for (size_t i = 0; i < vBySymbolFrequency.size(); ++i)
        vCodes[static_cast<size_t>(vBySymbolFrequency[i])] = static_cast<int32_t>(i);

    // The pending list is kept as a heap. Its order is the list's: a node's
    // first child takes over the node's key (its place in the list), the
    // other children get keys past every key given so far (the list's end).
    struct Pending {
        int32_t nChildCount;
        int64_t nKey;
        int32_t nNode;
    };
    auto comesLater = [](const Pending& a, const Pending& b) {
        return a.nChildCount != b.nChildCount ? a.nChildCount < b.nChildCount : a.nKey > b.nKey;
    };
    std::priority_queue<Pending, std::vector<Pending>, decltype(comesLater)> pending(comesLater);
    int64_t nNextKey = 0;

    for (int32_t c = vNodes[0].nFirstChild; c >= 0; c = vNodes[c].nNextSibling) {
        const int32_t nIndex = vCodes[static_cast<size_t>(vNodes[c].nSymbol)];
        ensureCell(nIndex);
        vNodes[c].nCell = nIndex;
        useCell(nIndex, kRootCell, vNodes[c]);
        const int64_t nKey = nNextKey++;
        if (vNodes[c].nChildCount > 0) pending.push({vNodes[c].nChildCount, nKey, c});
    }

    std::vector<int32_t> vChildCodes;
    while (!pending.empty()) {
        const Pending next = pending.top();
        pending.pop();
        const BuildState::Node& node = vNodes[next.nNode];
        const int32_t nNodeCell = node.nCell;
        const bool bEndsWord = node.nWordId >= 0;

        vChildCodes.clear();
        for (int32_t c = node.nFirstChild; c >= 0; c = vNodes[c].nNextSibling)
            vChildCodes.push_back(vCodes[static_cast<size_t>(vNodes[c].nSymbol)]);

        // Offsets are tested 64 at a time: bit k of the mask is set when
        // offset nBlock + k puts some child on a used cell, so the lowest
        // clear bit is the smallest offset of the block where all fit. Any
        // fitting offset puts the first child on a free cell, so offsets that
        // put it inside a run of used cells are skipped without a test.
        const int64_t nFirstCode = vChildCodes[0];
        const uint64_t kAllUsed = ~uint64_t{0};
        int64_t nBase = 0;
        for (int64_t nBlock = freeCells.FirstFreeFrom(nFirstCode + 1) - nFirstCode;;) {
            uint64_t nBlocked = 0;
            for (size_t k = 0; k < vChildCodes.size() && nBlocked != kAllUsed; ++k)
                nBlocked |= freeCells.UsedWindow(nBlock + vChildCodes[k]);
            // A word end whose offset equals its own index would read as a
            // leaf and hide its children.
            if (bEndsWord && nNodeCell >= nBlock && nNodeCell < nBlock + 64)
                nBlocked |= uint64_t{1} << (nNodeCell - nBlock);
            if (nBlocked != kAllUsed) {
                nBase = nBlock + __builtin_ctzll(~nBlocked);
                break;
            }
            nBlock = std::max(nBlock + 64, freeCells.FirstFreeFrom(nBlock + 64 + nFirstCode) - nFirstCode);
        }

        DatCell& nodeCell = vCells[static_cast<size_t>(nNodeCell)];
        nodeCell.nBase = bEndsWord ? -static_cast<int32_t>(nBase) : static_cast<int32_t>(nBase);
        if (bEndsWord) nodeCell.nId = node.nWordId;

        size_t k = 0;
        for (int32_t c = node.nFirstChild; c >= 0; c = vNodes[c].nNextSibling, ++k) {
            const int32_t nIndex = static_cast<int32_t>(nBase + vChildCodes[k]);
            ensureCell(nIndex);
            vNodes[c].nCell = nIndex;
            useCell(nIndex, nNodeCell, vNodes[c]);
            const int64_t nKey = k == 0 ? next.nKey : nNextKey++;
            if (vNodes[c].nChildCount > 0) pending.push({vNodes[c].nChildCount, nKey, c});
        }
    }

    vCells.resize(static_cast<size_t>(nMaxIndex) + 1);
    vCells.shrink_to_fit();
    m_vCells.swap(vCells);
    m_vCodes.swap(vCodes);
    m_nMaxIndex = nMaxIndex;
    m_nWordCount = nWordCount;
    m_pBuild.reset();
    return true;
}

}  // namespace tavro
