#include "segment/English.h"

#include <algorithm>
#include <cstring>

#include "core/Resources.h"
#include "dict/IDMaps.h"
#include "dict/PDAT.h"
#include "dict/Unigram.h"
#include "dict/WordList.h"
#include "segment/POS.h"
#include "segment/POSmap.h"

namespace tavro {
namespace {

constexpr uint8_t kNoCode = 255;
constexpr size_t kPosTextBytes = sizeof(token_t{}.pos_text);

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsSeparatorByte(unsigned char c) {
    return c != 0 && std::strchr(" \t\r\n:\"&-=+()[]<>/?!#$*~`{};|,", c) != nullptr;
}

// Two-byte punctuation that ends a token: ，：。！？“”‘’—（）.
bool IsStopCharacter(unsigned char cLead, unsigned char cTrail) {
    if (cLead == 0xA3)
        return cTrail == 0xAC || cTrail == 0xBA || cTrail == 0xA1 || cTrail == 0xBF || cTrail == 0xA8 ||
               cTrail == 0xA9;
    if (cLead == 0xA1)
        return cTrail == 0xA3 || cTrail == 0xB0 || cTrail == 0xB1 || cTrail == 0xAE || cTrail == 0xAF ||
               cTrail == 0xAA;
    return false;
}

bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

void CopyPosText(char (&sField)[kPosTextBytes], const char* sText) {
    std::memset(sField, 0, kPosTextBytes);
    if (sText == nullptr) return;
    std::memcpy(sField, sText, strnlen(sText, kPosTextBytes - 1));
}

// Tag names with their codes in the default tag set, for when the tag sets
// are not loaded (the tagger switched off): the codes in the Data files are
// those of the tag set the Data was built with.
struct NamedTag {
    const char* sName;
    uint8_t nDefaultCode;
};

constexpr NamedTag kNameTags[] = {{"nr", 22}, {"nrf", 23}, {"ns", 25}, {"nt", 26}};
constexpr NamedTag kFunctionTags[] = {
    {"c", 5},   {"cs", 55}, {"e", 9},   {"p", 29},  {"r", 31},  {"rg", 32}, {"rr", 33},
    {"rz", 34}, {"u", 38},  {"ud", 39}, {"ug", 40}, {"uj", 41}, {"ul", 42}, {"uv", 43},
    {"uz", 44}, {"y", 52},  {"m", 18},  {"q", 30}};
constexpr NamedTag kVerbTags[] = {{"v", 45},  {"vd", 46}, {"vg", 47}, {"vi", 48},
                                  {"vq", 50}, {"va", 56}, {"d", 6},   {"ad", 1}};

uint8_t CodeOf(const NamedTag& tag) {
    return g_pPOSmaps[0] != nullptr ? g_pPOSmaps[0]->Find(tag.sName) : tag.nDefaultCode;
}

// Lower-case particles inside names: Bank of China, Leonardo da Vinci.
constexpr const char* kNameJoiners[] = {"of", "de", "da", "del", "der", "van", "von", "du", "la", "le"};

// A token of punctuation only: no letter, digit or Chinese character
// (Chinese punctuation ends a token and stands alone).
bool IsPunctuation(const char* sToken, size_t nBytes) {
    const unsigned char c = static_cast<unsigned char>(sToken[0]);
    if (c >= 0x80) return nBytes == 2 && IsStopCharacter(c, static_cast<unsigned char>(sToken[1]));
    for (size_t i = 0; i < nBytes; ++i) {
        const unsigned char b = static_cast<unsigned char>(sToken[i]);
        if (b >= 0x80 || IsUpper(b) || IsLower(b) || IsDigit(b)) return false;
    }
    return true;
}

// Entries of an id in a tag table; none for a missing table.
int32_t EntriesOf(const CPOS* pTable, int32_t nId, const PosEntry** ppEntries) {
    if (pTable == nullptr || nId < 0) return 0;
    return pTable->Entries(nId, ppEntries);
}

}  // namespace

CEnglish::CEnglish() {
    for (const NamedTag& tag : kNameTags) {
        const uint8_t nCode = CodeOf(tag);
        if (nCode != kNoCode) m_bNameTag[nCode] = true;
    }
    for (const NamedTag& tag : kFunctionTags) {
        const uint8_t nCode = CodeOf(tag);
        if (nCode != kNoCode) m_bFunctionTag[nCode] = true;
    }
    for (const NamedTag& tag : kVerbTags) {
        const uint8_t nCode = CodeOf(tag);
        if (nCode != kNoCode) m_bVerbTag[nCode] = true;
    }
    const uint8_t nOther = CodeOf({"nz", 27});
    if (nOther != kNoCode) m_nOtherName = nOther;
    const uint8_t nPunctuation = CodeOf({"w", 51});
    m_nPunctuation = nPunctuation != kNoCode ? nPunctuation : kTagNoun;
}

int32_t CEnglish::Shape(const char* sToken, size_t nBytes, int32_t* pnCode) {
    int32_t s = kShapeOther;
    for (size_t i = 0; i < nBytes; ++i) {
        const unsigned char c = static_cast<unsigned char>(sToken[i]);
        const bool bPunct = c == ',' || c == '.' || c == ':';
        if (IsUpper(c)) {
            if (i == 0) {
                s = kShapeCapitalised;
            } else if (s == kShapeOther) {
                s = kShapeLaterCapital;
            } else if (s == kShapeCapitalised || s == kShapeLaterCapital) {
                s = kShapeCapitals;
            } else if (s == kShapeNumber) {
                s = kShapeMixed;
            }
        } else if (IsLower(c)) {
            if (s == kShapeNumber) {
                s = kShapeMixed;
            } else if (s == kShapeOther) {
                s = kShapeLower;
            }
        } else if ((i == 0 && (c == '-' || c == '+')) || IsDigit(c) || (s == kShapeNumber && bPunct) ||
                   (c == '%' && i + 1 == nBytes && s == kShapeNumber)) {
            if (s == kShapeLower) {
                s = kShapeMixed;
            } else if (s == kShapeOther) {
                s = kShapeNumber;
            }
        } else if (bPunct) {
            if (s == kShapeMixed) s = kShapeLower;
        }
    }
    if (nBytes == 1 && std::strchr(".!?", sToken[0]) != nullptr && sToken[0] != '\0') return kShapeSentenceEnd;
    if (nBytes == 1 && std::strchr("\",:", sToken[0]) != nullptr && sToken[0] != '\0') return kShapeMark;
    if (s == kShapeNumber) *pnCode = kTagNumeral;
    return s;
}

bool CEnglish::NextToken(size_t* pnPos, size_t* pnStart, size_t* pnEnd) const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_sPiece);
    const size_t n = m_nBytes;
    size_t i = *pnPos;
    while (i < n && IsBlank(p[i])) ++i;
    if (i >= n) {
        *pnPos = n;
        return false;
    }
    const size_t nStart = i;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            // A comma before a digit (or before a byte that is not ASCII)
            // stays inside: 1,234.
            const bool bKeptComma = c == ',' && i + 1 < n && !IsSeparatorByte(p[i + 1]) &&
                                    static_cast<signed char>(p[i + 1]) <= '9';
            if (IsSeparatorByte(c) && !bKeptComma) break;
            ++i;
        } else if (i + 1 < n) {
            if (IsStopCharacter(c, p[i + 1])) break;
            i += 2;
        } else {
            ++i;   // a lead byte at the very end stands alone
        }
    }
    if (i == nStart) {
        // The stopping byte is a token of its own.
        i += p[i] >= 0x80 && i + 1 < n ? 2 : 1;
    }
    *pnStart = nStart;
    *pnEnd = i;
    *pnPos = i;
    return true;
}

uint8_t CEnglish::BestTag(int32_t nId, bool bCapitalised, int32_t* pnFrequency) const {
    const PosEntry* pEntries = nullptr;
    const int32_t nEntries = EntriesOf(g_pEnglishPOS.get(), nId, &pEntries);
    uint8_t nTag = kNoCode;
    int32_t nBest = 0;
    for (int32_t k = 0; k < nEntries; ++k) {
        const PosEntry& entry = pEntries[k];
        if (entry.nTag == kNoCode) continue;
        bool bTake = nTag == kNoCode || entry.nFrequency > nBest;
        // A capitalised word is read as a name wherever the table allows it
        // (China), even where the name is the rarer use.
        if (nTag != kNoCode && bCapitalised && m_bNameTag[entry.nTag] != m_bNameTag[nTag])
            bTake = m_bNameTag[entry.nTag];
        if (bTake) {
            nTag = entry.nTag;
            nBest = entry.nFrequency;
        }
    }
    *pnFrequency = nBest;
    return nTag;
}

uint8_t CEnglish::TagWord(const char* sWord, size_t nBytes, int32_t* pnId) const {
    *pnId = -1;
    if (sWord == nullptr || nBytes == 0) return kNoCode;
    const bool bCapitalised = IsUpper(static_cast<unsigned char>(sWord[0]));
    // Inside Chinese text no sentence begins with a Latin word, so a
    // capital marks a name the names list holds (Beijing, London).
    if (bCapitalised && g_pNEDict != nullptr) {
        const PosEntry* pEntries = nullptr;
        const int32_t nEntries = EntriesOf(g_pNEPOS.get(), g_pNEDict->Search(sWord, nBytes), &pEntries);
        uint8_t nName = kNoCode;
        int32_t nBest = 0;
        for (int32_t k = 0; k < nEntries; ++k)
            if (pEntries[k].nTag != kNoCode && pEntries[k].nFrequency > nBest) {
                nBest = pEntries[k].nFrequency;
                nName = pEntries[k].nTag;
            }
        if (nName != kNoCode) {
            if (g_pEnglishDict != nullptr) *pnId = g_pEnglishDict->Search(sWord, nBytes);
            return nName;
        }
    }
    if (g_pEnglishDict == nullptr) return kNoCode;
    const int32_t nId = g_pEnglishDict->Search(sWord, nBytes);
    if (nId < 0) return kNoCode;
    *pnId = nId;
    int32_t nFrequency = 0;
    uint8_t nTag = BestTag(nId, bCapitalised, &nFrequency);
    const int32_t nRegular = g_pIrregularMap != nullptr ? g_pIrregularMap->FirstTarget(nId) : -1;
    if (nTag == kNoCode && nRegular >= 0) {
        nTag = BestTag(nRegular, bCapitalised, &nFrequency);
        if (nTag != kNoCode) *pnId = nRegular;
    }
    return nTag == kNoCode ? kTagNoun : nTag;
}

void CEnglish::SetTagText(token_t* pToken) const {
    const CPOSmap* pMap = g_pPOSmaps[0].get();
    CopyPosText(pToken->pos_text,
                pMap != nullptr && pToken->pos_code >= 0 && pToken->pos_code < 255
                    ? pMap->GetText(static_cast<uint8_t>(pToken->pos_code))
                    : nullptr);
}

void CEnglish::TagToken(token_t* pToken, bool bUseFieldDict) const {
    const char* sToken = m_sPiece + pToken->start;
    const size_t nBytes = static_cast<size_t>(pToken->length);
    int32_t nCode = kNoCode;
    pToken->shape = Shape(sToken, nBytes, &nCode);
    pToken->pos_code = nCode;

    const bool bCapitalised = IsUpper(static_cast<unsigned char>(sToken[0]));
    int32_t nFrequency = 0;
    const uint8_t nOwn = BestTag(pToken->word_id, bCapitalised, &nFrequency);
    if (nOwn != kNoCode) pToken->pos_code = nOwn;

    // An irregular form (went, children, better) is shown with its regular
    // form when it is used as that form's part of speech: "saw" as a verb
    // is a form of "see", as a noun it is a word of its own.
    const int32_t nRegular =
        g_pIrregularMap != nullptr && pToken->word_id >= 0 ? g_pIrregularMap->FirstTarget(pToken->word_id) : -1;
    if (nRegular >= 0 && nRegular != pToken->word_id) {
        const PosEntry* pEntries = nullptr;
        const int32_t nEntries = EntriesOf(g_pEnglishPOS.get(), nRegular, &pEntries);
        bool bSameUse = false;
        if (nOwn == kNoCode) {
            int32_t nRegularFrequency = 0;
            const uint8_t nTag = BestTag(nRegular, bCapitalised, &nRegularFrequency);
            if (nTag != kNoCode) {
                pToken->pos_code = nTag;
                bSameUse = true;
            }
        } else {
            for (int32_t k = 0; k < nEntries && !bSameUse; ++k) bSameUse = pEntries[k].nTag == nOwn;
        }
        const char* sRegular = g_pEnglishWordList != nullptr ? g_pEnglishWordList->GetText(nRegular) : nullptr;
        // Without a spelling for the regular form the token stays as written.
        if (bSameUse && sRegular != nullptr && sRegular[0] != '\0') {
            pToken->word_id = nRegular;
            pToken->form = pToken->word;
            pToken->word = sRegular;
        }
    }
    if (pToken->pos_code == kNoCode) pToken->pos_code = IsPunctuation(sToken, nBytes) ? m_nPunctuation : kTagNoun;
    SetTagText(pToken);

    // The field dictionary's tag wins for the words it holds.
    if (bUseFieldDict && g_pFieldDict != nullptr && g_pFieldDictPOS != nullptr) {
        const int32_t nFieldId = g_pFieldDict->Search(pToken->word.data(), pToken->word.size());
        if (nFieldId >= 0) {
            CopyPosText(pToken->pos_text, g_pFieldDictPOS->GetText(nFieldId));
            pToken->pos_code = g_pPOSmaps[0] != nullptr ? g_pPOSmaps[0]->Find(pToken->pos_text) : kNoCode;
            pToken->bDictionaryTag = true;
        }
    }
}

const std::vector<token_t>& CEnglish::Analyse(const char* sPiece, size_t nBytes, bool bUseFieldDict) {
    m_vTokens.clear();
    m_sPiece = sPiece;
    m_nBytes = sPiece != nullptr ? nBytes : 0;
    size_t nPos = 0, nStart = 0, nEnd = 0;
    while (NextToken(&nPos, &nStart, &nEnd)) {
        token_t token;
        token.start = static_cast<int32_t>(nStart);
        token.length = static_cast<int32_t>(nEnd - nStart);
        token.word_id = g_pEnglishDict != nullptr ? g_pEnglishDict->Search(sPiece + nStart, nEnd - nStart) : -1;
        if (token.word_id < 0) {
            // "word." and "word's", when the dictionary lacks them, are the
            // word and a token of their own; the next token starts at what
            // was given up. One byte is never given up, so the scan always
            // moves on.
            size_t nGiveUp = 0;
            const size_t nLength = nEnd - nStart;
            if (nLength >= 2 && sPiece[nEnd - 1] == '.')
                nGiveUp = 1;
            else if (nLength > 2 && sPiece[nEnd - 2] == '\'' && sPiece[nEnd - 1] == 's')
                nGiveUp = 2;
            if (nGiveUp > 0) {
                nEnd -= nGiveUp;
                nPos = nEnd;
                token.length = static_cast<int32_t>(nEnd - nStart);
                token.word_id =
                    g_pEnglishDict != nullptr ? g_pEnglishDict->Search(sPiece + nStart, nEnd - nStart) : -1;
            }
        }
        token.word.assign(sPiece + nStart, nEnd - nStart);
        TagToken(&token, bUseFieldDict);
        m_vTokens.push_back(std::move(token));
    }
    GroupNames();
    return m_vTokens;
}

bool CEnglish::IsNameJoiner(const token_t& token) const {
    if (token.shape != kShapeLower) return false;
    const char* sText = m_sPiece + token.start;
    for (const char* sJoiner : kNameJoiners)
        if (std::strlen(sJoiner) == static_cast<size_t>(token.length) &&
            std::memcmp(sJoiner, sText, static_cast<size_t>(token.length)) == 0)
            return true;
    return false;
}

bool CEnglish::MayStandInName(const token_t& token) const {
    if (token.shape < kShapeCapitalised || token.shape > kShapeMixed) return false;
    if (token.pos_code < 0 || token.pos_code >= 255) return true;
    const uint8_t nCode = static_cast<uint8_t>(token.pos_code);
    // A capitalised function word or verb begins a sentence rather than a
    // name (The, In, Is), unless the names list knows it.
    if (!m_bFunctionTag[nCode] && !(token.shape == kShapeCapitalised && m_bVerbTag[nCode])) return true;
    return g_pNEDict != nullptr && g_pNEDict->Search(m_sPiece + token.start, static_cast<size_t>(token.length)) >= 0;
}

bool CEnglish::SpacesOnlyBetween(const token_t& before, const token_t& after) const {
    const int32_t nFrom = before.start + before.length;
    if (nFrom >= after.start) return false;   // names are separate words
    for (int32_t i = nFrom; i < after.start; ++i)
        if (m_sPiece[i] != ' ') return false;
    return true;
}

uint8_t CEnglish::ClassifyName(size_t nFirst, size_t nEnd, bool bSentenceStart) const {
    // Counts of each name tag over the tokens, from the names list; in a
    // group, a token the English dictionary does not know is name-like too.
    int64_t nCounts[256] = {};
    int32_t nEvidence = 0;
    for (size_t j = nFirst; j < nEnd; ++j) {
        const token_t& token = m_vTokens[j];
        if (IsNameJoiner(token)) continue;
        const char* sText = m_sPiece + token.start;
        const size_t nBytes = static_cast<size_t>(token.length);
        const int32_t nNameId = g_pNEDict != nullptr ? g_pNEDict->Search(sText, nBytes) : -1;
        const PosEntry* pEntries = nullptr;
        const int32_t nEntries = EntriesOf(g_pNEPOS.get(), nNameId, &pEntries);
        int64_t nNameTotal = 0;
        for (int32_t k = 0; k < nEntries; ++k) {
            if (pEntries[k].nTag == kNoCode || pEntries[k].nFrequency <= 0) continue;
            nCounts[pEntries[k].nTag] += pEntries[k].nFrequency;
            nNameTotal += pEntries[k].nFrequency;
        }
        const int32_t nWordId = g_pEnglishDict != nullptr ? g_pEnglishDict->Search(sText, nBytes) : -1;
        const int64_t nWordCount = g_pEnglishUnigram != nullptr && nWordId >= 0 ? g_pEnglishUnigram->GetValue(nWordId) : 0;
        // A capital inside a sentence marks a name. At the start of one it
        // may only begin the sentence, so a single word there is a name
        // when the names list holds it at least as often as the ordinary
        // word it may also be (China is both; china porcelain). In a
        // group any name-like part will do (New York, Barack Obama).
        const bool bGroup = nEnd - nFirst > 1;
        const bool bNameLike =
            nNameTotal > 0 && (bGroup || !bSentenceStart || nWordId < 0 || nNameTotal >= nWordCount);
        // A word no list knows is a name in a group, or alone inside a
        // sentence when it is written with capitals (Zarquon, NASA).
        const bool bUnknownName = nWordId < 0 && (bGroup ? token.shape != kShapeMixed
                                                         : !bSentenceStart && (token.shape == kShapeCapitalised ||
                                                                               token.shape == kShapeCapitals));
        if (bNameLike || bUnknownName) ++nEvidence;
    }
    if (nEvidence == 0) return kNoCode;
    uint8_t nTag = m_nOtherName;
    int64_t nBest = 0;
    for (int nCode = 0; nCode < 255; ++nCode)
        if (nCounts[nCode] > nBest) {
            nBest = nCounts[nCode];
            nTag = static_cast<uint8_t>(nCode);
        }
    return nTag;
}

void CEnglish::GroupNames() {
    std::vector<token_t>& vTokens = m_vTokens;
    size_t nOut = 0;
    size_t p = 0;
    while (p < vTokens.size()) {
        if (!MayStandInName(vTokens[p])) {
            if (nOut != p) vTokens[nOut] = std::move(vTokens[p]);
            ++nOut;
            ++p;
            continue;
        }
        // The group: capitalised words separated by spaces, with particles
        // between two of them.
        size_t nEnd = p + 1;
        while (nEnd < vTokens.size() && SpacesOnlyBetween(vTokens[nEnd - 1], vTokens[nEnd])) {
            if (MayStandInName(vTokens[nEnd])) {
                ++nEnd;
            } else if (IsNameJoiner(vTokens[nEnd]) && nEnd + 1 < vTokens.size() &&
                       SpacesOnlyBetween(vTokens[nEnd], vTokens[nEnd + 1]) && MayStandInName(vTokens[nEnd + 1])) {
                nEnd += 2;
            } else {
                break;
            }
        }
        const bool bSentenceStart = nOut == 0 || vTokens[nOut - 1].shape == kShapeSentenceEnd;
        const uint8_t nClass = ClassifyName(p, nEnd, bSentenceStart);
        if (nClass == kNoCode) {
            // Not a name: the words stay as they are.
            for (; p < nEnd; ++p, ++nOut)
                if (nOut != p) vTokens[nOut] = std::move(vTokens[p]);
            continue;
        }
        token_t& name = vTokens[p];
        if (nEnd - p == 1 && name.bDictionaryTag) {
            // The field dictionary's tag stands for a word it holds.
            if (nOut != p) vTokens[nOut] = std::move(name);
            ++nOut;
            ++p;
            continue;
        }
        name.pos_code = nClass;
        name.bDictionaryTag = false;
        SetTagText(&name);
        if (nEnd - p > 1) {
            const token_t& last = vTokens[nEnd - 1];
            name.length = last.start + last.length - name.start;
            name.word.assign(m_sPiece + name.start, static_cast<size_t>(name.length));
            name.form.clear();
            name.word_id = -1;
        }
        if (nOut != p) vTokens[nOut] = std::move(name);
        ++nOut;
        p = nEnd;
    }
    vTokens.resize(nOut);
}

}  // namespace tavro
