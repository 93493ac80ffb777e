#pragma once
// The last stage of the sentence pipeline: writes one sentence's word list
// as text ("word/tag" followed by a boundary byte) or as result_t records.
// On the way it lets the user and field dictionaries replace the words a
// longer dictionary word covers, joins spans that segmentation cut apart
// (e-mail and web addresses, @-mentions, [bracketed] tokens, reduplicated
// numerals) and turns tag codes into tag texts through the current tag set.
//
// Every byte of a sentence lands in exactly one emitted word, so the words
// of the output, read back from the text at their offsets, are the input.
//
// Ownership: the emitter owns nothing but a snapshot of the output settings;
// it writes into the text and record buffers its owner hands it, growing
// them as needed. Thread safety: one emitter per processing instance; the
// dictionaries, tag sets and settings it reads are shared and read-only
// while text is processed.
#include <cstdint>
#include <string>
#include <vector>

#include "TAVRO.h"
#include "segment/WordT.h"

namespace tavro {

class CCodeTran;
class CEnglish;
class CPOSmap;
struct token_t;
struct ConvertedText;

class CEmit {
public:
    // Tag codes the emitter gives by itself.
    static constexpr uint8_t kTagDefault = 21;         // dictionary word whose tag the set lacks
    static constexpr uint8_t kTagNumeral = 18;         // reduplicated numeral
    static constexpr uint8_t kTagMention = 24;         // @name
    static constexpr uint8_t kTagLatinWord = 93;       // one Latin-letter word
    static constexpr uint8_t kTagLatinSpan = 96;       // Latin letters joined with more
    static constexpr uint8_t kTagEmail = 97;           // letters joined across an at sign
    static constexpr uint8_t kTagDoubleSlash = 98;     // "//"
    static constexpr uint8_t kTagBracket = 99;         // [token]
    static constexpr uint8_t kTagPunctuation = 78;     // punctuation without a tag of its own
    static constexpr uint8_t kTypeSentenceEnd = 28;    // character type of a sentence terminator

    virtual ~CEmit() = default;

    // Takes the settings for the next paragraph: whether tags are written
    // (only when the tagger is on as well), whether the dictionaries
    // overlay, which tag set names the tags (an index outside 0..3, or an
    // absent set, names every tag with the default text), and whether text
    // or records are written. Reads the delimiter and boundary settings.
    void Configure(bool bTagged, bool bUseDictionaries, int nPOSmap, bool bTextMode);

    // Where the next words go: text is appended to *pText in text mode,
    // records to *pRecords in array mode. Neither pointer is owned.
    void SetOutput(std::string* pText, std::vector<result_t>* pRecords) {
        m_pText = pText;
        m_pRecords = pRecords;
    }

    // Text output in the caller's encoding: each word is copied from the
    // caller's own text, whose offset for every paragraph byte is
    // pConverted->vOffsets, and tag texts are converted by pTran. So the
    // words come back exactly as the caller wrote them, whatever GBK made of
    // them. Null pointers (the default) write the paragraph's GBK bytes.
    void SetCallerText(const char* sCaller, const ConvertedText* pConverted, const CCodeTran* pTran) {
        m_sCaller = sCaller;
        m_pConverted = pConverted;
        m_pTran = pTran;
    }

    // Emits vWords[1 .. nCount - 2] (the begin and end markers are skipped).
    // The words must cover the sentence without gap: each starts where the
    // one before ends, the first at 0 and the end marker at nSentenceBytes.
    // sSentence is the sentence text (its offsets are the words' offsets)
    // and must stay NUL-terminated at or after nSentenceBytes;
    // nOutputOffset is added to every record start. Overlays and joins
    // change the words' type, id and tag in place.
    void EmitWords(std::vector<word_t>& vWords, int32_t nCount, const char* sSentence,
                   int32_t nSentenceBytes, int32_t nOutputOffset);

    // Emits one token of an English piece at sPiece (nPieceOffset is added to
    // its start). Tagged text shows an irregular form with its regular form
    // after it: went[go]/v. Records carry the English id and the token's
    // shape as word_type.
    void EmitEnglishWord(const char* sPiece, const token_t& token, int32_t nPieceOffset);

    // The English tagger that names lone Latin-letter words; null leaves
    // them the Latin-word tag. Not owned.
    void SetEnglish(const CEnglish* pEnglish) { m_pEnglish = pEnglish; }

    bool UsesDictionaries() const { return m_bUseDictionaries; }

    // Emits one whitespace byte as a word of its own, followed by the first
    // byte of the boundary setting (short form) or by the whole setting
    // (long form, the line breaks between the lines of a long paragraph).
    void EmitBlank(char cByte, int32_t nOutputOffset, bool bLongForm);
    // A blank between the words of an English piece: a word of its own,
    // tagged as a string when tags are asked for, as blanks inside Chinese
    // text are.
    void EmitEnglishBlank(char cByte, int32_t nOutputOffset);

    // -1000 ln of the smoothed unigram probability of a core-dictionary id,
    // cut toward zero; 0 when there is no table or the probability is not
    // positive.
    static int32_t WordWeight(int32_t nId);
    // The same for an id of the English dictionary.
    static int32_t EnglishWordWeight(int32_t nId);

private:
    // The dictionary overlay at vWords[nIndex]: returns how many words the
    // longest user or field word there covers (1 when none is overlaid) and
    // fills the record's tag fields from the dictionary.
    int32_t OverlayDictionaries(std::vector<word_t>& vWords, int32_t nIndex, int32_t nCount,
                                const char* sSentence, result_t& record) const;

    // The span rules at vWords[nIndex]: returns how many words join into
    // one (1 when none) and sets the joined word's tag.
    int32_t JoinSpan(std::vector<word_t>& vWords, int32_t nIndex, int32_t nCount,
                     const char* sSentence, int32_t nSentenceBytes) const;

    // The English tag of a lone Latin-letter word the English lists hold; a
    // word they do not hold keeps the Latin-word tag nTag.
    uint8_t TagLatinWord(const char* sWord, int32_t nBytes, uint8_t nTag) const;
    // The tag of a sentence terminator: its core-dictionary word's first
    // tag, else kTagPunctuation.
    uint8_t TerminatorTag(const char* sWord, int32_t nBytes) const;

    void AppendText(const char* pBytes, size_t nBytes);
    void AppendByte(char cByte);
    // The word at paragraph offset nStart, from the caller's text when set.
    void AppendWord(const char* pBytes, int32_t nStart, int32_t nBytes);
    // A tag text, converted into the caller's encoding when it is not ASCII.
    void AppendTag(const char* sTag);
    result_t& AppendRecord();

    bool m_bTagged = false;
    bool m_bUseDictionaries = true;
    bool m_bTextMode = true;
    const CPOSmap* m_pMap = nullptr;   // null: every tag gets the default text
    char m_cDelimiter = 0;              // 0 when the setting is empty
    char m_cBoundary = 0;
    std::string m_sBoundary;            // the whole setting, for long-form blanks
    std::string* m_pText = nullptr;
    std::vector<result_t>* m_pRecords = nullptr;
    const char* m_sCaller = nullptr;
    const ConvertedText* m_pConverted = nullptr;
    const CCodeTran* m_pTran = nullptr;
    const CEnglish* m_pEnglish = nullptr;
    std::string m_sTagBuffer;
};

}  // namespace tavro
