// The id-indexed tables: word and pair frequencies, character classes, word
// lists and id maps. Lookups at the edges of each table, building in memory,
// the exact bytes written, and files that were cut short or damaged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "core/Globals.h"
#include "dict/Bigram.h"
#include "dict/Charset.h"
#include "dict/IDMaps.h"
#include "dict/Unigram.h"
#include "dict/WordList.h"

namespace {

using tavro::CBigram;
using tavro::CCharset;
using tavro::CIDMaps;
using tavro::CUnigram;
using tavro::CWordList;
using tavro_test::CTempDir;
using tavro_test::ReadFile;
using tavro_test::TodayErrFile;
using tavro_test::WriteFile;

// The little-endian bytes of some 32-bit values.
std::string Int32s(std::initializer_list<int32_t> values) {
    std::string sBytes;
    for (int32_t nValue : values) sBytes.append(reinterpret_cast<const char*>(&nValue), sizeof(nValue));
    return sBytes;
}

void PutInt32(std::string* psBytes, size_t nOffset, int32_t nValue) {
    std::memcpy(&(*psBytes)[nOffset], &nValue, sizeof(nValue));
}

// Sends the log to a temporary folder, where a refused file's message can be
// read back.
class CTableFileFixture : public ::testing::Test {
protected:

    std::string PathOf(const std::string& sName) const { return m_dir.Path() + "/" + sName; }
    std::string ErrLog() const { return ReadFile(TodayErrFile(m_dir.Path())); }
    void ClearErrLog() const { std::filesystem::remove(TodayErrFile(m_dir.Path())); }

private:
    tavro_test::CLogToFolder m_dir;
};

// Ids around a table of nCount entries, and the extremes.
std::vector<int32_t> IdProbes(int32_t nCount) {
    std::vector<int32_t> vIds = {INT32_MIN, INT32_MAX};
    for (int32_t nId = -2; nId <= nCount + 2; ++nId) vIds.push_back(nId);
    return vIds;
}

// ---------------------------------------------------------------------------
// Word frequencies

using CUnigramTest = CTableFileFixture;

TEST_F(CUnigramTest, AnswersOnlyIdsBelowEntryCount) {
    // The file stores a value for id N (99); it is kept but never answered.
    const std::string sPath = PathOf("CoreDict.unig");
    WriteFile(sPath, Int32s({200, 3, 1000, 5, 6, 7, 99}));
    CUnigram table;
    ASSERT_TRUE(table.Load(sPath));
    EXPECT_EQ(table.Vocab(), 200);
    EXPECT_EQ(table.EntryCount(), 3);
    EXPECT_EQ(table.Total(), 1000);
    const std::pair<int32_t, int32_t> kCases[] = {
        {0, 5}, {2, 7}, {3, 0}, {4, 0}, {-1, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}};
    for (const auto& [nId, nValue] : kCases) {
        SCOPED_TRACE(nId);
        EXPECT_EQ(table.GetValue(nId), nValue);
    }
    EXPECT_EQ(CUnigram().GetValue(0), 0);

    // Written back unchanged, entry N included.
    ASSERT_TRUE(table.Save(PathOf("again.unig")));
    EXPECT_EQ(ReadFile(PathOf("again.unig")), ReadFile(sPath));
}

TEST_F(CUnigramTest, AssignStoresZeroForEntryN) {
    CUnigram table;
    table.Assign(200, 1000, {5, 6, 7});
    EXPECT_EQ(table.EntryCount(), 3);
    EXPECT_EQ(table.GetValue(2), 7);
    EXPECT_EQ(table.GetValue(3), 0);
    ASSERT_TRUE(table.Save(PathOf("built.unig")));
    EXPECT_EQ(ReadFile(PathOf("built.unig")), Int32s({200, 3, 1000, 5, 6, 7, 0}));

    table.Assign(0, 0, {});
    ASSERT_TRUE(table.Save(PathOf("empty.unig")));
    EXPECT_EQ(ReadFile(PathOf("empty.unig")), Int32s({0, 0, 0, 0}));
}

TEST_F(CUnigramTest, HugeEntryCountInShortFileHoldsOnlyItsValues) {
    const std::string sPath = PathOf("CoreDict.unig");
    WriteFile(sPath, Int32s({10, INT32_MAX, 100, 41, 42}));   // 20 bytes
    CUnigram table;
    ASSERT_TRUE(table.Load(sPath));
    EXPECT_EQ(table.EntryCount(), INT32_MAX);
    EXPECT_EQ(table.MemoryBytes(), 2 * sizeof(int32_t));
    EXPECT_EQ(table.GetValue(1), 42);
    EXPECT_EQ(table.GetValue(2), 0);
    EXPECT_EQ(table.GetValue(INT32_MAX - 1), 0);
}

TEST(CUnigramProbabilityTest, SmoothsAndRefusesTablesWithoutMass) {
    struct Case {
        int32_t nVocab, nTotal, nFrequency;
        double dExpected;
    };
    const Case kCases[] = {
        {200, 990, 0, 0.00005},        // an unknown word: 0.05 / (0.05 * 200 + 990)
        {200, 990, 30, 0.03005},
        {0, 0, 5, 0.0},                // nothing to divide by
        {-20, 1, 5, 0.0},              // 0.05 * -20 + 1 == 0
        {0, -5, 5, 0.0},               // a negative total is not a distribution
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.nVocab) + "/" + std::to_string(c.nTotal) + "/" + std::to_string(c.nFrequency));
        CUnigram table;
        table.Assign(c.nVocab, c.nTotal, {c.nFrequency});
        EXPECT_DOUBLE_EQ(tavro::SmoothedProbability(table.GetValue(0), table), c.dExpected);
    }
}

// ---------------------------------------------------------------------------
// Word-pair counts

using CBigramTest = CTableFileFixture;

TEST_F(CBigramTest, AssignGroupsPairsAndGetCountFindsRangeEnds) {
    CBigram table;
    table.Assign({{0, 4, 9},
                  {3, 5, 2},     // second id == W is allowed
                  {0, 1, 3},
                  {0, 2, 5},
                  {0, 2, 1},     // repeated pair: counts add up
                  {1, 0, 7},
                  {5, 0, 1},     // first id == W: never reachable, dropped
                  {0, 6, 1},     // second id > W: dropped
                  {-1, 0, 1}},   // negative id: dropped
                 5);
    EXPECT_EQ(table.PairCount(), 5);
    EXPECT_EQ(table.IndexSize(), 5);
    ASSERT_TRUE(table.Save(PathOf("BiWord.big")));
    EXPECT_EQ(ReadFile(PathOf("BiWord.big")),
              Int32s({5, 5,                                 // P, W
                      1, 3, 2, 6, 4, 9, 0, 7, 5, 2,         // pairs grouped by first, sorted by second
                      0, 2, 3, 3, -1, -1, 4, 4, -1, -1}));  // inclusive ranges

    struct Case {
        int32_t nFirst, nSecond, nCount;
    };
    const Case kCases[] = {
        {0, 1, 3},   {0, 4, 9},   {0, 2, 6},            // first, last and middle of a range
        {0, 3, 0},   {0, 0, 0},   {0, 5, 0},            // absent inside, below and above the range
        {1, 0, 7},   {3, 5, 2},                         // one-pair ranges; second id == W
        {2, 0, 0},   {4, 4, 0},                         // words with no pairs
        {5, 0, 0},   {0, 6, 0},                         // first id == W, second id > W
        {-1, 0, 0},  {0, -1, 0},  {INT32_MIN, 1, 0}, {INT32_MAX, 1, 0}, {0, INT32_MAX, 0}, {0, INT32_MIN, 0},
    };
    std::vector<int32_t> vFirst, vSecond;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.nFirst) + "," + std::to_string(c.nSecond));
        EXPECT_EQ(table.GetCount(c.nFirst, c.nSecond), c.nCount);
        vFirst.push_back(c.nFirst);
        vSecond.push_back(c.nSecond);
    }
    // The batch answers the same, in the order asked.
    std::vector<int32_t> vCounts(vFirst.size(), -7);
    table.GetCounts(vFirst.data(), vSecond.data(), vFirst.size(), vCounts.data());
    for (size_t i = 0; i < vCounts.size(); ++i) EXPECT_EQ(vCounts[i], kCases[i].nCount) << i;
    EXPECT_EQ(CBigram().GetCount(0, 0), 0);
    EXPECT_EQ(CBigram().GetCount(-1, -1), 0);
}

// Files that no build writes still answer exactly as a binary search of each
// word's range does, whether the table is hashed or searched.
TEST_F(CBigramTest, UnsortedAndOverlappingRangesAnswerAsTheRangeSearch) {
    struct Case {
        const char* sName;
        std::string sFile;
        std::vector<std::tuple<int32_t, int32_t, int32_t>> vAnswers;   // first, second, count
    };
    const Case kCases[] = {
        // Word 0's pairs are out of order: the search finds 1 and 3 but
        // passes 5 by. Word 1 holds second id 2 twice and the search meets
        // the later one first; a zero count is as good as absent.
        {"unsorted",
         Int32s({6, 6, 5, 50, 1, 10, 3, 30, 2, 20, 2, 21, 4, 0,   // pairs
                 0, 2, 3, 5, -1, -1, -1, -1, -1, -1, -1, -1}),
         {{0, 1, 10}, {0, 3, 30}, {0, 5, 0}, {1, 2, 21}, {1, 4, 0}, {1, 5, 0}, {2, 2, 0}}},
        // Three words share all three pairs: the ranges name more pairs than
        // the file holds, so the table is searched, with the same answers.
        {"overlapping",
         Int32s({3, 4, 1, 10, 2, 20, 3, 30,   // pairs
                 0, 2, 0, 2, 1, 2, -1, -1}),
         {{0, 1, 10}, {1, 1, 10}, {1, 3, 30}, {2, 1, 0}, {2, 2, 20}, {3, 1, 0}, {0, 4, 0}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sName);
        WriteFile(PathOf("BiWord.big"), c.sFile);
        CBigram table;
        ASSERT_TRUE(table.Load(PathOf("BiWord.big")));
        std::vector<int32_t> vFirst, vSecond;
        for (const auto& [nFirst, nSecond, nCount] : c.vAnswers) {
            EXPECT_EQ(table.GetCount(nFirst, nSecond), nCount) << nFirst << "," << nSecond;
            vFirst.push_back(nFirst);
            vSecond.push_back(nSecond);
        }
        std::vector<int32_t> vCounts(vFirst.size());
        table.GetCounts(vFirst.data(), vSecond.data(), vFirst.size(), vCounts.data());
        for (size_t i = 0; i < vCounts.size(); ++i) EXPECT_EQ(vCounts[i], std::get<2>(c.vAnswers[i])) << i;
    }
}

TEST_F(CBigramTest, RangesOutsideThePairsMeanNoPairs) {
    // Three pairs; the stored second id 7 lies above W = 6 and is never asked for.
    const std::string sPath = PathOf("BiWord.big");
    WriteFile(sPath, Int32s({3, 6, 1, 10, 2, 20, 7, 70,
                             0, 2,                        // word 0: all three pairs
                             -5, 1,                       // negative first pair
                             1, 3,                        // last pair == P
                             2, 1,                        // last before first
                             7, 9,                        // wholly past the pairs
                             INT32_MAX, INT32_MAX}));
    CBigram table;
    ASSERT_TRUE(table.Load(sPath));
    EXPECT_EQ(table.GetCount(0, 1), 10);
    EXPECT_EQ(table.GetCount(0, 2), 20);
    EXPECT_EQ(table.GetCount(0, 7), 0);
    for (int32_t nFirst = 1; nFirst < 6; ++nFirst)
        for (int32_t nSecond = 0; nSecond <= 7; ++nSecond) {
            SCOPED_TRACE(std::to_string(nFirst) + "," + std::to_string(nSecond));
            EXPECT_EQ(table.GetCount(nFirst, nSecond), 0);
        }
}

// A file cut short after its first range still answers its pairs, also
// those whose second id lies far past the index entries held (W = 1000).
TEST_F(CBigramTest, ShortFilePairsBeyondTheHeldIndexStillAnswer) {
    const std::string sPath = PathOf("BiWord.big");
    WriteFile(sPath, Int32s({2, 1000, 3, 30, 900, 90,
                             0, 1}));   // word 0's range; the other 999 are missing
    CBigram table;
    ASSERT_TRUE(table.Load(sPath));
    const int32_t kCases[][3] = {{0, 3, 30}, {0, 900, 90}, {0, 900 % 64, 0}, {0, 4, 0}, {1, 3, 0}, {900, 3, 0}};
    std::vector<int32_t> vFirst, vSecond;
    for (const auto& c : kCases) {
        EXPECT_EQ(table.GetCount(c[0], c[1]), c[2]) << c[0] << "," << c[1];
        vFirst.push_back(c[0]);
        vSecond.push_back(c[1]);
    }
    std::vector<int32_t> vCounts(vFirst.size(), -7);
    table.GetCounts(vFirst.data(), vSecond.data(), vFirst.size(), vCounts.data());
    for (size_t i = 0; i < vCounts.size(); ++i) EXPECT_EQ(vCounts[i], kCases[i][2]) << i;
}

// ---------------------------------------------------------------------------
// Character classes

TEST(CCharsetTest, ClassLookupBounds) {
    CCharset charset;
    charset.SetClass(0, 3);
    charset.SetClass(65535, 7);
    charset.SetClass(65536, 9);   // outside the table: ignored, does not wrap to 0
    const std::pair<int32_t, int32_t> kCases[] = {
        {0, 3}, {65535, 7}, {100, 0}, {65536, -1}, {-1, -1}, {INT32_MIN, -1}, {INT32_MAX, -1}};
    for (const auto& [nSymbol, nClass] : kCases) {
        SCOPED_TRACE(nSymbol);
        EXPECT_EQ(charset.GetClass(nSymbol), nClass);
    }
}

TEST(CCharsetTest, SymbolAtFormsGbkValuesWithoutFolding) {
    struct Case {
        const char* sText;
        size_t nLength, nPos;
        int32_t nSymbol;
        size_t nStep;
    };
    const Case kCases[] = {
        {"A", 1, 0, 'A', 1},                 // no case folding
        {"\xB0\xA1", 2, 0, 0xB0A1, 2},
        {"\x81\x40", 2, 0, 0x8140, 2},       // a trail byte below 0x80 still pairs
        {"\xB0\xA1", 2, 1, -1, 1},           // the trail byte alone is a lone high byte at the end
        {"a\xB0", 2, 1, -1, 1},              // lone lead byte at the end: no symbol, one byte
        {"\xB0\xA1", 1, 0, -1, 1},           // the length cuts the character
        {"a\xB0", 2, 2, -1, 0},              // the end itself
        {"a", 1, 5, -1, 0},                  // past the end
        {"\0x", 2, 0, 0, 1},                 // a NUL inside the text is symbol 0
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.nLength) + "@" + std::to_string(c.nPos));
        size_t nStep = 99;
        EXPECT_EQ(CCharset::SymbolAt(c.sText, c.nLength, c.nPos, &nStep), c.nSymbol);
        EXPECT_EQ(nStep, c.nStep);
        EXPECT_EQ(CCharset::SymbolAt(c.sText, c.nLength, c.nPos, nullptr), c.nSymbol);
    }
    CCharset charset;
    charset.SetClass(0xB0, 5);
    EXPECT_EQ(charset.GetClass(CCharset::SymbolAt("a\xB0", 2, 1, nullptr)), -1);
}

using CCharsetFileTest = CTableFileFixture;

TEST_F(CCharsetFileTest, LoadAndSaveKeepTheHeaderValue) {
    std::string sFile = Int32s({static_cast<int32_t>(0xDEADBEEF)});
    for (size_t nSymbol = 0; nSymbol < CCharset::kSymbolCount; ++nSymbol)
        sFile += static_cast<char>(nSymbol % 31);
    WriteFile(PathOf("charset.type"), sFile);
    CCharset charset;
    ASSERT_TRUE(charset.Load(PathOf("charset.type")));
    EXPECT_EQ(charset.GetClass(65535), 65535 % 31);
    ASSERT_TRUE(charset.Save(PathOf("again.type")));
    EXPECT_EQ(ReadFile(PathOf("again.type")), sFile);

    ASSERT_TRUE(CCharset().Save(PathOf("built.type")));
    EXPECT_EQ(ReadFile(PathOf("built.type")), std::string(4 + CCharset::kSymbolCount, '\0'));
}

// ---------------------------------------------------------------------------
// Word lists

using CWordListTest = CTableFileFixture;

const char* TextOrNull(const char* sText) { return sText != nullptr ? sText : "<null>"; }

TEST_F(CWordListTest, BuildSkipsIdsOutsideTheListAndLaterTextsWin) {
    auto build = [](CWordList* pList) {
        pList->BeginBuild();
        EXPECT_TRUE(pList->AddText(0, "n"));
        EXPECT_TRUE(pList->AddText(2, "v"));
        EXPECT_TRUE(pList->AddText(2, "adj"));   // replaces "v" for id 2
        EXPECT_TRUE(pList->AddText(-1, "x"));    // no such id
        EXPECT_TRUE(pList->AddText(4, "y"));     // id == N
        EXPECT_TRUE(pList->AddText(9, "z"));
        pList->EndBuild(4);
    };
    CWordList list;
    build(&list);
    EXPECT_EQ(list.IdCount(), 4);
    EXPECT_EQ(list.EntryCount(), 6);
    const std::pair<int32_t, const char*> kCases[] = {
        {0, "n"}, {1, "n"}, {2, "adj"}, {3, "n"},   // ids without a text read offset 0
        {4, "<null>"}, {-1, "<null>"}, {INT32_MAX, "<null>"}, {INT32_MIN, "<null>"}};
    for (const auto& [nId, sText] : kCases) {
        SCOPED_TRACE(nId);
        EXPECT_STREQ(TextOrNull(list.GetText(nId)), sText);
    }

    ASSERT_TRUE(list.Save(PathOf("FieldDict.pos")));
    EXPECT_EQ(ReadFile(PathOf("FieldDict.pos")),
              Int32s({6, 4, 0, 0, 4, 0, 0, 14}) + std::string("n\0v\0adj\0x\0y\0z\0", 14));
    CWordList again;
    build(&again);
    ASSERT_TRUE(again.Save(PathOf("again.pos")));
    EXPECT_EQ(ReadFile(PathOf("again.pos")), ReadFile(PathOf("FieldDict.pos")));
}

TEST_F(CWordListTest, EmptyListHasNoTexts) {
    CWordList list;
    EXPECT_EQ(list.GetText(0), nullptr);
    list.BeginBuild();
    list.EndBuild(3);
    // Offset 0 lies outside an empty block.
    EXPECT_EQ(list.GetText(0), nullptr);
    ASSERT_TRUE(list.Save(PathOf("empty.pos")));
    EXPECT_EQ(ReadFile(PathOf("empty.pos")), Int32s({0, 3, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(list.Load(PathOf("empty.pos")));
    EXPECT_EQ(list.GetText(0), nullptr);
}

TEST_F(CWordListTest, TextLongerThanOneGrowthStepFits) {
    const std::string sLong(2500000, 'a');
    CWordList list;
    list.BeginBuild();
    ASSERT_TRUE(list.AddText(0, "v"));
    ASSERT_TRUE(list.AddText(1, sLong.c_str()));
    ASSERT_TRUE(list.AddText(2, "n"));
    list.EndBuild(3);
    EXPECT_EQ(TextOrNull(list.GetText(1)), sLong);
    EXPECT_STREQ(TextOrNull(list.GetText(2)), "n");
    ASSERT_TRUE(list.Save(PathOf("long.pos")));
    CWordList loaded;
    ASSERT_TRUE(loaded.Load(PathOf("long.pos")));
    EXPECT_EQ(TextOrNull(loaded.GetText(1)), sLong);
    EXPECT_STREQ(TextOrNull(loaded.GetText(2)), "n");
}

TEST_F(CWordListTest, OffsetsOutsideTheBlockGiveNoText) {
    // B = 7; the last text "cdef" has no NUL of its own.
    const std::string sPath = PathOf("English.wordlist");
    WriteFile(sPath, Int32s({3, 6, 0, 3, 6, 7, -1, INT32_MAX, 0, 7}) + std::string("ab\0cdef", 7));
    CWordList list;
    ASSERT_TRUE(list.Load(sPath));
    const std::pair<int32_t, const char*> kCases[] = {
        {0, "ab"}, {1, "cdef"}, {2, "f"}, {3, "<null>"} /* offset == B */, {4, "<null>"}, {5, "<null>"}};
    for (const auto& [nId, sText] : kCases) {
        SCOPED_TRACE(nId);
        EXPECT_STREQ(TextOrNull(list.GetText(nId)), sText);
    }
}

// ---------------------------------------------------------------------------
// Id maps

using CIDMapsTest = CTableFileFixture;

TEST_F(CIDMapsTest, AssignWritesTargetsInOrder) {
    CIDMaps map;
    map.Assign({{5, 6}, {}, {7}, {}});
    EXPECT_EQ(map.SourceCount(), 4);
    EXPECT_EQ(map.TargetCount(), 3);
    ASSERT_TRUE(map.Save(PathOf("GBK2BIG.map")));
    EXPECT_EQ(ReadFile(PathOf("GBK2BIG.map")), Int32s({3, 4, 5, 6, 7, 0, 1, -1, -1, 2, 2, -1, -1}));
    const std::pair<int32_t, int32_t> kCases[] = {
        {0, 5}, {1, -1}, {2, 7}, {3, -1}, {4, -1} /* S */, {-1, -1}, {INT32_MIN, -1}, {INT32_MAX, -1}};
    for (const auto& [nSource, nTarget] : kCases) {
        SCOPED_TRACE(nSource);
        EXPECT_EQ(map.FirstTarget(nSource), nTarget);
    }
}

TEST_F(CIDMapsTest, RangesOutsideTheTargetsGiveNone) {
    const std::string sPath = PathOf("Irrel2regular.map");
    WriteFile(sPath, Int32s({3, 6, 10, 11, 12,
                             0, 0,
                             2, 9,                       // last past T: only the first target is read
                             3, 3,                       // first == T
                             -5, 0,                      // negative first
                             2, 1,                       // last before first
                             INT32_MAX, INT32_MAX}));
    CIDMaps map;
    ASSERT_TRUE(map.Load(sPath));
    const int32_t kExpected[] = {10, 12, -1, -1, -1, -1};
    for (int32_t nSource = 0; nSource < 6; ++nSource) {
        SCOPED_TRACE(nSource);
        EXPECT_EQ(map.FirstTarget(nSource), kExpected[nSource]);
    }
}

// ---------------------------------------------------------------------------
// Damaged files, the same table of damage for every format. Each format
// describes its fixture, the answers it gives, where its counts lie and what
// a file cut after n bytes still answers.

enum class Outcome { kSameAnswers, kAllAbsent, kFails };

struct CountField {
    const char* sName;
    size_t nOffset;
    bool bIsCount;        // a negative value is refused
    Outcome eWhenZero;
    Outcome eWhenHuge;    // 0x7fffffff
};

std::vector<size_t> EveryCut(size_t nSize) {
    std::vector<size_t> vCuts;
    for (size_t nCut = 0; nCut < nSize; ++nCut) vCuts.push_back(nCut);
    return vCuts;
}

struct UnigramFormat {
    using Table = CUnigram;
    using Probe = int32_t;
    static const char* FileName() { return "CoreDict.unig"; }
    static void Build(CUnigram* pTable) { pTable->Assign(5000, 90000, {11, 12, 13, 14, 15, 16}); }
    static std::vector<CountField> Fields() {
        return {{"V", 0, false, Outcome::kSameAnswers, Outcome::kSameAnswers},
                {"N", 4, true, Outcome::kAllAbsent, Outcome::kSameAnswers},
                {"T", 8, false, Outcome::kSameAnswers, Outcome::kSameAnswers}};
    }
    static std::vector<Probe> Probes() { return IdProbes(6); }
    static std::string Answer(const CUnigram& table, Probe nId) { return std::to_string(table.GetValue(nId)); }
    // A value survives when its four bytes lie inside the cut.
    static std::string AnswerAfterCut(const CUnigram& good, Probe nId, size_t nCut) {
        return nId >= 0 && 12 + 4 * (uint64_t(nId) + 1) <= nCut ? Answer(good, nId) : "0";
    }
    static std::vector<size_t> Cuts(size_t nSize) { return EveryCut(nSize); }
    static size_t HeldBytes(const CUnigram& table) { return table.MemoryBytes(); }
};

struct BigramFormat {
    using Table = CBigram;
    using Probe = std::pair<int32_t, int32_t>;
    static const char* FileName() { return "BiWord.big"; }
    static void Build(CBigram* pTable) {
        pTable->Assign({{0, 1, 3}, {0, 2, 5}, {0, 4, 9}, {1, 0, 7}, {3, 6, 2}, {4, 4, 1}}, 6);
    }
    static std::vector<CountField> Fields() {
        return {{"P", 0, true, Outcome::kAllAbsent, Outcome::kAllAbsent},
                {"W", 4, true, Outcome::kAllAbsent, Outcome::kSameAnswers}};
    }
    static std::vector<Probe> Probes() {
        std::vector<Probe> vProbes;
        for (int32_t nFirst : IdProbes(6))
            for (int32_t nSecond : IdProbes(6)) vProbes.emplace_back(nFirst, nSecond);
        return vProbes;
    }
    static std::string Answer(const CBigram& table, const Probe& ids) {
        return std::to_string(table.GetCount(ids.first, ids.second));
    }
    // Pairs come before the ranges, so a word whose range survives the cut
    // keeps all its pairs.
    static std::string AnswerAfterCut(const CBigram& good, const Probe& ids, size_t nCut) {
        const uint64_t nRangeEnd = 8 + 8 * uint64_t(good.PairCount()) + 8 * (uint64_t(ids.first) + 1);
        return ids.first >= 0 && nRangeEnd <= nCut ? Answer(good, ids) : "0";
    }
    static std::vector<size_t> Cuts(size_t nSize) { return EveryCut(nSize); }
    static size_t HeldBytes(const CBigram& table) { return table.MemoryBytes(); }
};

struct CharsetFormat {
    using Table = CCharset;
    using Probe = int32_t;
    static const char* FileName() { return "charset.type"; }
    static void Build(CCharset* pCharset) {
        for (uint32_t nSymbol = 0; nSymbol < CCharset::kSymbolCount; ++nSymbol)
            pCharset->SetClass(nSymbol, static_cast<uint8_t>(nSymbol % 29 + 1));
    }
    static std::vector<CountField> Fields() {
        return {{"header", 0, false, Outcome::kSameAnswers, Outcome::kSameAnswers}};
    }
    static std::vector<Probe> Probes() { return {0, 1, 2, 100, 101, 65534, 65535, 65536, -1, INT32_MIN, INT32_MAX}; }
    static std::string Answer(const CCharset& charset, Probe nSymbol) {
        return std::to_string(charset.GetClass(nSymbol));
    }
    static std::string AnswerAfterCut(const CCharset& good, Probe nSymbol, size_t nCut) {
        if (nSymbol < 0 || nSymbol > 65535) return "-1";
        return 4 + uint64_t(nSymbol) + 1 <= nCut ? Answer(good, nSymbol) : "0";
    }
    static std::vector<size_t> Cuts(size_t) { return {0, 2, 4, 5, 6, 104, 105, 106, 65539}; }
    static size_t HeldBytes(const CCharset&) { return 0; }   // a fixed 64 KiB table
};

struct WordListFormat {
    using Table = CWordList;
    using Probe = int32_t;
    // Offsets of the fixture's texts: "n\0vn\0adj\0n\0"; ids 2 and 5 have none.
    static constexpr int32_t kIdCount = 6;
    static constexpr int32_t kOffsets[kIdCount] = {0, 2, 0, 5, 9, 0};
    static const char* FileName() { return "FieldDict.pos"; }
    static void Build(CWordList* pList) {
        pList->BeginBuild();
        pList->AddText(0, "n");
        pList->AddText(1, "vn");
        pList->AddText(3, "adj");
        pList->AddText(4, "n");
        pList->EndBuild(kIdCount);
    }
    static std::vector<CountField> Fields() {
        return {{"E", 0, true, Outcome::kSameAnswers, Outcome::kSameAnswers},
                {"N", 4, true, Outcome::kAllAbsent, Outcome::kAllAbsent},
                {"B", 12 + 4 * kIdCount, true, Outcome::kAllAbsent, Outcome::kSameAnswers}};
    }
    static std::vector<Probe> Probes() { return IdProbes(kIdCount); }
    static std::string Answer(const CWordList& list, Probe nId) {
        const char* sText = list.GetText(nId);
        return sText != nullptr ? "[" + std::string(sText) + "]" : "<null>";
    }
    // Block bytes past the cut read as zeros: a text is cut where the file is.
    static std::string AnswerAfterCut(const CWordList& good, Probe nId, size_t nCut) {
        const size_t nBlockStart = 16 + 4 * kIdCount;
        if (nId < 0 || nId >= kIdCount || nCut < nBlockStart) return "<null>";
        const size_t nHeld = nCut - nBlockStart;
        const size_t nOffset = static_cast<size_t>(kOffsets[nId]);
        const std::string sText = good.GetText(nId);
        return "[" + (nOffset >= nHeld ? std::string() : sText.substr(0, nHeld - nOffset)) + "]";
    }
    static std::vector<size_t> Cuts(size_t nSize) { return EveryCut(nSize); }
    static size_t HeldBytes(const CWordList& list) { return list.MemoryBytes(); }
};

struct IDMapsFormat {
    using Table = CIDMaps;
    using Probe = int32_t;
    static const char* FileName() { return "UTF2GBKA.map"; }
    static void Build(CIDMaps* pMap) { pMap->Assign({{5, 6}, {}, {7}, {8, 9, 10}, {}}); }
    static std::vector<CountField> Fields() {
        return {{"T", 0, true, Outcome::kAllAbsent, Outcome::kAllAbsent},
                {"S", 4, true, Outcome::kAllAbsent, Outcome::kSameAnswers}};
    }
    static std::vector<Probe> Probes() { return IdProbes(5); }
    static std::string Answer(const CIDMaps& map, Probe nId) { return std::to_string(map.FirstTarget(nId)); }
    // Targets come before the ranges, so a surviving range finds its target.
    static std::string AnswerAfterCut(const CIDMaps& good, Probe nId, size_t nCut) {
        const uint64_t nRangeEnd = 8 + 4 * uint64_t(good.TargetCount()) + 8 * (uint64_t(nId) + 1);
        return nId >= 0 && nRangeEnd <= nCut ? Answer(good, nId) : "-1";
    }
    static std::vector<size_t> Cuts(size_t nSize) { return EveryCut(nSize); }
    static size_t HeldBytes(const CIDMaps& map) { return map.MemoryBytes(); }
};

template <class Format>
class TableFileTest : public CTableFileFixture {
protected:
    using Table = typename Format::Table;

    void SetUp() override {
        CTableFileFixture::SetUp();
        m_sPath = PathOf(Format::FileName());
        Format::Build(&m_built);
        ASSERT_TRUE(m_built.Save(m_sPath));
        m_sGood = ReadFile(m_sPath);
        ASSERT_TRUE(m_good.Load(m_sPath));
    }

    static std::vector<std::string> AnswersOf(const Table& table) {
        std::vector<std::string> vAnswers;
        for (const auto& probe : Format::Probes()) vAnswers.push_back(Format::Answer(table, probe));
        return vAnswers;
    }

    // Loads sBytes into a table that already holds the good content. A load
    // that succeeds must hold no more than the file describes; a refused one
    // must leave a message naming the file and the old content in place.
    bool LoadDamaged(const std::string& sBytes, Table* pTable) {
        ClearErrLog();
        WriteFile(m_sPath, sBytes);
        *pTable = m_good;
        const bool bLoaded = pTable->Load(m_sPath);
        if (bLoaded) {
            EXPECT_LE(Format::HeldBytes(*pTable), sBytes.size() + 1);
        } else {
            EXPECT_NE(ErrLog().find(m_sPath + "\n"), std::string::npos) << ErrLog();
            EXPECT_EQ(AnswersOf(*pTable), AnswersOf(m_good));
        }
        return bLoaded;
    }

    std::string m_sPath;
    std::string m_sGood;
    Table m_built;
    Table m_good;
};

struct FormatNames {
    template <class Format>
    static std::string GetName(int) {
        std::string sName = Format::FileName();
        for (char& c : sName)
            if (c == '.') c = '_';
        return sName;
    }
};

using Formats = ::testing::Types<UnigramFormat, BigramFormat, CharsetFormat, WordListFormat, IDMapsFormat>;
TYPED_TEST_SUITE(TableFileTest, Formats, FormatNames);

TYPED_TEST(TableFileTest, SaveLoadSaveGivesIdenticalBytes) {
    EXPECT_EQ(this->AnswersOf(this->m_good), this->AnswersOf(this->m_built));
    const std::string sAgain = this->PathOf("again.bin");
    ASSERT_TRUE(this->m_good.Save(sAgain));
    EXPECT_EQ(ReadFile(sAgain), this->m_sGood);
}

TYPED_TEST(TableFileTest, CutFilesKeepWhatTheyHold) {
    using Format = TypeParam;
    for (size_t nCut : Format::Cuts(this->m_sGood.size())) {
        SCOPED_TRACE("cut at " + std::to_string(nCut));
        typename Format::Table table;
        ASSERT_TRUE(this->LoadDamaged(this->m_sGood.substr(0, nCut), &table));
        std::vector<std::string> vExpected;
        for (const auto& probe : Format::Probes())
            vExpected.push_back(Format::AnswerAfterCut(this->m_good, probe, nCut));
        EXPECT_EQ(this->AnswersOf(table), vExpected);
    }
}

TYPED_TEST(TableFileTest, DamagedCountsAreRefusedOrStayInBounds) {
    using Format = TypeParam;
    const std::vector<std::string> vGood = this->AnswersOf(this->m_good);
    const std::vector<std::string> vAbsent = this->AnswersOf(typename Format::Table());
    for (const CountField& field : Format::Fields()) {
        const std::pair<int32_t, Outcome> kValues[] = {
            {-1, field.bIsCount ? Outcome::kFails : Outcome::kSameAnswers},
            {INT32_MIN, field.bIsCount ? Outcome::kFails : Outcome::kSameAnswers},
            {0, field.eWhenZero},
            {INT32_MAX, field.eWhenHuge}};
        for (const auto& [nValue, eOutcome] : kValues) {
            SCOPED_TRACE(std::string(field.sName) + " = " + std::to_string(nValue));
            std::string sBytes = this->m_sGood;
            PutInt32(&sBytes, field.nOffset, nValue);
            typename Format::Table table;
            const bool bLoaded = this->LoadDamaged(sBytes, &table);
            EXPECT_EQ(bLoaded, eOutcome != Outcome::kFails);
            if (eOutcome == Outcome::kSameAnswers) {
                EXPECT_EQ(this->AnswersOf(table), vGood);
            } else if (eOutcome == Outcome::kAllAbsent) {
                EXPECT_EQ(this->AnswersOf(table), vAbsent);
            }
        }
    }
    SCOPED_TRACE("all zeros");
    typename Format::Table table;
    ASSERT_TRUE(this->LoadDamaged(std::string(this->m_sGood.size(), '\0'), &table));
    EXPECT_EQ(this->AnswersOf(table), vAbsent);
}

// Random files and random damage to the good file: whatever loads answers
// within bounds (AddressSanitizer watches), whatever is refused says why.
TYPED_TEST(TableFileTest, RandomBytesNeverBreakLookups) {
    using Format = TypeParam;
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byteOf(0, 255);
    for (int nRound = 0; nRound < 300; ++nRound) {
        SCOPED_TRACE("round " + std::to_string(nRound));
        std::string sBytes = this->m_sGood;
        if (nRound % 3 == 0) {
            sBytes.resize(std::uniform_int_distribution<size_t>(0, 2 * sBytes.size())(random));
            for (char& c : sBytes) c = static_cast<char>(byteOf(random));
        } else {
            const int nFlips = 1 + nRound % 4;
            for (int i = 0; i < nFlips; ++i)
                sBytes[std::uniform_int_distribution<size_t>(0, sBytes.size() - 1)(random)] =
                    static_cast<char>(byteOf(random));
        }
        typename Format::Table table;
        if (this->LoadDamaged(sBytes, &table)) this->AnswersOf(table);
    }
}

}  // namespace
