#include "segment/FSA.h"

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

#include "dict/BinaryFile.h"

namespace tavro {
namespace {


// Allocates the values of a count read from the file, but never more than
// the remaining bytes could describe, and reads them.
bool ReadValues(CByteReader& in, uint64_t nCount, std::vector<int32_t>* pvValues) {
    const size_t nHeld = static_cast<size_t>(std::min<uint64_t>(nCount, in.Remaining() / sizeof(int32_t)));
    try {
        pvValues->assign(nHeld, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    in.ReadItems(pvValues->data(), sizeof(int32_t), nHeld);
    return true;
}

void AppendValues(CByteWriter& out, const std::vector<int32_t>& vHeld, uint64_t nCount, int32_t nFill) {
    out.AppendBytes(vHeld.data(), vHeld.size() * sizeof(int32_t));
    for (uint64_t i = vHeld.size(); i < nCount; ++i) out.AppendInt32(nFill);
}

// A next state that names no state is no transition.
void DropBadStates(int32_t nStates, std::vector<int32_t>* pvNext) {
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

    const uint64_t nCells = static_cast<uint64_t>(nStates) * static_cast<uint64_t>(nSymbols);
    std::vector<int32_t> vAccept, vOutput, vNext;
    bool bAllocated = ReadValues(in, static_cast<uint64_t>(nStates), &vAccept);
    // Each block starts where the previous one ends, so nothing after a
    // short block is in the file.
    if (bAllocated && vAccept.size() == static_cast<size_t>(nStates))
        bAllocated = ReadValues(in, static_cast<uint64_t>(nStates), &vOutput);
    if (bAllocated && vOutput.size() == static_cast<size_t>(nStates)) bAllocated = ReadValues(in, nCells, &vNext);
    if (!bAllocated) return FailLoad("Cannot allocate memory for ", sPath);
    DropBadStates(nStates, &vNext);

    m_nStates = nStates;
    m_nSymbols = nSymbols;
    m_vAccept = std::move(vAccept);
    m_vOutput = std::move(vOutput);
    m_vNext = std::move(vNext);
    return true;
}

bool CFSA::Save(const std::string& sPath) const {
    const uint64_t nStates = static_cast<uint64_t>(m_nStates);
    const uint64_t nCells = nStates * static_cast<uint64_t>(m_nSymbols);
    if (8 + 8 * nStates + 4 * nCells > kMaxDataFileBytes) return false;
    CByteWriter out;
    out.AppendInt32(m_nSymbols);
    out.AppendInt32(m_nStates);
    AppendValues(out, m_vAccept, nStates, 0);
    AppendValues(out, m_vOutput, nStates, 0);
    AppendValues(out, m_vNext, nCells, -1);
    return out.WriteTo(sPath);
}

bool CFSA::Assign(int32_t nSymbols, std::vector<int32_t> vAccept, std::vector<int32_t> vOutput,
                  std::vector<int32_t> vNext) {
    if (nSymbols < 0 || vAccept.size() > static_cast<size_t>(INT32_MAX) || vOutput.size() != vAccept.size() ||
        vNext.size() != vAccept.size() * static_cast<size_t>(nSymbols))
        return false;
    m_nStates = static_cast<int32_t>(vAccept.size());
    m_nSymbols = nSymbols;
    DropBadStates(m_nStates, &vNext);
    m_vAccept = std::move(vAccept);
    m_vOutput = std::move(vOutput);
    m_vNext = std::move(vNext);
    return true;
}

}  // namespace tavro
