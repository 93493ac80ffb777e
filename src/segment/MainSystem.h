#pragma once
// One processing instance: everything a single analysis call changes (the
// stage objects, the output buffers, the tag-set index). Shared dictionaries
// and tables are only read.
//
// A paragraph of at most 100 bytes is processed whole; a longer one line by
// line (a line ends at CR or LF; blanks at the start of a line and the LF of
// a CR LF pair are skipped, the byte that ended a line is emitted as a word
// of its own). A line is cut into sentences; each sentence goes through atom
// segmentation, the best path, person-name and part-of-speech tagging, and
// emission (dictionary overlays, span joining, tag texts).
//
// Offsets and lengths of records count bytes of the paragraph. Every byte of
// a paragraph comes back in exactly one word, except the line-start blanks
// of a long paragraph named above.
//
// A piece that looks English (see IsEnglishText) is cut into words by the
// English module instead: its words, tags and names; blanks between them
// come back as words of their own, as in Chinese text.
//
// Ownership: the instance owns its stages and buffers; the pointers it
// returns point into it and stay valid until its next call. Thread safety:
// one thread at a time per instance (the pool hands each caller its own).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TAVRO.h"
#include "dict/CodeTran.h"
#include "segment/NameJoin.h"
#include "segment/WordT.h"

namespace tavro {

class CEmit;
class CEnglish;
class CTermStat;
class CHMMTagger;
class CPreProcess;
class CSegment;

class CMainSystem {
public:
    CMainSystem();
    virtual ~CMainSystem();
    CMainSystem(const CMainSystem&) = delete;
    CMainSystem& operator=(const CMainSystem&) = delete;

    // Text output of one paragraph: each word, then (when bTagged and the
    // tagger is on) the first byte of the POSDelimiter setting and the tag
    // text, then the first byte of the WordBoundary setting. Never null: ""
    // for a null or empty text or when memory runs out. Valid until the next
    // call.
    const char* ParagraphProcess(const char* sText, bool bTagged);

    // Array output of one paragraph; returns the record count. The records
    // are read with Records(). bUseDictionaries lets the user and field
    // dictionaries replace the words they cover. bKeepInternalOffsets keeps
    // GBK offsets when the caller's encoding is another one.
    int ParagraphProcessA(const char* sText, bool bUseDictionaries, bool bKeepInternalOffsets);

    // The records of the last ParagraphProcessA (none after a text-mode
    // call). Never null; *pnCount gets their number.
    const result_t* Records(int* pnCount) const;

    // The last paragraph was longer than 100 bytes and was cut into lines.
    bool IsLongText() const { return m_bLongText; }
    // The last piece looked English.
    bool IsEnglish() const { return m_bEnglish; }

    // Samples ten bytes of the text, at k * L / 10 for k = 0..9: false as
    // soon as one is a byte of 0x80 or above other than 0xA1 and 0xB1; true
    // when at least five are ASCII letters or digits. False for null or "".
    static bool IsEnglishText(const char* sText);

    // Keyword and new-word lists as "#"-terminated text; null when the
    // result could not be stored.
    const char* ExtractKeyWords(const char* sText, int nLimit, bool bWeights);
    const char* ExtractFileKeyWords(const char* sFile, int nLimit, bool bWeights);
    const char* ExtractNewWords(const char* sText, int nLimit, bool bWeights);
    const char* ExtractFileNewWords(const char* sFile, int nLimit, bool bWeights);

    // Segments a file into another; bytes per second, 0.0 on failure.
    double FileProcess(const char* sSourceFile, const char* sResultFile, bool bTagged);

    // The 31-based hash of the words of the text's six best keywords
    // (segmented without the user dictionaries); 0 for a text without
    // any.
    uint32_t TextFingerPrint(const char* sText);

    // The batch of new-word statistics kept on the shared instance. Calls
    // may come in any order: the batch is simply what was added since the
    // last reset (empty at first).
    void BatchReset();
    // 1 when the file was read to its end, 0 when it cannot be read, -1
    // when the word limit stopped it (the lines before stay counted).
    int BatchAddFile(const char* sFile);
    // 1 fed, 0 nothing to feed, -1 refused by the word limit.
    int BatchAddText(const char* sText);
    // The batch's new words, "#"-terminated; null when the result could not
    // be stored.
    const char* BatchResult(bool bWeights);
    // Ranks the batch's new words and keeps the ones a result would write;
    // returns their number. BatchSelectedEntries then gives each as
    // "word n_new" in the caller's encoding.
    int BatchFinalList();
    std::vector<std::string> BatchSelectedEntries();

    int m_nPOSmap = 0;   // tag set 0..3 used for output

private:
    // The paragraph driver: one piece, or line pieces of a long paragraph.
    void ProcessText(const char* sText, size_t nBytes, bool bTagged, bool bUseDictionaries,
                     bool bTextMode);
    // The sentence loop over m_sParagraph[nStart, nEnd), which ends in a NUL.
    void ProcessPiece(size_t nStart, size_t nEnd, bool bTagged);
    // Skips blanks and line breaks from *pnPos; false at the end of the
    // paragraph, else the next line is [*pnPos, *pnEnd).
    bool NextLine(size_t* pnPos, size_t* pnEnd) const;
    // Atomizes the sentence at sPiece + nStart and finds its best path;
    // returns where it ends (an offset in the piece; nStart when the
    // atomizer made no progress).
    size_t SegmentSentence(const char* sPiece, size_t nStart, size_t nEnd);
    // Sets m_bVerseSentence for the sentence at [nStart, nEnd) of the piece
    // of nBytes, whose words the segmenter just found.
    void FindVerseLine(const char* sPiece, size_t nStart, size_t nEnd, size_t nBytes);
    // The sentence as one word per character, for a sentence whose word list
    // does not cover it.
    void BuildCharacterWords(const char* sSentence, int32_t nBytes);

    // Person names: role tagging, then the pattern table joins the Chinese
    // names; then transliterated names in pieces and names across middle
    // dots are joined (sSentence: the sentence the word offsets count in).
    void TagPersonNames(const char* sSentence);
    void MarkForeignPlaces(std::vector<word_t>* pvWords, int32_t* pnCount, const char* sSentence) const;
    void JoinClauseNames(word_t* pWords, int32_t* pnCount, const char* sSentence);
    void JoinCourtesyNames(std::vector<word_t>* pvWords, int32_t* pnCount, const char* sSentence) const;
    void JoinAttributedAuthors(word_t* pWords, int32_t* pnCount, const char* sSentence) const;
    void SplitKinshipWords(std::vector<word_t>* pvWords, int32_t* pnCount, const char* sSentence);
    // Parts of speech, when bTagged and the Tagger setting is on.
    // sSentence, nBytes: the sentence's text, which the words' offsets
    // point into (the tagger guesses the tags of uncovered words from it).
    void TagPartsOfSpeech(bool bTagged, const char* sSentence, int32_t nBytes);
    // After tagging: a single character the name step did not join is no
    // name on its own, whatever its dictionary tags say; nor is a longer
    // word the role table does not vouch for as a name (阳光, which the
    // dictionary tags as one).
    void DropLoneNameTags(const char* sSentence);
    // Emits the piece m_sParagraph[nStart, nEnd) through the English
    // module; false when there is none (the piece then goes through the
    // sentence loop).
    bool AnalyseEnglishPiece(size_t nStart, size_t nEnd);
    // The caller's text in GBK (*pnBytes: its length in, the GBK length
    // out), and a result text back in the caller's encoding.
    const char* ConvertToGbk(const char* sText, size_t* pnBytes);
    const char* ConvertFromGbk(const std::string& sGbk);
    // Record offsets re-expressed in the caller's unconverted text.
    void MapOffsetsToCaller();

    void ClearResults();

    // Text analysis: segments a text in the caller's encoding (the English
    // module for a text that looks English) and feeds its words into pStat.
    void FeedText(const char* sText, CTermStat* pStat);
    // Segments a text without the user dictionaries and feeds it into pStat
    // through the Chinese branch; the feed's result.
    int FeedChineseText(const char* sText, CTermStat* pStat);
    // Feeds every piece of a file (a line, or a part of a long line that
    // ends on a character boundary) through fFeed, which returns false to
    // stop. The pieces are counted from nProgressFrom, and "Line N\r" is
    // printed on standard output before piece N when N is a multiple of
    // 1000; nothing is printed when nProgressFrom is negative. False when
    // the file cannot be read.
    bool FeedFile(const char* sFile, size_t nPieceBytes, int nProgressFrom,
                  const std::function<bool(const char*)>& fFeed);
    // A GBK result text into m_sResult in the caller's encoding; null (and
    // a logged error) when it does not fit into memory.
    const char* DeliverResult(const char* sGbk);

    bool m_bEnglish = false;
    bool m_bLongText = false;
    std::unique_ptr<CPreProcess> m_pPreProcess;   // null when it could not be built
    std::unique_ptr<CSegment> m_pSegment;         // null when it could not be built
    std::unique_ptr<CHMMTagger> m_pPOSTagger;    // null when Tagger is off
    std::unique_ptr<CHMMTagger> m_pRoleTagger;   // null when Person is off
    std::unique_ptr<CEmit> m_pEmit;
    std::unique_ptr<CEnglish> m_pEnglish;
    std::string m_sParagraph;         // working copy: line ends are cut in place
    std::string m_sResult;            // text of a short paragraph
    std::string m_sLongResult;        // text of a long paragraph
    std::vector<result_t> m_vResult;       // records of a short paragraph
    std::vector<result_t> m_vLongResult;   // records of a long paragraph
    std::vector<word_t> m_vCharacterWords;
    std::vector<NamePiece> m_vNamePieces;   // per word, for the name joiner
    NameTags m_nameTags;                    // tag codes the name step gives and reads
    std::vector<uint8_t> m_vWordFacts;      // per word id, what the name step reads of it
    size_t m_nPrevLineChars = 0;            // the last sentence's line of verse: its characters, or 0
    bool m_bVerseSentence = false;          // the sentence is a line of verse
    ConvertedText m_converted;        // the last paragraph, when converted
    std::string m_sCallerResult;      // the last result text, converted back
    // The batch statistics of the new-word batch; made at the first use
    // (only the shared instance has a batch).
    std::unique_ptr<CTermStat> m_pTermStat;
};

}  // namespace tavro
