#include "segment/English.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>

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

// The open class a tag text names: nouns (vn too, a verb used as a noun),
// verbs, adjectives (with distinguishing and descriptive words) and
// adverbs (ad too). 0 for every other tag.
uint8_t ClassOfTagText(const char* sText) {
    if (sText == nullptr) return 0;
    if (std::strcmp(sText, "vn") == 0) return CEnglish::kMayNoun;
    if (std::strcmp(sText, "ad") == 0) return CEnglish::kMayAdverb;
    switch (sText[0]) {
        case 'n': return CEnglish::kMayNoun;
        case 'v': return CEnglish::kMayVerb;
        case 'a': case 'b': case 'z': return CEnglish::kMayAdjective;
        case 'd': return CEnglish::kMayAdverb;
        default: return 0;
    }
}

// Whether the token's text, folded to lower case, is one of the words.
bool IsOneOf(const std::string& sWord, std::initializer_list<const char*> vWords) {
    for (const char* sCandidate : vWords) {
        const size_t n = std::strlen(sCandidate);
        if (n != sWord.size()) continue;
        size_t i = 0;
        while (i < n && static_cast<char>(std::tolower(static_cast<unsigned char>(sWord[i]))) == sCandidate[i]) ++i;
        if (i == n) return true;
    }
    return false;
}

bool EndsWith(const std::string& sWord, const char* sSuffix) {
    const size_t n = std::strlen(sSuffix);
    return sWord.size() > n && sWord.compare(sWord.size() - n, n, sSuffix) == 0;
}

// Words after which a verb takes its plain form: modals, do, and the
// infinitive "to".
bool TakesPlainVerb(const std::string& sWord) {
    return IsOneOf(sWord, {"to", "will", "would", "can", "could", "may", "might", "must", "shall", "should",
                           "do", "does", "did", "ca", "wo", "let"});
}

// Words that always begin a noun phrase: articles and possessives.
bool IsArticle(const std::string& sWord) {
    return IsOneOf(sWord, {"a", "an", "the", "every", "each", "no", "my", "your", "his", "its", "our", "their"});
}

bool IsSubject(const std::string& sWord) {
    return IsOneOf(sWord, {"i", "we", "you", "they", "he", "she", "it", "who"});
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
    const CPOSmap* pMap = g_pPOSmaps[0].get();
    if (pMap != nullptr) {
        for (int nCode = 0; nCode < 255; ++nCode)
            m_nClassOf[nCode] = ClassOfTagText(pMap->GetText(static_cast<uint8_t>(nCode)));
    } else {
        for (uint8_t nCode : {20, 21, 22, 23, 25, 26, 27, 49}) m_nClassOf[nCode] = kMayNoun;
        for (uint8_t nCode : {45, 46, 47, 48, 50, 56}) m_nClassOf[nCode] = kMayVerb;
        for (uint8_t nCode : {0, 2, 3, 4, 53, 54}) m_nClassOf[nCode] = kMayAdjective;
        for (uint8_t nCode : {1, 6, 7, 8}) m_nClassOf[nCode] = kMayAdverb;
    }
    const struct {
        uint8_t* pnCode;
        NamedTag tag;
    } kRuleTags[] = {{&m_nNoun, {"n", 21}},        {&m_nVerb, {"v", 45}},          {&m_nAdjective, {"a", 0}},
                     {&m_nAdverb, {"d", 6}},       {&m_nParticle, {"u", 38}},      {&m_nSubordinator, {"cs", 55}},
                     {&m_nDeterminer, {"rz", 34}}, {&m_nPreposition, {"p", 29}}};
    // A tag set without one of these tags turns off the rules that give it.
    for (const auto& rule : kRuleTags) *rule.pnCode = CodeOf(rule.tag);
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

    const int32_t nRegular =
        g_pIrregularMap != nullptr && pToken->word_id >= 0 ? g_pIrregularMap->FirstTarget(pToken->word_id) : -1;
    // The classes the context may choose from. A word used nine times in
    // ten one way (has, will) is firm: it keeps that use unless an article
    // comes before it (a fix); an irregular form lends
    // its regular form's classes only when it has none of its own, since
    // the form may belong to one of them only (supplied is no noun).
    if (nOwn != kNoCode) {
        const PosEntry* pEntries = nullptr;
        const int32_t nEntries = EntriesOf(g_pEnglishPOS.get(), pToken->word_id, &pEntries);
        int64_t nTotal = 0;
        for (int32_t k = 0; k < nEntries; ++k)
            if (pEntries[k].nTag != kNoCode) nTotal += pEntries[k].nFrequency;
        pToken->bFirm = static_cast<int64_t>(nFrequency) * 10 >= nTotal * 9;
        pToken->classes = ClassesOf(pToken->word_id);
        // A known word may also be a regular form of another (detailing, files).
        if (pToken->shape == kShapeLower && !pToken->bFirm)
            pToken->classes = static_cast<uint8_t>(pToken->classes | InflectedClasses(pToken->word));
    } else {
        pToken->classes = ClassesOf(nRegular);
    }

    // An irregular form (went, children, better) is shown with its regular
    // form when it is used as that form's part of speech: "saw" as a verb
    // is a form of "see", as a noun it is a word of its own.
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
    if (pToken->pos_code == kNoCode && pToken->word_id < 0 &&
        (pToken->shape == kShapeLower || pToken->shape == kShapeCapitalised))
        GuessUnknown(pToken);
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
    Disambiguate();
    GroupNames();
    return m_vTokens;
}

uint8_t CEnglish::ClassesOf(int32_t nId) const {
    const PosEntry* pEntries = nullptr;
    const int32_t nEntries = EntriesOf(g_pEnglishPOS.get(), nId, &pEntries);
    uint8_t nClasses = 0;
    for (int32_t k = 0; k < nEntries; ++k)
        if (pEntries[k].nTag != kNoCode) nClasses = static_cast<uint8_t>(nClasses | m_nClassOf[pEntries[k].nTag]);
    return nClasses;
}

uint8_t CEnglish::InflectedClasses(const std::string& sLower) const {
    const size_t n = sLower.size();
    if (n < 4 || g_pEnglishDict == nullptr) return 0;
    // The classes of a base form the dictionary holds, or 0.
    const auto BaseClasses = [&](size_t nKeep, const char* sAdd) -> uint8_t {
        if (nKeep < 2) return 0;
        const std::string sBase = sLower.substr(0, nKeep) + sAdd;
        return ClassesOf(g_pEnglishDict->Search(sBase.data(), sBase.size()));
    };
    if (EndsWith(sLower, "ing") || EndsWith(sLower, "ed")) {
        const size_t nStem = n - (EndsWith(sLower, "ing") ? 3 : 2);
        // A doubled last consonant (stopped, running) and -ied (carried).
        const bool bDoubled = nStem >= 3 && sLower[nStem - 1] == sLower[nStem - 2];
        const uint8_t nBase = static_cast<uint8_t>(BaseClasses(nStem, "") | BaseClasses(nStem, "e") |
                                                   (bDoubled ? BaseClasses(nStem - 1, "") : 0) |
                                                   (EndsWith(sLower, "ied") ? BaseClasses(n - 3, "y") : 0));
        return static_cast<uint8_t>(nBase & kMayVerb);
    }
    if (sLower[n - 1] == 's' && sLower[n - 2] != 's') {
        uint8_t nBase = BaseClasses(n - 1, "");
        if (EndsWith(sLower, "es")) nBase = static_cast<uint8_t>(nBase | BaseClasses(n - 2, ""));
        if (EndsWith(sLower, "ies")) nBase = static_cast<uint8_t>(nBase | BaseClasses(n - 3, "y"));
        return static_cast<uint8_t>(nBase & (kMayNoun | kMayVerb));
    }
    return 0;
}

void CEnglish::GuessUnknown(token_t* pToken) const {
    std::string sLower(m_sPiece + pToken->start, static_cast<size_t>(pToken->length));
    for (char& c : sLower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    uint8_t nClasses = InflectedClasses(sLower);
    uint8_t nTag = kNoCode;
    if (EndsWith(sLower, "ing") || EndsWith(sLower, "ed")) {
        nClasses = kMayVerb;
        nTag = m_nVerb;
    } else if (EndsWith(sLower, "ly")) {
        nClasses = kMayAdverb;
        nTag = m_nAdverb;
    } else if (nClasses == kMayVerb) {
        nTag = m_nVerb;
    } else if (nClasses == 0) {
        for (const char* sSuffix : {"ous", "ful", "ive", "able", "ible", "al", "ic", "less", "ish", "ary"})
            if (EndsWith(sLower, sSuffix)) {
                nClasses = kMayAdjective;
                nTag = m_nAdjective;
                break;
            }
    }
    pToken->classes = nClasses;
    // A capitalised word keeps the noun default: it may be a name.
    if (nTag != kNoCode && pToken->shape == kShapeLower) pToken->pos_code = nTag;
}

void CEnglish::SetCode(token_t* pToken, uint8_t nCode) const {
    if (nCode == kNoCode || pToken->pos_code == nCode || pToken->bDictionaryTag) return;
    const uint8_t nOldClass = pToken->pos_code >= 0 && pToken->pos_code < 255 ? m_nClassOf[pToken->pos_code] : 0;
    pToken->pos_code = nCode;
    SetTagText(pToken);
    // The regular form goes with the use it was found for: "he saw" is a
    // form of "see", "a saw" is not. The form lists do not say which use
    // they belong to, so a changed class drops the regular form, and a
    // word gains one when the new class is the regular form's usual one.
    if (g_pIrregularMap == nullptr || g_pEnglishDict == nullptr) return;
    if (!pToken->form.empty()) {
        if (m_nClassOf[nCode] == nOldClass) return;
        pToken->word = std::move(pToken->form);
        pToken->form.clear();
        pToken->word_id = g_pEnglishDict->Search(pToken->word.data(), pToken->word.size());
    } else if (pToken->word_id >= 0) {
        const int32_t nRegular = g_pIrregularMap->FirstTarget(pToken->word_id);
        if (nRegular < 0 || nRegular == pToken->word_id) return;
        int32_t nFrequency = 0;
        const uint8_t nRegularTag = BestTag(nRegular, false, &nFrequency);
        if (nRegularTag == kNoCode || m_nClassOf[nRegularTag] != m_nClassOf[nCode]) return;
        const char* sRegular = g_pEnglishWordList != nullptr ? g_pEnglishWordList->GetText(nRegular) : nullptr;
        if (sRegular == nullptr || sRegular[0] == '\0') return;
        pToken->word_id = nRegular;
        pToken->form = std::move(pToken->word);
        pToken->word = sRegular;
    }
}

void CEnglish::Disambiguate() {
    std::vector<token_t>& vTokens = m_vTokens;
    const auto Class = [&](const token_t& token) -> uint8_t {
        return token.pos_code >= 0 && token.pos_code < 255 ? m_nClassOf[token.pos_code] : 0;
    };
    const auto Both = [](const token_t& token, uint8_t nPair) { return (token.classes & nPair) == nPair; };
    const size_t nTokens = vTokens.size();

    // Adjective or noun first, since the verb-or-noun rules read it: a
    // modifier before a word that may be a noun or adjective (the official
    // sanction), a noun after a determiner otherwise (the last is).
    for (size_t i = 0; i < nTokens; ++i) {
        token_t& token = vTokens[i];
        const uint8_t nNow = Class(token);
        if (token.bFirm || !Both(token, kMayNoun | kMayAdjective) || (nNow != kMayNoun && nNow != kMayAdjective))
            continue;
        const token_t* pNext = i + 1 < nTokens ? &vTokens[i + 1] : nullptr;
        if (pNext != nullptr && pNext->shape == kShapeLower && (pNext->classes & (kMayNoun | kMayAdjective)) != 0 &&
            (Class(*pNext) & (kMayNoun | kMayAdjective | kMayVerb)) != 0)
            SetCode(&token, m_nAdjective);
        else if (i > 0 && vTokens[i - 1].pos_code == m_nDeterminer)
            SetCode(&token, m_nNoun);
    }

    for (size_t i = 0; i < nTokens; ++i) {
        token_t& token = vTokens[i];
        if (token.bDictionaryTag) continue;
        const token_t* pPrev = i > 0 ? &vTokens[i - 1] : nullptr;
        // "not" and "n't" stand between a modal and its verb.
        const token_t* pBefore = pPrev;
        if (pBefore != nullptr && i > 1 && IsOneOf(pBefore->word, {"not", "n't"})) pBefore = &vTokens[i - 2];
        const token_t* pNext = i + 1 < nTokens ? &vTokens[i + 1] : nullptr;

        // 's is "is" or "has" after a pronoun (it's, there's), else the
        // possessive particle.
        if (token.word == "'s" || token.word == "'S") {
            const bool bVerb = pPrev != nullptr && IsOneOf(pPrev->word, {"it", "he", "she", "that", "there", "what",
                                                                          "who", "here", "where", "how", "let"});
            SetCode(&token, bVerb ? m_nVerb : m_nParticle);
            continue;
        }
        // "that" before an article or a subject opens a clause (the belief
        // that a ...); before a noun it is a determiner (that file); after
        // a verb it opens a clause (says that), elsewhere it points back
        // (the file that ...).
        if (IsOneOf(token.word, {"that"})) {
            const bool bClause =
                pNext != nullptr && (IsArticle(pNext->word) || IsSubject(pNext->word) || pNext->shape == kShapeNumber);
            const bool bBeforeNoun = pNext != nullptr && (Class(*pNext) == kMayNoun || IsOneOf(pNext->word, {"of"}));
            if (bClause || (!bBeforeNoun && pPrev != nullptr &&
                            (Class(*pPrev) == kMayVerb || IsOneOf(pPrev->word, {"so", "such", "now"}))))
                SetCode(&token, m_nSubordinator);
            continue;
        }
        // "one" standing for a person (one who, the one that) is a noun.
        if (IsOneOf(token.word, {"one"}) && pNext != nullptr &&
            IsOneOf(pNext->word, {"who", "whose", "whom", "which", "that"})) {
            SetCode(&token, m_nNoun);
            continue;
        }
        // up, out, off right after a verb are its particle (gives off, goes down).
        if (pPrev != nullptr && Class(*pPrev) == kMayVerb &&
            IsOneOf(token.word, {"up", "out", "off", "down", "away", "back"})) {
            SetCode(&token, m_nParticle);
            continue;
        }
        const uint8_t nNow = Class(token);
        if (Both(token, kMayNoun | kMayVerb) && (nNow == kMayNoun || nNow == kMayVerb)) {
            // A verb follows "to", a modal or a subject pronoun, and a form
            // in -s or -ing that takes an object; a noun follows an article,
            // an adjective, a number, a preposition or a possessive, and
            // stands in a row of nouns (bug report, print jobs).
            const bool bEndsInS = EndsWith(token.word, "s");
            const bool bIng = EndsWith(token.word, "ing");
            const bool bObjectNext =
                pNext != nullptr && (IsArticle(pNext->word) || pNext->shape == kShapeNumber ||
                                     IsOneOf(pNext->word, {"me", "him", "her", "us", "them", "it", "you", "himself",
                                                           "herself", "itself", "themselves", "this", "these"}));
            const bool bNounNext = pNext != nullptr && pNext->shape == kShapeLower && Class(*pNext) == kMayNoun;
            if (token.bFirm) {
                // Only an article overrules a word's nine uses in ten (a fix).
                if (pPrev != nullptr && IsArticle(pPrev->word)) SetCode(&token, m_nNoun);
            } else if (pBefore != nullptr && TakesPlainVerb(pBefore->word)) {
                SetCode(&token, m_nVerb);
            } else if (bEndsInS && pPrev != nullptr && IsOneOf(pPrev->word, {"that", "which", "who"})) {
                SetCode(&token, m_nVerb);
            } else if ((bIng || bEndsInS) && bObjectNext) {
                SetCode(&token, m_nVerb);
            } else if (pPrev != nullptr && (IsArticle(pPrev->word) || Class(*pPrev) == kMayAdjective ||
                                            pPrev->pos_code == m_nPreposition || pPrev->pos_code == m_nParticle ||
                                            pPrev->shape == kShapeNumber ||
                                            (pPrev->pos_code == m_nDeterminer && !TakesPlainVerb(token.word)))) {
                SetCode(&token, m_nNoun);
            } else if (pPrev != nullptr && IsSubject(pPrev->word)) {
                SetCode(&token, m_nVerb);
            } else if (pPrev != nullptr && Class(*pPrev) == kMayNoun && !bNounNext) {
                // After a noun: a verb when its form agrees with a subject
                // there (x stands for, tools work together), else one more
                // noun of a row (configuration files are).
                const bool bPluralBefore = EndsWith(pPrev->word, "s");
                const bool bVerbContext = pNext != nullptr && (pNext->pos_code == m_nPreposition ||
                                                               Class(*pNext) == kMayAdverb ||
                                                               Class(*pNext) == kMayAdjective);
                SetCode(&token, (bEndsInS ? bVerbContext && !bPluralBefore : bPluralBefore) ? m_nVerb : m_nNoun);
            } else if (bNounNext) {
                SetCode(&token, m_nNoun);
            }
        } else if (token.bFirm) {
            continue;
        } else if (Both(token, kMayAdjective | kMayAdverb) && nNow == kMayAdjective && pNext != nullptr &&
                   ((pNext->classes & kMayNoun) == 0 || Class(*pNext) == kMayVerb) &&
                   (Class(*pNext) & (kMayAdjective | kMayAdverb | kMayVerb)) != 0) {
            // much more, long been, early as: an adverb before an
            // adjective, an adverb or a verb.
            SetCode(&token, m_nAdverb);
        } else if ((token.classes & kMayVerb) && nNow == kMayAdjective && EndsWith(token.word, "ed") &&
                   pBefore != nullptr &&
                   IsOneOf(pBefore->word, {"be", "is", "are", "was", "were", "been", "being", "have", "has", "had"})) {
            SetCode(&token, m_nVerb);   // is disabled, have envisioned
        }
    }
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
