/*
 * Turns a segmented, tagged sentence into output: either text appended to m_pText or result_t
 * records appended to m_pRecords, as m_bTextMode chooses. Configure must run first, since it fixes
 * tagging, the tag map and the delimiter and boundary bytes. EmitWords walks the words before the
 * end marker. For each word it tries the field and user dictionaries, then the span rules of
 * JoinSpan, which may merge it with following words. It then picks a tag and writes one entry for
 * the whole extent. Record weights are -1000 ln of the smoothed probability from the core or
 * English unigram table.
 */
#include "segment/Emit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/Globals.h"
#include "core/Resources.h"
#include "dict/CodeTran.h"
#include "dict/PDAT.h"
#include "dict/Trie.h"
#include "dict/Unigram.h"
#include "dict/WordList.h"
#include "segment/English.h"
#include "segment/POS.h"
#include "segment/POSmap.h"

namespace tavro {
namespace {

constexpr size_t kPosTextBytes = sizeof(result_t{}.pos_text);   // 40, the NUL included
// The at-sign rule joins at most this many words, so a stray '@' in a long
// sentence without punctuation cannot swallow the rest of it.
constexpr int32_t kMaxMentionWords = 140;
// A bracketed token joins only when its ']' is among the next four words and
// starts within 15 bytes of the '['.
constexpr int32_t kMaxBracketWords = 4;
constexpr int32_t kMaxBracketBytes = 15;

// Copies a tag text into a 40-byte record field, cut to 39 bytes.
void CopyPosText(char (&sField)[kPosTextBytes], const char* sText) {
    // Zeroing all 40 bytes and copying at most 39 keeps the field NUL-terminated whatever the
    // text's length; a null text leaves it empty.
    std::memset(sField, 0, kPosTextBytes);
    if (sText == nullptr) return;
    const size_t nBytes = strnlen(sText, kPosTextBytes - 1);
    std::memcpy(sField, sText, nBytes);
}

bool IsPlaceholderId(int32_t nId) {
    // A negative id is never a placeholder, even when one of the placeholder globals is itself
    // negative.
    if (nId < 0) return false;
    return nId == g_nUnknownNumberId || nId == g_nUnknownStringId || nId == g_nUnknownPersonId ||
           nId == g_nUnknownPlaceId || nId == g_nUnknownOrgId || nId == g_nUnknownTimeId ||
           nId == g_nUnknownProperId;
}

// Types of words that end an @-mention: the end marker, punctuation, clause
// punctuation, dashes and sentence terminators.
bool EndsMention(uint8_t nType) {
    return nType == kTypeEndMarker || nType == 1 || nType == 2 || nType == 4 ||
           nType == CEmit::kTypeSentenceEnd;
}

bool IsLatinOrFullWidthDigit(uint8_t nType) { return nType == kTypeString || nType == 7; }

}  // namespace

void CEmit::Configure(bool bTagged, bool bUseDictionaries, int nPOSmap, bool bTextMode) {
    // Map indices outside 0..3 leave no map. EmitWords then prints "n" for every tag it would look
    // up.
    m_bTagged = bTagged && g_bTagger;
    m_bUseDictionaries = bUseDictionaries;
    m_bTextMode = bTextMode;
    m_pMap = (nPOSmap >= 0 && nPOSmap <= 3) ? g_pPOSmaps[nPOSmap].get() : nullptr;
    // Only the first byte of each setting is used here. An empty setting gives 0, which AppendByte
    // skips, so nothing is written in its place.
    m_cDelimiter = g_sPOSDelimiter.empty() ? 0 : g_sPOSDelimiter[0];
    m_cBoundary = g_sWordBoundary.empty() ? 0 : g_sWordBoundary[0];
    m_sBoundary = g_sWordBoundary;
}

namespace {

int32_t WeightIn(const CUnigram* pTable, int32_t nId) {
    if (pTable == nullptr) return 0;
    const double dProbability = SmoothedProbability(pTable->GetValue(nId), *pTable);
    // A damaged table can hold negative frequencies; no logarithm then.
    if (!(dProbability > 0.0) || !std::isfinite(dProbability)) return 0;
    // Example: p = 0.001 gives -1000 x ln 0.001 = 6907.76, stored as 6907. Rarer words weigh more,
    // and the clamps keep the cast to int32 defined.
    const double dWeight = -1000.0 * std::log(dProbability);
    if (dWeight >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (dWeight <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(dWeight);   // cuts toward zero
}

}  // namespace

int32_t CEmit::WordWeight(int32_t nId) { return WeightIn(g_pCoreUnigram.get(), nId); }

int32_t CEmit::EnglishWordWeight(int32_t nId) { return WeightIn(g_pEnglishUnigram.get(), nId); }

void CEmit::AppendText(const char* pBytes, size_t nBytes) { m_pText->append(pBytes, nBytes); }

void CEmit::AppendWord(const char* pBytes, int32_t nStart, int32_t nBytes) {
    if (m_pConverted == nullptr) {
        AppendText(pBytes, static_cast<size_t>(nBytes));
        return;
    }
    const std::vector<uint32_t>& vOffsets = m_pConverted->vOffsets;
    const size_t nEnd = static_cast<size_t>(nStart) + static_cast<size_t>(nBytes);
    // With a conversion, nStart and nBytes are offsets in the converted paragraph, and vOffsets
    // maps them to the caller's text. For example, offsets {0, 1, 2, 3, 5, 7} and a word at 3 of 2
    // bytes copy caller bytes 3 to 6. nEnd must index vOffsets too, hence the >= test.
    if (nStart < 0 || nEnd >= vOffsets.size()) return;   // not a word of this paragraph
    const uint32_t nFrom = vOffsets[static_cast<size_t>(nStart)];
    AppendText(m_sCaller + nFrom, vOffsets[nEnd] - nFrom);
}

void CEmit::AppendTag(const char* sTag) {
    const size_t nBytes = std::strlen(sTag);
    bool bAscii = true;
    for (size_t i = 0; i < nBytes && bAscii; ++i) bAscii = static_cast<unsigned char>(sTag[i]) < 0x80;
    // A non-ASCII tag is passed through m_pTran->FromGbk with the paragraph's conversion into
    // m_sTagBuffer. Without a translator or a conversion it is written as it is.
    if (bAscii || m_pTran == nullptr || m_pConverted == nullptr) {
        AppendText(sTag, nBytes);
        return;
    }
    m_pTran->FromGbk(sTag, nBytes, *m_pConverted, &m_sTagBuffer);
    AppendText(m_sTagBuffer.data(), m_sTagBuffer.size());
}

void CEmit::AppendByte(char cByte) {
    if (cByte != 0) m_pText->push_back(cByte);
}

result_t& CEmit::AppendRecord() {
    m_pRecords->emplace_back();
    result_t& record = m_pRecords->back();
    // The whole record is zeroed, then pos_code and word_id get their "none" values. The reference
    // holds only until the next append to m_pRecords.
    std::memset(&record, 0, sizeof(record));
    record.pos_code = CPOSmap::kNoCode;
    record.word_id = -1;
    return record;
}

void CEmit::EmitBlank(char cByte, int32_t nOutputOffset, bool bLongForm) {
    if (m_bTextMode) {
        m_pText->push_back(cByte);
        if (bLongForm)
            m_pText->append(m_sBoundary);
        else
            AppendByte(m_cBoundary);
        return;
    }
    result_t& record = AppendRecord();
    record.start = nOutputOffset;
    record.length = 1;
}

uint8_t CEmit::TagLatinWord(const char* sWord, int32_t nBytes, uint8_t nTag) const {
    if (m_pEnglish == nullptr || nBytes <= 0) return nTag;
    int32_t nId = -1;
    const uint8_t nEnglishTag = m_pEnglish->TagWord(sWord, static_cast<size_t>(nBytes), &nId);
    // The English tagger's tag wins when it gives one; the id it finds is not used.
    return nEnglishTag != CPOSmap::kNoCode ? nEnglishTag : nTag;
}

void CEmit::EmitEnglishBlank(char cByte, int32_t nOutputOffset) {
    // Tag code 78 is the string tag the taggers give symbols of no class.
    constexpr uint8_t kStringTag = 78;
    // No tag when untagged or without a map: the blank is then written bare and its record keeps
    // pos_code kNoCode.
    const char* sTag = m_bTagged && m_pMap != nullptr ? m_pMap->GetText(kStringTag) : nullptr;
    if (m_bTextMode) {
        m_pText->push_back(cByte);
        if (sTag != nullptr) {
            AppendByte(m_cDelimiter);
            AppendTag(sTag);
        }
        AppendByte(m_cBoundary);
        return;
    }
    result_t& record = AppendRecord();
    record.start = nOutputOffset;
    record.length = 1;
    if (sTag != nullptr) {
        CopyPosText(record.pos_text, sTag);
        record.pos_code = kStringTag;
    }
}

void CEmit::EmitEnglishWord(const char* sPiece, const token_t& token, int32_t nPieceOffset) {
    const char* sTag = nullptr;
    if (m_bTagged) {
        // A dictionary tag is the token's own text. Otherwise the tag code is looked up in the
        // map, or "n" is used when there is none.
        if (token.bDictionaryTag)
            sTag = token.pos_text;
        else
            sTag = m_pMap != nullptr ? m_pMap->GetText(static_cast<uint8_t>(token.pos_code)) : "n";
    }
    if (m_bTextMode) {
        AppendWord(sPiece + token.start, token.start + nPieceOffset, token.length);
        if (sTag != nullptr) {
            if (!token.form.empty() && !token.word.empty()) {
                AppendByte('[');
                AppendTag(token.word.c_str());
                AppendByte(']');
            }
            AppendByte(m_cDelimiter);
            AppendTag(sTag);
        }
        AppendByte(m_cBoundary);
        return;
    }
    result_t& record = AppendRecord();
    record.start = token.start + nPieceOffset;
    record.length = token.length;
    record.word_id = token.word_id;
    record.word_type = token.shape;
    record.weight = token.word_id >= 0 ? EnglishWordWeight(token.word_id) : 0;
    if (sTag != nullptr) {
        CopyPosText(record.pos_text, sTag);
        record.pos_code = token.pos_code;
    }
}

int32_t CEmit::OverlayDictionaries(std::vector<word_t>& vWords, int32_t nIndex, int32_t nCount,
                                   const char* sSentence, result_t& record) const {
    word_t& word = vWords[static_cast<size_t>(nIndex)];
    const char* pText = sSentence + word.start;
    int32_t nFieldId = -1, nUserId = -1;
    // Both dictionaries match from this word's start, so a match can cover this and following
    // words.
    const int32_t nFieldBytes = g_pFieldDict ? g_pFieldDict->MatchLongest(pText, &nFieldId) : 0;
    char sUserTag[CTrie::kTagBytes] = {};
    int32_t nUserBytes = g_pUserDict ? g_pUserDict->MatchLongest(pText, &nUserId, sUserTag) : 0;
    if (nUserBytes < 0) nUserBytes = 0;

    // On equal lengths the field dictionary wins; one-byte matches never
    // replace anything.
    bool bField;
    int32_t nMatchBytes;
    if (nFieldBytes >= nUserBytes) {
        if (nFieldBytes <= 1) return 1;
        bField = true;
        nMatchBytes = nFieldBytes;
    } else {
        if (nUserBytes <= 1) return 1;
        bField = false;
        nMatchBytes = nUserBytes;
    }

    // The match must end exactly where a word of this sentence starts (the
    // end marker included); a match ending inside a word, or beyond the
    // sentence, is not overlaid.
    const int64_t nMatchEnd = static_cast<int64_t>(word.start) + nMatchBytes;
    int32_t nNext = nIndex + 1;
    while (nNext < nCount - 1 && vWords[static_cast<size_t>(nNext)].start < nMatchEnd) ++nNext;
    if (vWords[static_cast<size_t>(nNext)].start != nMatchEnd) return 1;

    word.type = kTypeOverlaid;
    word.id = m_bTagged ? (bField ? nFieldId : nUserId) : 0;
    if (bField) {
        const char* sTag = g_pFieldDictPOS ? g_pFieldDictPOS->GetText(nFieldId) : nullptr;
        CopyPosText(record.pos_text, sTag);
    } else {
        CopyPosText(record.pos_text, sUserTag);
    }
    // A tag text the map does not know leaves pos_code at kNoCode and gives the word the default
    // tag. pos_text still keeps the dictionary's text.
    record.pos_code = m_pMap != nullptr ? m_pMap->Find(record.pos_text) : CPOSmap::kNoCode;
    if (record.pos_code == CPOSmap::kNoCode) word.tag = kTagDefault;
    record.word_id = -1;
    // word_type 1 makes EmitWords print pos_text as it stands instead of mapping word.tag.
    record.word_type = 1;
    return nNext - nIndex;
}

int32_t CEmit::JoinSpan(std::vector<word_t>& vWords, int32_t nIndex, int32_t nCount,
                        const char* sSentence, int32_t nSentenceBytes) const {
    word_t& word = vWords[static_cast<size_t>(nIndex)];
    const int32_t nLastWord = nCount - 2;   // the end marker is nCount - 1
    auto firstByte = [&](int32_t nWord) { return sSentence[vWords[static_cast<size_t>(nWord)].start]; };
    const char c = firstByte(nIndex);

    // A numeral followed by a reduplicated two-byte word: 一天天, 一步步.
    if (g_nOneId >= 0 && word.id == g_nOneId && nIndex + 2 <= nLastWord) {
        const word_t& second = vWords[static_cast<size_t>(nIndex) + 1];
        const word_t& third = vWords[static_cast<size_t>(nIndex) + 2];
        if (second.end - second.start == 2 && second.id == third.id) {
            // The placeholder id makes EmitWords clear the record's word_id. The weight was
            // already taken from the first word's id.
            word.id = g_nUnknownNumberId;
            if (m_bTagged) word.tag = kTagNumeral;
            return 3;
        }
    }

    if (c == '@') {
        int32_t nJoined = 1;
        // Example: '@', 'abc', '_', 'def', ',' joins four words and stops at the comma. A word
        // starting with '-' or '_' never ends a mention, whatever its type.
        for (int32_t nNext = nIndex + 1; nJoined < kMaxMentionWords && nNext <= nLastWord; ++nNext) {
            const char b = firstByte(nNext);
            if (b != '-' && b != '_' && EndsMention(vWords[static_cast<size_t>(nNext)].type)) break;
            ++nJoined;
        }
        if (nJoined > 1) word.tag = kTagMention;
        return nJoined;
    }

    if (word.type == kTypeString) {
        int32_t nJoined = 1;
        bool bAtSign = false;
        for (int32_t nNext = nIndex + 1; nNext <= nLastWord; ++nNext) {
            const word_t& next = vWords[static_cast<size_t>(nNext)];
            const char b = firstByte(nNext);
            // Example: 'http', ':', '/', '/', 'x' all join, because the byte after the colon is
            // '/'. 'a', ':', 'b' join because a Latin word follows the colon. This scan has no
            // word limit.
            bool bJoins = IsLatinOrFullWidthDigit(next.type) || b == '/' || b == '\\' || b == '_' ||
                          b == '.' || b == '@';
            if (!bJoins && b == ':') {
                // "http:" + "//...", or a colon between letters ("a:b").
                const char cSecond = next.start + 1 < nSentenceBytes ? sSentence[next.start + 1] : 0;
                bJoins = cSecond == '/' || cSecond == '\\' ||
                         (nNext + 1 <= nLastWord &&
                          IsLatinOrFullWidthDigit(vWords[static_cast<size_t>(nNext) + 1].type));
            }
            if (!bJoins) break;
            if (b == '@') bAtSign = true;
            ++nJoined;
        }
        // A Latin string returns here in every case, so the slash and bracket rules never start at
        // one.
        word.tag = bAtSign ? kTagEmail : (nJoined == 1 ? kTagLatinWord : kTagLatinSpan);
        return nJoined;
    }

    if (nIndex < nLastWord && c == '/' && firstByte(nIndex + 1) == '/') {
        word.tag = kTagDoubleSlash;
        return 2;
    }

    if (nIndex < nLastWord && c == '[') {
        const int32_t nLastScanned = std::min(nIndex + kMaxBracketWords, nLastWord);
        for (int32_t nNext = nIndex + 1; nNext <= nLastScanned; ++nNext) {
            if (firstByte(nNext) != ']') continue;
            // Example: '[' at byte 10 and ']' as the third word after it at byte 20 join 4 words.
            // A ']' at byte 25 or later ends the search with no join.
            if (vWords[static_cast<size_t>(nNext)].start - word.start >= kMaxBracketBytes) break;
            word.tag = kTagBracket;
            return nNext - nIndex + 1;
        }
    }
    return 1;
}

void CEmit::EmitWords(std::vector<word_t>& vWords, int32_t nCount, const char* sSentence,
                      int32_t nSentenceBytes, int32_t nOutputOffset) {
    // The loop covers indices 1 to nCount - 2, so index 0 and the end marker are never written.
    nCount = std::min(nCount, static_cast<int32_t>(vWords.size()));
    const bool bOverlay = m_bUseDictionaries && (g_pFieldDict || g_pUserDict);
    for (int32_t i = 1; i <= nCount - 2;) {
        word_t& word = vWords[static_cast<size_t>(i)];
        result_t record;
        std::memset(&record, 0, sizeof(record));
        record.word_id = word.id;
        // Text output shows no weight; its logarithm per word took 8 % of
        // the time of the tool's text output.
        if (!m_bTextMode) record.weight = WordWeight(word.id);
        record.word_type = word.type == kTypePersonName ? 2 : 0;
        record.pos_code = CPOSmap::kNoCode;

        int32_t nJoined = 1;
        // OverlayDictionaries returns 1 when it overlays nothing, so the span rules still see the
        // word unchanged.
        if (bOverlay) nJoined = OverlayDictionaries(vWords, i, nCount, sSentence, record);
        // An overlaid word already has its extent; the span rules would
        // give it another one.
        if (word.type != kTypeOverlaid)
            nJoined = JoinSpan(vWords, i, nCount, sSentence, nSentenceBytes);

        // The extent runs to the start of the first word after the joined ones, so any bytes
        // between joined words are inside it.
        const int32_t nBytes = vWords[static_cast<size_t>(i + nJoined)].start - word.start;
        // This runs after JoinSpan, so a numeral join that set the number placeholder also clears
        // word_id.
        if (IsPlaceholderId(word.id)) record.word_id = -1;

        const char* sTag = nullptr;
        if (word.type == kTypeSentenceEnd) record.word_id = -1;
        if (m_bTagged) {
            // A terminator stands in the sentence as the end marker and was
            // tagged as one; it prints with its own word's tag instead.
            if (word.type == kTypeSentenceEnd) word.tag = TerminatorTag(sSentence + word.start, nBytes);
            if (word.tag == kTagLatinWord) word.tag = TagLatinWord(sSentence + word.start, nBytes, word.tag);
            if (record.word_type == 1) {
                sTag = record.pos_text;
            } else {
                sTag = m_pMap != nullptr ? m_pMap->GetText(word.tag) : "n";
                // sTag points at the record's copy, so text output prints the same text, cut to 39
                // bytes, as the record holds.
                CopyPosText(record.pos_text, sTag);
                sTag = record.pos_text;
                record.pos_code = word.tag;
            }
        }
        // Untagged output keeps no code, even for an overlaid word whose map lookup gave one.
        if (sTag == nullptr) record.pos_code = CPOSmap::kNoCode;

        if (m_bTextMode) {
            AppendWord(sSentence + word.start, word.start + nOutputOffset, nBytes);
            if (sTag != nullptr) {
                AppendByte(m_cDelimiter);
                AppendTag(sTag);
            }
            AppendByte(m_cBoundary);
        } else {
            record.start = word.start + nOutputOffset;
            record.length = nBytes;
            m_pRecords->push_back(record);
        }
        // nJoined is always at least 1, so the loop advances. The joined words are written only as
        // part of this entry.
        i += nJoined;
    }
}

uint8_t CEmit::TerminatorTag(const char* sWord, int32_t nBytes) const {
    if (g_pCoreDict != nullptr && g_pCorePOS != nullptr) {
        const PosEntry* pEntries = nullptr;
        // The terminator's text is looked up in the core dictionary, and the tag of its first
        // entry is used. Without the core tables, or with no entry, it prints as punctuation.
        if (g_pCorePOS->Entries(g_pCoreDict->Search(sWord, static_cast<size_t>(nBytes)), &pEntries) > 0)
            return pEntries[0].nTag;
    }
    return kTagPunctuation;
}

}  // namespace tavro
