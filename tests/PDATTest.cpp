// The double-array dictionary: symbol rules of both modes, the three queries
// against each other and against a plain map, building, the file format,
// the word-list reader, text splitting for the encoding tables, and damaged
// files.
#include "dict/PDAT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Globals.h"
#include "core/Log.h"

namespace {

using tavro::CPDAT;
using tavro::DatCell;
using tavro_test::CTempDir;
using tavro_test::ReadFile;
using tavro_test::TodayErrFile;
using tavro_test::WriteFile;

// Size of the file header: 65536 four-byte symbol codes (262144 bytes), then the max cell index at
// byte 262144 and the word count at byte 262148, the same layout BuildFileTheSlowWay assembles.
constexpr size_t kHeaderBytes = 262152;
// Each cell holds three int32 fields in the order base, check, id, so field k of cell i sits at
// kHeaderBytes + 12 * i + 4 * k.
constexpr size_t kCellBytes = 12;

// GBK bytes of the few Chinese words used below.
const std::string kZhong = "\xD6\xD0";                // 中
const std::string kZhongGuo = "\xD6\xD0\xB9\xFA";     // 中国
// Each of the three words is a prefix of the next, so prefix queries can find all of them in one
// text.
const std::string kZhongGuoRen = kZhongGuo + "\xC8\xCB";   // 中国人
// The three bytes that the search and the word-list reader strip from the front of a word.
const std::string kBom = "\xEF\xBB\xBF";

// Each word seen for the first time gets the next id, so word i has id i when no two words are
// equal (after case folding in GBK mode); repeats keep the id they first got.
std::unique_ptr<CPDAT> BuildDict(const std::vector<std::string>& vWords, bool bByteMode = false) {
    auto pDict = std::make_unique<CPDAT>(bByteMode);
    pDict->BeginBuild();
    for (const std::string& sWord : vWords) pDict->AddBuildWord(sWord.c_str());
    pDict->EndBuild();
    return pDict;
}

// Bytes 0x20 to 0x7E stay as they are, except the backslash, which is escaped like every other
// byte; a literal "\x" in the output therefore always starts an escape.
std::string Hex(const std::string& sBytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string sOut;
    for (unsigned char c : sBytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            sOut += static_cast<char>(c);
        } else {
            sOut += "\\x";
            sOut += kDigits[c >> 4];
            sOut += kDigits[c & 15];
        }
    }
    return sOut;
}

// Native-endian read at any offset; memcpy avoids a misaligned load. There is no bounds check, so
// the caller keeps nOffset + 4 within the string.
int32_t ReadInt32At(const std::string& sBytes, size_t nOffset) {
    int32_t nValue;
    std::memcpy(&nValue, sBytes.data() + nOffset, sizeof(nValue));
    return nValue;
}

// Counterpart of ReadInt32At; the string must already reach nOffset + 4.
void WriteInt32At(std::string& sBytes, size_t nOffset, int32_t nValue) {
    std::memcpy(&sBytes[nOffset], &nValue, sizeof(nValue));
}

// Reports the first line where two answer lists differ, instead of dumping
// thousands of lines.
void ExpectSameAnswers(const std::vector<std::string>& vExpected, const std::vector<std::string>& vActual) {
    // A fatal assertion here returns only from this helper; the caller goes on.
    ASSERT_EQ(vExpected.size(), vActual.size());
    size_t nDiffering = 0;
    for (size_t i = 0; i < vExpected.size(); ++i) {
        if (vExpected[i] == vActual[i]) continue;
        // The post-increment lets only the first mismatch print its two lines; later ones are just
        // counted for the final check.
        if (nDiffering++ == 0) ADD_FAILURE() << "expected " << vExpected[i] << "\n  actual " << vActual[i];
    }
    EXPECT_EQ(nDiffering, 0u) << "answers differ";
}

TEST(PDATTest, SearchFoldsCaseOnlyInGbkModeAndStripsBomAndQuotes) {
    // Word i gets id i: all are distinct in both modes.
    const std::vector<std::string> vWords = {"hello", "ab", "abc", kZhongGuo, "\x81\x41", "x\xB0", "Mixed"};
    // Both dictionaries get the same list, so an id differs between the modes only through the
    // folding and symbol rules.
    const std::unique_ptr<CPDAT> pGbk = BuildDict(vWords, false);
    const std::unique_ptr<CPDAT> pBytes = BuildDict(vWords, true);

    struct Case {
        bool bByteMode;
        std::string sWord;
        int32_t nExpected;
    };
    // In each case, a mode, a query and the expected id: folding of A to Z happens only in GBK
    // mode; the mark is stripped only before the quotes, not inside them; a quoted or marked word
    // with nothing left finds nothing; a lone high byte at the end counts as one symbol.
    const Case kCases[] = {
        {false, "hello", 0},
        {false, "HeLLo", 0},
        {false, "MIXED", 6},
        {false, "mixed", 6},
        {true, "HELLO", -1},         // byte mode does not fold
        {true, "mixed", -1},
        {true, "Mixed", 6},
        {false, kBom + "hello", 0},
        {false, "\"hello\"", 0},
        {true, "\"hello\"", 0},
        {false, kBom + "\"abc\"", 2},   // the mark first, then the quotes
        {false, "\"" + kBom + "abc\"", -1},
        {false, "\"\"", -1},
        {false, "\"", -1},
        {false, kBom, -1},
        {false, "", -1},
        {false, "a", -1},            // only a prefix of longer words
        {false, "hell", -1},
        {false, "helloo", -1},
        {false, kZhongGuo, 3},
        {false, kZhong, -1},
        {false, "\x81\x41", 4},
        {false, "\x81\x61", -1},     // a trail byte is never folded
        {false, "x\xB0", 5},         // a lead byte at the end is a symbol of its own
        {false, "X\xB0", 5},
        {false, "x\xB0\xA1", -1},
        {true, "x\xB0", 5},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.bByteMode ? "byte mode: " : "GBK mode: ") + Hex(c.sWord));
        const CPDAT& dict = c.bByteMode ? *pBytes : *pGbk;
        // Both overloads, the nul-terminated one and the pointer-plus-length one, must give the
        // same answer for every case.
        EXPECT_EQ(dict.Search(c.sWord.c_str()), c.nExpected);
        EXPECT_EQ(dict.Search(c.sWord.data(), c.sWord.size()), c.nExpected);
    }
    // The length overload reads only the first 5 bytes, so the text past them does not stop
    // "hello" from matching.
    EXPECT_EQ(pGbk->Search("hello world", 5), 0);
    // A null word gives -1, the same as an unknown word.
    EXPECT_EQ(pGbk->Search(nullptr), -1);
    EXPECT_EQ(pGbk->WordCount(), 7);
}

TEST(PDATTest, LongestAndAllPrefixMatches) {
    struct Expected {
        size_t nWord;   // index into the case's word list
        int32_t nEnd;
    };
    struct Case {
        std::vector<std::string> vWords;
        std::string sText;
        int32_t nMinEnd;
        std::vector<Expected> vListed;
        int32_t nLongest;
        int nLongestWord;   // -1 when none
    };
    // Per case: words, text, minimum end, the prefixes listed (a word is listed only when its end
    // exceeds the minimum), and the longest end and word. With min 1 on "abcde", "a" ends at 1 and
    // is dropped; with min 4 nothing is listed, yet 4 is still returned.
    const Case kCases[] = {
        {{"ab", "abc"}, "abc", 0, {{0, 2}, {1, 3}}, 3, 1},
        {{"a", "abc"}, "abx", 0, {{0, 1}}, 1, 0},
        {{"a", "ab", "abcd"}, "abcde", 0, {{0, 1}, {1, 2}, {2, 4}}, 4, 2},
        {{"a", "ab", "abcd"}, "abcde", 1, {{1, 2}, {2, 4}}, 4, 2},   // the first word ends at the minimum
        {{"a", "ab", "abcd"}, "abcde", 4, {}, 4, 2},                 // the longest end is still returned
        {{"a", "ab", "abcd"}, "abc", 0, {{0, 1}, {1, 2}}, 2, 1},
        {{"ab", "abc"}, "ABC", 0, {{0, 2}, {1, 3}}, 3, 1},
        {{"ab", "abc"}, "xab", 0, {}, 0, -1},
        {{"ab", "abc"}, "", 0, {}, 0, -1},
        {{kZhong, kZhongGuo, kZhongGuoRen}, kZhongGuo + "x", 0, {{0, 2}, {1, 4}}, 4, 1},
        {{kZhong, kZhongGuo, kZhongGuoRen}, kZhongGuoRen + kZhong, 2, {{1, 4}, {2, 6}}, 6, 2},
        {{kZhong, kZhongGuo}, kZhong + "\xB9", 0, {{0, 2}}, 2, 0},   // 0xB9 alone is no half of 国
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(Hex(c.sText) + " min " + std::to_string(c.nMinEnd));
        const std::unique_ptr<CPDAT> pDict = BuildDict(c.vWords);
        // The vectors hold junk first, so the test shows that MatchAllPrefixes clears them before
        // filling them.
        std::vector<int32_t> vIds = {7, 7, 7};   // stale content must go
        std::vector<int32_t> vEnds = {9};
        const int32_t nLast = pDict->MatchAllPrefixes(c.sText.c_str(), vIds, vEnds, c.nMinEnd);
        EXPECT_EQ(nLast, c.nLongest);
        ASSERT_EQ(vIds.size(), c.vListed.size());
        ASSERT_EQ(vEnds.size(), c.vListed.size());
        for (size_t i = 0; i < c.vListed.size(); ++i) {
            // Expected ids come from Search, not fixed numbers, so this checks that the prefix
            // query and the exact search agree.
            EXPECT_EQ(vIds[i], pDict->Search(c.vWords[c.vListed[i].nWord].c_str()));
            EXPECT_EQ(vEnds[i], c.vListed[i].nEnd);
        }
        // Appending lists the same words after what the vectors held.
        std::vector<int32_t> vMoreIds = {7}, vMoreEnds = {9};
        EXPECT_EQ(pDict->AppendAllPrefixes(c.sText.c_str(), vMoreIds, vMoreEnds, c.nMinEnd), c.nLongest);
        vIds.insert(vIds.begin(), 7);
        vEnds.insert(vEnds.begin(), 9);
        EXPECT_EQ(vMoreIds, vIds);
        EXPECT_EQ(vMoreEnds, vEnds);
        // A sentinel value, so the test shows that MatchLongest writes -1 itself when no prefix is
        // a word.
        int32_t nId = 12345;
        EXPECT_EQ(pDict->MatchLongest(c.sText.c_str(), &nId), c.nLongest);
        EXPECT_EQ(nId, c.nLongestWord < 0 ? -1 : pDict->Search(c.vWords[c.nLongestWord].c_str()));
        // A null id pointer is allowed and still yields the end.
        EXPECT_EQ(pDict->MatchLongest(c.sText.c_str(), nullptr), c.nLongest);
    }
}

TEST(PDATTest, RepeatedWordKeepsItsFirstId) {
    CPDAT dict;
    dict.BeginBuild();
    const char* const kWords[] = {"x", "y", "x", "z", "Y", "y"};
    // "Y" folds to "y" in the default mode, so it gets id 1 like "y" and adds no word.
    const int32_t kIds[] = {0, 1, 0, 2, 1, 1};
    for (size_t i = 0; i < 6; ++i) {
        int32_t nId = -7;
        dict.AddBuildWord(kWords[i], &nId);
        EXPECT_EQ(nId, kIds[i]) << kWords[i];
    }
    int32_t nId = -7;
    // An empty word is refused with -1 and takes no id.
    dict.AddBuildWord("", &nId);
    EXPECT_EQ(nId, -1);
    dict.EndBuild();
    // Six additions of three distinct words give a count of 3.
    EXPECT_EQ(dict.WordCount(), 3);
    EXPECT_EQ(dict.Search("x"), 0);
    EXPECT_EQ(dict.Search("y"), 1);
    EXPECT_EQ(dict.Search("z"), 2);
}

// Random words over a small skewed alphabet, so that words share prefixes and
// texts hold many words. Upper-case letters and GBK characters whose trail
// byte is a letter test the folding rule; 0x22 and 0xEF never occur, so no
// query looks like a quoted or marked word.
class CRandomWords {
public:
    // Starts with 11 single-byte symbols and two fixed double-byte ones, then adds random pairs
    // until nSymbols; pairs are not checked for repeats, so one may appear twice.
    explicit CRandomWords(uint32_t nSeed, size_t nSymbols = 50) : m_rng(nSeed) {
        for (const char* s : {"a", "b", "c", "d", "e", "A", "B", "C", "0", "1", "-"}) m_vSymbols.push_back(s);
        m_vSymbols.push_back("\x81\x41");   // trail byte 'A'
        m_vSymbols.push_back("\x81\x61");   // trail byte 'a'
        while (m_vSymbols.size() < nSymbols) {
            // 0x81 plus a remainder below 0x7E gives lead bytes 0x81 to 0xFE.
            const int nLead = 0x81 + static_cast<int>(m_rng() % 0x7E);
            // 0x40 plus a remainder below 0xBF gives trail bytes 0x40 to 0xFE.
            int nTrail = 0x40 + static_cast<int>(m_rng() % 0xBF);
            // Pairs with these bytes are drawn again.
            if (nLead == 0xEF || nTrail == 0x7F || nTrail == 0xEF) continue;
            m_vSymbols.push_back(std::string{static_cast<char>(nLead), static_cast<char>(nTrail)});
        }
    }
    std::string Word(int nMaxSymbols) {
        std::string sWord;
        // Length is 1 to nMaxSymbols symbols.
        const int nSymbols = 1 + static_cast<int>(m_rng() % static_cast<uint32_t>(nMaxSymbols));
        for (int i = 0; i < nSymbols; ++i) {
            // Squaring a uniform number favours the first symbols.
            const double dU = (m_rng() % 1000000) / 1e6;
            sWord += m_vSymbols[static_cast<size_t>(dU * dU * static_cast<double>(m_vSymbols.size()))];
        }
        return sWord;
    }
    // Raw draws, used by the caller to pick word indexes and minimum ends.
    uint32_t Next() { return m_rng(); }

private:
    std::mt19937 m_rng;
    std::vector<std::string> m_vSymbols;
};

// Symbol boundaries of a text under the dictionary's rules.
std::vector<size_t> SymbolEnds(const std::string& sText, bool bByteMode) {
    // In GBK mode a byte of 0x80 or more joins the next byte whatever it is; when it is the last
    // byte it stands alone. In byte mode every byte is a symbol. Example: "x\xB0" gives {1, 2},
    // and "\xD6\xD0a" gives {2, 3}.
    std::vector<size_t> vEnds;
    for (size_t i = 0; i < sText.size();) {
        const bool bDouble = !bByteMode && static_cast<unsigned char>(sText[i]) >= 0x80 && i + 1 < sText.size();
        i += bDouble ? 2 : 1;
        vEnds.push_back(i);
    }
    return vEnds;
}

// Lowercases only single-byte A to Z symbols, and only in GBK mode; a trail byte such as the 0x41
// in "\x81\x41" is left alone, while "X\xB0" becomes "x\xB0".
std::string FoldedKey(const std::string& sWord, bool bByteMode) {
    std::string sKey;
    size_t nStart = 0;
    for (size_t nEnd : SymbolEnds(sWord, bByteMode)) {
        if (!bByteMode && nEnd - nStart == 1 && sWord[nStart] >= 'A' && sWord[nStart] <= 'Z')
            sKey += static_cast<char>(sWord[nStart] - 'A' + 'a');
        else
            sKey += sWord.substr(nStart, nEnd - nStart);
        nStart = nEnd;
    }
    return sKey;
}

// What each query must answer, as one line per query, from a plain map or
// from a dictionary.
using FindFn = std::function<int32_t(const std::string&)>;

// For each symbol start, one search line per symbol end after it, then a longest line and an
// all-prefixes line. The text is the same as in DictAnswers, so the two lists compare line by
// line.
std::vector<std::string> ExpectedAnswers(const FindFn& find, const std::vector<std::string>& vTexts,
                                         const std::vector<int32_t>& vMinEnds, bool bByteMode) {
    std::vector<std::string> vLines;
    for (size_t t = 0; t < vTexts.size(); ++t) {
        const std::string& sText = vTexts[t];
        const std::vector<size_t> vBounds = SymbolEnds(sText, bByteMode);
        for (size_t b = 0; b < vBounds.size(); ++b) {
            // Starts come only from symbol boundaries, so no query begins on a trail byte.
            const size_t nStart = b == 0 ? 0 : vBounds[b - 1];
            std::string sPrefixes;
            // These stay at 0 and -1 when no prefix is a word, which is what MatchLongest answers
            // then.
            int32_t nLastEnd = 0, nLastId = -1;
            for (size_t e = b; e < vBounds.size(); ++e) {
                // Ends are measured from the start position, as the dictionary returns them.
                const int32_t nEnd = static_cast<int32_t>(vBounds[e] - nStart);
                const int32_t nId = find(sText.substr(nStart, static_cast<size_t>(nEnd)));
                vLines.push_back("text " + std::to_string(t) + " search " + std::to_string(nStart) + "+" +
                                 std::to_string(nEnd) + " -> " + std::to_string(nId));
                if (nId < 0) continue;
                // Ends rise through the loop, so the last hit is the longest word.
                nLastEnd = nEnd;
                nLastId = nId;
                // Only ends strictly above the minimum are listed; a minimum of -1 lets every
                // prefix through, since every end is at least 1.
                if (nEnd > vMinEnds[t]) sPrefixes += " " + std::to_string(nId) + "@" + std::to_string(nEnd);
            }
            const std::string sAt = "text " + std::to_string(t) + " at " + std::to_string(nStart);
            vLines.push_back(sAt + " longest " + std::to_string(nLastEnd) + " id " + std::to_string(nLastId));
            vLines.push_back(sAt + " all >" + std::to_string(vMinEnds[t]) + ":" + sPrefixes + " returns " +
                             std::to_string(nLastEnd));
        }
    }
    return vLines;
}

// The queries run from the position to the end of the text, so MatchLongest and MatchAllPrefixes
// may look past the current prefix, while Search gets an exact length.
std::vector<std::string> DictAnswers(const CPDAT& dict, const std::vector<std::string>& vTexts,
                                     const std::vector<int32_t>& vMinEnds, bool bByteMode) {
    std::vector<std::string> vLines;
    // Reused for every start, so each MatchAllPrefixes call must replace what the last one left.
    std::vector<int32_t> vIds, vEnds;
    for (size_t t = 0; t < vTexts.size(); ++t) {
        const std::string& sText = vTexts[t];
        const std::vector<size_t> vBounds = SymbolEnds(sText, bByteMode);
        for (size_t b = 0; b < vBounds.size(); ++b) {
            const size_t nStart = b == 0 ? 0 : vBounds[b - 1];
            for (size_t e = b; e < vBounds.size(); ++e) {
                const size_t nEnd = vBounds[e] - nStart;
                vLines.push_back("text " + std::to_string(t) + " search " + std::to_string(nStart) + "+" +
                                 std::to_string(nEnd) + " -> " +
                                 std::to_string(dict.Search(sText.data() + nStart, nEnd)));
            }
            const std::string sAt = "text " + std::to_string(t) + " at " + std::to_string(nStart);
            // A sentinel, so a call that leaves the id unwritten shows up as -9.
            int32_t nId = -9;
            const int32_t nLongest = dict.MatchLongest(sText.c_str() + nStart, &nId);
            vLines.push_back(sAt + " longest " + std::to_string(nLongest) + " id " + std::to_string(nId));
            const int32_t nLast = dict.MatchAllPrefixes(sText.c_str() + nStart, vIds, vEnds, vMinEnds[t]);
            std::string sPrefixes;
            for (size_t i = 0; i < vIds.size(); ++i)
                sPrefixes += " " + std::to_string(vIds[i]) + "@" + std::to_string(vEnds[i]);
            vLines.push_back(sAt + " all >" + std::to_string(vMinEnds[t]) + ":" + sPrefixes + " returns " +
                             std::to_string(nLast));
        }
    }
    return vLines;
}

void CrossCheck(bool bByteMode) {
    // A fixed seed fixes the word list, so the build, load and rebuild can be compared byte for
    // byte.
    CRandomWords random(20240611);
    std::vector<std::string> vWords;
    for (int i = 0; i < 4000; ++i) vWords.push_back(random.Word(8));

    // Maps each folded word to the id its first spelling got.
    std::map<std::string, int32_t> reference;   // folded word -> first id
    CPDAT dict(bByteMode);
    dict.BeginBuild();
    for (const std::string& sWord : vWords) {
        // The arguments are evaluated before the call, so size() is the count of distinct keys
        // before this word; emplace leaves an existing key alone, so a repeat gets its first id
        // back.
        const int32_t nExpected = reference.emplace(FoldedKey(sWord, bByteMode), reference.size()).first->second;
        int32_t nId = -9;
        dict.AddBuildWord(sWord.c_str(), &nId);
        ASSERT_EQ(nId, nExpected) << Hex(sWord);
    }
    dict.EndBuild();
    ASSERT_EQ(dict.WordCount(), static_cast<int32_t>(reference.size()));

    std::vector<std::string> vTexts;
    std::vector<int32_t> vMinEnds;
    for (int i = 0; i < 600; ++i) {
        // Half are runs of dictionary words, half random symbols.
        std::string sText = i % 2 == 0 ? vWords[random.Next() % vWords.size()] + vWords[random.Next() % vWords.size()] +
                                             vWords[random.Next() % vWords.size()]
                                       : random.Word(16);
        vTexts.push_back(sText);
        // The minimum end ranges from -1 to 4.
        vMinEnds.push_back(static_cast<int32_t>(random.Next() % 6) - 1);
    }
    const FindFn findInMap = [&](const std::string& sWord) {
        auto it = reference.find(FoldedKey(sWord, bByteMode));
        return it == reference.end() ? -1 : it->second;
    };
    const std::vector<std::string> vExpected = ExpectedAnswers(findInMap, vTexts, vMinEnds, bByteMode);
    ExpectSameAnswers(vExpected, DictAnswers(dict, vTexts, vMinEnds, bByteMode));

    CTempDir dir;
    const std::string sFirst = dir.Path() + "/first.pdat";
    ASSERT_TRUE(dict.Save(sFirst));
    const std::string sBytes = ReadFile(sFirst);
    // The file holds exactly the header plus cells 0 through the max index.
    EXPECT_EQ(sBytes.size(), kHeaderBytes + kCellBytes * (static_cast<size_t>(dict.GetMaxIndex()) + 1));
    EXPECT_EQ(ReadInt32At(sBytes, 262144), dict.GetMaxIndex());
    EXPECT_EQ(ReadInt32At(sBytes, 262148), dict.WordCount());

    CPDAT loaded(bByteMode);
    ASSERT_TRUE(loaded.Load(sFirst));
    EXPECT_EQ(loaded.GetMaxIndex(), dict.GetMaxIndex());
    EXPECT_EQ(loaded.WordCount(), dict.WordCount());
    ExpectSameAnswers(vExpected, DictAnswers(loaded, vTexts, vMinEnds, bByteMode));
    const std::string sSecond = dir.Path() + "/second.pdat";
    ASSERT_TRUE(loaded.Save(sSecond));
    // Loading then saving must reproduce the file exactly.
    EXPECT_TRUE(ReadFile(sSecond) == sBytes) << "save after load changed the file";

    const std::unique_ptr<CPDAT> pAgain = BuildDict(vWords, bByteMode);
    const std::string sThird = dir.Path() + "/third.pdat";
    ASSERT_TRUE(pAgain->Save(sThird));
    // Building the same words again must place every cell the same way.
    EXPECT_TRUE(ReadFile(sThird) == sBytes) << "a second build of the same words differs";
}

TEST(PDATCrossCheckTest, QueriesAgreeWithAMapAndSurviveSaveAndLoad) {
    for (bool bByteMode : {false, true}) {
        SCOPED_TRACE(bByteMode ? "byte mode" : "GBK mode");
        CrossCheck(bByteMode);
    }
}

// The placement rule written the plain way, probing offsets from 1 for every
// node and scanning the pending list each time: slow, but plainly the rule
// that stored files were built with. The real build must give the same bytes.
std::string BuildFileTheSlowWay(const std::vector<std::string>& vWords, bool bByteMode) {
    // A plain trie node: its symbol, its word id or -1, the cell it was placed in, and its
    // children in the order they were first seen.
    struct Node {
        int32_t nSymbol = 0;
        int32_t nWordId = -1;
        int32_t nCell = -1;
        std::vector<size_t> vChildren;
    };
    // Node 0 is the root; it covers no symbol.
    std::vector<Node> vNodes(1);
    // Occurrences of each symbol over all words, repeats included, after folding.
    std::vector<int32_t> vCounts(65536, 0);
    int32_t nWordCount = 0;
    for (const std::string& sWord : vWords) {
        size_t nNode = 0;
        size_t nStart = 0;
        for (size_t nEnd : SymbolEnds(sWord, bByteMode)) {
            int32_t nSymbol = static_cast<unsigned char>(sWord[nStart]);
            // A double-byte symbol becomes lead * 256 + trail, at most 0xFFFF, which fits the
            // 65536-entry code table.
            if (nEnd - nStart == 2) nSymbol = nSymbol * 256 + static_cast<unsigned char>(sWord[nStart + 1]);
            else if (!bByteMode && nSymbol >= 'A' && nSymbol <= 'Z') nSymbol += 'a' - 'A';
            nStart = nEnd;
            // Counted after folding, so 'A' and 'a' add to one count.
            ++vCounts[static_cast<size_t>(nSymbol)];
            size_t nChild = 0;
            // Finds an existing child with this symbol; 0 means none, since the root is never a
            // child.
            for (size_t c : vNodes[nNode].vChildren)
                if (vNodes[c].nSymbol == nSymbol) nChild = c;
            if (nChild == 0) {
                nChild = vNodes.size();
                vNodes.emplace_back();
                vNodes[nChild].nSymbol = nSymbol;
                vNodes[nNode].vChildren.push_back(nChild);
            }
            nNode = nChild;
        }
        // nNode is 0 only for an empty word, which gets no id; a repeated word keeps its first id.
        if (nNode != 0 && vNodes[nNode].nWordId < 0) vNodes[nNode].nWordId = nWordCount++;
    }

    // Codes go out by falling count; the strict comparison gives ties to the lower symbol. With
    // counts a 3, b 3, c 1, a gets 0, b gets 1 and c gets 2; unseen symbols keep -1.
    std::vector<int32_t> vCodes(65536, -1);
    for (int32_t nCode = 0;; ++nCode) {
        int32_t nBest = -1;
        for (int32_t s = 0; s < 65536; ++s)
            if (vCounts[static_cast<size_t>(s)] > 0 && vCodes[static_cast<size_t>(s)] < 0 &&
                (nBest < 0 || vCounts[static_cast<size_t>(s)] > vCounts[static_cast<size_t>(nBest)]))
                nBest = s;
        if (nBest < 0) break;
        vCodes[static_cast<size_t>(nBest)] = nCode;
    }

    // A cell of all -1 is free; the starting size only sets how soon grow is needed.
    std::vector<DatCell> vCells(std::max(1, nWordCount * 3 / 2), DatCell{-1, -1, -1});
    int32_t nMax = 0;
    // Grows to 100 cells past the index, with new cells free.
    auto grow = [&](int32_t nIndex) {
        if (static_cast<size_t>(nIndex) >= vCells.size()) vCells.resize(static_cast<size_t>(nIndex) + 100, {-1, -1, -1});
    };
    // The check field stores the parent's cell. Every childless node ends a word; its base is
    // minus its own index, but cell 0 uses -1, since -0 would be 0 and look like an offset.
    auto place = [&](size_t nChild, int32_t nIndex, int32_t nParentCell) {
        vNodes[nChild].nCell = nIndex;
        vCells[static_cast<size_t>(nIndex)].nCheck = nParentCell;
        if (vNodes[nChild].vChildren.empty()) {
            vCells[static_cast<size_t>(nIndex)].nBase = nIndex == 0 ? -1 : -nIndex;
            vCells[static_cast<size_t>(nIndex)].nId = vNodes[nChild].nWordId;
        }
        nMax = std::max(nMax, nIndex);
    };
    // Children of the root go straight to the cell equal to their code, with check -2 marking the
    // root as parent.
    for (size_t c : vNodes[0].vChildren) {
        const int32_t nIndex = vCodes[static_cast<size_t>(vNodes[c].nSymbol)];
        grow(nIndex);
        place(c, nIndex, -2);
    }
    // Nodes placed but whose own children are still unplaced.
    std::vector<size_t> vPending = vNodes[0].vChildren;
    for (;;) {
        std::vector<size_t> vKept;
        // Childless nodes have nothing left to place and leave the list.
        for (size_t n : vPending)
            if (!vNodes[n].vChildren.empty()) vKept.push_back(n);
        vPending.swap(vKept);
        if (vPending.empty()) break;
        size_t nAt = 0;
        // The node with the most children is placed first; ties go to the earliest in the list.
        for (size_t i = 1; i < vPending.size(); ++i)
            if (vNodes[vPending[i]].vChildren.size() > vNodes[vPending[nAt]].vChildren.size()) nAt = i;
        const Node& node = vNodes[vPending[nAt]];
        // Offsets are tried from 1 upward for every node, with no memory of earlier searches.
        int32_t b = 1;
        for (;; ++b) {
            // A word node stores -b; with b equal to its own cell it would carry the same base as
            // a childless word cell, so that offset is skipped.
            if (node.nWordId >= 0 && b == node.nCell) continue;
            bool bFree = true;
            for (size_t c : node.vChildren) {
                const int32_t nIndex = b + vCodes[static_cast<size_t>(vNodes[c].nSymbol)];
                // The max grows with every index probed, even when the offset is rejected, so the
                // saved file includes cells probed but left free.
                nMax = std::max(nMax, nIndex);
                grow(nIndex);
                const DatCell& cell = vCells[static_cast<size_t>(nIndex)];
                // A cell counts as taken when either its base or its check has been set.
                if (cell.nBase != -1 || cell.nCheck != -1) {
                    bFree = false;
                    break;
                }
            }
            if (bFree) break;
        }
        // A negative base marks a node that is a word and also has children.
        vCells[static_cast<size_t>(node.nCell)].nBase = node.nWordId >= 0 ? -b : b;
        if (node.nWordId >= 0) vCells[static_cast<size_t>(node.nCell)].nId = node.nWordId;
        for (size_t c : node.vChildren) place(c, b + vCodes[static_cast<size_t>(vNodes[c].nSymbol)], node.nCell);
        const std::vector<size_t> vChildren = node.vChildren;
        // The placed node is swapped for its first child and the rest are appended; this order
        // decides where later nodes land, so the real build must follow it.
        vPending[nAt] = vChildren[0];
        vPending.insert(vPending.end(), vChildren.begin() + 1, vChildren.end());
    }

    // Raw native-endian bytes: the code table, the max index, the word count, then cells 0 through
    // the max.
    std::string sFile(reinterpret_cast<const char*>(vCodes.data()), 262144);
    sFile.append(reinterpret_cast<const char*>(&nMax), 4);
    sFile.append(reinterpret_cast<const char*>(&nWordCount), 4);
    sFile.append(reinterpret_cast<const char*>(vCells.data()), kCellBytes * (static_cast<size_t>(nMax) + 1));
    return sFile;
}

TEST(PDATTest, BuildPlacesCellsExactlyByTheSlowRule) {
    CTempDir dir;
    for (bool bByteMode : {false, true}) {
        for (uint32_t nSeed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(bByteMode ? "byte mode, seed " : "GBK mode, seed ") + std::to_string(nSeed));
            // A wider alphabet than 64 symbols makes children span more than
            // one block of offsets tested together.
            CRandomWords random(nSeed, nSeed == 3 ? 200 : 50);
            std::vector<std::string> vWords;
            // 400, 800 or 1200 words, each with at most 2 to 6 symbols.
            for (int i = 0; i < 400 * static_cast<int>(nSeed); ++i) vWords.push_back(random.Word(2 + i % 5));
            const std::string sPath = dir.Path() + "/built.pdat";
            ASSERT_TRUE(BuildDict(vWords, bByteMode)->Save(sPath));
            EXPECT_TRUE(ReadFile(sPath) == BuildFileTheSlowWay(vWords, bByteMode));
        }
    }
}

// The most frequent symbol gets code 0 and so cell 0; a word made of it alone
// with no longer word after it cannot be marked with base -0.
TEST(PDATTest, ChildlessWordInCellZeroStaysFindable) {
    // "a" occurs three times, more than any other symbol, so it gets code 0 and cell 0; as a word
    // it has no longer word after it. Ids follow the list order: a 0, ba 1, ca 2, b 3.
    const std::unique_ptr<CPDAT> pDict = BuildDict({"a", "ba", "ca", "b"});
    EXPECT_EQ(pDict->Search("a"), 0);
    EXPECT_EQ(pDict->Search("b"), 3);
    EXPECT_EQ(pDict->Search("ba"), 1);
    int32_t nId = -9;
    // Only "a" is a word among the prefixes of "ab", so the longest end is 1.
    EXPECT_EQ(pDict->MatchLongest("ab", &nId), 1);
    EXPECT_EQ(nId, 0);
    std::vector<int32_t> vIds, vEnds;
    // "aa" is no word, so only "a" is listed.
    EXPECT_EQ(pDict->MatchAllPrefixes("aa", vIds, vEnds, 0), 1);
    EXPECT_EQ(vIds, std::vector<int32_t>({0}));

    CTempDir dir;
    const std::string sPath = dir.Path() + "/cell0.pdat";
    ASSERT_TRUE(pDict->Save(sPath));
    const std::string sBytes = ReadFile(sPath);
    // The code of a symbol sits at byte 4 * symbol of the header.
    EXPECT_EQ(ReadInt32At(sBytes, 'a' * 4), 0);   // code of 'a'
    // Cell 0 marks its word with base -1, not -0.
    EXPECT_EQ(ReadInt32At(sBytes, kHeaderBytes), -1);       // base
    EXPECT_EQ(ReadInt32At(sBytes, kHeaderBytes + 4), -2);   // check: under the root
    EXPECT_EQ(ReadInt32At(sBytes, kHeaderBytes + 8), 0);    // id
    CPDAT loaded;
    ASSERT_TRUE(loaded.Load(sPath));
    EXPECT_EQ(loaded.Search("a"), 0);
    EXPECT_EQ(loaded.MatchLongest("aa", nullptr), 1);
}

TEST(PDATTest, EmptyDictionarySavesOneFreeCellAndFindsNothing) {
    CTempDir dir;
    CPDAT fresh;
    // A fresh dictionary already has one cell, index 0.
    EXPECT_EQ(fresh.GetMaxIndex(), 0);
    EXPECT_EQ(fresh.Search("a"), -1);
    EXPECT_EQ(fresh.MatchLongest("a", nullptr), 0);
    // The test only pins that a fresh dictionary answers 1 here and that ReservedB leaves the save
    // below unchanged.
    EXPECT_EQ(fresh.ReservedA(5), 1);
    fresh.ReservedB(1, 2);
    const std::string sFresh = dir.Path() + "/fresh.pdat";
    ASSERT_TRUE(fresh.Save(sFresh));
    // Bytes of 0xFF read as -1 in every int32: unseen codes and the three fields of the free cell.
    // Only the two counts are then set to 0.
    std::string sExpected(kHeaderBytes + kCellBytes, '\xFF');   // codes -1, then M = 0, count 0, free cell
    WriteInt32At(sExpected, 262144, 0);
    WriteInt32At(sExpected, 262148, 0);
    EXPECT_TRUE(ReadFile(sFresh) == sExpected);

    // Building from no words must give the same bytes as a fresh dictionary.
    const std::unique_ptr<CPDAT> pBuilt = BuildDict({});
    const std::string sBuilt = dir.Path() + "/built.pdat";
    ASSERT_TRUE(pBuilt->Save(sBuilt));
    EXPECT_TRUE(ReadFile(sBuilt) == sExpected);

    CPDAT loaded;
    ASSERT_TRUE(loaded.Load(sFresh));
    EXPECT_EQ(loaded.Search("a"), -1);
    // Saving into a directory that does not exist fails with false.
    EXPECT_FALSE(loaded.Save(dir.Path() + "/no/such/dir.pdat"));
}

TEST(PDATTest, BuildFromWordListTakesTheFirstTokenOfEachLine) {
    CTempDir dir;
    const std::string sLongToken(4000, 'q');
    // The list tests a leading mark, tab and space ends, CRLF, blank and blank-looking lines,
    // leading spaces, a long token, a long second token, "ALPHA" folding into "alpha", an excluded
    // word, a line holding only the mark, and a last line without a newline.
    const std::string sList = kBom + "alpha\tn\n" + "beta 12\r\n" + "\n" + " \t\r\n" + "  gamma " +
                              std::string(5000, 'z') + "\n" + sLongToken + " tail\n" + "ALPHA\n" + "skip\n" +
                              kBom + "\n" + "delta";
    const std::string sPath = dir.Path() + "/words.txt";
    WriteFile(sPath, sList);
    const std::unique_ptr<CPDAT> pExclude = BuildDict({"skip"});

    CPDAT dict;
    // The return is the number of distinct words added: "ALPHA" and "skip" add none.
    EXPECT_EQ(dict.BuildFromWordList(sPath, pExclude.get()), 5);
    EXPECT_EQ(dict.WordCount(), 5);
    const std::pair<std::string, int32_t> kExpected[] = {
        {"alpha", 0}, {"beta", 1}, {"gamma", 2}, {sLongToken, 3}, {"delta", 4},
        {"skip", -1}, {"tail", -1}, {std::string(5000, 'z'), -1}, {"n", -1}, {"12", -1},
    };
    for (const auto& [sWord, nId] : kExpected) EXPECT_EQ(dict.Search(sWord.c_str()), nId) << sWord.substr(0, 20);

    // A missing file adds nothing and returns 0.
    EXPECT_EQ(dict.BuildFromWordList(dir.Path() + "/missing.txt", nullptr), 0);
    EXPECT_EQ(dict.Search("alpha"), 0) << "a failed build must leave the dictionary alone";
}

TEST(PDATTest, SplitTextCutsWordsAndGluesUnmatchedAscii) {
    const std::unique_ptr<CPDAT> pBytes = BuildDict({"ab", "abcd", "\xB0\xA1"}, true);
    const std::unique_ptr<CPDAT> pGbk = BuildDict({kZhongGuo, "ab"}, false);
    struct Case {
        bool bByteMode;
        std::string sText;
        std::string sExpected;
    };
    // Each output piece is followed by a tab; unmatched ASCII bytes are glued into one piece until
    // a dictionary word, a delimiter or a byte of 0x80 or more.
    const Case kCases[] = {
        {true, "abcd", "abcd\t"},
        {true, "abab", "ab\tab\t"},                  // a leaf is cut at once
        {true, "abc", "ab\tc\t"},                    // bytes scanned past the word are scanned again
        {true, "abcx", "ab\tcx\t"},                  // c has a code but no word: glued as ASCII
        {true, "aba", "ab\ta\t"},                    // a transition without a word gives one symbol
        {true, "xyz,ab", "xyz\t,\tab\t"},            // gluing stops at a delimiter
        {true, "x-y", "x\t-\ty\t"},                  // a delimiter glues nothing
        {true, "  a", " \t \ta\t"},
        {true, "xab", "xab\t"},                      // glued bytes may be dictionary letters
        {true, "xy\xB0\xA1", "xy\t\xB0\xA1\t"},      // gluing stops at 0x80 and above
        {true, "\xA1zz", "\xA1\tzz\t"},              // a high byte with a code glues nothing
        {true, "\xC0zz", "\xC0zz\t"},                // a high byte without one does
        {true, "\xB0zz", "\xB0\tzz\t"},
        {true, "", ""},
        {false, kZhongGuo + "AB", kZhongGuo + "\tAB\t"},   // folded to match, written as given
        {false, "\xC4\xE3" "ab", "\xC4\xE3\tab\t"},        // an unknown double-byte symbol alone
        {false, "\xC4\xE3" "zz", "\xC4\xE3\tzz\t"},
        {false, "ab\xD6", "ab\t\xD6\t"},                   // a lead byte at the end alone
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.bByteMode ? "byte mode: " : "GBK mode: ") + Hex(c.sText));
        std::string sOut = "stale";
        // SplitText returns 0 and replaces the stale content of the output.
        EXPECT_EQ((c.bByteMode ? *pBytes : *pGbk).SplitText(c.sText.c_str(), sOut), 0);
        EXPECT_EQ(Hex(sOut), Hex(c.sExpected));
        // At most one tab per input byte, so the output is never more than twice the input.
        EXPECT_LE(sOut.size(), 2 * c.sText.size());
    }
}

// Damaged files: a failed load names the file in the error log and keeps the
// old dictionary; a file that fits its counts loads, and then no query may
// leave the cell array, whatever its codes and cells say.
class PDATDamagedFileTest : public testing::Test {
protected:
    // The data path points at the temporary directory so the error log is written there; the old
    // path is saved for TearDown.
    void SetUp() override {
        m_sSavedDataPath = tavro::g_sDataPath;
        tavro::g_sDataPath = m_dir.Path();
        tavro::g_bLog = true;
        // The words cover nested ASCII and GBK prefixes and a word ending in a lone high byte.
        m_vWords = {"ab", "abc", "abcd", "b", "ba", kZhong, kZhongGuo, kZhongGuoRen, "x\xB0", "zz"};
        m_sGoodPath = m_dir.Path() + "/good.pdat";
        ASSERT_TRUE(BuildDict(m_vWords)->Save(m_sGoodPath));
        m_sGood = ReadFile(m_sGoodPath);
    }
    void TearDown() override { tavro::g_sDataPath = m_sSavedDataPath; }

    // Every query on many texts, for ASan to watch.
    void RunEveryQuery(const CPDAT& dict) {
        std::vector<std::string> vTexts = m_vWords;
        // Every byte from 1 to 255 is tried as the first symbol.
        for (int c = 1; c < 256; ++c) vTexts.push_back(std::string(1, static_cast<char>(c)) + "ab");
        std::mt19937 rng(7);
        for (int i = 0; i < 200; ++i) {
            std::string sText;
            for (int n = 1 + static_cast<int>(rng() % 12); n > 0; --n)
                sText += static_cast<char>(1 + rng() % 255);
            vTexts.push_back(sText);
        }
        std::vector<int32_t> vIds, vEnds;
        std::string sOut;
        for (const std::string& sText : vTexts) {
            // Every length from 0 to the full text, so exact searches stop at every byte, trail
            // bytes included.
            for (size_t n = 0; n <= sText.size(); ++n) dict.Search(sText.data(), n);
            dict.MatchLongest(sText.c_str(), nullptr);
            const int32_t nLast = dict.MatchAllPrefixes(sText.c_str(), vIds, vEnds, 0);
            // A match end can never lie past the text.
            EXPECT_LE(nLast, static_cast<int32_t>(sText.size()));
            dict.SplitText(sText.c_str(), sOut);
            EXPECT_LE(sOut.size(), 2 * sText.size());
        }
    }

    CTempDir m_dir;
    std::string m_sSavedDataPath;
    std::vector<std::string> m_vWords;
    std::string m_sGoodPath;
    std::string m_sGood;
};

TEST_F(PDATDamagedFileTest, RefusesShortFilesAndStaysInBoundsOnBadContent) {
    enum Outcome { kFails, kLoads, kEither };
    struct Case {
        const char* sName;
        std::function<void(std::string&)> damage;
        Outcome outcome;
    };
    const size_t nSize = m_sGood.size();
    // Overwrites the code entries of the symbols the words use, each at byte 4 * symbol.
    auto setCodes = [](int32_t nCode) {
        return [nCode](std::string& s) {
            // 0xD6D0 and 0xB9FA are the two double-byte symbols of kZhongGuo.
            for (int c : {int{'a'}, int{'b'}, int{'z'}, int{'x'}, 0xD6D0, 0xB9FA}) WriteInt32At(s, 4 * static_cast<size_t>(c), nCode);
        };
    };
    // Field 0 is the base and field 1 the check of every cell.
    auto setCellField = [](size_t nField, int32_t nValue) {
        return [nField, nValue](std::string& s) {
            // Stops once a whole int32 no longer fits, so a short final cell is skipped.
            for (size_t i = kHeaderBytes + 4 * nField; i + 4 <= s.size(); i += kCellBytes) WriteInt32At(s, i, nValue);
        };
    };
    // A fixed seed makes every run damage the same bytes.
    auto randomize = [](size_t nFrom) {
        return [nFrom](std::string& s) {
            std::mt19937 rng(99);
            for (size_t i = nFrom; i < s.size(); ++i) s[i] = static_cast<char>(rng());
        };
    };
    // Files too short for their header and cells, a max index out of range or a negative word
    // count must fail; anything else that fits must load and stay within the cells.
    const Case kCases[] = {
        {"empty", [](std::string& s) { s.clear(); }, kFails},
        {"cut in the code table", [](std::string& s) { s.resize(1000); }, kFails},
        {"cut before the counts", [](std::string& s) { s.resize(262147); }, kFails},
        {"header only", [](std::string& s) { s.resize(kHeaderBytes); }, kFails},
        {"one cell short", [&](std::string& s) { s.resize(nSize - kCellBytes); }, kFails},
        {"one byte short", [&](std::string& s) { s.resize(nSize - 1); }, kFails},
        {"max index huge", [](std::string& s) { WriteInt32At(s, 262144, 0x7fffffff); }, kFails},
        {"max index -1", [](std::string& s) { WriteInt32At(s, 262144, -1); }, kFails},
        {"max index INT32_MIN", [](std::string& s) { WriteInt32At(s, 262144, INT32_MIN); }, kFails},
        {"word count negative", [](std::string& s) { WriteInt32At(s, 262148, -3); }, kFails},
        {"all zeros", [](std::string& s) { s.assign(s.size(), '\0'); }, kLoads},
        {"codes 70000", setCodes(70000), kLoads},
        {"codes -5", setCodes(-5), kLoads},
        {"codes INT32_MAX", setCodes(INT32_MAX), kLoads},
        {"codes INT32_MIN", setCodes(INT32_MIN), kLoads},
        {"bases INT32_MIN", setCellField(0, INT32_MIN), kLoads},
        {"bases INT32_MAX", setCellField(0, INT32_MAX), kLoads},
        {"checks -2", setCellField(1, -2), kLoads},
        {"random code table", [](std::string& s) {
             std::mt19937 rng(5);
             // Codes from -2 to 61 point into and around the few cells the file has.
             for (size_t i = 0; i < 262144; i += 4) WriteInt32At(s, i, static_cast<int32_t>(rng() % 64) - 2);
         }, kLoads},
        {"random cells", randomize(kHeaderBytes), kLoads},
        {"random bytes", randomize(0), kEither},
        {"trailing bytes", [](std::string& s) { s += "tail"; }, kLoads},
    };
    // The case index makes each damaged file's path different.
    for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.sName);
        std::string sBytes = m_sGood;
        c.damage(sBytes);
        const std::string sPath = m_dir.Path() + "/damaged" + std::to_string(i) + ".pdat";
        WriteFile(sPath, sBytes);

        CPDAT dict;
        // The good file goes in first, so a refused load can be checked against what it left.
        ASSERT_TRUE(dict.Load(m_sGoodPath));
        const bool bLoaded = dict.Load(sPath);
        if (c.outcome != kEither) {
            EXPECT_EQ(bLoaded, c.outcome == kLoads);
        }
        if (bLoaded) {
            RunEveryQuery(dict);
        } else {
            // The day's error file in the data directory must hold the path followed by a newline.
            EXPECT_NE(ReadFile(TodayErrFile(m_dir.Path())).find(sPath + "\n"), std::string::npos);
            EXPECT_NE(std::string(tavro::GetLastErrorMsg()).find(sPath), std::string::npos);
            // kZhongGuo is word 6 of the list, so the good dictionary must still answer.
            EXPECT_EQ(dict.Search(kZhongGuo.c_str()), 6) << "a refused file must not change the dictionary";
        }
    }
}

TEST_F(PDATDamagedFileTest, MissingFileIsReported) {
    CPDAT dict;
    const std::string sPath = m_dir.Path() + "/missing.pdat";
    EXPECT_FALSE(dict.Load(sPath));
    const std::string sLog = ReadFile(TodayErrFile(m_dir.Path()));
    // The log gives the reason together with the path.
    EXPECT_NE(sLog.find("Cannot open file " + sPath), std::string::npos) << sLog;
}

}  // namespace
