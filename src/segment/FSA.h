#pragma once
// The person-name pattern table (nr.fsa): a deterministic automaton over
// role codes. State 0 is the start state; a name is a run of roles that
// ends in an accepting state, and that state's output is the tag code the
// joined name gets.
//
// File layout, little-endian signed 32-bit values:
//   S (symbols), Q (states), Q accept flags (1 accepts), Q output tag codes,
//   then Q rows of S next states (-1: no transition).
//
// Ownership: the table owns its arrays. Thread safety: Load and Assign run
// alone; afterwards any number of threads may read the table.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "segment/WordT.h"

namespace tavro {

class CFSA {
public:
    virtual ~CFSA() = default;

    // Replaces the table with the file's content. A file that ends early
    // still loads: states it does not hold neither accept nor output (0) and
    // have no transitions; a file too short for its counts has no states. A
    // next state outside 0..Q-1 is made "no transition" here, once. With
    // Q = 0 or S = 0 nothing is ever recognised. False, with one logged line
    // naming the file, when the file cannot be read, S or Q is negative, or
    // memory runs out; the table is then left as it was.
    bool Load(const std::string& sPath);

    // Writes the layout above, with the fill values for whatever a short file
    // did not hold. False when the file cannot be written or would be 2 GiB
    // or more, which no loader reads back.
    bool Save(const std::string& sPath) const;

    // Builds the table: Q is vAccept's size; vOutput holds Q values and vNext
    // Q x S next states, state by state. Next states outside 0..Q-1 become
    // -1. False (table unchanged) when the sizes do not fit together.
    bool Assign(int32_t nSymbols, std::vector<int32_t> vAccept, std::vector<int32_t> vOutput,
                std::vector<int32_t> vNext);

    // The state reached from nState on nSymbol; -1 when there is no
    // transition or either value lies outside the table.
    int32_t Next(int32_t nState, int32_t nSymbol) const {
        if (nState < 0 || nState >= m_nStates || nSymbol < 0 || nSymbol >= m_nSymbols) return -1;
        const uint64_t nCell = static_cast<uint64_t>(nState) * static_cast<uint32_t>(m_nSymbols) +
                               static_cast<uint32_t>(nSymbol);
        return nCell < m_vNext.size() ? m_vNext[nCell] : -1;
    }
    bool Accepts(int32_t nState) const {
        const size_t nIndex = static_cast<size_t>(nState);
        return nState >= 0 && nIndex < m_vAccept.size() && m_vAccept[nIndex] == 1;
    }
    // The tag code of a name accepted in the state; 0 outside the table.
    int32_t Output(int32_t nState) const {
        const size_t nIndex = static_cast<size_t>(nState);
        return nState >= 0 && nIndex < m_vOutput.size() ? m_vOutput[nIndex] : 0;
    }
    // Joins every name the table recognises in the *pnCount words into its
    // first word, in place: the joined word ends where the name's last word
    // ends, is a name word (type kTypePersonName) with id nPersonId, and
    // takes the accepting state's output as its tag, which the
    // part-of-speech tagger keeps; the words after it move down and
    // *pnCount drops by the words removed. A run of roles is read from the start state until a role has
    // no transition or the list ends; its longest accepted prefix of two or
    // more words is a name, and scanning goes on right after the name (a
    // run without a name goes on after the word that ended it). The first
    // and the last word (the sentence markers) never take part in a name.
    void Match(word_t* pWords, int32_t* pnCount, int32_t nPersonId) const;

    // For tables of at most 64 states (both 0 for larger ones): the
    // accepting states as a bit set, and the symbols that have a
    // transition anywhere (bit 63 standing for every symbol of 63 or above).
    uint64_t AcceptMask() const { return m_nAcceptMask; }
    uint64_t SymbolMask() const { return m_nSymbolMask; }

    int32_t StateCount() const { return m_nStates; }    // Q as read
    int32_t SymbolCount() const { return m_nSymbols; }  // S as read
    // The symbols below this may have a transition; none from here to S
    // has one. A damaged file may claim billions of symbols over a short
    // table, and whoever looks at every symbol stops here.
    int32_t LiveSymbolCount() const {
        return static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(m_nSymbols), m_vNext.size()));
    }

private:
    int32_t m_nStates = 0;
    std::vector<int32_t> m_vAccept;   // the flags held, at most Q
    std::vector<int32_t> m_vOutput;   // the outputs held, at most Q
    int32_t m_nSymbols = 0;
    // The next states held, at most Q x S, each -1 or in 0..Q-1.
    std::vector<int32_t> m_vNext;
    uint64_t m_nAcceptMask = 0;
    uint64_t m_nSymbolMask = 0;
    void MakeMasks();
};

}  // namespace tavro
