#include "dict/Unigram.h"

#include <algorithm>
#include <new>
#include <utility>

#include "dict/BinaryFile.h"

namespace tavro {
namespace {

constexpr size_t kHeaderBytes = 12;

}  // namespace

bool CUnigram::Load(const std::string& sPath) {
    CFileBytes file;
    if (!file.ReadAll(sPath)) return FailLoad("Cannot open file ", sPath);
    CByteReader in(file);
    // Header fields missing from a very short file read as 0, like the
    // values: an empty file is an empty table.
    int32_t nVocab = 0, nEntries = 0, nTotal = 0;
    in.ReadInt32(&nVocab);
    in.ReadInt32(&nEntries);
    in.ReadInt32(&nTotal);
    if (nEntries < 0) return FailLoad("Negative entry count in ", sPath);

    // A huge N from a short file must not allocate what the file cannot
    // hold: keep only the values present.
    const uint64_t nWanted = static_cast<uint64_t>(nEntries) + 1;
    const size_t nHeld = static_cast<size_t>(std::min<uint64_t>(nWanted, in.Remaining() / sizeof(int32_t)));
    std::vector<int32_t> vValues;
    try {
        vValues.resize(nHeld);
    } catch (const std::bad_alloc&) {
        return FailLoad("Cannot allocate memory for ", sPath);
    }
    in.ReadItems(vValues.data(), sizeof(int32_t), nHeld);

    m_nVocab = nVocab;
    m_nEntryCount = nEntries;
    m_nTotal = nTotal;
    m_vValues = std::move(vValues);
    m_nAnswerLimit = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(nEntries), nHeld));
    return true;
}

bool CUnigram::Save(const std::string& sPath) const {
    const uint64_t nValues = static_cast<uint64_t>(m_nEntryCount) + 1;
    if (kHeaderBytes + 4 * nValues > kMaxDataFileBytes) return false;
    CByteWriter out;
    out.AppendInt32(m_nVocab);
    out.AppendInt32(m_nEntryCount);
    out.AppendInt32(m_nTotal);
    out.AppendBytes(m_vValues.data(), m_vValues.size() * sizeof(int32_t));
    for (uint64_t i = m_vValues.size(); i < nValues; ++i) out.AppendInt32(0);
    return out.WriteTo(sPath);
}

void CUnigram::Assign(int32_t nVocab, int32_t nTotal, std::vector<int32_t> vValues) {
    m_nVocab = nVocab;
    m_nTotal = nTotal;
    // Ids are signed 32-bit, so no table can usefully hold more entries.
    if (vValues.size() > static_cast<size_t>(INT32_MAX)) vValues.resize(INT32_MAX);
    m_nEntryCount = static_cast<int32_t>(vValues.size());
    vValues.push_back(0);
    m_vValues = std::move(vValues);
    m_nAnswerLimit = static_cast<uint32_t>(m_nEntryCount);
}

double SmoothedProbability(int32_t nFrequency, const CUnigram& table) {
    const long double dDenominator = 0.05L * table.Vocab() + table.Total();
    if (!(dDenominator > 0)) return 0.0;
    return static_cast<double>((nFrequency + 0.05L) / dDenominator);
}

}  // namespace tavro
