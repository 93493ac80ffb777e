#pragma once
// The statistics of one segmented text, or of a batch of texts fed one after
// another: every distinct word (a term) with its count, the places where it
// occurs, the words seen right before and after it, its tag and whether it
// may ever be a candidate. Keywords, new words and the fingerprint are all
// computed from these statistics:
//
//   1. AddText / AddEnglishText feed texts (TermStat.cpp);
//   2. CombineTerms joins frequent neighbour pairs into longer terms, the
//      new-word candidates of two to seven words (TermCombine.cpp); for new
//      words, CCharRuns adds candidates from runs of one-character words
//      (CharRuns.h);
//   3. ScoreTerms ranks a term list, RescoreFew replaces a weak keyword
//      ranking, FormatResult writes a ranking as "#"-terminated text
//      (TermScore.cpp).
//
// All text is GBK. Term ids are dense: the term of id i is Terms()[i], and
// ids stay valid until Reset or destruction; feeding and combining only
// append.
//
// Memory is bounded by the word limit: once the sequence of fed words holds
// more than the limit (30 000 000 by default), every further text is refused
// with -1 and one logged error, and the texts fed before stay counted.
//
// Ownership: the object owns its tables and its result text; the pointers
// FormatResult and the list operations return point into the object and
// stay valid until its next formatting or its destruction. Thread safety:
// none inside; one thread at a time per object. The shared dictionaries it
// reads are read-only while text is processed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "TAVRO.h"

namespace tavro {

struct token_t;
class CUnigram;

// A neighbour: a term id and how often it was seen there.
struct context_t {
    int32_t nId = 0;
    int32_t nCount = 0;
};

// One entry of a ranking: a term id (an index into the ranked list) and its
// score.
struct candidate_t {
    int32_t nId = 0;
    double dScore = 0.0;
};

// One distinct term.
struct term_t {
    std::string sWord;            // the text, as first seen (ASCII case kept)
    std::string sTag;             // tag text of the occurrence that created it
    int32_t nTag = 0;             // its tag code (low byte); 32 for combined terms
    int32_t nFreq = 0;            // occurrences
    double dWeight = 0.0;         // initial weight; the score once ranked
    std::vector<int32_t> vPos;    // indexes into the sequence, ascending
    bool bExcluded = false;       // never a candidate
    bool bStrongPair = false;     // combined of a strong dictionary pair
    std::vector<context_t> vLeft;    // left neighbours, ascending by id
    std::vector<context_t> vRight;   // right neighbours, ascending by id
    int32_t nWords = 1;           // words of the sequence one occurrence spans
    bool bCharRun = false;        // a new-word candidate from a run of characters
    double dCohesion = 0.0;       // such a candidate's cohesion at its weakest split
};

// What a tag code means to the analysis. Codes are defined by the Data (its
// tag set), so the classes are found by tag name in tag set 0 when the
// statistics are made.
enum class TagClass : uint8_t {
    kOther,
    kNoun,           // n
    kPerson,         // nr, nrf: names of people
    kPlace,          // ns
    kOrganisation,   // nt
    kProper,         // nz: other proper nouns
    kSpan,           // xm: spans the segmenter joined (addresses, mentions)
    kString,         // xs, xb: strings the segmenter joined
    kBound,          // an, g, h, i: words that lean on a neighbour
};

class CTermStat {
public:
    static constexpr int64_t kDefaultWordLimit = 30000000;
    // Words longer than this (in GBK bytes) count as separators.
    static constexpr size_t kMaxWordBytes = 30;
    // An English token this long or longer counts as a separator too.
    static constexpr size_t kMaxEnglishTokenBytes = 1024;
    // Combined terms are at most this long, and span at most 7 words.
    static constexpr size_t kMaxCombinedBytes = 40;
    static constexpr int32_t kCombinedTag = 32;

    // nWordLimit: the largest sequence length that still accepts a text
    // (tests pass small ones).
    explicit CTermStat(int64_t nWordLimit = kDefaultWordLimit);
    virtual ~CTermStat();
    CTermStat(const CTermStat&) = delete;
    CTermStat& operator=(const CTermStat&) = delete;

    // Feeds the words of one GBK text: nCount records of ParagraphProcessA
    // with internal (GBK) offsets. 1 when fed, 0 when there was nothing to
    // feed, -1 when the word limit refused the text (logged).
    int AddText(const char* sText, int nCount, const result_t* pRecords);
    // Feeds the tokens of an English text (the English module's token list
    // of it); the same results.
    int AddEnglishText(const char* sText, const std::vector<token_t>* pTokens);

    // Forgets every term and word: ids restart at 0. Rankings and the last
    // result text are rebuilt before they are used again.
    void Reset();

    // Joins frequent neighbour pairs into combined terms, appended to the
    // term table and copied to NewTerms(). Returns the number of combined
    // terms afterwards (0 when nothing was fed). Running it again adds no
    // duplicate, but may join the earlier combined terms further.
    int CombineTerms();

    // Scores the terms of vList into vRanking (emptied first), highest
    // first. bPenalisePairs: a combined term of a strong dictionary pair
    // scores a tenth (new words). Returns 1.
    int ScoreTerms(std::vector<term_t>& vList, std::vector<candidate_t>& vRanking,
                   bool bPenalisePairs);
    // Replaces a weak ranking by a score from word length and tag; keeps at
    // most 4 entries. Returns the number kept.
    int RescoreFew(std::vector<candidate_t>& vRanking, std::vector<term_t>& vList);
    // Writes "word#word#..." (with bWithWeights "word/tag/score#..."): at
    // most nLimit entries (any negative limit: no limit; compared as
    // unsigned, so 0 writes none), and past the first two only entries that
    // score at least 1.0. When nothing is written and the list holds more
    // than one term, the text is the word of term 1 alone, without "#".
    // bKeepSelected keeps a copy of every written term in Selected().
    const char* FormatResult(const std::vector<candidate_t>& vRanking, bool bWithWeights,
                             int32_t nLimit, const std::vector<term_t>& vList,
                             bool bKeepSelected);

    // Combine, score and format: the keyword list of everything fed.
    const char* KeyWordList(bool bWithWeights, int32_t nLimit);
    // Combine, add the candidates of runs of characters, score with the pair
    // penalty and format: the new words.
    const char* NewWordList(bool bWithWeights, int32_t nLimit);
    // Combine, score and keep the written new words in Selected(); returns
    // their number.
    int SelectNewWords();
    // Combine and rank as KeyWordList does, without formatting.
    void RankKeyWords();
    // The 31-based hash of the words of the first six ranked keywords,
    // concatenated; 0 when there is no term.
    uint32_t HashTopWords() const;

    // Read access, for the drivers and the tests.
    const std::vector<term_t>& Terms() const { return m_vTerms; }
    const std::vector<term_t>& NewTerms() const { return m_vNewTerms; }
    const std::vector<int32_t>& Sequence() const { return m_vSequence; }
    const std::vector<candidate_t>& Candidates() const { return m_vCandidates; }
    const std::vector<term_t>& Selected() const { return m_vSelected; }
    bool IsEnglishText() const { return m_bEnglishText; }
    int32_t FreqLimit() const { return m_nFreqLimit; }
    // A text was refused since the last Reset because of the word limit.
    bool LimitReached() const { return m_bLimitReached; }
    // The id of a term text, or -1 (ASCII letters compared without case).
    int32_t FindTerm(const std::string& sWord) const;
    TagClass ClassOf(int32_t nTag) const {
        return static_cast<uint32_t>(nTag) < 256 ? m_eTagClass[nTag] : TagClass::kOther;
    }

    // Counts one more neighbour nId in a list kept sorted by id.
    static void AddContext(std::vector<context_t>& vList, int32_t nId);

private:
    // The shared feeding loop; fWord(i, pWord) enters word i and returns
    // its term id.
    template <class F>
    int FeedWords(int nCount, F&& fWord);
    // Enters one word (text, tag text, tag code, word id, byte length of
    // the record) and counts it; returns its term id.
    int32_t AddWord(std::string sWord, const char* sTag, int32_t nTag, int32_t nWordId,
                    size_t nRecordBytes);
    int32_t EndMarkerId();
    // The term id of a text, appending a new term when it is new;
    // *pbCreated tells which.
    int32_t EnterTerm(const std::string& sWord, bool* pbCreated);
    // Whether the word limit refuses a further text (logs when it does).
    bool RefusesText();

    // The new-word candidates: CombineTerms, then those of runs of single
    // characters (CharRuns.h), which replace the ones of an earlier call.
    void GatherNewWords();

    bool PassesNeighbourTest(const term_t& t, const term_t& u, int32_t nCount) const;
    void CombinePair(int32_t nLeft, int32_t nRight, int32_t nCount);

    int64_t m_nWordLimit;
    int32_t m_nFreqLimit;
    bool m_bEnglishText = false;
    bool m_bLimitReached = false;
    std::vector<term_t> m_vTerms;
    std::vector<candidate_t> m_vCandidates;
    // Term text (ASCII letters folded to lower case) to id. The whole text
    // is the key, spaces included ("New York").
    std::unordered_map<std::string, int32_t> m_mIndex;
    std::string m_sKey;   // the folded key of the last look-up
    // By dictionary id of a record, the term last entered with it (-1 none);
    // a shortcut past the index, checked against the text.
    std::vector<int32_t> m_vTermOfWordId;
    static constexpr int32_t kMaxCachedWordId = 1 << 22;
    std::vector<int32_t> m_vSequence;
    std::string m_sOutput;
    std::vector<term_t> m_vNewTerms;
    // The starting weights of the combined terms of m_vNewTerms, by index.
    std::vector<double> m_vNewWeights;
    std::vector<candidate_t> m_vNewCandidates;
    std::vector<term_t> m_vSelected;
    const CUnigram* m_pUnigram;
    TagClass m_eTagClass[256];
    const std::vector<token_t>* m_pTokens = nullptr;
    // Feeding state of the current text.
    const char* m_sText = nullptr;
    size_t m_nTextBytes = 0;
    // Whether a stand-in for a character without a GBK form may occur.
    bool m_bStandIns = false;
};

// Whether two term texts are one term: equal but for the case of ASCII
// letters outside two-byte characters.
bool EqualIgnoringAsciiCase(const std::string& sA, const std::string& sB);

// The key a term text is indexed by: ASCII letters folded to lower case.
std::string FoldTermKey(const std::string& sWord);

// Positions p of vLeft such that p + nLeftSpan is in vRight, ascending (both
// lists ascending): every occurrence of the left term right before the
// right term.
size_t MatchPositions(const std::vector<int32_t>& vLeft, const std::vector<int32_t>& vRight,
                      int32_t nLeftSpan, std::vector<int32_t>* pvOut);

// Both words are core words whose pair count is above 3 and at least a
// tenth of either word's frequency.
bool IsStrongPair(const std::string& sLeft, const std::string& sRight);

}  // namespace tavro
