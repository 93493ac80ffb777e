/*
 * Reads, writes and builds the person-name automaton, and runs it over a word list. Load and
 * Assign both turn out-of-range next states into -1 through DropBadStates and then rebuild the
 * masks, so every later lookup sees only transitions to real states. Members change only once
 * every check has passed. Match walks the transitions through Next, Accepts and Output and
 * rewrites the words in place.
 */
#include "segment/FSA.h"

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

#include "dict/BinaryFile.h"

namespace tavro {
namespace {

// A next state that names no state is no transition.
void DropBadStates(int32_t nStates, std::vector<int32_t>* pvNext) {
    // Clearing bad states here lets Next's callers use any result that is not -1 directly as a
    // state index.
    for (int32_t& nState : *pvNext)
        if (nState < 0 || nState >= nStates) nState = -1;
}

}  // namespace

bool CFSA::Load(const std::string& sPath) {
    CFileBytes file;
    if (!file.ReadAll(sPath)) return FailLoad("Cannot open file ", sPath);
    CByteReader in(file);
    int32_t nSymbols = 0, nStates = 0;   // missing from a tiny file: no states
    in.ReadInt32(&nSymbols);
    in.ReadInt32(&nStates);
    if (nSymbols < 0 || nStates < 0) return FailLoad("Negative count in ", sPath);

    // Two non-negative int32 counts can overflow 32 bits when multiplied but always fit in 64; Q =
    // S = 70 000 gives 4.9e9 cells.
    const uint64_t nCells = static_cast<uint64_t>(nStates) * static_cast<uint64_t>(nSymbols);
    std::vector<int32_t> vAccept, vOutput, vNext;
    bool bAllocated = ReadFilledArray(in, static_cast<uint64_t>(nStates), 0, &vAccept);
    // Each block starts where the previous one ends, so nothing after a
    // short block is in the file.
    if (bAllocated && vAccept.size() == static_cast<size_t>(nStates))
        bAllocated = ReadFilledArray(in, static_cast<uint64_t>(nStates), 0, &vOutput);
    // vOutput shorter than Q means the file ended inside that block, so no next-state rows are
    // read.
    if (bAllocated && vOutput.size() == static_cast<size_t>(nStates)) bAllocated = ReadFilledArray(in, nCells, -1, &vNext);
    if (!bAllocated) return FailLoad("Cannot allocate memory for ", sPath);
    DropBadStates(nStates, &vNext);

    // Members are assigned only here, after every read has succeeded, so a failed Load leaves the
    // previous table intact.
    m_nStates = nStates;
    m_nSymbols = nSymbols;
    m_vAccept = std::move(vAccept);
    m_vOutput = std::move(vOutput);
    m_vNext = std::move(vNext);
    MakeMasks();
    return true;
}

bool CFSA::Save(const std::string& sPath) const {
    const uint64_t nStates = static_cast<uint64_t>(m_nStates);
    const uint64_t nCells = nStates * static_cast<uint64_t>(m_nSymbols);
    // Header of 8 bytes, then 4 bytes each for flag and output per state, then 4 per cell; Q = 10,
    // S = 5 gives 8 + 80 + 200 = 288.
    if (8 + 8 * nStates + 4 * nCells > kMaxDataFileBytes) return false;
    CByteWriter out;
    out.AppendInt32(m_nSymbols);
    out.AppendInt32(m_nStates);
    AppendFilledArray(out, m_vAccept, nStates, 0);
    AppendFilledArray(out, m_vOutput, nStates, 0);
    AppendFilledArray(out, m_vNext, nCells, -1);
    return out.WriteTo(sPath);
}

bool CFSA::Assign(int32_t nSymbols, std::vector<int32_t> vAccept, std::vector<int32_t> vOutput,
                  std::vector<int32_t> vNext) {
    // m_nStates is int32, so more than INT32_MAX states cannot be counted.
    if (nSymbols < 0 || vAccept.size() > static_cast<size_t>(INT32_MAX) || vOutput.size() != vAccept.size() ||
        vNext.size() != vAccept.size() * static_cast<size_t>(nSymbols))
        return false;
    m_nStates = static_cast<int32_t>(vAccept.size());
    m_nSymbols = nSymbols;
    DropBadStates(m_nStates, &vNext);
    m_vAccept = std::move(vAccept);
    m_vOutput = std::move(vOutput);
    m_vNext = std::move(vNext);
    MakeMasks();
    return true;
}

void CFSA::MakeMasks() {
    m_nAcceptMask = 0;
    m_nSymbolMask = 0;
    // A bit set of 64 bits cannot hold more states, so both masks stay 0.
    if (m_nStates > 64) return;
    for (int32_t q = 0; q < m_nStates; ++q) {
        if (Accepts(q)) m_nAcceptMask |= uint64_t{1} << q;
        // Stopping at LiveSymbolCount avoids looping over billions of symbols claimed by a damaged
        // file.
        for (int32_t x = 0; x < LiveSymbolCount(); ++x)
            if (Next(q, x) >= 0) m_nSymbolMask |= uint64_t{1} << (x < 63 ? x : 63);
    }
}

void CFSA::Match(word_t* pWords, int32_t* pnCount, int32_t nPersonId) const {
    const int32_t nCount = *pnCount;
    // Fewer than 4 words cannot hold two inner words besides the begin and end markers.
    if (pWords == nullptr || nCount < 4 || m_nStates <= 0 || m_nSymbols <= 0) return;
    const int32_t nLast = nCount - 1;   // the end marker: never in a name
    int32_t nOut = 1;                   // the begin marker stays where it is
    int32_t nRunStart = 1;
    int32_t nState = 0;
    int32_t nAccepted = nRunStart;      // last word of the longest name so far
    int32_t nOutput = 0;
    for (int32_t i = nRunStart; i <= nLast;) {
        // At the end marker the run always ends, as if its role had no transition.
        const int32_t nNext = i < nLast ? Next(nState, pWords[i].tag) : -1;
        if (nNext >= 0) {
            nState = nNext;
            if (Accepts(nState)) {
                nAccepted = i;
                nOutput = Output(nState);
            }
            ++i;
            continue;
        }
        // nAccepted only moves past nRunStart when a prefix of two or more words was accepted; an
        // accepted single word is no name.
        if (nAccepted > nRunStart) {
            word_t name = pWords[nRunStart];
            name.end = pWords[nAccepted].end;
            name.id = nPersonId;
            name.type = kTypePersonName;
            // A tag code that does not fit a byte has no text in any map.
            name.tag = nOutput >= 0 && nOutput < kNoTag ? static_cast<uint8_t>(nOutput) : kNoTag;
            pWords[nOut++] = name;
            i = nAccepted + 1;
        } else {
            // The word that ended a run without a name starts no run.
            const int32_t nRunEnd = std::min(i, nLast - 1);
            // nOut never passes i, so copying down never overwrites a word not yet read.
            for (int32_t j = nRunStart; j <= nRunEnd; ++j) pWords[nOut++] = pWords[j];
            i = nRunEnd + 1;
            // Past the last inner word, jumping beyond nLast ends the loop, leaving the end marker
            // for the copy after it.
            if (i >= nLast) i = nLast + 1;
        }
        nRunStart = i;
        nAccepted = nRunStart;
        nState = 0;
    }
    pWords[nOut++] = pWords[nLast];
    *pnCount = nOut;
}

}  // namespace tavro
