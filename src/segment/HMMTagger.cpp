/*
 * Builds a lattice of candidate tags per word and decodes it with Viterbi, writing the best tags
 * back into the words. The constructor fills a per-tag emission base once. Tag clears and refills
 * the per-sentence arrays through AddCandidates, which falls back to AddGuesses and then to the
 * default tag. Tag then scores each candidate against every candidate of the previous word,
 * routing steps around covered words through CachedStep once SetWordContext has set a table.
 * MayMatch follows the pattern automaton over sets of states as 64-bit masks; it takes its compact
 * path only for the same CFSA object that PrepareMayMatch last prepared fully.
 */
#include "segment/HMMTagger.h"

#include <algorithm>
#include <cmath>

#include "dict/PDAT.h"
#include "segment/ContextStat.h"
#include "segment/FSA.h"
#include "segment/POS.h"
#include "segment/WordContext.h"

namespace tavro {

namespace {
// ln(0 + 0.02): the emission term of a default candidate.
const double kLogDefaultFrequency = std::log(0.02);
}  // namespace

// m_vEmissionBase gets all 256 codes, so any uint8_t tag can index it. Example: V = 1000, F(t) =
// 30 gives ln(20 + 30) = ln 50, about 3.912.
CHMMTagger::CHMMTagger(const CPOS* pTagTable, const CContextStat* pContext, uint8_t nDefaultTag, double dVocab,
                       const CPOS* pSuffixTable, const CPDAT* pDictionary)
    : m_pTagTable(pTagTable),
      m_pContext(pContext),
      m_pSuffixTable(pSuffixTable),
      m_pDictionary(pDictionary),
      m_nDefaultTag(nDefaultTag),
      m_dVocab(dVocab) {
    m_vEmissionBase.resize(256);
    for (int32_t nTag = 0; nTag < 256; ++nTag) {
        const int32_t nFrequency = m_pContext != nullptr ? m_pContext->TagFrequency(static_cast<uint8_t>(nTag)) : 0;
        // A damaged table may hold negative frequencies; they count as 0 so
        // that no logarithm of a negative number turns a score into NaN.
        const double dBase = 0.02 * m_dVocab + (nFrequency > 0 ? nFrequency : 0);
        // With V = 0 and F(t) = 0 the logarithm would be minus infinity; 0.0 stands in its place.
        m_vEmissionBase[static_cast<size_t>(nTag)] = dBase > 0.0 ? std::log(dBase) : 0.0;
    }
}

CHMMTagger::~CHMMTagger() = default;

void CHMMTagger::SetWordContext(const CWordContext* pWordContext) {
    m_pWordContext = pWordContext;
    // The cache exists only while a table is set, and CachedStep is reached only for slots that
    // this table's Find returned. Refilling on each call keeps scores from an earlier table from
    // being reused.
    m_vStepCache.assign(pWordContext != nullptr ? kStepCacheSize : 0, {kNoStep, 0.0, 0.0});
}

// Recomputes the score on a key or model-score mismatch, overwriting whatever entry shared the
// cache position.
double CHMMTagger::CachedStep(bool bAfter, int32_t nSlot, uint8_t nPrevTag, uint8_t nTag, double dLogModel) {
    // Slots above 15 bits (tables of more than 32 767 words) are not cached.
    if (nSlot >= 0x7FFF) {
        // Slot < 0x7FFF keeps each key below kNoStep. Slot 0x7FFF with bAfter set and both tags
        // 0xFF would make 0xFFFFFFFF, and a wider slot would spill past 32 bits.
        return bAfter ? m_pWordContext->LogAfter(nSlot, nPrevTag, nTag, dLogModel)
                      : m_pWordContext->LogBefore(nSlot, nPrevTag, nTag, dLogModel);
    }
    // Key layout: slot in bits 17..31, direction in bit 16, previous tag in bits 8..15, tag in
    // bits 0..7. Example: slot 3, after, tags 5 then 9 gives 0x70509.
    const uint32_t nKey = static_cast<uint32_t>(nSlot) << 17 | static_cast<uint32_t>(bAfter) << 16 |
                          static_cast<uint32_t>(nPrevTag) << 8 | nTag;
    // Multiplicative hash, wrapping in 32 bits; bits 16..26 pick the entry, which needs
    // kStepCacheSize to be a power of two.
    CachedScore& entry = m_vStepCache[(nKey * 2654435761u >> 16) & (kStepCacheSize - 1)];
    // The model score must compare equal as well, since the same tags can carry different model
    // scores.
    if (entry.nKey != nKey || entry.dLogModel != dLogModel) {
        entry.nKey = nKey;
        entry.dLogModel = dLogModel;
        entry.dScore = bAfter ? m_pWordContext->LogAfter(nSlot, nPrevTag, nTag, dLogModel)
                              : m_pWordContext->LogBefore(nSlot, nPrevTag, nTag, dLogModel);
    }
    return entry.dScore;
}

bool CHMMTagger::AddGuesses(const word_t& word, const char* sText, int32_t nTextBytes) {
    if (m_pSuffixTable == nullptr || m_pDictionary == nullptr || sText == nullptr) return false;
    // Three bytes at least, so the word can hold two characters, the last a double-byte one.
    if (word.start < 0 || word.end > nTextBytes || word.end - word.start < 3) return false;
    // GBK characters can only be told apart from the front: a byte of 0x80
    // or above starts a two-byte character.
    int32_t nLast = word.start;
    // Walks characters from the front, leaving nLast at the start of the last one. Example:
    // offsets 10..14 holding two double-byte characters step 10, 12, 14, so nLast is 12 and 14 -
    // 12 = 2 passes.
    for (int32_t i = word.start; i < word.end;) {
        nLast = i;
        i += static_cast<unsigned char>(sText[i]) >= 0x80 && i + 1 < word.end ? 2 : 1;
    }
    // Rejects a one-character word and a last character of a single byte.
    if (nLast == word.start || word.end - nLast != 2) return false;
    const PosEntry* pEntries = nullptr;
    const int32_t nEntries = m_pSuffixTable->Entries(m_pDictionary->Search(sText + nLast, 2), &pEntries);
    double dTotal = 0.0;
    // Only positive counts make up the total and become candidates, so a negative count cannot
    // break a share's logarithm.
    for (int32_t k = 0; k < nEntries; ++k) dTotal += pEntries[k].nFrequency > 0 ? pEntries[k].nFrequency : 0;
    if (dTotal <= 0.0) return false;
    for (int32_t k = 0; k < nEntries; ++k) {
        if (pEntries[k].nFrequency <= 0) continue;
        const uint8_t nTag = pEntries[k].nTag;
        // Every guess is scored against the default tag's base, as the default candidate would be.
        // Counts 30 and 10 give shares 0.75 and 0.25, adding ln 0.75 (about -0.288) and ln 0.25
        // (about -1.386).
        m_vCandidates.push_back(
            {nTag, kLogDefaultFrequency + std::log(pEntries[k].nFrequency / dTotal) - m_vEmissionBase[m_nDefaultTag]});
    }
    // dTotal > 0 means at least one entry was positive, so true always comes with a candidate
    // pushed.
    return true;
}

void CHMMTagger::AddCandidates(const word_t& word, bool bFirst, const char* sText, int32_t nTextBytes) {
    const PosEntry* pEntries = nullptr;
    int32_t nEntries = m_pTagTable != nullptr ? m_pTagTable->Entries(word.id, &pEntries) : 0;
    // The begin marker must have exactly one candidate: its first entry.
    if (bFirst && nEntries > 1) nEntries = 1;
    for (int32_t k = 0; k < nEntries; ++k) {
        const PosEntry& entry = pEntries[k];
        // A covered candidate's emission is its table score minus the base of its own tag.
        m_vCandidates.push_back({entry.nTag, m_pTagTable->LogFrequency(&entry) - m_vEmissionBase[entry.nTag]});
    }
    if (nEntries > 0) return;
    const uint8_t nTag = DefaultTag(word);
    // Guesses are tried only for words that would get the tagger's default tag, and never for the
    // begin marker. When guessing yields nothing, the single default candidate follows, so every
    // word ends with at least one candidate.
    if (nTag == m_nDefaultTag && !bFirst && AddGuesses(word, sText, nTextBytes)) return;
    m_vCandidates.push_back({nTag, kLogDefaultFrequency - m_vEmissionBase[nTag]});
}

int CHMMTagger::Tag(int32_t nCount, word_t* pWords, const char* sText, int32_t nTextBytes) {
    if (nCount <= 0 || pWords == nullptr) return 0;
    const size_t nWords = static_cast<size_t>(nCount);
    // The extra element is a sentinel, so word j's range m_vFirst[j]..m_vFirst[j + 1] holds for
    // the last word too.
    m_vFirst.resize(nWords + 1);
    m_vCandidates.clear();
    for (size_t j = 0; j < nWords; ++j) {
        m_vFirst[j] = static_cast<int32_t>(m_vCandidates.size());
        AddCandidates(pWords[j], j == 0, sText, nTextBytes);
    }
    m_vFirst[nWords] = static_cast<int32_t>(m_vCandidates.size());
    // Word 0's score stays at 0 from this fill; the loop below starts at word 1.
    m_vScores.assign(m_vCandidates.size(), 0.0);
    m_vBack.assign(m_vCandidates.size(), 0);

    // Most sentences hold a covered word (的 is one), but most of their
    // words are not; a slot of -1 keeps those steps on the plain scores.
    m_vContextSlot.assign(nWords, -1);
    if (m_pWordContext != nullptr && m_pWordContext->WordCount() > 0)
        for (size_t j = 0; j < nWords; ++j) m_vContextSlot[j] = m_pWordContext->Find(pWords[j].id);

    // Word 0 has one candidate, scored 0. Every later candidate keeps its
    // best predecessor; a later predecessor replaces an earlier one only
    // when strictly better.
    for (size_t j = 1; j < nWords; ++j) {
        const int32_t nPrevFirst = m_vFirst[j - 1];
        const int32_t nPrevEnd = m_vFirst[j];
        const int32_t nPrevSlot = m_vContextSlot[j - 1];
        const int32_t nSlot = m_vContextSlot[j];
        for (int32_t k = m_vFirst[j]; k < m_vFirst[j + 1]; ++k) {
            const uint8_t nTag = m_vCandidates[static_cast<size_t>(k)].nTag;
            const double dEmission = m_vCandidates[static_cast<size_t>(k)].dEmission;
            double dBest = 0.0;
            int32_t nBest = 0;
            for (int32_t l = nPrevFirst; l < nPrevEnd; ++l) {
                const uint8_t nPrevTag = m_vCandidates[static_cast<size_t>(l)].nTag;
                double dStep = m_pContext != nullptr ? m_pContext->LogTransition(nPrevTag, nTag)
                                                     : CContextStat::kLogFloor;
                // A covered previous word first replaces the transition term.
                if (nPrevSlot >= 0) dStep = CachedStep(true, nPrevSlot, nPrevTag, nTag, dStep);
                // The emission joins the step only where the word's own
                // counts rescore it; elsewhere it is added once, after the
                // best predecessor is found, as it is the same for all.
                if (nSlot >= 0) dStep = CachedStep(false, nSlot, nPrevTag, nTag, dStep + dEmission);
                const double dScore = dStep + m_vScores[static_cast<size_t>(l)];
                // The first predecessor seeds dBest; the strict comparison keeps the earliest on
                // ties.
                if (l == nPrevFirst || dScore > dBest) {
                    dBest = dScore;
                    // Back indexes are relative to the previous word's first candidate.
                    nBest = l - nPrevFirst;
                }
            }
            m_vScores[static_cast<size_t>(k)] = nSlot >= 0 ? dBest : dBest + dEmission;
            m_vBack[static_cast<size_t>(k)] = nBest;
        }
    }

    // From the first candidate of the last word back to the first word.
    int32_t nCandidate = 0;
    for (size_t j = nWords; j-- > 0;) {
        // m_vFirst[j] plus the relative back index gives the absolute candidate index.
        const size_t nIndex = static_cast<size_t>(m_vFirst[j] + nCandidate);
        word_t& word = pWords[j];
        // A person name keeps its tag, but the trace still passes through its candidate.
        if (word.type != kTypePersonName) word.tag = m_vCandidates[nIndex].nTag;
        nCandidate = m_vBack[nIndex];
    }
    return 0;
}

bool CHMMTagger::MayMatch(const CFSA& patterns, int32_t nCount, const word_t* pWords) const {
    const int32_t nStates = patterns.StateCount();
    // More than 64 states cannot be held as bits of a uint64_t, so the check gives up and says
    // true.
    if (nStates > 64) return true;
    // Runs lie strictly between the two markers and need two words, so fewer than 4 words cannot
    // match.
    if (pWords == nullptr || nCount < 4) return false;
    // Bit 63 of both tag sets stands for every tag of 63 or above.
    static_assert(CPOS::kHighTags == 63, "tag sets of tables and patterns agree");
    const uint64_t nAccepting = patterns.AcceptMask();
    const uint64_t nUseful = patterns.SymbolMask();
    if (nAccepting == 0 || nUseful == 0) return false;
    // The states a run can be in after its first word, and after two or
    // more; a run may start at any word.
    uint64_t nAfterOne = 0, nAfterMore = 0;
    if (&patterns == m_pPreparedPatterns) {
        // Only nNextMore is tested against accepting states, since a name needs a run of two or
        // more words.
        for (int32_t j = 1; j + 1 < nCount; ++j) {
            const word_t& word = pWords[j];
            uint32_t nTags = static_cast<uint32_t>(word.id) < m_vLeadingTags.size()
                                 ? m_vLeadingTags[static_cast<size_t>(word.id)]
                                 : kNoEntries;
            // Ids past the table, and ids with no entries, count as their default tag's bit.
            if (nTags == kNoEntries)
                nTags = DefaultTag(word) == kPunctuationTag ? m_nLeadingPunctuation : m_nLeadingDefault;
            // No tag of this word moves the automaton, so every run through it dies and both sets
            // restart empty.
            if (nTags == 0) {
                nAfterOne = nAfterMore = 0;
                continue;
            }
            const uint64_t nRunning = nAfterOne | nAfterMore;
            uint64_t nNextOne = 0, nNextMore = 0;
            for (; nTags != 0; nTags &= nTags - 1) {
                const size_t nSymbol = static_cast<size_t>(__builtin_ctz(nTags));
                nNextOne |= m_vStartBits[nSymbol];
                for (uint64_t nSet = nRunning; nSet != 0; nSet &= nSet - 1)
                    nNextMore |= m_vNextBits[nSymbol * 64 + static_cast<size_t>(__builtin_ctzll(nSet))];
            }
            if (nNextMore & nAccepting) return true;
            nAfterOne = nNextOne;
            nAfterMore = nNextMore;
        }
        return false;
    }
    for (int32_t j = 1; j + 1 < nCount; ++j) {
        const word_t& word = pWords[j];
        uint64_t nTags = m_pTagTable != nullptr ? m_pTagTable->TagMask(word.id) : 0;
        const uint8_t nDefault = DefaultTag(word);
        // A default tag of 63 or above folds into bit 63, as in the table's masks. The mask only
        // filters; the exact symbols come from the entries below.
        if (nTags == 0) nTags = uint64_t{1} << (nDefault < CPOS::kHighTags ? nDefault : CPOS::kHighTags);
        if ((nTags & nUseful) == 0) {
            // Most words: no role of theirs moves the automaton at all.
            nAfterOne = nAfterMore = 0;
            continue;
        }
        // The word's exact tags: its entries, or its default candidate.
        const PosEntry* pEntries = nullptr;
        const int32_t nEntries = m_pTagTable != nullptr ? m_pTagTable->Entries(word.id, &pEntries) : 0;
        const uint64_t nRunning = nAfterOne | nAfterMore;
        uint64_t nNextOne = 0, nNextMore = 0;
        // With no entries, the loop runs once, on the default tag.
        for (int32_t k = 0; k < (nEntries > 0 ? nEntries : 1); ++k) {
            const int32_t nSymbol = nEntries > 0 ? pEntries[k].nTag : nDefault;
            const int32_t nStart = patterns.Next(0, nSymbol);
            if (nStart >= 0) nNextOne |= uint64_t{1} << nStart;
            for (uint64_t nSet = nRunning; nSet != 0; nSet &= nSet - 1) {
                const int32_t nNext = patterns.Next(__builtin_ctzll(nSet), nSymbol);
                if (nNext >= 0) nNextMore |= uint64_t{1} << nNext;
            }
        }
        if (nNextMore & nAccepting) return true;
        nAfterOne = nNextOne;
        nAfterMore = nNextMore;
    }
    return false;
}

void CHMMTagger::PrepareMayMatch(const CFSA& patterns) {
    // Clearing first means an early return leaves MayMatch on the plain path for every pattern
    // object.
    m_pPreparedPatterns = nullptr;
    m_vLeadingTags.clear();
    const int32_t nStates = patterns.StateCount();
    if (nStates > 64) return;
    // Number the symbols that have a transition anywhere.
    std::vector<int32_t> vNumber(static_cast<size_t>(std::max(patterns.LiveSymbolCount(), 0)), -1);
    std::vector<int32_t> vSymbols;
    // Symbols are numbered in ascending order, each once, on its first transition from any state.
    for (int32_t nSymbol = 0; nSymbol < patterns.LiveSymbolCount(); ++nSymbol) {
        for (int32_t nState = 0; nState < nStates; ++nState) {
            if (patterns.Next(nState, nSymbol) < 0) continue;
            vNumber[static_cast<size_t>(nSymbol)] = static_cast<int32_t>(vSymbols.size());
            vSymbols.push_back(nSymbol);
            break;
        }
    }
    // Bit 15 of a uint16_t entry is kNoEntries, leaving 15 bits for symbols.
    if (vSymbols.size() > 15) return;
    // Tags outside the numbered symbols map to no bit.
    auto bitOf = [&](int32_t nTag) -> uint16_t {
        const int32_t n = nTag < static_cast<int32_t>(vNumber.size()) ? vNumber[static_cast<size_t>(nTag)] : -1;
        return n < 0 ? 0 : static_cast<uint16_t>(1u << n);
    };

    m_vStartBits.assign(vSymbols.size(), 0);
    // Each symbol gets 64 slots, one per possible state.
    m_vNextBits.assign(vSymbols.size() * 64, 0);
    for (size_t k = 0; k < vSymbols.size(); ++k) {
        const int32_t nStart = patterns.Next(0, vSymbols[k]);
        if (nStart >= 0) m_vStartBits[k] = uint64_t{1} << nStart;
        for (int32_t nState = 0; nState < nStates; ++nState) {
            const int32_t nNext = patterns.Next(nState, vSymbols[k]);
            if (nNext >= 0) m_vNextBits[k * 64 + static_cast<size_t>(nState)] = uint64_t{1} << nNext;
        }
    }
    m_nLeadingPunctuation = bitOf(kPunctuationTag);
    m_nLeadingDefault = bitOf(m_nDefaultTag);

    const int32_t nIds = m_pTagTable != nullptr ? m_pTagTable->HeldIdCount() : 0;
    // Ids with no entries keep kNoEntries; an id whose entries hold no numbered symbol gets 0,
    // which resets the runs in MayMatch.
    m_vLeadingTags.assign(static_cast<size_t>(std::max(nIds, 0)), kNoEntries);
    for (int32_t nId = 0; nId < nIds; ++nId) {
        const PosEntry* pEntries = nullptr;
        const int32_t nEntries = m_pTagTable->Entries(nId, &pEntries);
        if (nEntries == 0) continue;
        uint16_t nTags = 0;
        for (int32_t k = 0; k < nEntries; ++k) nTags |= bitOf(pEntries[k].nTag);
        m_vLeadingTags[static_cast<size_t>(nId)] = nTags;
    }
    // Set only after every table is built, so MayMatch's fast path never sees a partial
    // preparation.
    m_pPreparedPatterns = &patterns;
}

}  // namespace tavro
