#include "segment/PreProcess.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/Globals.h"
#include "dict/Charset.h"
#include "dict/PDAT.h"

namespace tavro {

namespace {

// Character classes of the character-type table that atom segmentation gives
// a meaning. The numbers are shared with the charset.type file.
constexpr int32_t kClassPunct = 1;
constexpr int32_t kClassClausePunct = 2;
constexpr int32_t kClassJoiner = 3;
constexpr int32_t kClassDash = 4;
constexpr int32_t kClassDigit = 5;
constexpr int32_t kClassNumberSign = 6;
constexpr int32_t kClassWideDigit = 7;
constexpr int32_t kClassLetter = 8;
constexpr int32_t kClassChineseDigit = 9;
constexpr int32_t kClassChineseUnit = 10;
constexpr int32_t kClass11 = 11;        // joins number runs unless a class-12 symbol follows
constexpr int32_t kClass12 = 12;
constexpr int32_t kClassOrdinal = 13;
constexpr int32_t kClass15 = 15;        // joins a number run but never ends one
constexpr int32_t kClass16 = 16;        // time unit that may not end a number run
constexpr int32_t kClassNumberPrefix = 17;
constexpr int32_t kClassMonth = 18;
constexpr int32_t kClass19 = 19;        // completes a class-18 symbol inside a run
constexpr int32_t kClassNumberPrefix2 = 20;
constexpr int32_t kClassDay = 21;
constexpr int32_t kClassHour = 22;
constexpr int32_t kClassYear = 23;
constexpr int32_t kClassYearBlocker = 24;
constexpr int32_t kClassMinute = 25;
constexpr int32_t kClassSecond = 26;
constexpr int32_t kClassTimeBlocker = 27;
constexpr int32_t kClassSentenceEnd = 28;
constexpr int32_t kClassWideLetter = 29;
constexpr int32_t kClassNoSymbol = 255;   // a lone lead byte at the end of the text

// GBK symbol values (lead * 256 + trail) of the character sets the number
// and time rules test.
// 零一二三四五六七八九十壹贰叁肆伍陆柒捌玖０１２３４５６７８９
constexpr uint16_t kShortNumberChars[] = {
    0xC1E3, 0xD2BB, 0xB6FE, 0xC8FD, 0xCBC4, 0xCEE5, 0xC1F9, 0xC6DF, 0xB0CB, 0xBEC5,
    0xCAAE, 0xD2BC, 0xB7A1, 0xC8FE, 0xCBC1, 0xCEE9, 0xC2BD, 0xC6E2, 0xB0C6, 0xBEC1,
    0xA3B0, 0xA3B1, 0xA3B2, 0xA3B3, 0xA3B4, 0xA3B5, 0xA3B6, 0xA3B7, 0xA3B8, 0xA3B9};
// 零○〇０一二三四五六七八九壹贰叁肆伍陆柒捌玖
constexpr uint16_t kYearDigitChars[] = {
    0xC1E3, 0xA1F0, 0xA996, 0xA3B0, 0xD2BB, 0xB6FE, 0xC8FD, 0xCBC4, 0xCEE5, 0xC1F9, 0xC6DF,
    0xB0CB, 0xBEC5, 0xD2BC, 0xB7A1, 0xC8FE, 0xCBC1, 0xCEE9, 0xC2BD, 0xC6E2, 0xB0C6, 0xBEC1};
constexpr uint16_t kSignChars[] = {0xA1C0, 0xB5DA, 0xA1AA, 0xA3AB};        // ±第—＋
constexpr uint16_t kSeparatorChars[] = {0xA1C3, 0xA1A4, 0xA3AE, 0xA3AF};   // ∶·．／
constexpr uint16_t kPercentChars[] = {0xA3A5, 0xA1EB};                     // ％‰
constexpr uint16_t kBigUnitChars[] = {0xB0D9, 0xC7A7, 0xCDF2, 0xD2DA, 0xB0DB, 0xC7AA, 0xD5D7};   // 百千万亿佰仟兆
constexpr uint16_t kThousandZeroChars[] = {0xC7A7, 0xC7AA, 0xC1E3, 0xA996, 0xA1F0};   // 千仟零〇○
constexpr uint16_t kThousandChars[] = {0xC7A7, 0xC7AA};                               // 千仟
constexpr uint16_t kMonthChar = 0xD4C2;   // 月
constexpr uint16_t kPartChar = 0xB7DD;    // 份

// ASCII punctuation that stands for its full-width word in the dictionary.
constexpr char kAsciiPunct[] = ".,;:?!%(){+}[]/=";
constexpr uint16_t kAsciiPunctWide[] = {0xA1A3, 0xA3AC, 0xA3BB, 0xA3BA, 0xA3BF, 0xA3A1, 0xA3A5, 0xA3A8,
                                        0xA3A9, 0xA3FB, 0xA3AB, 0xA3FD, 0xA3DB, 0xA3DD, 0xA3AF, 0xA3BD};
static_assert(sizeof(kAsciiPunct) - 1 == sizeof(kAsciiPunctWide) / sizeof(kAsciiPunctWide[0]),
              "one full-width form per ASCII punctuation byte");

template <size_t N>
bool IsIn(const uint16_t (&vSet)[N], int32_t nSymbol) {
    return std::find(vSet, vSet + N, nSymbol) != vSet + N;
}

// A placeholder id that the dictionary lacks is -1, like every unknown word:
// only a real placeholder id may select a rule.
inline bool IsPlaceholder(int32_t nId, int32_t nPlaceholderId) {
    return nPlaceholderId >= 0 && nId == nPlaceholderId;
}

inline bool IsAsciiDigit(uint8_t nByte) { return nByte >= '0' && nByte <= '9'; }

// The symbol at nPos of the nLength bytes at s, with the same reading as the
// atomizer: a byte of 0x80 or above followed by another byte of the range is
// a two-byte symbol. *pnStep gets 0 at the end.
int32_t SymbolIn(const uint8_t* s, int32_t nLength, int32_t nPos, int32_t* pnStep) {
    if (nPos >= nLength) {
        *pnStep = 0;
        return -1;
    }
    if (s[nPos] >= 0x80 && nPos + 1 < nLength) {
        *pnStep = 2;
        return s[nPos] * 256 + s[nPos + 1];
    }
    *pnStep = 1;
    return s[nPos];
}

// True when every symbol of the range is a two-byte symbol of the set.
template <size_t N>
bool AllWideIn(const uint8_t* s, int32_t nLength, const uint16_t (&vSet)[N]) {
    if (nLength <= 0) return false;
    for (int32_t nPos = 0; nPos < nLength;) {
        int32_t nStep;
        const int32_t nSymbol = SymbolIn(s, nLength, nPos, &nStep);
        if (nStep != 2 || !IsIn(vSet, nSymbol)) return false;
        nPos += nStep;
    }
    return true;
}

bool IsWideDigitAt(const uint8_t* s, int32_t nLength, int32_t nPos) {
    return nPos + 1 < nLength && s[nPos] == 0xA3 && s[nPos + 1] >= 0xB0 && s[nPos + 1] <= 0xB9;
}

bool IsSeparator(int32_t nSymbol, int32_t nStep) {
    return nStep == 2 ? IsIn(kSeparatorChars, nSymbol) : (nSymbol == '.' || nSymbol == '/');
}

}  // namespace

struct CPreProcess::CharInfo {
    int32_t nSymbol;   // -1 for no symbol (end of text, lone last lead byte)
    int32_t nLength;   // bytes; 0 only at the end of the text
    int32_t nType;     // 0 at the end of the text
};

CPreProcess::CPreProcess(const CCharset* pCharset, const CPDAT* pCoreDict)
    : m_pCharset(pCharset), m_pCoreDict(pCoreDict) {
    std::fill(std::begin(m_vPunctIds), std::end(m_vPunctIds), -1);
    if (m_pCoreDict != nullptr) {
        for (size_t i = 0; i + 1 < sizeof(kAsciiPunct); ++i) {
            const char sWide[2] = {static_cast<char>(kAsciiPunctWide[i] >> 8),
                                   static_cast<char>(kAsciiPunctWide[i] & 0xFF)};
            m_vPunctIds[static_cast<uint8_t>(kAsciiPunct[i])] = m_pCoreDict->Search(sWide, 2);
        }
    }
}

CPreProcess::~CPreProcess() = default;

int32_t CPreProcess::ClassOf(int32_t nSymbol) const {
    if (m_pCharset == nullptr) return 0;
    const int32_t nClass = m_pCharset->GetClass(nSymbol);
    return nClass < 0 ? kClassNoSymbol : nClass;
}

// Reads the character at nPos. The NUL is never passed: a lead byte followed
// by the NUL is a one-byte character of its own, so every byte lands in
// exactly one character whatever the character-type table says.
CPreProcess::CharInfo CPreProcess::ReadChar(int32_t nPos) const {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(m_sText);
    const uint8_t nLead = s[nPos];
    if (nLead == 0) return {-1, 0, 0};
    if (nLead < 0x80) return {nLead, 1, ClassOf(nLead)};
    const uint8_t nTrail = s[nPos + 1];
    if (nTrail == 0) return {-1, 1, kClassNoSymbol};
    const int32_t nSymbol = nLead * 256 + nTrail;
    return {nSymbol, 2, ClassOf(nSymbol)};
}

int32_t CPreProcess::WordIdOf(int32_t nStart, int32_t nEnd) {
    // An exact match through the prefix walk: unlike Search it drops no
    // byte-order mark and no enclosing quotes, so a span is looked up as it is.
    if (m_pCoreDict == nullptr || nEnd <= nStart) return -1;
    const int32_t nLength = nEnd - nStart;
    m_pCoreDict->MatchAllPrefixes(m_sText + nStart, m_vMatchIds, m_vMatchEnds, nLength - 1);
    return !m_vMatchEnds.empty() && m_vMatchEnds[0] == nLength ? m_vMatchIds[0] : -1;
}

const char* CPreProcess::Atomize(const char* sText) {
    m_vAtoms.clear();
    word_t begin;
    begin.start = begin.end = 0;
    begin.id = g_nBeginId;
    begin.type = kTypeBeginMarker;
    m_vAtoms.push_back(begin);
    m_bDoubleQuoteOpen = m_bSingleQuoteOpen = false;
    m_sText = sText != nullptr ? sText : "";
    m_vPrefixIds.clear();
    m_vPrefixEnds.clear();
    m_vAtomPrefixes.clear();
    m_vAtomPrefixes.push_back({0, 0});   // the begin marker's
    m_nOrdinalRunStart = m_nOrdinalRunEnd = -1;

    int32_t nPos = 0;
    bool bSentenceEnds = false;
    while (!bSentenceEnds && m_sText[nPos] != 0) {
        const CharInfo first = ReadChar(nPos);
        word_t atom;
        atom.start = nPos;
        atom.end = nPos + first.nLength;
        atom.type = static_cast<uint8_t>(first.nType);
        // The words that start here are listed once: the first entry gives
        // the character's own id (as WordIdOf would), the longer ones fill
        // the atom's row later.
        const int32_t nFirstPrefix = static_cast<int32_t>(m_vPrefixIds.size());
        atom.id = -1;
        if (m_pCoreDict != nullptr) {
            if (first.nLength > 0) m_pCoreDict->PrefetchWalk(m_sText + nPos + first.nLength);
            m_pCoreDict->AppendAllPrefixes(m_sText + nPos, m_vPrefixIds, m_vPrefixEnds, first.nLength - 1);
            if (m_vPrefixEnds.size() > static_cast<size_t>(nFirstPrefix) &&
                m_vPrefixEnds[static_cast<size_t>(nFirstPrefix)] == first.nLength)
                atom.id = m_vPrefixIds[static_cast<size_t>(nFirstPrefix)];
        }
        m_nNewAtomPrefixFirst = nFirstPrefix;
        m_nNewAtomPrefixLast = static_cast<int32_t>(m_vPrefixIds.size());
        bSentenceEnds = Classify(atom, first);
        FinishAtom(atom);
        nPos = m_vAtoms.back().end;
    }

    word_t end;
    end.start = end.end = nPos;
    end.id = g_nEndId;
    end.type = kTypeEndMarker;
    m_vAtoms.push_back(end);
    BuildRows();
    return sText != nullptr ? m_sText + nPos : nullptr;
}

bool CPreProcess::Classify(word_t& atom, const CharInfo& first) {
    const int32_t nType = first.nType;
    switch (nType) {
        case kClassPunct:
        case kClassJoiner:
            if (first.nSymbol == '"') {
                atom.id = m_bDoubleQuoteOpen ? g_nRightDoubleQuoteId : g_nLeftDoubleQuoteId;
                m_bDoubleQuoteOpen = !m_bDoubleQuoteOpen;
            } else if (first.nSymbol == '\'') {
                atom.id = m_bSingleQuoteOpen ? g_nRightSingleQuoteId : g_nLeftSingleQuoteId;
                m_bSingleQuoteOpen = !m_bSingleQuoteOpen;
            } else if (first.nSymbol == '^' && m_sText[atom.end] == '^') {
                ExtendCaretSpan(atom);
            } else if (first.nLength == 1) {
                MapAsciiPunct(atom);
            }
            return false;
        case kClassClausePunct:
            if (first.nLength == 1) MapAsciiPunct(atom);
            // Short clauses stay together; from the sixth atom on a clause
            // mark closes the sentence, which bounds the lattice size.
            return m_vAtoms.size() > 5;
        case kClassDash:
            for (CharInfo next = ReadChar(atom.end); next.nType == kClassDash; next = ReadChar(atom.end))
                atom.end += next.nLength;
            atom.id = g_nDashId;
            return false;
        case kClassDigit:
        case kClassWideDigit:
        case kClassWideLetter:
            ClassifyAlphanumericRun(atom, nType);
            return false;
        case kClassNumberSign:
            atom.id = g_nUnknownNumberId;
            return false;
        case kClassLetter:
            for (CharInfo next = ReadChar(atom.end);; next = ReadChar(atom.end)) {
                const int32_t t = next.nType;
                if (t != kClassWideDigit && t != kClassWideLetter && t != kClassDigit && t != kClassJoiner &&
                    t != kClassLetter)
                    break;
                atom.end += next.nLength;
            }
            atom.id = g_nUnknownStringId;
            return false;
        case kClassChineseDigit:
        case kClassChineseUnit:
        case kClass11:
            ClassifyNumberRun(atom, nType);
            return false;
        case kClassOrdinal: {
            // A run of ordinal marks and units ending in an ordinal mark stays
            // a one-character atom, and the next atom starts inside the same
            // run; the run's end is remembered so that a long run is scanned
            // once, not once per character.
            if (atom.start < m_nOrdinalRunStart || atom.start >= m_nOrdinalRunEnd) {
                m_nOrdinalRunStart = atom.start;
                m_nOrdinalLastType = nType;
                m_nOrdinalRunEnd = atom.end;
                for (CharInfo next = ReadChar(m_nOrdinalRunEnd);; next = ReadChar(m_nOrdinalRunEnd)) {
                    const int32_t t = next.nType;
                    if (t != kClassChineseUnit && t != kClass11 && t != kClassOrdinal) break;
                    m_nOrdinalRunEnd += next.nLength;
                    m_nOrdinalLastType = t;
                }
            }
            if (m_nOrdinalLastType != kClassOrdinal) {
                atom.end = m_nOrdinalRunEnd;
                atom.id = g_nUnknownNumberId;
            }
            return false;
        }
        case kClassSentenceEnd:
            atom.id = g_nEndId;
            return true;
        default:
            return false;
    }
}

void CPreProcess::MapAsciiPunct(word_t& atom) const {
    const uint8_t nByte = static_cast<uint8_t>(m_sText[atom.start]);
    if (nByte != 0 && nByte < 0x80 && std::strchr(kAsciiPunct, nByte) != nullptr) atom.id = m_vPunctIds[nByte];
}

// "^^" opens a span that runs through the next "^^"; without a closing pair
// the caret stays a one-byte atom. The search steps by characters, so a caret
// byte that is the second half of a two-byte character never closes a span.
// (Each failed search runs to the end of the text, but once one fails every
// later opener fails within the same stretch, so the cost stays linear.)
void CPreProcess::ExtendCaretSpan(word_t& atom) {
    int32_t nPos = atom.start + 2;
    for (CharInfo next = ReadChar(nPos); next.nLength > 0; next = ReadChar(nPos)) {
        if (next.nSymbol == '^' && m_sText[nPos + 1] == '^') {
            atom.end = nPos + 2;
            atom.type = kTypeCaretSpan;
            return;
        }
        nPos += next.nLength;
    }
}

void CPreProcess::ClassifyAlphanumericRun(word_t& atom, int32_t nFirstType) {
    bool bNumber = true;
    for (CharInfo next = ReadChar(atom.end); next.nLength > 0; next = ReadChar(atom.end)) {
        const int32_t t = next.nType;
        const bool bJoins = (t == kClassWideDigit && nFirstType != kClassWideLetter) ||
                            (t == kClassWideLetter && nFirstType != kClassWideDigit) || t == kClassDigit ||
                            t == kClassJoiner || t == kClassDash || t == kClassLetter ||
                            ((t == kClassChineseUnit || t == kClass11) && bNumber);
        if (!bJoins) {
            // 16,250 is one number: a comma joins when exactly three digits
            // follow it, so that 3,4 and 1,2345 stay apart.
            if (bNumber && next.nSymbol == ',' && IsThousandsGroup(atom.end + 1)) {
                atom.end += 4;
                continue;
            }
            break;
        }
        if (t == kClass11 && ReadChar(atom.end + next.nLength).nType == kClass12) break;
        if (t == kClassLetter && next.nSymbol != 'O' && next.nSymbol != 'o') bNumber = false;
        atom.end += next.nLength;
    }
    if (bNumber) {
        if (m_sText[atom.end] == '%') ++atom.end;   // 96% is one word, as 96％ is
        atom.id = g_nUnknownNumberId;
    } else {
        atom.type = kTypeString;
        atom.id = g_nUnknownStringId;
    }
}

void CPreProcess::ClassifyNumberRun(word_t& atom, int32_t nFirstType) {
    CharInfo next = ReadChar(atom.end);
    if (nFirstType == kClass11 && next.nType == kClass12) return;
    bool bNumber = !(next.nType == kClassLetter && next.nSymbol != 'O' && next.nSymbol != 'o');
    CharInfo lastJoined{-1, 0, 0};
    for (;;) {
        const int32_t t = next.nType;
        const bool bCanJoin = next.nLength > 0 &&
                              (t == kClassChineseDigit || t == kClassChineseUnit || t == kClassJoiner ||
                               t == kClassDash || t == kClass11 || t == kClassMonth || t == kClass16 ||
                               t == kClass15 || next.nSymbol == 'O' || next.nSymbol == 'o' || next.nSymbol == '0');
        if (!bCanJoin) break;
        // A dictionary word of four bytes (two Chinese characters) starting
        // here is left whole, as in 一个 after a number.
        const char* sNext = m_sText + atom.end;
        if (sNext[0] != 0 && sNext[1] != 0 && sNext[2] != 0 && sNext[3] != 0 &&
            WordIdOf(atom.end, atom.end + 4) >= 0) {
            bNumber = true;
            break;
        }
        const CharInfo after = ReadChar(atom.end + next.nLength);
        if (t == kClassMonth) {
            if (after.nType != kClass19) break;
            atom.end += next.nLength + after.nLength;
            lastJoined = after;
            next = ReadChar(atom.end);
            continue;
        }
        if (t == kClass11 && after.nType == kClass12) break;
        atom.end += next.nLength;
        lastJoined = next;
        if (t == kClassJoiner || after.nType == kClassDash) bNumber = false;
        next = after;
    }
    if (lastJoined.nLength > 0 && (lastJoined.nType == kClass15 || lastJoined.nType == kClass16))
        atom.end -= lastJoined.nLength;
    if (bNumber) {
        atom.id = g_nUnknownNumberId;
        atom.type = kTypeNumber;
    } else {
        atom.id = g_nUnknownTimeId;
    }
}

void CPreProcess::FinishAtom(word_t atom) {
    if (IsPlaceholder(atom.id, g_nUnknownNumberId)) {
        word_t& previous = m_vAtoms.back();
        if (m_vAtoms.size() > 1 &&
            (previous.type == kClassNumberPrefix || previous.type == kClassNumberPrefix2)) {
            // 第 and the like take the number over: 第三 is one atom.
            previous.end = atom.end;
            previous.id = g_nUnknownNumberId;
            const int32_t nWordId = WordIdOf(previous.start, previous.end);
            if (nWordId >= 0) previous.id = nWordId;
            return;
        }
        // Fine granularity leaves the unit to the dictionary: 2009 年, 8 月.
        const CharInfo unit = g_bFineGranularity ? CharInfo{-1, 0, 0} : ReadChar(atom.end);
        const CharInfo after = ReadChar(atom.end + unit.nLength);
        const int32_t x = unit.nType;
        const int32_t z = after.nType;
        if (x == kClass16 || x == kClassMonth || x == kClassDay || x == kClassHour || x == kClassMinute) {
            const bool bBlocked = (x == kClassMinute && z == kClassSecond) ||
                                  (x == kClassMonth && (z == kClassSecond || z == kClassTimeBlocker));
            if (!bBlocked && IsShortNumber(atom.start, atom.end)) {
                // 三月份 is one time word, not 三月 followed by 份.
                const bool bMonthPart = unit.nSymbol == kMonthChar && after.nSymbol == kPartChar;
                atom.end += unit.nLength + (bMonthPart ? after.nLength : 0);
                atom.id = g_nUnknownTimeId;
            }
        } else if (x == kClassYear && z != kClassYearBlocker && IsYearNumber(atom.start, atom.end)) {
            atom.end += unit.nLength;
            atom.id = g_nUnknownTimeId;
        }
    }
    if (IsPlaceholder(atom.id, g_nUnknownTimeId) || IsPlaceholder(atom.id, g_nUnknownNumberId)) {
        const int32_t nWordId = WordIdOf(atom.start, atom.end);
        if (nWordId >= 0) atom.id = nWordId;
    }
    m_vAtoms.push_back(atom);
    m_vAtomPrefixes.emplace_back(m_nNewAtomPrefixFirst, m_nNewAtomPrefixLast);
}

bool CPreProcess::IsThousandsGroup(int32_t nPos) const {
    for (int32_t i = 0; i < 3; ++i)
        if (!IsAsciiDigit(static_cast<uint8_t>(m_sText[nPos + i]))) return false;
    return !IsAsciiDigit(static_cast<uint8_t>(m_sText[nPos + 3]));
}

bool CPreProcess::IsShortNumber(int32_t nStart, int32_t nEnd) const {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(m_sText) + nStart;
    const int32_t nLength = nEnd - nStart;
    if (nLength <= 6 && AllWideIn(s, nLength, kShortNumberChars)) return true;
    return nLength >= 1 && nLength <= 2 && std::all_of(s, s + nLength, IsAsciiDigit);
}

bool CPreProcess::IsYearNumber(int32_t nStart, int32_t nEnd) const {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(m_sText) + nStart;
    const int32_t n = nEnd - nStart;
    if (n >= 3 && AllWideIn(s, n, kYearDigitChars)) return true;
    if (std::all_of(s, s + n, [](uint8_t b) { return b < 0x80; })) {
        if (n == 4 || (n == 2 && s[0] > '4')) return true;
    }
    if (IsNumberString(nStart, nEnd)) {
        if (n >= 6) return true;
        if (n == 4) return s[0] == 0xA3 && s[1] >= 0xB5 && s[1] <= 0xB9;   // ５６７８９
    }
    if (n == 8) {
        int32_t nCount = 0;
        for (int32_t nPos = 0; nPos < n;) {
            int32_t nStep;
            const int32_t nSymbol = SymbolIn(s, n, nPos, &nStep);
            if (nStep == 2 && IsIn(kThousandZeroChars, nSymbol)) ++nCount;
            nPos += nStep;
        }
        return nCount == 2;
    }
    if (n == 2) {
        int32_t nStep;
        return IsIn(kThousandChars, SymbolIn(s, n, 0, &nStep)) && nStep == 2;
    }
    return false;
}

// A scan over a number text: an optional sign, full-width digits with one
// separator, ASCII digits with one separator, a percent sign, and a tail of
// big units (百千万...). True when the scan consumes the whole text.
bool CPreProcess::IsNumberString(int32_t nStart, int32_t nEnd) const {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(m_sText) + nStart;
    const int32_t n = nEnd - nStart;
    int32_t i = 0;
    int32_t nStep = 0;
    int32_t nSymbol = SymbolIn(s, n, 0, &nStep);
    if ((nStep == 2 && IsIn(kSignChars, nSymbol)) || (nStep == 1 && (nSymbol == '+' || nSymbol == '-'))) i += nStep;
    while (IsWideDigitAt(s, n, i)) i += 2;
    if (i < n) {
        nSymbol = SymbolIn(s, n, i, &nStep);
        if (i != 0 && IsSeparator(nSymbol, nStep)) {
            i += nStep;
            while (IsWideDigitAt(s, n, i)) i += 2;
        }
    }
    if (i >= n) return true;

    while (i < n && IsAsciiDigit(s[i])) ++i;
    int32_t nLast = -1;   // symbol K, the last one looked at
    int32_t nLastStep = 0;
    bool bLastConsumed = false;
    if (i < n) {
        nLast = SymbolIn(s, n, i, &nLastStep);
        if (i != 0 && IsSeparator(nLast, nLastStep)) {
            i += nLastStep;
            bLastConsumed = true;
            while (i < n) {
                const uint8_t nByte = s[i++];
                nLast = nByte;
                nLastStep = 1;
                if (!IsAsciiDigit(nByte)) break;
            }
        }
    }
    if (nLast >= 0 && !bLastConsumed &&
        ((nLastStep == 2 && IsIn(kPercentChars, nLast)) || (nLastStep == 1 && nLast == '%'))) {
        i += nLastStep;
    }
    bool bUnitTail = false;
    // When K was given back it is the character at i, so reading on from i
    // takes K first.
    while (i < n && nLast >= 0 && nLastStep == 2 && IsIn(kBigUnitChars, nLast)) {
        nLast = SymbolIn(s, n, i, &nLastStep);
        i += nLastStep;
        bUnitTail = true;
    }
    if (bUnitTail && !(nLastStep == 2 && IsIn(kBigUnitChars, nLast))) i -= nLastStep;
    return i >= n;
}

void CPreProcess::BuildRows() {
    const word_t& endMarker = m_vAtoms.back();
    const int32_t nSentenceBytes = endMarker.start;
    m_nRowCount = nSentenceBytes + 2;
    m_vCandidates.clear();
    // Every row's start is written below, in order; only the first is known now.
    m_vRowStart.resize(static_cast<size_t>(m_nRowCount) + 1);
    m_vRowStart[0] = 0;
    m_vIsAtomEnd.assign(static_cast<size_t>(nSentenceBytes) + 1, 0);
    const size_t nLastAtom = m_vAtoms.size() - 1;
    for (size_t i = 1; i < nLastAtom; ++i) m_vIsAtomEnd[static_cast<size_t>(m_vAtoms[i].end)] = 1;

    m_vCandidates.push_back(m_vAtoms[0]);
    int32_t nRow = 1;   // the next row to open
    for (size_t i = 1; i < nLastAtom; ++i) {
        const word_t& atom = m_vAtoms[i];
        // Rows for bytes inside earlier atoms stay empty.
        while (nRow <= atom.start + 1) m_vRowStart[static_cast<size_t>(nRow++)] = static_cast<int32_t>(m_vCandidates.size());
        m_vCandidates.push_back(atom);
        const bool bAtomOnly = (IsPlaceholder(atom.id, g_nUnknownNumberId) && atom.type != kTypeNumber) ||
                               IsPlaceholder(atom.id, g_nUnknownTimeId) ||
                               IsPlaceholder(atom.id, g_nUnknownStringId) ||
                               (atom.type >= kClassPunct && atom.type <= kClassDash) ||
                               atom.type == kClassSentenceEnd;
        if (bAtomOnly || m_pCoreDict == nullptr) continue;
        const int32_t nAtomBytes = atom.end - atom.start;
        // The list holds every word from the atom's start that is at least
        // as long as its first character, in increasing length: the row
        // wants those longer than the whole atom.
        const auto [nFirst, nLast] = m_vAtomPrefixes[i];
        for (size_t k = static_cast<size_t>(nFirst); k < static_cast<size_t>(nLast); ++k) {
            if (m_vPrefixEnds[k] <= nAtomBytes) continue;
            const int32_t nWordEnd = atom.start + m_vPrefixEnds[k];
            // A word that ends inside an atom or past the sentence would cut
            // an atom, so it is no candidate.
            if (nWordEnd > nSentenceBytes || !m_vIsAtomEnd[static_cast<size_t>(nWordEnd)]) continue;
            word_t word;
            word.id = m_vPrefixIds[k];
            word.start = atom.start;
            word.end = nWordEnd;
            word.type = atom.type;
            m_vCandidates.push_back(word);
        }
    }
    while (nRow < m_nRowCount) m_vRowStart[static_cast<size_t>(nRow++)] = static_cast<int32_t>(m_vCandidates.size());
    m_vCandidates.push_back(endMarker);
    m_vRowStart[static_cast<size_t>(m_nRowCount)] = static_cast<int32_t>(m_vCandidates.size());
}

}  // namespace tavro
