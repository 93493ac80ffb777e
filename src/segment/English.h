#pragma once
// Words of a piece of text that is mostly Latin letters and digits: cut at
// blanks and punctuation, looked up in the English dictionary, tagged from
// its tag table, irregular forms traced to their regular form (went -> go,
// children -> child), and runs of capitalised words grouped into names
// (New York, Bank of China).
//
// Every byte of the piece that is not a blank (space, TAB, CR, LF) lies in
// exactly one token, in order; the bytes between tokens are blanks. A token
// never splits a two-byte character.
//
// The cost is linear in the piece: each byte is scanned a bounded number of
// times and each token looked up a bounded number of times, whatever the
// text holds (a lone ".", 100 000 letters, digits and punctuation).
//
// Ownership: the object owns its token list, which lives until the next
// Analyse. Thread safety: one object per processing instance; the tables it
// reads are shared and read-only while text is processed. Missing tables
// only take away what they would tell: with none, every word is a noun.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "TAVRO.h"

namespace tavro {

// One token of an English piece.
struct token_t {
    int32_t start = 0;       // byte offset in the piece
    int32_t length = 0;      // byte length (of the whole group for a name)
    char pos_text[40] = {};  // tag text from tag set 0, cut to 39 bytes
    int32_t pos_code = 255;  // tag code; 255 when none
    int32_t word_id = -1;    // English dictionary id (of the regular form), or -1
    int32_t shape = 0;       // shape class, see CEnglish::Shape
    std::string word;        // the token, or its regular form
    std::string form;        // the token as written when word is its regular form
    bool bDictionaryTag = false;   // pos_text is the field dictionary's own tag text
    uint8_t classes = 0;     // open classes the word may belong to (CEnglish::kMay*)
    bool bFirm = false;      // nine uses in ten are the tag it has
};

class CEnglish {
public:
    // Shape classes (token_t::shape).
    static constexpr int32_t kShapeOther = 0;
    static constexpr int32_t kShapeCapitalised = 1;    // Word
    static constexpr int32_t kShapeLaterCapital = 2;   // 'Word: a capital after a non-letter
    static constexpr int32_t kShapeCapitals = 3;       // WORD, McDonald
    static constexpr int32_t kShapeMixed = 4;          // letters and digits: a4, 3D
    static constexpr int32_t kShapeNumber = 6;         // 12, 3.14, 1,234, -5%
    static constexpr int32_t kShapeLower = 7;          // word
    static constexpr int32_t kShapeMark = 8;           // a lone " , or :
    static constexpr int32_t kShapeSentenceEnd = 100;  // a lone . ! or ?

    // Open word classes (token_t::classes), from every tag the dictionary
    // gives the word or its regular form, or guessed from its ending.
    static constexpr uint8_t kMayNoun = 1;
    static constexpr uint8_t kMayVerb = 2;
    static constexpr uint8_t kMayAdjective = 4;
    static constexpr uint8_t kMayAdverb = 8;

    static constexpr uint8_t kTagNoun = 21;     // words without a tag (punctuation: w)
    static constexpr uint8_t kTagNumeral = 18;  // numbers

    CEnglish();
    virtual ~CEnglish() = default;
    CEnglish(const CEnglish&) = delete;
    CEnglish& operator=(const CEnglish&) = delete;

    // Replaces the token list with the tokens of the nBytes at sPiece.
    // bUseFieldDict lets the field dictionary's tags override the English
    // ones for the words it holds.
    const std::vector<token_t>& Analyse(const char* sPiece, size_t nBytes, bool bUseFieldDict);
    const std::vector<token_t>& Tokens() const { return m_vTokens; }

    // The English tag of one word (a Latin-letter word found in Chinese
    // text): a capitalised word the names list holds takes its name tag,
    // any other word its tag in the English dictionary (kTagNoun when the
    // dictionary holds it without a tag). 255 when neither list holds it.
    // *pnId gets its English id, or that of its regular form when the
    // regular form gave the tag; -1 when the dictionary does not hold it.
    uint8_t TagWord(const char* sWord, size_t nBytes, int32_t* pnId) const;

    // The shape class of a token; sets *pnCode to kTagNumeral for numbers.
    static int32_t Shape(const char* sToken, size_t nBytes, int32_t* pnCode);

private:
    // The next token at or after *pnPos, skipping blanks; false at the end.
    bool NextToken(size_t* pnPos, size_t* pnStart, size_t* pnEnd) const;
    // The best tag of an English id (see English.cpp); kNoCode when none.
    uint8_t BestTag(int32_t nId, bool bCapitalised, int32_t* pnFrequency) const;
    void TagToken(token_t* pToken, bool bUseFieldDict) const;
    void SetTagText(token_t* pToken) const;
    // The open classes of an English id's tags (kMay* bits).
    uint8_t ClassesOf(int32_t nId) const;
    // The classes a regular ending gives a lower-case word from its base
    // form: a verb for -ed and -ing (stopped, running), the base's noun or
    // verb for -s (forgoes, files); 0 when no base is known.
    uint8_t InflectedClasses(const std::string& sLower) const;
    // Tags a word the dictionary lacks from its ending: a regular form of
    // a known word (forgoes, repented) or a telling suffix (-ous, -ly).
    void GuessUnknown(token_t* pToken) const;
    // Settles the words the dictionary allows more than one class by their
    // neighbours (to file / the file, it costs / its costs).
    void Disambiguate();
    void SetCode(token_t* pToken, uint8_t nCode) const;
    void GroupNames();
    // Whether a token may stand in a name, and whether it is a lower-case
    // particle that joins two parts of one (of, de, van).
    bool MayStandInName(const token_t& token) const;
    bool IsNameJoiner(const token_t& token) const;
    // The tag of a name made of m_vTokens[nFirst, nEnd), or kNoCode when
    // the tokens are no name; bSentenceStart: the first one begins a
    // sentence.
    uint8_t ClassifyName(size_t nFirst, size_t nEnd, bool bSentenceStart) const;
    bool SpacesOnlyBetween(const token_t& before, const token_t& after) const;

    const char* m_sPiece = nullptr;   // the piece of the last Analyse
    size_t m_nBytes = 0;
    std::vector<token_t> m_vTokens;

    // Tag codes by meaning, from tag set 0 (or the default tag set's codes
    // when the tag sets are not loaded).
    bool m_bNameTag[256] = {};       // person, place, organisation names
    bool m_bFunctionTag[256] = {};   // pronouns, prepositions, conjunctions, particles
    bool m_bVerbTag[256] = {};       // verbs and adverbs
    uint8_t m_nClassOf[256] = {};    // kMay* bit of each tag code
    uint8_t m_nOtherName = 27;       // other proper nouns
    // Codes of the tags the context rules give.
    uint8_t m_nNoun = kTagNoun, m_nVerb = 45, m_nAdjective = 0, m_nAdverb = 6;
    uint8_t m_nParticle = 38, m_nSubordinator = 55, m_nDeterminer = 34, m_nPreposition = 29;
    uint8_t m_nPunctuation = 51;     // punctuation the dictionary lacks
};

}  // namespace tavro
