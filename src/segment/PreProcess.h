#pragma once
// Atom segmentation of one sentence and the candidate rows of its word
// lattice. Atomize cuts the sentence into atoms (single characters, or runs
// that belong together: numbers, times, Latin-letter strings, dash runs,
// ^^-marked spans), decides where the sentence ends, and lists for every atom
// the atom itself plus each longer core-dictionary word that starts with it
// and ends where an atom ends. CSegment reads the rows.
//
// Ownership: the object owns its atom and row buffers; they are reused for
// every sentence (grown, never shrunk), so steady-state processing allocates
// nothing. The character-type table and the core dictionary are borrowed and
// must outlive the object; either may be null (then every character is an
// atom of its own, with id -1 when there is no dictionary).
//
// Thread safety: one object per thread. The borrowed tables are only read.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "segment/WordT.h"

namespace tavro {

class CCharset;
class CPDAT;

class CPreProcess {
public:
    CPreProcess(const CCharset* pCharset, const CPDAT* pCoreDict);
    virtual ~CPreProcess();
    CPreProcess(const CPreProcess&) = delete;
    CPreProcess& operator=(const CPreProcess&) = delete;

    // Atomizes the sentence that begins at sText (GBK, NUL-terminated; the
    // NUL may lie past this sentence), builds its lattice rows, and returns
    // where the next sentence begins (the NUL when the text is used up).
    // Offsets in atoms and rows count bytes from sText. Every byte before the
    // returned pointer belongs to exactly one atom; nothing past the NUL is
    // read. A null text counts as empty and gives back null. The text must
    // stay unchanged until the rows have been used. Time is linear in the
    // sentence's length, whatever its content.
    const char* Atomize(const char* sText);

    // Begin marker, atoms, end marker; valid until the next Atomize.
    const std::vector<word_t>& Atoms() const { return m_vAtoms; }
    int32_t AtomCount() const { return static_cast<int32_t>(m_vAtoms.size()); }

    // The lattice: row 0 holds the begin marker, row K + 1 the candidates
    // that start at byte K (the atom first, then longer words in increasing
    // length), the last row the end marker. Rows for bytes inside an atom
    // are empty. An empty sentence has two rows, the markers; before the
    // first Atomize there are none. Candidates are mutable because the
    // best-path search records their weights. Valid until the next Atomize.
    int32_t RowCount() const { return m_nRowCount; }
    int32_t RowSize(int32_t nRow) const {
        return m_vRowStart[static_cast<std::size_t>(nRow) + 1] - m_vRowStart[static_cast<std::size_t>(nRow)];
    }
    word_t* Row(int32_t nRow) { return m_vCandidates.data() + m_vRowStart[static_cast<std::size_t>(nRow)]; }
    const word_t* Row(int32_t nRow) const {
        return m_vCandidates.data() + m_vRowStart[static_cast<std::size_t>(nRow)];
    }
    // All candidates, row after row.
    const std::vector<word_t>& Candidates() const { return m_vCandidates; }
    // Row r is Candidates()[RowStarts()[r] .. RowStarts()[r + 1]), for r
    // below RowCount().
    const int32_t* RowStarts() const { return m_vRowStart.data(); }

private:
    struct CharInfo;

    CharInfo ReadChar(int32_t nPos) const;
    int32_t ClassOf(int32_t nSymbol) const;
    int32_t WordIdOf(int32_t nStart, int32_t nEnd);
    bool Classify(word_t& atom, const CharInfo& first);   // true when the sentence ends after it
    void MapAsciiPunct(word_t& atom) const;
    void ExtendCaretSpan(word_t& atom);
    void ClassifyAlphanumericRun(word_t& atom, int32_t nFirstType);
    void ClassifyNumberRun(word_t& atom, int32_t nFirstType);
    void FinishAtom(word_t atom);
    bool IsThousandsGroup(int32_t nPos) const;   // three ASCII digits at nPos, then no digit
    bool IsShortNumber(int32_t nStart, int32_t nEnd) const;
    bool IsYearNumber(int32_t nStart, int32_t nEnd) const;
    bool IsNumberString(int32_t nStart, int32_t nEnd) const;
    void BuildRows();

    const CCharset* m_pCharset;
    const CPDAT* m_pCoreDict;

    const char* m_sText = nullptr;          // sentence being atomized
    std::vector<word_t> m_vAtoms;           // begin marker, atoms, end marker
    bool m_bDoubleQuoteOpen = false;        // the quotation toggles of the sentence
    bool m_bSingleQuoteOpen = false;
    // The last run of ordinal marks and units scanned, as byte offsets, and
    // the class of its last character.
    int32_t m_nOrdinalRunStart = -1;
    int32_t m_nOrdinalRunEnd = -1;
    int32_t m_nOrdinalLastType = 0;

    // Rows stored flat: row r is m_vCandidates[m_vRowStart[r] .. m_vRowStart[r + 1]).
    int32_t m_nRowCount = 0;
    std::vector<word_t> m_vCandidates;
    std::vector<int32_t> m_vRowStart;
    std::vector<uint8_t> m_vIsAtomEnd;      // per byte offset of the sentence
    std::vector<int32_t> m_vMatchIds;       // MatchAllPrefixes results, reused
    std::vector<int32_t> m_vMatchEnds;
    // Every dictionary word that starts at an atom's first character, for
    // all atoms of the sentence back to back, and each atom's range in them.
    std::vector<int32_t> m_vPrefixIds;
    std::vector<int32_t> m_vPrefixEnds;   // bytes from the atom's start
    std::vector<std::pair<int32_t, int32_t>> m_vAtomPrefixes;
    int32_t m_nNewAtomPrefixFirst = 0;   // the range of the atom being made
    int32_t m_nNewAtomPrefixLast = 0;
    int32_t m_vPunctIds[128];               // dictionary id of each ASCII byte's full-width form
};

}  // namespace tavro
