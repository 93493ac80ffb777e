#include "segment/MainSystem.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

#include "core/Log.h"
#include "core/Resources.h"
#include "dict/Charset.h"
#include "dict/PDAT.h"
#include "dict/Unigram.h"
#include "core/Globals.h"
#include "analysis/TermStat.h"
#include "segment/Emit.h"
#include "segment/English.h"
#include "segment/FSA.h"
#include "segment/FileProcess.h"
#include "segment/HMMTagger.h"
#include "segment/NameJoin.h"
#include "segment/POS.h"
#include "segment/POSmap.h"
#include "segment/PreProcess.h"
#include "segment/Segment.h"

namespace tavro {
namespace {

// Paragraphs up to this length are one piece; longer ones are cut into lines.
constexpr size_t kShortParagraphBytes = 100;
constexpr size_t kInitialTextBytes = 10240;
constexpr size_t kInitialRecords = 2048;
constexpr size_t kGrowthMargin = 1024;
constexpr size_t kMaxReservedRecords = size_t{1} << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

// A short list of GBK characters, asked about every character of a text.
// Most characters are in no list, and a mask of the lead bytes tells so at
// once.
class CCharacterList {
public:
    constexpr explicit CCharacterList(const char* sList) : m_sList(sList) {
        for (const char* p = sList; p[0] != '\0' && p[1] != '\0'; p += 2) {
            const unsigned char c = static_cast<unsigned char>(p[0]);
            m_nLeadMask[c >> 6] |= uint64_t{1} << (c & 63);
        }
    }
    // sCharacter points at two readable bytes.
    bool Has(const char* sCharacter) const {
        const unsigned char c = static_cast<unsigned char>(sCharacter[0]);
        if ((m_nLeadMask[c >> 6] & (uint64_t{1} << (c & 63))) == 0) return false;
        for (const char* p = m_sList; p[0] != '\0'; p += 2)
            if (sCharacter[0] == p[0] && sCharacter[1] == p[1]) return true;
        return false;
    }

private:
    const char* m_sList;
    uint64_t m_nLeadMask[4] = {0, 0, 0, 0};
};

// Role codes of data/roles.txt that the name step reads.
constexpr uint8_t kRoleSurname = 0;        // B
constexpr uint8_t kRoleWholeName = 11;     // Z
constexpr uint8_t kRoleTranslit = 12;      // T: count 2 strong, 1 weak
constexpr uint8_t kRoleOwnName = 13;       // N
const char kMiddleDot[] = "\xA1\xA4";     // · in GBK

uint8_t FindTag(const char* sTag) {
    return g_pPOSmaps[0] != nullptr ? g_pPOSmaps[0]->Find(sTag) : CPOSmap::kNoCode;
}

// The role table vouches for a word of several characters as a name of its
// own: a whole name, a dictionary name the model finds name-like, or a
// strong piece of a transliterated name.
bool IsVouchedName(const word_t& word) {
    const PosEntry* pEntries = nullptr;
    const int32_t nEntries = g_pPersonRole != nullptr ? g_pPersonRole->Entries(word.id, &pEntries) : 0;
    for (int32_t k = 0; k < nEntries; ++k) {
        const uint8_t nRole = pEntries[k].nTag;
        if (nRole == kRoleWholeName || nRole == kRoleOwnName ||
            (nRole == kRoleTranslit && pEntries[k].nFrequency >= 2))
            return true;
    }
    return false;
}

// A dictionary word the role table flags as a name only by N (its
// characters look like a name's) is as often a plain word (杨柳, 寒梅,
// 虞美人); it stays a name only beside a word that stands before, after or
// between names.
constexpr uint8_t kRoleBefore = 6;    // K
constexpr uint8_t kRoleAfter = 7;     // L
constexpr uint8_t kRoleBetween = 8;   // M

bool IsVouchedOnlyByShape(const word_t& word) {
    const PosEntry* pEntries = nullptr;
    const int32_t nEntries = g_pPersonRole != nullptr ? g_pPersonRole->Entries(word.id, &pEntries) : 0;
    bool bOwn = false;
    for (int32_t k = 0; k < nEntries; ++k) {
        const uint8_t nRole = pEntries[k].nTag;
        if (nRole == kRoleWholeName || (nRole == kRoleTranslit && pEntries[k].nFrequency >= 2)) return false;
        bOwn = bOwn || nRole == kRoleOwnName;
    }
    return bOwn;
}

bool HasRole(const word_t& word, uint8_t nRoleA, uint8_t nRoleB) {
    const PosEntry* pEntries = nullptr;
    const int32_t nEntries = g_pPersonRole != nullptr ? g_pPersonRole->Entries(word.id, &pEntries) : 0;
    for (int32_t k = 0; k < nEntries; ++k)
        if (pEntries[k].nTag == nRoleA || pEntries[k].nTag == nRoleB) return true;
    return false;
}

// The dictionary's most frequent tag of a word; kNoTag when it has none.
uint8_t TopTag(const word_t& word) {
    const PosEntry* pEntries = nullptr;
    const int32_t nEntries = g_pCorePOS != nullptr ? g_pCorePOS->Entries(word.id, &pEntries) : 0;
    uint8_t nTag = kNoTag;
    int32_t nBest = 0;
    for (int32_t k = 0; k < nEntries; ++k)
        if (pEntries[k].nFrequency > nBest) {
            nBest = pEntries[k].nFrequency;
            nTag = pEntries[k].nTag;
        }
    return nTag;
}

bool StandsInNameContext(const word_t* pWords, int32_t j, int32_t nCount) {
    return (j > 0 && HasRole(pWords[j - 1], kRoleBefore, kRoleBetween)) ||
           (j + 1 < nCount && HasRole(pWords[j + 1], kRoleAfter, kRoleBetween));
}

// How many characters of a word are strong transliteration pieces, and how
// many are no piece at all.
void CountPieceCharacters(const word_t& word, const char* sSentence, int32_t* pnStrong, int32_t* pnNone) {
    *pnStrong = *pnNone = 0;
    for (int32_t nPos = word.start; nPos < word.end;) {
        const int32_t nChar = static_cast<unsigned char>(sSentence[nPos]) >= 0x80 && nPos + 1 < word.end ? 2 : 1;
        const PosEntry* pEntries = nullptr;
        const int32_t nEntries = g_pCoreDict != nullptr && g_pPersonRole != nullptr
            ? g_pPersonRole->Entries(g_pCoreDict->Search(sSentence + nPos, static_cast<size_t>(nChar)), &pEntries)
            : 0;
        nPos += nChar;
        int32_t nLevel = 0;
        for (int32_t k = 0; k < nEntries; ++k)
            if (pEntries[k].nTag == kRoleTranslit) nLevel = pEntries[k].nFrequency >= 2 ? 2 : 1;
        *pnStrong += nLevel == 2;
        *pnNone += nLevel == 0;
    }
}

// What the name step needs to know of a word id, from the role table and
// the dictionary's tags: bits 0-1 its transliteration level (0 none, 1 weak,
// 2 strong piece), bit 2 the role table vouches for it as a name, bit 3 the
// dictionary mostly knows it as a person name, bit 4 its most frequent tag
// is one of grammar (a pronoun, particle, adverb, ...), bit 5 the role table
// gives it the surname role in at least a quarter of its uses, bit 6 the
// dictionary knows it only as a bound morpheme or a name (蕊: ng).
constexpr uint8_t kFactsUnknown = 0xFF;
constexpr uint8_t kFactsVouched = 4;
constexpr uint8_t kFactsNameMajority = 8;
constexpr uint8_t kFactsFunctionWord = 16;
constexpr uint8_t kFactsSurname = 32;
constexpr uint8_t kFactsBound = 64;

uint8_t ComputeWordFacts(const word_t& word, const NameTags& tags) {
    uint8_t nFacts = 0;
    const PosEntry* pEntries = nullptr;
    int32_t nEntries = g_pPersonRole != nullptr ? g_pPersonRole->Entries(word.id, &pEntries) : 0;
    int64_t nSurname = 0, nRoles = 0;
    for (int32_t k = 0; k < nEntries; ++k) {
        if (pEntries[k].nTag == kRoleTranslit) nFacts |= pEntries[k].nFrequency >= 2 ? 2 : 1;
        if (pEntries[k].nTag == kRoleTranslit || pEntries[k].nTag == kRoleOwnName) continue;
        nRoles += pEntries[k].nFrequency;
        if (pEntries[k].nTag == kRoleSurname) nSurname += pEntries[k].nFrequency;
    }
    if (nSurname > 0 && 4 * nSurname >= nRoles) nFacts |= kFactsSurname;
    if (IsVouchedName(word)) nFacts |= kFactsVouched;
    nEntries = g_pCorePOS != nullptr ? g_pCorePOS->Entries(word.id, &pEntries) : 0;
    int64_t nName = 0, nAll = 0, nTop = 0;
    uint8_t nTopTag = kNoTag;
    for (int32_t k = 0; k < nEntries; ++k) {
        const int64_t nFrequency = pEntries[k].nFrequency > 0 ? pEntries[k].nFrequency : 0;
        nAll += nFrequency;
        if (tags.IsName(pEntries[k].nTag)) nName += nFrequency;
        if (nFrequency > nTop) {
            nTop = nFrequency;
            nTopTag = pEntries[k].nTag;
        }
    }
    if (nAll > 0 && 2 * nName >= nAll) nFacts |= kFactsNameMajority;
    if (nTopTag != kNoTag && tags.function.test(nTopTag)) nFacts |= kFactsFunctionWord;
    bool bBound = nEntries > 0;
    for (int32_t k = 0; k < nEntries; ++k)
        bBound = bBound && (tags.IsName(pEntries[k].nTag) || tags.bound.test(pEntries[k].nTag));
    if (bBound) nFacts |= kFactsBound;
    return nFacts;
}

// The facts of a word, read once per word id and instance: the tables
// behind them are megabytes, and most words of a text come again and again.
uint8_t WordFacts(const word_t& word, const NameTags& tags, std::vector<uint8_t>* pCache) {
    // Ids beyond the core dictionary (joined names, placeholders) are few.
    constexpr int32_t kMaxCachedId = 1 << 22;
    if (word.id < 0 || word.id >= kMaxCachedId) return ComputeWordFacts(word, tags);
    const size_t nId = static_cast<size_t>(word.id);
    if (nId >= pCache->size()) pCache->resize(nId + 1 + nId / 2, kFactsUnknown);
    uint8_t& nFacts = (*pCache)[nId];
    if (nFacts == kFactsUnknown) nFacts = ComputeWordFacts(word, tags);
    return nFacts;
}

// What a word can be in a transliterated or dotted name.
NamePiece PieceOf(const word_t& word, const char* sSentence, const NameTags& tags,
                  std::vector<uint8_t>* pCache) {
    const int32_t nBytes = word.end - word.start;
    if (nBytes == 2 && std::memcmp(sSentence + word.start, kMiddleDot, 2) == 0) return NamePiece::kDot;
    const uint8_t nFacts = WordFacts(word, tags, pCache);
    if ((nFacts & 3) != 0) return (nFacts & 3) == 2 ? NamePiece::kStrong : NamePiece::kWeak;
    // A word of several characters is a name of its own when the role table
    // vouches for it, or when the dictionary mostly knows it as a person name
    // and it sounds transliterated (格里克, 米尔): the dictionary's name tag
    // alone also sits on ordinary words (巨龙, 王子).
    if (nBytes <= 2) return NamePiece::kNone;
    if ((nFacts & kFactsVouched) != 0) return NamePiece::kName;
    if ((nFacts & kFactsNameMajority) == 0) return NamePiece::kNone;
    int32_t nStrong = 0, nNone = 0;
    CountPieceCharacters(word, sSentence, &nStrong, &nNone);
    return nStrong > 0 ? NamePiece::kName : NamePiece::kNone;
}

// The role automaton reads some transliterated names as Chinese ones: a
// surname-like sound and a given-name-like sound (欧兰, 雷兹, 林恩). Such a
// name may still join a run of transliteration pieces beside it when one of
// its characters is a strong piece and at most one is no piece at all.
NamePiece PieceOfJoinedName(const word_t& word, const char* sSentence) {
    int32_t nStrong = 0, nNone = 0;
    CountPieceCharacters(word, sSentence, &nStrong, &nNone);
    return nStrong >= 1 && nNone <= 1 ? NamePiece::kStrong : NamePiece::kName;
}

// The role tagger weighs how typical a word is of each role, not how often
// the word serves in it, so a common word that now and then stands in a
// name (作, 恐, 归 as given characters, 火 as a surname) can close a name in
// verse or plain prose (叶作尘, 火独明). A given-name or surname role
// stands only for a word that takes it in at least this share (per mille)
// of its uses; the word is ordinary otherwise.
constexpr int64_t kMinGivenSharePerMille = 20;
constexpr int64_t kMinSurnameSharePerMille = 20;
constexpr uint8_t kRoleFirstGiven = 1;   // C
constexpr uint8_t kRoleSecondGiven = 2;  // D
constexpr uint8_t kRoleSingleGiven = 3;  // E
constexpr uint8_t kRoleFusedGiven = 10;  // Y
constexpr uint8_t kRoleOther = 22;       // A

void DropRareNameRoles(word_t* pWords, int32_t nCount) {
    if (g_pPersonRole == nullptr) return;
    for (int32_t j = 1; j + 1 < nCount; ++j) {
        word_t& word = pWords[j];
        int64_t nMinShare = kMinGivenSharePerMille;
        if (word.tag == kRoleSurname)
            nMinShare = kMinSurnameSharePerMille;
        else if (word.tag != kRoleFirstGiven && word.tag != kRoleSecondGiven && word.tag != kRoleSingleGiven &&
                 word.tag != kRoleFusedGiven)
            continue;
        const PosEntry* pEntries = nullptr;
        const int32_t nEntries = g_pPersonRole->Entries(word.id, &pEntries);
        int64_t nRole = 0, nAll = 0;
        for (int32_t k = 0; k < nEntries; ++k) {
            if (pEntries[k].nTag == kRoleTranslit || pEntries[k].nTag == kRoleOwnName) continue;
            nAll += pEntries[k].nFrequency;
            if (pEntries[k].nTag == word.tag) nRole += pEntries[k].nFrequency;
        }
        if (nAll > 0 && nRole * 1000 < nMinShare * nAll)
            word.tag = kRoleOther;
    }
}

constexpr std::string_view kDash = "\xA1\xAA";          // — in GBK
constexpr std::string_view kTitleOpen = "\xA1\xB6";     // 《 in GBK
constexpr std::string_view kTitleClose = "\xA1\xB7";    // 》 in GBK
constexpr uint8_t kRolePrefix = 4;        // F

bool IsText(const word_t& word, const char* sSentence, std::string_view sText) {
    return static_cast<size_t>(word.end - word.start) == sText.size() &&
           std::memcmp(sSentence + word.start, sText.data(), sText.size()) == 0;
}

// Chinese characters only: no letters, digits or punctuation (lead bytes A1
// to A9 hold the GBK symbols).
bool IsChineseWord(const word_t& word, const char* sSentence) {
    if (word.end <= word.start) return false;
    for (int32_t nPos = word.start; nPos < word.end; nPos += 2) {
        const unsigned char c = static_cast<unsigned char>(sSentence[nPos]);
        if (c < 0x81 || (c >= 0xA1 && c <= 0xA9) || nPos + 1 >= word.end) return false;
    }
    return true;
}

// Titles of works seldom name people, except the one a poem is sent to,
// answers, bids farewell to or mourns (《寄扬州韩绰判官》, 《天山雪歌送萧治归京》):
// in title marks a name is found only after such a verb, and the
// characters of other titles (《齐安郡晚秋》, 《悯黎咏》) make none.
constexpr CCharacterList kAddressVerbs(
    "\xBC\xC4\xCB\xCD\xD4\xF9\xB4\xF0\xB3\xEA\xB1\xF0\xBB\xB3\xD2\xE4"   // 寄送赠答酬别怀忆
    "\xBF\xDE\xB5\xBF\xB3\xCA\xCA\xBE\xD5\xD0\xB7\xC3\xB7\xEA");       // 哭悼呈示招访逢

class CTitleWalk {
public:
    // Called for the words of a sentence in order: true when the word stands
    // in title marks with no verb of address before it in the same title.
    bool IsInPlainTitle(const word_t& word, const char* sSentence) {
        if (IsText(word, sSentence, kTitleOpen)) {
            ++m_nDepth;
            m_bAddressed = false;
            return false;
        }
        if (IsText(word, sSentence, kTitleClose)) {
            if (m_nDepth > 0) --m_nDepth;
            return false;
        }
        if (m_nDepth == 0 || m_bAddressed) return false;
        for (int32_t nPos = word.start; nPos + 1 < word.end; nPos += 2)
            if (kAddressVerbs.Has(sSentence + nPos)) m_bAddressed = true;
        return true;
    }

private:
    int32_t m_nDepth = 0;
    bool m_bAddressed = false;
};

bool IsDashes(const word_t& word, const char* sSentence) {
    if (word.end - word.start < 2 || (word.end - word.start) % 2 != 0) return false;
    for (int32_t nPos = word.start; nPos < word.end; nPos += 2)
        if (std::memcmp(sSentence + nPos, kDash.data(), 2) != 0) return false;
    return true;
}

// A character the role table knows as a surname or as a prefix before one.
bool OpensChineseName(const char* sCharacter) {
    if (g_pCoreDict == nullptr || g_pPersonRole == nullptr) return false;
    const PosEntry* pEntries = nullptr;
    const int32_t nEntries = g_pPersonRole->Entries(g_pCoreDict->Search(sCharacter, 2), &pEntries);
    for (int32_t k = 0; k < nEntries; ++k)
        if (pEntries[k].nTag == kRoleSurname || pEntries[k].nTag == kRolePrefix) return true;
    return false;
}

bool IsAsciiLetterOrDigit(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Lines of classical verse: two clauses in a row of five or of seven Chinese
// characters each, ended by ，。！？ or ；, with none of the words that
// modern prose uses all the time and verse seldom (的, 了, 们, 是, 在, 说,
// ...): two such clauses of prose are far rarer. In verse every character
// carries a meaning of its own, and the role tagger finds a surname and a
// given name in any pair of them (明月松, 东飞); the names verse does hold
// are its authors', after the dash.
constexpr CCharacterList kVerseMarks("\xA3\xAC\xA1\xA3\xA3\xA1\xA3\xBF\xA3\xBB");  // ，。！？；
constexpr CCharacterList kModernWords(
    "\xB5\xC4\xC1\xCB\xC3\xC7\xC2\xF0\xC4\xD8\xB0\xC9"   // 的了们吗呢吧
    "\xCB\xFD\xCB\xFC\xBA\xDC\xD5\xE2\xC4\xC7\xC4\xFA"   // 她它很这那您
    "\xCA\xC7\xD4\xDA\xBA\xCD\xCB\xFB\xCE\xD2\xC4\xE3\xB8\xF6"  // 是在和他我你个
    "\xCB\xB5\xB0\xD1\xB1\xBB\xB8\xF8\xC8\xC3\xB4\xD3");  // 说把被给让从

// Words of kinship, and words of order or age that make a call of a
// surname and a kinship word (see SplitKinshipWords).
constexpr CCharacterList kKinshipWords(
    "\xC9\xA9\xC2\xE8\xC9\xF4\xCA\xE5\xB2\xAE\xD2\xCC"   // 嫂妈婶叔伯姨
    "\xB9\xC3\xB8\xE7\xBD\xE3\xD2\xAF\xC4\xEF\xC6\xC5");  // 姑哥姐爷娘婆
constexpr CCharacterList kOrderWords(
    "\xB4\xF3\xC0\xCF\xD0\xA1\xB6\xFE\xC8\xFD\xCB\xC4"   // 大老小二三四
    "\xCE\xE5\xC1\xF9\xC6\xDF\xB0\xCB\xBE\xC5\xCA\xAE");  // 五六七八九十

// The characters of a candidate line of verse: nChars Chinese characters
// at sText, none of them an everyday word of prose.
bool HasNoModernWords(const char* sText, size_t nChars) {
    for (size_t k = 0; k < nChars; ++k)
        if (kModernWords.Has(sText + 2 * k)) return false;
    return true;
}

// How many Chinese characters open sText (at most nMax + 1 are counted),
// and whether a verse mark follows them.
size_t CountLineCharacters(const char* sText, size_t nBytes, size_t nMax, bool* pbMarked) {
    size_t nChars = 0;
    size_t nPos = 0;
    for (; nPos + 1 < nBytes && nChars <= nMax; nPos += 2, ++nChars) {
        const unsigned char c = static_cast<unsigned char>(sText[nPos]);
        if (c < 0x81 || (c >= 0xA1 && c <= 0xA9)) break;
    }
    *pbMarked = nPos + 1 < nBytes && kVerseMarks.Has(sText + nPos);
    return nChars;
}

}  // namespace

CMainSystem::CMainSystem() {
    // A stage that cannot be built leaves the instance answering every call
    // with an empty result; the pool still hands it out.
    try {
        m_pPreProcess = std::make_unique<CPreProcess>(g_pCharset.get(), g_pCoreDict.get());
    } catch (const std::bad_alloc&) {
        WriteError("Cannot build object CPreProcess.");
    }
    try {
        m_pSegment = std::make_unique<CSegment>(g_pCoreUnigram.get(), g_pBigram.get(), 0.95);
    } catch (const std::bad_alloc&) {
        WriteError("Cannot build object  CSegment");
    }
    // The taggers exist only when their settings are on (their tables are
    // loaded only then).
    const double dVocab = g_pCoreUnigram != nullptr ? g_pCoreUnigram->Vocab() : 0.0;
    try {
        if (g_bTagger) {
            m_pPOSTagger = std::make_unique<CHMMTagger>(g_pCorePOS.get(), g_pCoreContext.get(),
                                                        CHMMTagger::kPosDefaultTag, dVocab,
                                                        g_pCoreSuffixPOS.get(), g_pCoreDict.get());
            m_pPOSTagger->SetWordContext(g_pCoreWordContext.get());
        }
        if (g_bPerson) {
            m_pRoleTagger = std::make_unique<CHMMTagger>(g_pPersonRole.get(), g_pPersonContext.get(),
                                                         CHMMTagger::kRoleDefaultTag, dVocab);
            if (g_pPersonFSA != nullptr) m_pRoleTagger->PrepareMayMatch(*g_pPersonFSA);
        }
    } catch (const std::bad_alloc&) {
        WriteError("Cannot build object CHMMTagger.");
    }
    m_pEmit = std::make_unique<CEmit>();
    m_pEnglish = std::make_unique<CEnglish>();
    m_pEmit->SetEnglish(m_pEnglish.get());
    m_nameTags.nPerson = FindTag("nr");
    m_nameTags.nForeign = FindTag("nrf");
    m_nameTags.nMorpheme = FindTag("g");
    m_nameTags.nNoun = FindTag("n");
    for (const char* sTag : {"g", "ng", "zg"}) {
        const uint8_t nTag = FindTag(sTag);
        if (nTag != CPOSmap::kNoCode) m_nameTags.bound.set(nTag);
    }
    // Words of grammar never stand in a name that fills a clause.
    for (const char* sTag : {"c", "d", "df", "dg", "e", "f", "h", "k", "o", "p", "q", "r", "rg", "rr", "rz",
                             "u", "ud", "ug", "uj", "ul", "uv", "uz", "y", "zg", "cs", "w", "x"}) {
        const uint8_t nTag = FindTag(sTag);
        if (nTag != CPOSmap::kNoCode) m_nameTags.function.set(nTag);
    }
    m_sResult.reserve(kInitialTextBytes);
    m_vResult.reserve(kInitialRecords);
    m_vLongResult.reserve(kInitialRecords);
}

CMainSystem::~CMainSystem() = default;

void CMainSystem::ClearResults() {
    m_sResult.clear();
    m_sLongResult.clear();
    m_vResult.clear();
    m_vLongResult.clear();
    m_bLongText = false;
}

bool CMainSystem::IsEnglishText(const char* sText) {
    if (sText == nullptr || sText[0] == '\0') return false;
    // The sample offsets are computed in 32 bits so that every caller sees
    // the same samples; past 429 MB the product wraps, which still lands
    // inside the text.
    const uint32_t nLength = static_cast<uint32_t>(std::strlen(sText));
    int nAlphanumeric = 0;
    for (uint32_t k = 0; k < 10; ++k) {
        const unsigned char c = static_cast<unsigned char>(sText[k * nLength / 10]);
        if (c >= 0x80 && c != 0xA1 && c != 0xB1) return false;
        if (IsAsciiLetterOrDigit(c)) ++nAlphanumeric;
    }
    return nAlphanumeric >= 5;
}

const char* CMainSystem::ParagraphProcess(const char* sText, bool bTagged) {
    if (sText == nullptr || sText[0] == '\0') {
        ClearResults();
        return m_sResult.c_str();
    }
    const size_t nBytes = std::strlen(sText);
    if (nBytes == 1 && IsBlank(sText[0])) {
        m_sResult.assign(sText, 1);
        return m_sResult.c_str();
    }
    try {
        size_t nWork = nBytes;
        const char* sWork = ConvertToGbk(sText, &nWork);
        // Words are written from the caller's own bytes (see CEmit), and
        // never from a text of an earlier call.
        struct CallerTextScope {
            CEmit* pEmit;
            ~CallerTextScope() { pEmit->SetCallerText(nullptr, nullptr, nullptr); }
        } scope{m_pEmit.get()};
        if (g_pCodeTran) m_pEmit->SetCallerText(sText, &m_converted, g_pCodeTran.get());
        ProcessText(sWork, nWork, bTagged, true, true);
        return m_bLongText ? m_sLongResult.c_str() : m_sResult.c_str();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    WriteError("(char *)realloc(m_sResult, failed!");
    ClearResults();
    return m_sResult.c_str();
}

int CMainSystem::ParagraphProcessA(const char* sText, bool bUseDictionaries,
                                   bool bKeepInternalOffsets) {
    try {
        if (sText == nullptr) sText = "";
        size_t nWork = std::strlen(sText);
        const char* sWork = ConvertToGbk(sText, &nWork);
        ProcessText(sWork, nWork, true, bUseDictionaries, false);
        if (g_pCodeTran && !bKeepInternalOffsets) MapOffsetsToCaller();
        int nCount = 0;
        Records(&nCount);
        return nCount;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    WriteError("newMem=(result_t *)realloc(m_pVecResult failed!");
    ClearResults();
    return 0;
}

const result_t* CMainSystem::Records(int* pnCount) const {
    const std::vector<result_t>& vRecords = m_bLongText ? m_vLongResult : m_vResult;
    if (pnCount != nullptr) *pnCount = static_cast<int>(vRecords.size());
    // Both arrays keep their reserved room, so data() is never null.
    return vRecords.data();
}

void CMainSystem::ProcessText(const char* sText, size_t nBytes, bool bTagged,
                              bool bUseDictionaries, bool bTextMode) {
    ClearResults();
    if (nBytes == 0 || !m_pPreProcess || !m_pSegment) return;
    // Record offsets are 32-bit; a paragraph they cannot describe is refused
    // like one that does not fit into memory.
    if (nBytes >= static_cast<size_t>(INT32_MAX)) throw std::length_error("paragraph too long");

    m_bLongText = nBytes > kShortParagraphBytes;
    m_pEmit->Configure(bTagged, bUseDictionaries, m_nPOSmap, bTextMode);
    m_sParagraph.assign(sText, nBytes);

    std::string& sOutText = m_bLongText ? m_sLongResult : m_sResult;
    std::vector<result_t>& vOutRecords = m_bLongText ? m_vLongResult : m_vResult;
    m_pEmit->SetOutput(&sOutText, &vOutRecords);
    // A short paragraph fits the room reserved at construction; a long one
    // grows its buffers as words arrive, reserving records ahead only up to
    // a bound instead of 64 bytes per input byte.
    if (!bTextMode && vOutRecords.capacity() < nBytes)
        vOutRecords.reserve(std::min(nBytes, kMaxReservedRecords) + kGrowthMargin);

    if (!m_bLongText) {
        ProcessPiece(0, nBytes, bTagged);
    } else {
        size_t nPos = 0, nEnd = 0;
        while (NextLine(&nPos, &nEnd)) {
            const char cBreak = m_sParagraph[nEnd];   // the string's own NUL at the end
            m_sParagraph[nEnd] = '\0';
            ProcessPiece(nPos, nEnd, bTagged);
            m_sParagraph[nEnd] = cBreak;
            if (nEnd >= nBytes) break;
            m_pEmit->EmitBlank(cBreak, static_cast<int32_t>(nEnd), true);
            nPos = nEnd;
        }
    }
    // A huge paragraph's copy is not kept for the next call.
    m_sParagraph.clear();
    if (m_sParagraph.capacity() > kInitialTextBytes * 16) std::string().swap(m_sParagraph);
}

bool CMainSystem::NextLine(size_t* pnPos, size_t* pnEnd) const {
    const size_t nBytes = m_sParagraph.size();
    size_t nPos = *pnPos;
    while (nPos < nBytes && IsBlank(m_sParagraph[nPos])) ++nPos;
    *pnPos = nPos;
    if (nPos >= nBytes) return false;
    size_t nEnd = nPos;
    while (nEnd < nBytes && !IsLineBreak(m_sParagraph[nEnd])) ++nEnd;
    *pnEnd = nEnd;
    return true;
}

void CMainSystem::ProcessPiece(size_t nStart, size_t nEnd, bool bTagged) {
    const char* sPiece = &m_sParagraph[nStart];
    const size_t nBytes = nEnd - nStart;
    const int32_t nPieceOffset = static_cast<int32_t>(nStart);

    m_bEnglish = IsEnglishText(sPiece);
    if (m_bEnglish && AnalyseEnglishPiece(nStart, nEnd)) return;

    m_nPrevLineChars = 0;
    size_t nPos = 0;
    while (nPos < nBytes) {
        while (nPos < nBytes && IsBlank(sPiece[nPos])) {
            m_pEmit->EmitBlank(sPiece[nPos], nPieceOffset + static_cast<int32_t>(nPos), false);
            ++nPos;
        }
        if (nPos >= nBytes) break;

        size_t nSentenceEnd = SegmentSentence(sPiece, nPos, nBytes);
        std::vector<word_t>* pWords = &m_pSegment->Words();
        int32_t nCount = m_pSegment->WordCount();
        if (nSentenceEnd > nPos) {
            FindVerseLine(sPiece, nPos, nSentenceEnd, nBytes);
            TagPersonNames(sPiece + nPos);
            TagPartsOfSpeech(bTagged, sPiece + nPos, static_cast<int32_t>(nSentenceEnd - nPos));
            if (bTagged) DropLoneNameTags(sPiece + nPos);
            nCount = std::min(m_pSegment->WordCount(), static_cast<int32_t>(pWords->size()));
        }

        // Emission relies on the words covering the sentence without gap or
        // overlap; a word list that does not (or an atomizer that did not
        // advance) falls back to one word per character, so that no byte is
        // lost and nothing is read outside the sentence.
        bool bCovered = nSentenceEnd > nPos && nCount >= 2;
        const int32_t nSentenceBytes = static_cast<int32_t>(nSentenceEnd - nPos);
        for (int32_t i = 1; bCovered && i < nCount; ++i) {
            const word_t& word = (*pWords)[static_cast<size_t>(i)];
            const word_t& before = (*pWords)[static_cast<size_t>(i) - 1];
            const bool bLast = i == nCount - 1;
            bCovered = word.start == (i == 1 ? 0 : before.end) &&
                       (bLast ? word.start == nSentenceBytes
                              : word.end > word.start && word.end <= nSentenceBytes);
        }
        if (!bCovered) {
            if (nSentenceEnd <= nPos) {
                const unsigned char c = static_cast<unsigned char>(sPiece[nPos]);
                nSentenceEnd = nPos + ((c >= 0x80 && nPos + 1 < nBytes) ? 2 : 1);
            }
            BuildCharacterWords(sPiece + nPos, static_cast<int32_t>(nSentenceEnd - nPos));
            pWords = &m_vCharacterWords;
            nCount = static_cast<int32_t>(m_vCharacterWords.size());
        }
        m_pEmit->EmitWords(*pWords, nCount, sPiece + nPos, static_cast<int32_t>(nSentenceEnd - nPos),
                           nPieceOffset + static_cast<int32_t>(nPos));
        nPos = nSentenceEnd;
    }
}

// A sentence of verse ends in a line: five or seven Chinese characters and a
// verse mark. It is verse when the line before it (the previous sentence's
// last) or the one after it has as many characters.
void CMainSystem::FindVerseLine(const char* sPiece, size_t nStart, size_t nEnd, size_t nBytes) {
    m_bVerseSentence = false;
    const size_t nPrevLineChars = m_nPrevLineChars;
    m_nPrevLineChars = 0;
    if (m_pRoleTagger == nullptr || m_pSegment == nullptr) return;
    const std::vector<word_t>& vWords = m_pSegment->Words();
    const int32_t nCount = std::min(m_pSegment->WordCount(), static_cast<int32_t>(vWords.size()));
    const char* sSentence = sPiece + nStart;
    if (nCount < 4 || !kVerseMarks.Has(sSentence + vWords[static_cast<size_t>(nCount - 2)].start))
        return;
    // The line: the Chinese words before the mark, looked at only as far as
    // a line can reach.
    const int32_t nMarkStart = vWords[static_cast<size_t>(nCount - 2)].start;
    int32_t j = nCount - 3;
    auto isChinese = [&](int32_t k) {
        // The first character tells: the segmenter keeps Chinese words apart
        // from symbols, letters and digits.
        const unsigned char c = static_cast<unsigned char>(sSentence[vWords[static_cast<size_t>(k)].start]);
        return c >= 0x81 && (c < 0xA1 || c > 0xA9);
    };
    while (j >= 1 && nMarkStart - vWords[static_cast<size_t>(j)].start <= 14 && isChinese(j)) --j;
    if (j >= 1 && isChinese(j)) return;   // longer than a line
    const size_t nLineStart = static_cast<size_t>(vWords[static_cast<size_t>(j + 1)].start);
    const size_t nChars = (static_cast<size_t>(nMarkStart) - nLineStart) / 2;
    if ((nChars != 5 && nChars != 7) || !HasNoModernWords(sSentence + nLineStart, nChars)) return;
    m_nPrevLineChars = nChars;
    if (j == 0 && nPrevLineChars == nChars) {
        m_bVerseSentence = true;
        return;
    }
    bool bMarked = false;
    const size_t nNextChars = CountLineCharacters(sPiece + nEnd, nBytes - nEnd, nChars, &bMarked);
    m_bVerseSentence = bMarked && nNextChars == nChars && HasNoModernWords(sPiece + nEnd, nChars);
}

size_t CMainSystem::SegmentSentence(const char* sPiece, size_t nStart, size_t nEnd) {
    const char* sSentence = sPiece + nStart;
    const char* pNext = m_pPreProcess->Atomize(sSentence);
    m_pSegment->BestPath(*m_pPreProcess);
    // An end outside the rest of the piece would be an atomizer fault; it
    // counts as no progress, which the caller handles.
    if (pNext == nullptr || pNext <= sSentence || pNext > sPiece + nEnd) return nStart;
    return static_cast<size_t>(pNext - sPiece);
}

void CMainSystem::BuildCharacterWords(const char* sSentence, int32_t nBytes) {
    m_vCharacterWords.clear();
    word_t marker;
    marker.start = marker.end = 0;
    marker.type = kTypeBeginMarker;
    m_vCharacterWords.push_back(marker);
    for (int32_t nPos = 0; nPos < nBytes;) {
        const unsigned char c = static_cast<unsigned char>(sSentence[nPos]);
        word_t word;
        word.start = nPos;
        word.end = nPos + ((c >= 0x80 && nPos + 1 < nBytes) ? 2 : 1);
        m_vCharacterWords.push_back(word);
        nPos = word.end;
    }
    marker.start = marker.end = nBytes;
    marker.type = kTypeEndMarker;
    m_vCharacterWords.push_back(marker);
}

// --- Hooks for stages still to come.

// The tokens cover every byte of the piece but the blanks, which come back
// between them as words of their own.
bool CMainSystem::AnalyseEnglishPiece(size_t nStart, size_t nEnd) {
    if (m_pEnglish == nullptr) return false;
    const char* sPiece = &m_sParagraph[nStart];
    const int32_t nBytes = static_cast<int32_t>(nEnd - nStart);
    const int32_t nPieceOffset = static_cast<int32_t>(nStart);
    const std::vector<token_t>& vTokens =
        m_pEnglish->Analyse(sPiece, static_cast<size_t>(nBytes), m_pEmit->UsesDictionaries());
    int32_t nPos = 0;
    for (const token_t& token : vTokens) {
        for (; nPos < token.start; ++nPos) m_pEmit->EmitEnglishBlank(sPiece[nPos], nPieceOffset + nPos);
        m_pEmit->EmitEnglishWord(sPiece, token, nPieceOffset);
        nPos = token.start + token.length;
    }
    for (; nPos < nBytes; ++nPos) m_pEmit->EmitEnglishBlank(sPiece[nPos], nPieceOffset + nPos);
    return true;
}

void CMainSystem::TagPersonNames(const char* sSentence) {
    if (m_pRoleTagger == nullptr || m_pSegment == nullptr) return;
    std::vector<word_t>& vWords = m_pSegment->Words();
    int32_t nCount = std::min(m_pSegment->WordCount(), static_cast<int32_t>(vWords.size()));
    // Most sentences hold no word that could start a Chinese name; their
    // roles would change nothing, since the part-of-speech tagger (when tags
    // are asked for) sets every tag again. Verse holds no names but its
    // authors' and what stands in titles, which lie outside its lines; its
    // single characters look like names of either kind (明月松, 伯劳/西).
    if (g_pPersonFSA != nullptr && !m_bVerseSentence &&
        m_pRoleTagger->MayMatch(*g_pPersonFSA, nCount, vWords.data())) {
        m_pRoleTagger->Tag(nCount, vWords.data());
        DropRareNameRoles(vWords.data(), nCount);
        CTitleWalk titles;
        for (int32_t j = 1; j + 1 < nCount; ++j)
            if (titles.IsInPlainTitle(vWords[static_cast<size_t>(j)], sSentence))
                vWords[static_cast<size_t>(j)].tag = kRoleOther;
        g_pPersonFSA->Match(vWords.data(), &nCount, g_nUnknownPersonId);
    }
    // Whether a word may end in a kinship word; unknown when the words are
    // not looked at one by one below.
    bool bKinship = nCount < 4;
    if (nCount >= 4 && !m_bVerseSentence) {
        m_vNamePieces.resize(static_cast<size_t>(nCount));
        bool bAny = false, bStrong = false;
        int32_t nTitleDepth = 0;
        for (int32_t j = 1; j + 1 < nCount; ++j) {
            const word_t& word = vWords[static_cast<size_t>(j)];
            NamePiece piece = word.type == kTypePersonName
                                  ? PieceOfJoinedName(word, sSentence)
                                  : PieceOf(word, sSentence, m_nameTags, &m_vWordFacts);
            bAny = bAny || piece != NamePiece::kNone;
            bStrong = bStrong || piece == NamePiece::kStrong;
            bKinship = bKinship || (word.end - word.start == 6 && kKinshipWords.Has(sSentence + word.start + 4));
            // Words in title marks never join a chain of names: 《浪淘沙·把酒祝东风》.
            if (IsText(word, sSentence, kTitleOpen)) ++nTitleDepth;
            if (IsText(word, sSentence, kTitleClose) && nTitleDepth > 0) --nTitleDepth;
            if (piece == NamePiece::kNone && nTitleDepth == 0 && IsChineseWord(word, sSentence)) piece = NamePiece::kWord;
            m_vNamePieces[static_cast<size_t>(j)] = piece;
        }
        m_vNamePieces.front() = m_vNamePieces.back() = NamePiece::kNone;
        // A character the dictionary knows only bound, between two strong
        // single pieces, is a sound of the same name (伊/蕊/莎).
        for (int32_t j = 2; j + 2 < nCount; ++j) {
            const word_t& word = vWords[static_cast<size_t>(j)];
            if (m_vNamePieces[static_cast<size_t>(j - 1)] != NamePiece::kStrong ||
                m_vNamePieces[static_cast<size_t>(j + 1)] != NamePiece::kStrong ||
                m_vNamePieces[static_cast<size_t>(j)] != NamePiece::kWord || word.end - word.start != 2 ||
                vWords[static_cast<size_t>(j - 1)].end - vWords[static_cast<size_t>(j - 1)].start != 2 ||
                vWords[static_cast<size_t>(j + 1)].end - vWords[static_cast<size_t>(j + 1)].start != 2)
                continue;
            if ((WordFacts(word, m_nameTags, &m_vWordFacts) & kFactsBound) != 0)
                m_vNamePieces[static_cast<size_t>(j)] = NamePiece::kWeak;
        }
        if (bAny) {
            JoinForeignNames(vWords.data(), m_vNamePieces.data(), &nCount, g_nUnknownPersonId,
                             m_nameTags.nForeign != CPOSmap::kNoCode ? m_nameTags.nForeign : kNoTag);
            MarkForeignPlaces(&vWords, &nCount, sSentence);
            // Every name of loose characters holds a strong piece.
            if (bStrong) JoinClauseNames(vWords.data(), &nCount, sSentence);
        }
    }
    JoinAttributedAuthors(vWords.data(), &nCount, sSentence);
    JoinCourtesyNames(&vWords, &nCount, sSentence);
    if (bKinship) SplitKinshipWords(&vWords, &nCount, sSentence);
    m_pSegment->SetWordCount(nCount);
}

// Transliterated place names sound like people's names (纳尔迦, 帕辛). A
// transliteration right after a verb of going somewhere or right before a
// word for a kind of place is a place.
constexpr std::string_view kGoingVerbs[] = {
    "\xC7\xB0\xCD\xF9", "\xB5\xBD\xB4\xEF", "\xBB\xD8\xB5\xBD", "\xC8\xA5\xCD\xF9",  // 前往 到达 回到 去往
    "\xC0\xB4\xB5\xBD", "\xB5\xD6\xB4\xEF", "\xBD\xF8\xC8\xEB",                    // 来到 抵达 进入
};
constexpr std::string_view kPlaceWords[] = {
    "\xB3\xC7", "\xC9\xBD", "\xBA\xD3", "\xB5\xBA", "\xBA\xFE", "\xB8\xDB",  // 城 山 河 岛 湖 港
    "\xCD\xF5\xB9\xFA", "\xCA\xA1", "\xC9\xAD\xC1\xD6", "\xB5\xD8\xC7\xF8", "\xB4\xE5",  // 王国 省 森林 地区 村
    "\xB3\xC7\xB1\xA4", "\xB8\xBD\xBD\xFC", "\xBE\xB3\xC4\xDA", "\xC9\xBD\xC2\xF6",  // 城堡 附近 境内 山脉
    "\xB6\xB4\xD1\xA8", "\xCF\xBF\xB9\xC8", "\xC6\xBD\xD4\xAD", "\xC9\xB3\xC4\xAE",  // 洞穴 峡谷 平原 沙漠
    "\xD2\xAA\xC8\xFB", "\xB1\xA4\xC0\xDD",                                      // 要塞 堡垒
    // Sides of a place: people have none.
    "\xB1\xB1\xB1\xDF", "\xC4\xCF\xB1\xDF", "\xB6\xAB\xB1\xDF", "\xCE\xF7\xB1\xDF",  // 北边 南边 东边 西边
    "\xB1\xB1\xB2\xBF", "\xC4\xCF\xB2\xBF", "\xB6\xAB\xB2\xBF", "\xCE\xF7\xB2\xBF",  // 北部 南部 东部 西部
    "\xD2\xD4\xB1\xB1", "\xD2\xD4\xC4\xCF", "\xD2\xD4\xB6\xAB", "\xD2\xD4\xCE\xF7",  // 以北 以南 以东 以西
};

template <size_t N>
bool IsOneOf(const word_t& word, const char* sSentence, const std::string_view (&list)[N]) {
    const size_t nBytes = static_cast<size_t>(word.end - word.start);
    for (std::string_view sText : list)
        if (sText.size() == nBytes && std::memcmp(sSentence + word.start, sText.data(), nBytes) == 0) return true;
    return false;
}

namespace {

// The type a word of the best path has before any name step: the class of
// its first character.
uint8_t CharacterClass(const char* sSentence, const word_t& word) {
    const int32_t nClass = g_pCharset != nullptr
        ? g_pCharset->GetClass(CCharset::SymbolAt(sSentence, static_cast<size_t>(word.end),
                                                  static_cast<size_t>(word.start), nullptr))
        : -1;
    return nClass >= 0 ? static_cast<uint8_t>(nClass) : 0;
}

}  // namespace

void CMainSystem::MarkForeignPlaces(std::vector<word_t>* pvWords, int32_t* pnCount, const char* sSentence) const {
    if (g_nUnknownPlaceId < 0) return;
    // The tag the joiner gave its names (none when the tag set lacks nrf).
    const uint8_t nJoinedTag = m_nameTags.nForeign != CPOSmap::kNoCode ? m_nameTags.nForeign : kNoTag;
    for (int32_t j = 1; j + 1 < *pnCount; ++j) {
        word_t* pWord = &(*pvWords)[static_cast<size_t>(j)];
        if (pWord->type != kTypePersonName || pWord->id != g_nUnknownPersonId) continue;
        // A Chinese name the role automaton found is a place only before a
        // place word (索丽亚/北边); one after a verb of going is a visit.
        const bool bJoined = pWord->tag == nJoinedTag;
        // A run of pieces may have taken in a word for a kind of place of
        // two characters or more (林塔尼尔/森林): it stands apart again.
        for (std::string_view sPlace : kPlaceWords) {
            if (!bJoined || pWord->end - pWord->start < 8) break;
            const int32_t nCut = pWord->end - static_cast<int32_t>(sPlace.size());
            if (nCut - pWord->start < 4 || sPlace.size() < 4 ||
                std::memcmp(sSentence + nCut, sPlace.data(), sPlace.size()) != 0 || !IsChineseWord(*pWord, sSentence))
                continue;
            word_t place = *pWord;
            place.start = nCut;
            place.id = g_pCoreDict != nullptr ? g_pCoreDict->Search(sPlace.data(), sPlace.size()) : -1;
            place.type = CharacterClass(sSentence, place);
            place.tag = kNoTag;
            pWord->end = nCut;
            pvWords->insert(pvWords->begin() + j + 1, place);
            ++*pnCount;
            pWord = &(*pvWords)[static_cast<size_t>(j)];
            break;
        }
        const word_t* pWords = pvWords->data();
        if (!(bJoined && IsOneOf(pWords[j - 1], sSentence, kGoingVerbs)) &&
            !IsOneOf(pWords[j + 1], sSentence, kPlaceWords))
            continue;
        // The word keeps its span; the place placeholder gives it a place tag.
        pWord->type = CharacterClass(sSentence, *pWord);
        pWord->id = g_nUnknownPlaceId;
        pWord->tag = kNoTag;
    }
}

// A clause of a few characters that the segmenter left one by one, with a
// strong transliteration sound among them and no word of grammar, is a name
// it did not know: the words it did know would have come out whole. Such
// clauses are mostly someone addressed or introduced (，达司拓恩。 or
// 德法多，...). Most of the characters need not be pieces (德/法/多). Beside
// a name the joiner made, a character joins only when it is a piece or a
// surname sound (欧/瓦埃克), not a verb that follows names (帕辛/说).
namespace {

constexpr int32_t kMinClauseNameChars = 3;
constexpr int32_t kMaxClauseNameChars = 5;

constexpr std::string_view kClauseMarks[] = {
    "\xA3\xAC", "\xA1\xA3", "\xA3\xA1", "\xA3\xBF", "\xA3\xBB",  // ， 。 ！ ？ ；
    "\xA3\xBA", "\xA1\xAD", "\xA1\xB0", "\xA1\xB1",               // ： … “ ”
};

// Where a clause begins or ends: the sentence's ends, or a mark that closes
// a clause or opens or closes a quotation. In brackets a few loose
// characters are more often a note (（称帕辛王）).
bool IsClauseBreak(const word_t& word, const char* sSentence) {
    if (word.type == kTypeBeginMarker || word.type == kTypeEndMarker) return true;
    const unsigned char c = static_cast<unsigned char>(sSentence[word.start]);
    return word.end - word.start == 2 && (c == 0xA1 || c == 0xA3) && IsOneOf(word, sSentence, kClauseMarks);
}

}  // namespace

void CMainSystem::JoinClauseNames(word_t* pWords, int32_t* pnCount, const char* sSentence) {
    const uint8_t nJoinedTag = m_nameTags.nForeign != CPOSmap::kNoCode ? m_nameTags.nForeign : kNoTag;
    int32_t nOut = 1;
    for (int32_t i = 1; i + 1 < *pnCount;) {
        int32_t nEnd = i;
        int32_t nChars = 0;
        bool bStrong = false, bJoined = false, bAllSounds = true;
        bool bFits = IsClauseBreak(pWords[i - 1], sSentence);
        for (; bFits && nEnd + 1 < *pnCount && !IsClauseBreak(pWords[nEnd], sSentence); ++nEnd) {
            const word_t& word = pWords[nEnd];
            nChars += (word.end - word.start) / 2;
            if (!IsChineseWord(word, sSentence)) {
                bFits = false;
            } else if (word.type == kTypePersonName) {
                bFits = word.tag == nJoinedTag && word.id == g_nUnknownPersonId;
                bJoined = true;
            } else {
                const uint8_t nFacts = WordFacts(word, m_nameTags, &m_vWordFacts);
                bStrong = bStrong || (nFacts & 3) == 2;
                bAllSounds = bAllSounds && ((nFacts & 3) != 0 || (nFacts & kFactsSurname) != 0);
                bFits = word.end - word.start == 2 && ((nFacts & 3) != 0 || (nFacts & kFactsFunctionWord) == 0);
            }
        }
        if (bFits && nEnd - i >= 2 && (bJoined ? bAllSounds : bStrong) && nChars >= kMinClauseNameChars &&
            nChars <= kMaxClauseNameChars) {
            word_t name = pWords[i];
            name.end = pWords[nEnd - 1].end;
            name.id = g_nUnknownPersonId;
            name.type = kTypePersonName;
            name.tag = nJoinedTag;
            pWords[nOut++] = name;
            i = nEnd;
            continue;
        }
        // Inside a clause, a lone surname sound right before a transliterated
        // name is its first sound (需要/欧/克斯雷斯克), when the word before
        // it is no single character that it could belong to.
        const word_t& next = pWords[i + 1];
        if (i + 2 < *pnCount && next.type == kTypePersonName && next.tag == nJoinedTag &&
            next.id == g_nUnknownPersonId && pWords[i].type != kTypePersonName &&
            pWords[i].end - pWords[i].start == 2 && IsChineseWord(pWords[i], sSentence) &&
            (IsClauseBreak(pWords[i - 1], sSentence) || pWords[i - 1].end - pWords[i - 1].start > 2)) {
            const uint8_t nFacts = WordFacts(pWords[i], m_nameTags, &m_vWordFacts);
            if ((nFacts & kFactsSurname) != 0 && (nFacts & kFactsFunctionWord) == 0) {
                word_t name = next;
                name.start = pWords[i].start;
                pWords[nOut++] = name;
                i += 2;
                continue;
            }
        }
        if (nOut != i) pWords[nOut] = pWords[i];
        ++nOut;
        ++i;
    }
    pWords[nOut++] = pWords[*pnCount - 1];
    *pnCount = nOut;
}

// In classical prose a disciple goes by his courtesy name, 子 and one more
// character, or a word for his place among brothers (伯, 仲, 叔, 季) and
// one more, and what he says or asks follows at once: 子贡曰, 子夏问孝,
// 仲弓曰. Such a pair right before 曰, or at the start of a sentence or
// clause right before 问, 谓 or 对, is one name, however the segmenter cut
// it, unless the dictionary knows the pair as a common word (子女 in
// 子女对..., 叔叔).
constexpr int32_t kCommonWordFrequency = 50;
constexpr CCharacterList kCourtesyOpeners("\xD7\xD3\xB2\xAE\xD6\xD9\xCA\xE5\xBC\xBE");  // 子伯仲叔季
constexpr CCharacterList kSpeechVerbs("\xD4\xBB\xCE\xCA\xCE\xBD\xB6\xD4");  // 曰 问 谓 对
const char kSaid[] = "\xD4\xBB";                                             // 曰

bool IsPunctuation(const word_t& word, const char* sSentence) {
    const unsigned char c = static_cast<unsigned char>(sSentence[word.start]);
    return word.end > word.start && c >= 0xA1 && c <= 0xA9;
}

bool IsCommonWord(const char* sWord, size_t nBytes, const NameTags& tags) {
    if (g_pCoreDict == nullptr || g_pCorePOS == nullptr) return false;
    const int32_t nId = g_pCoreDict->Search(sWord, nBytes);
    if (nId < 0) return false;
    const PosEntry* pEntries = nullptr;
    const int32_t nEntries = g_pCorePOS->Entries(nId, &pEntries);
    int64_t nAll = 0;
    for (int32_t k = 0; k < nEntries; ++k) {
        if (tags.IsName(pEntries[k].nTag)) return false;
        nAll += pEntries[k].nFrequency;
    }
    return nAll >= kCommonWordFrequency;
}

void CMainSystem::JoinCourtesyNames(std::vector<word_t>* pvWords, int32_t* pnCount, const char* sSentence) const {
    for (int32_t i = 1; i + 1 < *pnCount; ++i) {
        word_t* pWords = pvWords->data();
        const int32_t nStart = pWords[i].start;
        const int32_t nName = nStart + 4;
        if (pWords[*pnCount - 2].end < nName + 2 || !kSpeechVerbs.Has(sSentence + nName) ||
            !kCourtesyOpeners.Has(sSentence + nStart) || static_cast<unsigned char>(sSentence[nStart + 2]) < 0xB0)
            continue;
        // 曰 says "said" and nothing else, so the name may stand anywhere
        // before it (问于子贡曰); the other verbs need a clause to start.
        const bool bClauseStart = i == 1 || IsPunctuation(pWords[i - 1], sSentence);
        if ((!bClauseStart && std::memcmp(sSentence + nName, kSaid, 2) != 0) ||
            IsCommonWord(sSentence + nStart, 4, m_nameTags))
            continue;
        int32_t j = i;
        while (pWords[j].end < nName) ++j;
        if (pWords[j].start >= nName) continue;  // cut inside a character
        int32_t nRemoved = j - i;
        if (pWords[j].end > nName) {
            // The word that runs past the name keeps its rest (子贡曰 -> 曰).
            pWords[j].start = nName;
            pWords[j].id = g_pCoreDict != nullptr
                ? g_pCoreDict->Search(sSentence + nName, static_cast<size_t>(pWords[j].end - nName)) : -1;
            --nRemoved;
            if (nRemoved < 0) {
                // One word held the name and more: make room for the name.
                if (static_cast<size_t>(*pnCount) >= pvWords->size()) pvWords->resize(static_cast<size_t>(*pnCount) + 1);
                pWords = pvWords->data();
                for (int32_t k = *pnCount; k > i; --k) pWords[k] = pWords[k - 1];
                ++*pnCount;
                nRemoved = 0;
            }
        }
        word_t& name = pWords[i];
        name.start = nStart;
        name.end = nName;
        name.id = g_nUnknownPersonId;
        name.type = kTypePersonName;
        name.tag = m_nameTags.nPerson != CPOSmap::kNoCode ? m_nameTags.nPerson : kNoTag;
        for (int32_t k = i + 1; k + nRemoved < *pnCount; ++k) pWords[k] = pWords[k + nRemoved];
        *pnCount -= nRemoved;
    }
}

// In stories a woman or an elder is called by a name and a word of kinship:
// 祥林嫂 is the wife of 祥林. The dictionary holds a few such calls as
// names, and the role automaton reads the kinship word as a given
// character; the name is the first two characters. A surname with an order
// or age before the kinship word (王大妈, 李二叔) is no name at all and is
// left to the steps after.
void CMainSystem::SplitKinshipWords(std::vector<word_t>* pvWords, int32_t* pnCount, const char* sSentence) {
    for (int32_t i = 1; i + 1 < *pnCount; ++i) {
        word_t& word = (*pvWords)[static_cast<size_t>(i)];
        if (word.end - word.start != 6 || !kKinshipWords.Has(sSentence + word.start + 4) ||
            !IsChineseWord(word, sSentence) || kOrderWords.Has(sSentence + word.start + 2))
            continue;
        const bool bJoined = word.type == kTypePersonName && word.id == g_nUnknownPersonId;
        if (!bJoined && (WordFacts(word, m_nameTags, &m_vWordFacts) & kFactsNameMajority) == 0) continue;
        word_t kin = word;
        kin.start = word.start + 4;
        kin.id = g_pCoreDict != nullptr ? g_pCoreDict->Search(sSentence + kin.start, 2) : -1;
        kin.type = CharacterClass(sSentence, kin);
        kin.tag = kNoTag;
        word.end = kin.start;
        word.id = g_nUnknownPersonId;
        word.type = kTypePersonName;
        word.tag = m_nameTags.nPerson != CPOSmap::kNoCode ? m_nameTags.nPerson : kNoTag;
        pvWords->insert(pvWords->begin() + i + 1, kin);
        ++*pnCount;
        ++i;
    }
}

// A quotation is signed with a dash, the author and often the work in title
// marks: ——王维《山居秋暝》. Between the dash and the title mark (or the end
// of the sentence), two or three Chinese characters that open with a
// surname are the author, whatever pieces the segmenter made of them. A
// title after the author stays outside the name (——黄蘖禅师《...》), and a
// pen name the dictionary knows as a noun is the author too when the title
// follows (——冰心《往事》): a verb there (摘自) says where the words are
// from instead.
namespace {

// A title the role table knows after names: 先生, 禅师.
bool IsTitleAfterName(const word_t& word, const NameTags& tags) {
    return word.end - word.start >= 4 && HasRole(word, kRoleAfter, kRoleAfter) &&
           TopTag(word) == tags.nNoun;
}

}  // namespace

void CMainSystem::JoinAttributedAuthors(word_t* pWords, int32_t* pnCount, const char* sSentence) const {
    const int32_t nLast = *pnCount - 1;
    for (int32_t i = 1; i + 1 < nLast; ++i) {
        if (!IsDashes(pWords[i], sSentence)) continue;
        int32_t nEnd = i + 1;
        bool bChinese = true;
        while (nEnd < nLast && !IsText(pWords[nEnd], sSentence, kTitleOpen)) {
            bChinese = bChinese && IsChineseWord(pWords[nEnd], sSentence);
            ++nEnd;
        }
        const bool bTitled = nEnd < nLast;
        if (nEnd - i > 2 && IsTitleAfterName(pWords[nEnd - 1], m_nameTags)) --nEnd;
        const int32_t nChars = (pWords[nEnd - 1].end - pWords[i + 1].start) / 2;
        if (!bChinese || nEnd - i < 2 || nChars < 2 || nChars > 3) continue;
        const word_t& first = pWords[i + 1];
        if (nEnd - i == 2 && first.type == kTypePersonName) continue;
        const bool bPenName = nEnd - i == 2 && bTitled && nChars == 2 && TopTag(first) == m_nameTags.nNoun;
        if (!bPenName && !OpensChineseName(sSentence + first.start)) continue;
        word_t& name = pWords[i + 1];
        name.end = pWords[nEnd - 1].end;
        name.id = g_nUnknownPersonId;
        name.type = kTypePersonName;
        name.tag = m_nameTags.nPerson != CPOSmap::kNoCode ? m_nameTags.nPerson : kNoTag;
        const int32_t nRemoved = nEnd - (i + 2);
        for (int32_t j = i + 2; j + nRemoved <= nLast; ++j) pWords[j] = pWords[j + nRemoved];
        *pnCount -= nRemoved;
        return;
    }
}

void CMainSystem::DropLoneNameTags(const char* sSentence) {
    // Only when the name step runs: without it, the dictionary's tags stand.
    if (m_pSegment == nullptr || m_pRoleTagger == nullptr) return;
    std::vector<word_t>& vWords = m_pSegment->Words();
    const int32_t nCount = std::min(m_pSegment->WordCount(), static_cast<int32_t>(vWords.size()));
    CTitleWalk titles;
    for (int32_t j = 1; j + 1 < nCount; ++j) {
        word_t& word = vWords[static_cast<size_t>(j)];
        const bool bPlainTitle = titles.IsInPlainTitle(word, sSentence);
        if (word.type == kTypePersonName || !m_nameTags.IsName(word.tag)) continue;
        const bool bLong = word.end - word.start > 2;
        // In verse and in titles a dictionary name is a plain word too
        // (常恐秋, 《东飞伯劳歌》).
        const bool bMayKeep = bLong && !m_bVerseSentence && !bPlainTitle;
        if (bMayKeep && IsVouchedName(word) &&
            (!IsVouchedOnlyByShape(word) || StandsInNameContext(vWords.data(), j, nCount)))
            continue;
        // A dictionary name that sounds transliterated (海达尔) is one in
        // the same places.
        if (bMayKeep && PieceOf(word, sSentence, m_nameTags, &m_vWordFacts) == NamePiece::kName &&
            StandsInNameContext(vWords.data(), j, nCount))
            continue;
        // The word's most frequent other tag, else a bound morpheme (one
        // character) or a noun.
        uint8_t nTag = bLong ? m_nameTags.nNoun : m_nameTags.nMorpheme;
        int32_t nBest = -1;
        const PosEntry* pEntries = nullptr;
        const int32_t nEntries = g_pCorePOS != nullptr ? g_pCorePOS->Entries(word.id, &pEntries) : 0;
        for (int32_t k = 0; k < nEntries; ++k)
            if (!m_nameTags.IsName(pEntries[k].nTag) && pEntries[k].nFrequency > nBest) {
                nBest = pEntries[k].nFrequency;
                nTag = pEntries[k].nTag;
            }
        word.tag = nTag;
    }
}

void CMainSystem::TagPartsOfSpeech(bool bTagged, const char* sSentence, int32_t nBytes) {
    if (!bTagged || !g_bTagger || m_pPOSTagger == nullptr || m_pSegment == nullptr) return;
    std::vector<word_t>& vWords = m_pSegment->Words();
    const int32_t nCount = std::min(m_pSegment->WordCount(), static_cast<int32_t>(vWords.size()));
    m_pPOSTagger->Tag(nCount, vWords.data(), sSentence, nBytes);
}

// Under GBK the caller's text is processed as given; otherwise its GBK form
// is kept in m_converted with what it takes to map results back.
const char* CMainSystem::ConvertToGbk(const char* sText, size_t* pnBytes) {
    if (!g_pCodeTran) return sText;
    g_pCodeTran->ToGbk(sText, *pnBytes, &m_converted);
    *pnBytes = m_converted.sGbk.size();
    return m_converted.sGbk.c_str();
}

const char* CMainSystem::ConvertFromGbk(const std::string& sGbk) {
    if (!g_pCodeTran) return sGbk.c_str();
    g_pCodeTran->FromGbk(sGbk.data(), sGbk.size(), m_converted, &m_sCallerResult);
    return m_sCallerResult.c_str();
}

// Words never split a character, so both ends of a record fall on character
// starts of the GBK text, whose caller offsets the conversion kept.
void CMainSystem::MapOffsetsToCaller() {
    std::vector<result_t>& vRecords = m_bLongText ? m_vLongResult : m_vResult;
    const std::vector<uint32_t>& vOffsets = m_converted.vOffsets;
    for (result_t& record : vRecords) {
        const size_t nStart = static_cast<size_t>(record.start);
        const size_t nEnd = nStart + static_cast<size_t>(record.length);
        if (record.start < 0 || record.length < 0 || nEnd >= vOffsets.size()) continue;
        record.start = static_cast<int>(vOffsets[nStart]);
        record.length = static_cast<int>(vOffsets[nEnd] - vOffsets[nStart]);
    }
}

// Paths are passed to the file system as given: on this platform a path is
// a string of bytes, which a conversion into GBK would only break.
double CMainSystem::FileProcess(const char* sSourceFile, const char* sResultFile, bool bTagged) {
    return ProcessFile(sSourceFile, sResultFile, g_nEncoding,
                       [&](const char* sPiece) { return ParagraphProcess(sPiece, bTagged); });
}

}  // namespace tavro
