#pragma once
// A first-order hidden Markov model tagger, decoded with Viterbi. The same
// class gives parts of speech (tables CoreDict.pos and TAVRO.ctx, default
// tag 21) and person-name roles (nr.role and nr.ctx, default tag 22).
//
// A word's candidate tags are its entries in the tag table; a word the
// table does not cover gets one candidate: tag 78 when its atom type is
// 1 to 4 (punctuation, clause marks, joiners, dashes), else the default tag.
// The begin marker, which starts every list, keeps only its first entry.
//
// Words of two or more characters that the table does not cover are mostly
// compounds whose last character tells their class, as it does for the
// dictionary's own words (those ending in 骑 or 潜 are mostly verbs, in 铁
// nouns). So when the tagger is given a last-character table (indexed by
// the dictionary ids of single characters: the main tags of the
// dictionary's longer words ending in each), the dictionary and the
// sentence's text, such a word whose last character is a double-byte
// dictionary word with entries there takes those tags as candidates
// instead of the default, each scored as a default candidate would be plus
// ln(share), the share being the tag's part of the character's counts.
//
// Scores, in natural logarithms: a transition from tag a to b costs
// ln p(a, b) from the context table; a candidate of frequency c and tag t
// adds ln(c + 0.02) - ln(0.02 V + F(t)), with V the core dictionary's
// vocabulary value and F the context table's tag frequency (0 outside it);
// a default candidate counts c as 0.
// On equal scores the earlier candidate of the previous word wins.
//
// With a word context table (SetWordContext), the steps into and out of the
// words it covers are scored from those words' own counts instead, mixed
// with the score above (see CWordContext::LogBefore and LogAfter): a step
// out of a covered word first replaces its transition term, then a step
// into a covered word replaces the whole (transition and emission).
//
// Ownership: the tables are shared and must outlive the tagger; the working
// arrays belong to it and are reused from sentence to sentence. Thread
// safety: one tagger per thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "segment/WordT.h"

namespace tavro {

class CPOS;
class CContextStat;
class CFSA;
class CPDAT;
class CWordContext;

class CHMMTagger {
public:
    // Tag codes the tagger gives on its own.
    static constexpr uint8_t kPosDefaultTag = 21;
    static constexpr uint8_t kRoleDefaultTag = 22;
    static constexpr uint8_t kPunctuationTag = 78;

    // pSuffixTable, pDictionary: the last-character table and the
    // dictionary whose ids index it; either null guesses nothing.
    CHMMTagger(const CPOS* pTagTable, const CContextStat* pContext, uint8_t nDefaultTag, double dVocab,
               const CPOS* pSuffixTable = nullptr, const CPDAT* pDictionary = nullptr);
    virtual ~CHMMTagger();

    CHMMTagger(const CHMMTagger&) = delete;
    CHMMTagger& operator=(const CHMMTagger&) = delete;

    // Makes Tag score the steps around the words that pWordContext covers
    // by their own counts (null: tag statistics alone, the default). The
    // table is indexed by the tag table's word ids and must outlive the
    // tagger or the next call.
    void SetWordContext(const CWordContext* pWordContext);

    // Sets the tag of each of the nCount words in place; 0 always. A name
    // joined by the pattern table (type kTypePersonName) keeps the tag the
    // table gave it. sText, nTextBytes: the GBK text the words' offsets
    // point into, for guessing the tags of uncovered words; words whose
    // offsets do not lie inside it are not guessed.
    int Tag(int32_t nCount, word_t* pWords, const char* sText = nullptr, int32_t nTextBytes = 0);

    // False when no choice among the candidate tags of the nCount words
    // could make the pattern table find a name (a run of two or more words
    // between the sentence markers that ends in an accepting state); then
    // role tagging cannot change the sentence and may be skipped. True also
    // when the table has more states than this check follows (64).
    bool MayMatch(const CFSA& patterns, int32_t nCount, const word_t* pWords) const;

    // Makes MayMatch with these patterns (which must outlive the tagger or
    // the next call) read one small entry per word instead of the tag
    // table's index, tag set and entries: the check runs on every sentence,
    // and those reads of tables of several MB missed the cache on most
    // words. The entries take 2 bytes per word id of the tag table, built
    // here once. Patterns with more than 15 symbols that lead anywhere keep
    // the plain check.
    void PrepareMayMatch(const CFSA& patterns);

private:
    struct Candidate {
        uint8_t nTag;
        double dEmission;
    };

    void AddCandidates(const word_t& word, bool bFirst, const char* sText, int32_t nTextBytes);
    // Candidates from the last character of an uncovered word; false when
    // there is nothing to go by.
    bool AddGuesses(const word_t& word, const char* sText, int32_t nTextBytes);
    // The one candidate of a word the tag table does not cover.
    // Punctuation, and symbols of no class (a character the text's encoding
    // has but no class table lists, one GBK cannot hold, an invalid byte),
    // are strings; any other word is what the tagger says by default.
    uint8_t DefaultTag(const word_t& word) const {
        return (word.type <= 4 || word.type == 255) ? kPunctuationTag : m_nDefaultTag;
    }

    const CPOS* m_pTagTable;
    const CContextStat* m_pContext;
    const CPOS* m_pSuffixTable;
    const CPDAT* m_pDictionary;
    const CWordContext* m_pWordContext = nullptr;
    uint8_t m_nDefaultTag;
    double m_dVocab;
    // ln(0.02 V + F(t)) for every tag code.
    std::vector<double> m_vEmissionBase;

    // Per sentence: word j's candidates are m_vCandidates[m_vFirst[j] ..
    // m_vFirst[j + 1]), with their scores and back indexes beside them.
    std::vector<int32_t> m_vFirst;
    std::vector<Candidate> m_vCandidates;
    std::vector<double> m_vScores;
    std::vector<int32_t> m_vBack;
    // Per word: its slot in the word context table, or -1.
    std::vector<int32_t> m_vContextSlot;
    // The word context's scores of steps, in a direct-mapped cache of
    // kStepCacheSize entries: a covered word recurs in most sentences with
    // the same few tag pairs and model scores, and each score costs an exp
    // and a log, which took a third of tagging time without the cache
    // (BM_Paragraph/2 with the word context of adapted Data). An entry
    // counts only for the same slot, tags and model score.
    double CachedStep(bool bAfter, int32_t nSlot, uint8_t nPrevTag, uint8_t nTag, double dLogModel);
    static constexpr size_t kStepCacheSize = 2048;
    static constexpr uint32_t kNoStep = 0xFFFFFFFF;
    struct CachedScore {
        uint32_t nKey;
        double dLogModel;   // the model score it was made from
        double dScore;
    };
    std::vector<CachedScore> m_vStepCache;

    // Made by PrepareMayMatch. The symbols that lead anywhere in the
    // patterns, numbered 0..14; per word id the set of its tags among them,
    // or kNoEntries when it has no entry (its default tag then counts).
    static constexpr uint16_t kNoEntries = 0x8000;
    const CFSA* m_pPreparedPatterns = nullptr;
    std::vector<uint16_t> m_vLeadingTags;
    uint16_t m_nLeadingPunctuation = 0;   // the set of the two default tags
    uint16_t m_nLeadingDefault = 0;
    // Per numbered symbol: the state after it from the start state (as a
    // bit, 0 when none) and from each state (bit sets, by state).
    std::vector<uint64_t> m_vStartBits;
    std::vector<uint64_t> m_vNextBits;   // [symbol * 64 + state]
};

}  // namespace tavro
