// The tagging data files: the tag table (.pos, .role), the tag context table
// (.ctx), the word context table (.wctx), the person-name pattern table (nr.fsa) and the tag-set maps (.map),
// each with its lookups, its exact bytes and its damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "core/Globals.h"
#include "segment/ContextStat.h"
#include "segment/FSA.h"
#include "segment/POS.h"
#include "segment/POSmap.h"
#include "segment/WordContext.h"

namespace {

using tavro::CContextStat;
using tavro::CFSA;
using tavro::CPOS;
using tavro::CPOSmap;
using tavro::PosEntry;
using tavro::CWordContext;
using tavro::WordContextCell;
using tavro_test::CTempDir;
using tavro_test::ReadFile;
using tavro_test::TodayErrFile;
using tavro_test::WriteFile;

// Sends log entries to a temporary folder, so a refused file's message can
// be read back, and names every written file uniquely.
class CTableFileTest : public testing::Test {
protected:
    // Builds a path in the temporary folder without creating the file, numbered by the counter so
    // that two calls in one test get different names. The first two calls with ".pos" give
    // "f0.pos" and then "f1.pos". Tests use it for Save targets and for files that must be
    // missing.
    std::string NewPath(const char* sExtension) {
        return m_dir.Path() + "/f" + std::to_string(m_nFiles++) + sExtension;
    }
    // Writes the bytes to a fresh path and returns it, so each damaged case loads from its own
    // file and the log check can look for that exact name.
    std::string Write(const std::string& sBytes, const char* sExtension) {
        const std::string sPath = NewPath(sExtension);
        WriteFile(sPath, sBytes);
        return sPath;
    }
    // True when today's error file in the folder mentions the path. A refused load is expected to
    // log its file name, and the fresh names from NewPath keep one case's entry from answering for
    // another.
    bool Logged(const std::string& sPath) const {
        return ReadFile(TodayErrFile(m_dir.Path())).find(sPath) != std::string::npos;
    }

    // Its Path() is the folder for both the written tables and the error file that Logged reads.
    tavro_test::CLogToFolder m_dir;

private:
    // Starts at 0 for each fixture and gives the numbers used by NewPath.
    int m_nFiles = 0;
};

// Gives the four bytes of the value in host byte order. On a little-endian machine, Int32Bytes(3)
// is "\x03\0\0\0".
std::string Int32Bytes(int32_t nValue) { return std::string(reinterpret_cast<const char*>(&nValue), 4); }

// Overwrites four bytes at nOffset in a copy, so the caller's good file stays untouched for the
// next case. nOffset + 4 must not pass the end.
std::string WithInt32(std::string sBytes, size_t nOffset, int32_t nValue) {
    std::memcpy(&sBytes[nOffset], &nValue, 4);
    return sBytes;
}

// Each byte is the low eight bits of one draw. The fixed seeds at the call sites make these random
// files the same on every run.
std::string RandomBytes(std::mt19937* pRandom, size_t nBytes) {
    std::string sBytes(nBytes, '\0');
    for (char& c : sBytes) c = static_cast<char>((*pRandom)());
    return sBytes;
}

// ---------------------------------------------------------------- CPOS

class CPOSTest : public CTableFileTest {};

// Every id's entries as "tag:freq tag:freq", ids -1 .. IdCount()+1 (at most 12).
std::vector<std::string> AnswersOf(const CPOS& table) {
    std::vector<std::string> vAnswers;
    // Caps the ids asked, so a damaged file with a huge id count does not make the loop run over
    // billions of ids. The small table has IdCount 3, so ids -1 through 4 are asked and six
    // answers come back.
    const int32_t nLast = std::min(table.IdCount(), 10) + 1;
    for (int32_t nId = -1; nId <= nLast; ++nId) {
        const PosEntry* pFirst = nullptr;
        // Returns how many entries the id has and points pFirst at the first of them. An id
        // outside the table, or one with no entries, gives 0, and its answer stays "".
        const int32_t nCount = table.Entries(nId, &pFirst);
        std::string sAnswer;
        // Each pair ends in a space, so an empty string means the id answered nothing.
        for (int32_t i = 0; i < nCount; ++i)
            sAnswer += std::to_string(pFirst[i].nTag) + ":" + std::to_string(pFirst[i].nFrequency) + " ";
        vAnswers.push_back(sAnswer);
    }
    return vAnswers;
}

CPOS SmallTagTable() {
    CPOS table;
    // One list per id: id 0 has tags 3 and 5, id 1 has none, and id 2 has tag 7. A failed Assign
    // is recorded, but the table is still returned.
    EXPECT_TRUE(table.Assign({{{3, 10}, {5, 2}}, {}, {{7, 1}}}));
    return table;
}

TEST_F(CPOSTest, EntriesAreConsecutivePerIdAndSaveExactly) {
    const CPOS table = SmallTagTable();
    // Three entries spread over three ids, the empty id 1 included.
    EXPECT_EQ(table.EntryCount(), 3);
    EXPECT_EQ(table.IdCount(), 3);
    EXPECT_EQ(AnswersOf(table), (std::vector<std::string>{"", "3:10 5:2 ", "", "7:1 ", "", ""}));

    const std::string sPath = NewPath(".pos");
    ASSERT_TRUE(table.Save(sPath));
    // Entry count 3 and id count 3 come first, then the three tag/frequency pairs, then one
    // first-entry/count pair per id. Id 0 starts at entry 0 with 2 entries, the empty id 1 is
    // written as -1/-1, and id 2 starts at entry 2 with 1 entry.
    const std::string sExpected = Int32Bytes(3) + Int32Bytes(3) +                             //
                                  std::string("\x03\0\0\0", 4) + Int32Bytes(10) +              //
                                  std::string("\x05\0\0\0", 4) + Int32Bytes(2) +               //
                                  std::string("\x07\0\0\0", 4) + Int32Bytes(1) +               //
                                  Int32Bytes(0) + Int32Bytes(2) + Int32Bytes(-1) + Int32Bytes(-1) +
                                  Int32Bytes(2) + Int32Bytes(1);
    EXPECT_EQ(ReadFile(sPath), sExpected);

    CPOS loaded;
    // Loading and saving again must give the same bytes, so nothing is reordered on the way
    // through.
    ASSERT_TRUE(loaded.Load(sPath));
    EXPECT_EQ(AnswersOf(loaded), AnswersOf(table));
    const std::string sAgain = NewPath(".pos");
    ASSERT_TRUE(loaded.Save(sAgain));
    EXPECT_EQ(ReadFile(sAgain), sExpected);
}

TEST_F(CPOSTest, DamagedFilesFailOrStayInBounds) {
    const CPOS good = SmallTagTable();
    const std::string sGoodPath = NewPath(".pos");
    ASSERT_TRUE(good.Save(sGoodPath));
    const std::string sGood = ReadFile(sGoodPath);
    const std::vector<std::string> vGood = AnswersOf(good);
    constexpr size_t kIndex = 8 + 3 * 8;   // offset of the index entries

    // kAny is for random bytes; for those, only in-bounds answers and a consistent re-save are
    // checked.
    enum Outcome { kFails, kSubset, kAny };   // kSubset: each id answers as before or not at all
    struct Case {
        std::string sName;
        std::string sBytes;
        Outcome eOutcome;
    };
    std::vector<Case> vCases;
    // Cuts fall inside the header (4, 7), right after it (8), inside the entries (13, 31), at and
    // inside the index (32, 41), and one byte short of the end. Each cut file is expected to load,
    // and ids whose data was cut answer nothing.
    for (size_t nSize : {size_t{0}, size_t{4}, size_t{7}, size_t{8}, size_t{13}, kIndex - 1, kIndex, kIndex + 9,
                         sGood.size() - 1})
        vCases.push_back({"truncated at " + std::to_string(nSize), sGood.substr(0, nSize), kSubset});
    // Counts larger than the file can hold still load, with ids answering as before or not at all.
    // The negative counts below are refused instead.
    vCases.push_back({"E huge", WithInt32(sGood, 0, 0x7fffffff), kSubset});
    vCases.push_back({"I huge", WithInt32(sGood, 4, 0x7fffffff), kSubset});
    vCases.push_back({"E negative", WithInt32(sGood, 0, -1), kFails});
    vCases.push_back({"I negative", WithInt32(sGood, 4, -8), kFails});
    // Id 0's first entry is moved to 3, one past the last of the three entries. The next case sets
    // id 0's count to 4, which also reaches past them.
    vCases.push_back({"first past E", WithInt32(sGood, kIndex, 3), kSubset});
    vCases.push_back({"range past E", WithInt32(sGood, kIndex + 4, 4), kSubset});
    // Offset kIndex + 16 is id 2's first entry. The next case sets both its first entry and its
    // count to the largest int32, whose sum overflows.
    vCases.push_back({"first negative", WithInt32(sGood, kIndex + 16, -5), kSubset});
    vCases.push_back({"range wraps", WithInt32(WithInt32(sGood, kIndex + 16, 0x7fffffff), kIndex + 20, 0x7fffffff),
                      kSubset});
    vCases.push_back({"zeros", std::string(sGood.size(), '\0'), kSubset});
    std::mt19937 random(5);
    // Random files of 8 to 71 bytes.
    for (int i = 0; i < 20; ++i) vCases.push_back({"random", RandomBytes(&random, 8 + random() % 64), kAny});

    for (const Case& c : vCases) {
        SCOPED_TRACE(c.sName);
        const std::string sPath = Write(c.sBytes, ".pos");
        // Starts from the good table, so a refused load can be checked to leave it unchanged.
        CPOS table = SmallTagTable();
        const bool bLoaded = table.Load(sPath);
        if (c.eOutcome != kAny) {
            // A kFails case must return false, and a kSubset case must return true.
            EXPECT_EQ(bLoaded, c.eOutcome != kFails);
        }
        if (!bLoaded) {
            EXPECT_TRUE(Logged(sPath));
            EXPECT_EQ(AnswersOf(table), vGood);   // left as it was
            continue;
        }
        const std::vector<std::string> vAnswers = AnswersOf(table);   // reads every entry (ASan)
        if (c.eOutcome == kSubset) {
            // Answer i belongs to id i - 1, since answers start at id -1. An empty answer is
            // allowed; any other answer must equal the good one.
            for (size_t i = 0; i < vAnswers.size() && i < vGood.size(); ++i) {
                if (!vAnswers[i].empty()) {
                    EXPECT_EQ(vAnswers[i], vGood[i]) << "id " << int(i) - 1;
                }
            }
        }
        // Saving what was read gives a file that loads to the same answers,
        // unless it would be too big for any loader.
        const std::string sAgain = NewPath(".pos");
        if (table.Save(sAgain)) {
            CPOS again;
            ASSERT_TRUE(again.Load(sAgain));
            EXPECT_EQ(AnswersOf(again), vAnswers);
        }
    }
}

// ---------------------------------------------------------------- CContextStat

class CContextStatTest : public CTableFileTest {};

CContextStat SmallContext() {
    // The frequencies F come first, then one row of counts per previous tag, so Transition(0, 1)
    // reads row 0, column 1, and then the total of 100.
    CContextStat table;
    // Tag 1 never occurs, tag 2 has a negative (damaged) frequency.
    EXPECT_TRUE(table.Assign({10, 0, -5}, {{2, 4, 0}, {1, 1, 1}, {3, 3, 3}}, 100));
    return table;
}

TEST_F(CContextStatTest, TransitionProbabilityUsesThePreviousTagFrequency) {
    const CContextStat table = SmallContext();
    const double kFloor = CContextStat::kFloorProbability;
    // A seen pair scores 0.99999 * (0.1 * F(prev) / total + 0.9 * T / F(prev)) + 0.00001. For
    // 0->0, that is 0.99999 * (0.01 + 0.18) + 0.00001 = 0.1900081. A count of 0, a previous tag
    // with F ≤ 0, or a tag outside the table gives kFloor instead.
    const struct {
        int nPrev, nNext;
        double dExpected;
    } kCases[] = {
        {0, 0, 0.99999 * (0.1 * 10 / 100 + 0.9 * 2 / 10) + 0.00001},
        {0, 1, 0.99999 * (0.1 * 10 / 100 + 0.9 * 4 / 10) + 0.00001},
        {0, 2, kFloor},     // never seen
        {1, 0, kFloor},     // F(1) = 0
        {2, 0, kFloor},     // F(2) < 0
        {0, 3, kFloor},     // outside the table
        {255, 0, kFloor},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.nPrev) + "->" + std::to_string(c.nNext));
        EXPECT_DOUBLE_EQ(table.TransitionProbability(static_cast<uint8_t>(c.nPrev), static_cast<uint8_t>(c.nNext)),
                         c.dExpected);
    }
    EXPECT_EQ(table.TagFrequency(0), 10);
    EXPECT_EQ(table.TagFrequency(3), 0);
    EXPECT_EQ(table.Transition(0, 1), 4);
    EXPECT_EQ(table.Transition(0, 3), 0);

    // With a total of 0, both smoothings answer the floor.
    CContextStat noTotal;
    ASSERT_TRUE(noTotal.Assign({10}, {{5}}, 0));
    EXPECT_EQ(noTotal.TransitionProbability(0, 0), kFloor);
    noTotal = CContextStat(CContextStat::Smoothing::kNextTagShare);
    ASSERT_TRUE(noTotal.Assign({10}, {{5}}, 0));
    EXPECT_EQ(noTotal.TransitionProbability(0, 0), kFloor);
    // A table with no tags answers the floor.
    CContextStat noTags;
    EXPECT_EQ(noTags.TransitionProbability(0, 0), kFloor);
    // 256 tags are refused, matching the single byte that holds the tag count at the start of the
    // file.
    EXPECT_FALSE(noTags.Assign(std::vector<int32_t>(256, 1), {}, 1));
    // A row must have one count per tag, so one tag with a row of two counts is refused.
    EXPECT_FALSE(noTags.Assign({1}, {{1, 2}}, 1));
}

// The part-of-speech table smooths towards the next tag: a pair never seen
// keeps that tag's share of all tags, and a row keeps its shape.
TEST_F(CContextStatTest, TransitionProbabilityTowardsTheNextTag) {
    const double kFloor = CContextStat::kFloorProbability;
    // Here the share uses the next tag: 0.99999 * (0.1 * F(next) / total + 0.9 * T / F(prev)) +
    // 0.00001. A pair never seen keeps the first term, so 0->0 gives 0.99999 * 0.025 + 0.00001 =
    // 0.02500975.
    CContextStat table(CContextStat::Smoothing::kNextTagShare);
    // Tag 2 never occurs, tag 3 has a negative (damaged) frequency and count.
    ASSERT_TRUE(table.Assign({10, 30, 0, -5}, {{0, 10, 0, -2}, {27, 3, 0, 0}}, 40));
    // Only two rows are given for four tags, and Assign accepts that. 1->0 is 0.1 * 10 / 40 + 0.9
    // * 27 / 30 = 0.835 before scaling. Next tags 2 and 3 get the floor, even where a pair count
    // is 0, because their frequencies are zero or negative.
    const struct {
        int nPrev, nNext;
        double dExpected;
    } kCases[] = {
        {0, 0, 0.99999 * (0.1 * 10 / 40) + 0.00001},   // never seen
        {0, 1, 0.99999 * (0.1 * 30 / 40 + 0.9 * 10 / 10) + 0.00001},
        {1, 0, 0.99999 * (0.1 * 10 / 40 + 0.9 * 27 / 30) + 0.00001},
        {0, 2, kFloor},
        {0, 3, kFloor},
        {2, 0, kFloor},     // F(2) = 0
        {3, 0, kFloor},     // F(3) < 0
        {0, 4, kFloor},     // outside the table
        {255, 0, kFloor},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.nPrev) + "->" + std::to_string(c.nNext));
        EXPECT_DOUBLE_EQ(table.TransitionProbability(static_cast<uint8_t>(c.nPrev), static_cast<uint8_t>(c.nNext)),
                         c.dExpected);
        // The log form is the log of the same probability, floor included.
        EXPECT_DOUBLE_EQ(table.LogTransition(static_cast<uint8_t>(c.nPrev), static_cast<uint8_t>(c.nNext)),
                         std::log(c.dExpected));
    }
}

TEST_F(CContextStatTest, FileHasNoPaddingAndRoundTrips) {
    const CContextStat table = SmallContext();
    const std::string sPath = NewPath(".ctx");
    ASSERT_TRUE(table.Save(sPath));
    // One byte for the tag count, then the total and the three frequencies, then the nine counts
    // row by row. That makes 1 + 4 + 12 + 36 = 53 bytes.
    std::string sExpected = "\x03" + Int32Bytes(100) + Int32Bytes(10) + Int32Bytes(0) + Int32Bytes(-5);
    for (int32_t n : {2, 4, 0, 1, 1, 1, 3, 3, 3}) sExpected += Int32Bytes(n);
    EXPECT_EQ(ReadFile(sPath), sExpected);

    CContextStat loaded;
    ASSERT_TRUE(loaded.Load(sPath));
    EXPECT_EQ(loaded.TagCount(), 3);
    EXPECT_EQ(loaded.Total(), 100);
    // Row 2 of the loaded table is {3, 3, 3}.
    EXPECT_EQ(loaded.Transition(2, 1), 3);
    const std::string sAgain = NewPath(".ctx");
    ASSERT_TRUE(loaded.Save(sAgain));
    EXPECT_EQ(ReadFile(sAgain), sExpected);
}

TEST_F(CContextStatTest, ShortFilesLoadWithZeros) {
    const CContextStat good = SmallContext();
    const std::string sGood = [&] {
        const std::string sPath = NewPath(".ctx");
        EXPECT_TRUE(good.Save(sPath));
        return ReadFile(sPath);
    }();
    std::mt19937 random(3);
    std::vector<std::pair<std::string, std::string>> vCases;
    // Cuts fall after the count byte (1), inside and after the total (3, 5), inside the
    // frequencies (11), after them (17), inside the first row (20), and one byte short of the end.
    for (size_t nSize :
         {size_t{0}, size_t{1}, size_t{3}, size_t{5}, size_t{11}, size_t{17}, size_t{20}, sGood.size() - 1})
        vCases.push_back({"truncated at " + std::to_string(nSize), sGood.substr(0, nSize)});
    // A count of 255 with data for only three tags behind it.
    vCases.push_back({"N 255", "\xff" + sGood.substr(1)});
    for (int i = 0; i < 10; ++i) vCases.push_back({"random", RandomBytes(&random, random() % 300)});

    for (const auto& c : vCases) {
        SCOPED_TRACE(c.first);
        CContextStat table;
        // Every case here loads, the empty file included.
        ASSERT_TRUE(table.Load(Write(c.second, ".ctx")));
        // The tag count is the first byte as read, or 0 for an empty file, so "N 255" reports 255
        // tags.
        EXPECT_EQ(table.TagCount(), c.second.empty() ? 0 : static_cast<uint8_t>(c.second[0]));
        // A prefix test: rfind starting at position 0 can only match at the start.
        const bool bTruncated = c.first.rfind("truncated", 0) == 0;
        // A truncated file answers each value as before or as 0, and every
        // probability has a finite logarithm.
        for (int nPrev = 0; nPrev < 256; ++nPrev) {
            const uint8_t a = static_cast<uint8_t>(nPrev);
            for (int nNext = 0; nNext < 256; ++nNext) {
                const uint8_t b = static_cast<uint8_t>(nNext);
                // A nonzero value from a truncated file must be the one the good file has, so
                // cut-off values read as 0.
                if (bTruncated && table.Transition(a, b) != 0) {
                    ASSERT_EQ(table.Transition(a, b), good.Transition(a, b));
                }
                // All 65536 pairs must give a positive probability with a finite log, so pairs
                // with missing counts get the floor and never 0.
                const double p = table.TransitionProbability(a, b);
                ASSERT_TRUE(p > 0 && std::isfinite(std::log(p))) << nPrev << "->" << nNext;
            }
            if (bTruncated && table.TagFrequency(a) != 0) {
                EXPECT_EQ(table.TagFrequency(a), good.TagFrequency(a));
            }
        }
    }
    // A missing file is the failing case here: Load returns false, logs the path, and keeps the
    // three tags the table had.
    CContextStat table = SmallContext();
    const std::string sMissing = NewPath(".ctx");
    EXPECT_FALSE(table.Load(sMissing));
    EXPECT_TRUE(Logged(sMissing));
    EXPECT_EQ(table.TagCount(), 3);
}

// ---------------------------------------------------------------- CWordContext

class CWordContextTest : public CTableFileTest {};

// Word 7: tag 1 after tag 0 four times, after tag 2 once (given twice, so
// the cells add up); in tag 1 followed by tag 2 three times. Word 3: one
// after cell. Tag 0 was followed by anything 40 times.
CWordContext SmallWordContext() {
    // Each cell lists the word, the kind, the tag, the other tag, a field left 0, and then the
    // count.
    CWordContext table;
    EXPECT_TRUE(table.Assign({40, 0, 9}, {{7, CWordContext::kBefore, 1, 0, 0, 4},
                                          {7, CWordContext::kAfter, 1, 2, 0, 3},
                                          {3, CWordContext::kAfter, 2, 2, 0, 5},
                                          {7, CWordContext::kBefore, 1, 2, 0, 1},
                                          {7, CWordContext::kBefore, 1, 2, 0, 0}}));
    return table;
}

TEST_F(CWordContextTest, ScoresMixTheWordsCountsWithTheModel) {
    const CWordContext table = SmallWordContext();
    EXPECT_EQ(table.WordCount(), 2);
    // Find gives the word's slot in word order, not its id: word 3 is slot 0 and word 7 is slot 1.
    // Unknown and negative ids give -1.
    EXPECT_EQ(table.Find(3), 0);
    EXPECT_EQ(table.Find(7), 1);
    EXPECT_EQ(table.Find(5), -1);
    EXPECT_EQ(table.Find(-1), -1);
    // Count takes that slot, so slot 1 is word 7. The tag pair is ordered, so (1, 2) has a count
    // but (2, 1) has none. A slot past the end answers 0.
    EXPECT_EQ(table.Count(1, CWordContext::kBefore, 1, 2), 1);
    EXPECT_EQ(table.Count(1, CWordContext::kBefore, 2, 1), 0);
    EXPECT_EQ(table.Count(9, CWordContext::kBefore, 1, 0), 0);

    // A model probability of 0.01 is passed as its log. A scored case adds the model times
    // kBeforeWeight or kAfterWeight to the word's count, then divides by the matching total plus
    // that weight.
    const double kModel = std::log(0.01);
    const double wb = CWordContext::kBeforeWeight, wa = CWordContext::kAfterWeight;
    // LogBefore takes the slot, the previous tag and the tag. "seen before" is word 7 as tag 1
    // after tag 0: a count of 4 over tag 0's total of 40. LogAfter's denominator of 3 is word 7's
    // after-counts in tag 1. A word with no after cells in the tag, or a slot or tag outside the
    // table, falls back to the model alone.
    const struct {
        const char* sWhat;
        double dGot, dExpected;
    } kCases[] = {
        {"seen before", table.LogBefore(1, 0, 1, kModel), std::log((4 + wb * 0.01) / (40 + wb))},
        {"unseen tag after a counted tag", table.LogBefore(1, 0, 2, kModel), std::log(wb * 0.01 / (40 + wb))},
        // Tag 1 has no total: the model alone.
        {"no total", table.LogBefore(1, 1, 1, kModel), kModel},
        {"after another tag", table.LogBefore(1, 2, 1, kModel), std::log((1 + wb * 0.01) / (9 + wb))},
        {"seen after", table.LogAfter(1, 1, 2, kModel), std::log((3 + wa * 0.01) / (3 + wa))},
        {"unseen after", table.LogAfter(1, 1, 0, kModel), std::log(wa * 0.01 / (3 + wa))},
        {"never in that tag", table.LogAfter(1, 0, 2, kModel), kModel},
        {"slot outside", table.LogAfter(5, 1, 2, kModel), kModel},
        {"tag outside", table.LogAfter(1, 200, 2, kModel), kModel},
        // A model score above 0 counts as 0 rather than overflowing.
        {"model above 0", table.LogAfter(1, 1, 0, 900.0), std::log(wa / (3 + wa))},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sWhat);
        EXPECT_DOUBLE_EQ(c.dGot, c.dExpected);
    }
}

TEST_F(CWordContextTest, FileRoundTripsAndBadFilesFail) {
    const CWordContext table = SmallWordContext();
    const std::string sPath = NewPath(".wctx");
    ASSERT_TRUE(table.Save(sPath));
    const std::string sGood = ReadFile(sPath);
    // Header, three totals, four merged cells ordered by word, kind and tags.
    auto cell = [](int32_t nWord, int nKind, int nTag, int nOther, int32_t nCount) {
        return Int32Bytes(nWord) + std::string{static_cast<char>(nKind), static_cast<char>(nTag),
                                               static_cast<char>(nOther), '\0'} + Int32Bytes(nCount);
    };
    // Tag count 3, cell count 4 and totals 40, 0 and 9 come first. Then come the sorted cells:
    // word 3 first, then word 7's before cells (kind 0) by other tag 0 and then 2, then its after
    // cell. The duplicate was merged into a count of 1.
    const std::string sExpected = "\x03" + Int32Bytes(4) + Int32Bytes(40) + Int32Bytes(0) + Int32Bytes(9) +
                                  cell(3, 1, 2, 2, 5) + cell(7, 0, 1, 0, 4) + cell(7, 0, 1, 2, 1) +
                                  cell(7, 1, 1, 2, 3);
    EXPECT_EQ(sGood, sExpected);
    CWordContext loaded;
    ASSERT_TRUE(loaded.Load(sPath));
    EXPECT_EQ(loaded.Count(1, CWordContext::kBefore, 1, 0), 4);
    const std::string sAgain = NewPath(".wctx");
    ASSERT_TRUE(loaded.Save(sAgain));
    EXPECT_EQ(ReadFile(sAgain), sExpected);

    // One byte of tag count, four of cell count and twelve of totals put the first cell at byte
    // 17.
    const size_t kFirstCell = 5 + 12;
    auto patched = [&](size_t nOffset, int32_t nValue) {
        return sGood.substr(0, nOffset) + Int32Bytes(nValue) + sGood.substr(nOffset + 4);
    };
    // Each of these is refused, unlike the truncations the tag and context tables accept. Offset 1
    // is the cell count, 5 is the first total, and kFirstCell + 8 is the first cell's count. The
    // kind, tag and other-tag bytes sit at kFirstCell + 4, 5 and 6.
    const std::pair<const char*, std::string> kBad[] = {
        {"empty", ""},
        {"header cut", sGood.substr(0, 3)},
        {"last cell cut", sGood.substr(0, sGood.size() - 1)},
        {"extra byte", sGood + "x"},
        {"negative cell count", patched(1, -1)},
        {"huge cell count", patched(1, 0x7fffffff)},
        {"negative total", patched(5, -2)},
        {"negative word id", patched(kFirstCell, -3)},
        {"negative count", patched(kFirstCell + 8, -1)},
        {"unknown kind", sGood.substr(0, kFirstCell + 4) + "\x02" + sGood.substr(kFirstCell + 5)},
        {"tag outside", sGood.substr(0, kFirstCell + 5) + "\x03" + sGood.substr(kFirstCell + 6)},
        {"other tag outside", sGood.substr(0, kFirstCell + 6) + "\x09" + sGood.substr(kFirstCell + 7)},
    };
    for (const auto& c : kBad) {
        SCOPED_TRACE(c.first);
        CWordContext kept = SmallWordContext();
        const std::string sBad = Write(c.second, ".wctx");
        EXPECT_FALSE(kept.Load(sBad));
        EXPECT_TRUE(Logged(sBad));
        EXPECT_EQ(kept.Count(1, CWordContext::kBefore, 1, 0), 4);   // left as it was
    }
    CWordContext missing;
    // A missing file fails, and 256 totals are refused, as for the context table.
    EXPECT_FALSE(missing.Load(m_dir.Path() + "/none.wctx"));
    EXPECT_FALSE(missing.Assign(std::vector<int32_t>(256, 0), {}));
}

// ---------------------------------------------------------------- CFSA

class CFSATest : public CTableFileTest {};

// Symbols 0..2, states 0..2: 0 -0-> 1 -1-> 2 (accepts, output 42); 1 -2-> 0.
CFSA SmallAutomaton() {
    CFSA table;
    // Symbol count 3, then one accept flag and one output per state, then the next states state by
    // state, one per symbol. The 9 names no state.
    EXPECT_TRUE(table.Assign(3, {0, 0, 1}, {0, 0, 42}, {1, -1, 9, /**/ -1, 2, 0, /**/ -1, -1, -1}));
    return table;
}

// Next states for states and symbols -1 .. count (at most 8 each), then the
// accept flags and outputs.
std::string AnswersOf(const CFSA& table) {
    std::string sAnswers;
    // Asks one past the end in both directions, capped at 7 so that huge counts from damaged files
    // stay cheap. The small automaton gives 5 states by 5 symbols.
    for (int32_t q = -1; q <= std::min(table.StateCount(), 7); ++q) {
        for (int32_t x = -1; x <= std::min(table.SymbolCount(), 7); ++x) {
            const int32_t nNext = table.Next(q, x);
            // Whatever the file said, a next state must be -1 or a real state.
            EXPECT_TRUE(nNext == -1 || (nNext >= 0 && nNext < table.StateCount())) << q << "," << x;
            sAnswers += std::to_string(nNext) + " ";
        }
        // The accept flag prints as 0 or 1, followed by the output.
        sAnswers += std::to_string(table.Accepts(q)) + "/" + std::to_string(table.Output(q)) + "; ";
    }
    return sAnswers;
}

TEST_F(CFSATest, TransitionsStayInsideTheTable) {
    const CFSA table = SmallAutomaton();
    EXPECT_EQ(table.StateCount(), 3);
    EXPECT_EQ(table.SymbolCount(), 3);
    EXPECT_EQ(table.Next(0, 0), 1);
    EXPECT_EQ(table.Next(1, 1), 2);
    EXPECT_EQ(table.Next(1, 2), 0);
    EXPECT_EQ(table.Next(0, 2), -1);   // 9 names no state
    EXPECT_EQ(table.Next(0, 3), -1);
    EXPECT_EQ(table.Next(3, 0), -1);
    EXPECT_TRUE(table.Accepts(2));
    EXPECT_FALSE(table.Accepts(1));
    EXPECT_FALSE(table.Accepts(3));
    EXPECT_EQ(table.Output(2), 42);
    // A state outside the table has output 0.
    EXPECT_EQ(table.Output(-1), 0);

    CFSA empty;
    // An empty automaton has no row to read.
    EXPECT_EQ(empty.Next(0, 0), -1);
    EXPECT_FALSE(empty.Assign(2, {1}, {0}, {0}));   // a row needs 2 cells
    // A negative symbol count is refused.
    EXPECT_FALSE(empty.Assign(-1, {}, {}, {}));
}

TEST_F(CFSATest, SaveWritesTheLayoutAndRoundTrips) {
    const CFSA table = SmallAutomaton();
    const std::string sPath = NewPath(".fsa");
    ASSERT_TRUE(table.Save(sPath));
    std::string sExpected;
    // Symbol count 3 and state count 3, flags 0 0 1, outputs 0 0 42, then the nine next states.
    // The 9 given to Assign is written as -1.
    for (int32_t n : {3, 3, 0, 0, 1, 0, 0, 42, 1, -1, -1, -1, 2, 0, -1, -1, -1}) sExpected += Int32Bytes(n);
    EXPECT_EQ(ReadFile(sPath), sExpected);

    CFSA loaded;
    ASSERT_TRUE(loaded.Load(sPath));
    EXPECT_EQ(AnswersOf(loaded), AnswersOf(table));
    const std::string sAgain = NewPath(".fsa");
    ASSERT_TRUE(loaded.Save(sAgain));
    EXPECT_EQ(ReadFile(sAgain), sExpected);
}

TEST_F(CFSATest, DamagedFilesFailOrStayInBounds) {
    const CFSA good = SmallAutomaton();
    const std::string sGoodPath = NewPath(".fsa");
    ASSERT_TRUE(good.Save(sGoodPath));
    const std::string sGood = ReadFile(sGoodPath);
    // The 8-byte header plus three 4-byte flags and three 4-byte outputs put state 0's row at byte
    // 32.
    constexpr size_t kRows = 8 + 8 * 3;

    enum Outcome { kFails, kLoads, kAny };
    struct Case {
        std::string sName;
        std::string sBytes;
        Outcome eOutcome;
        const char* sAnswers;   // expected AnswersOf, nullptr for "in bounds is enough"
    };
    // This is what a table with 3 states and 3 symbols answers when it holds no transitions, flags
    // or outputs: five lines for states -1 to 3, each with symbols -1 to 3.
    const char* kNothing = "-1 -1 -1 -1 -1 0/0; -1 -1 -1 -1 -1 0/0; -1 -1 -1 -1 -1 0/0; "
                           "-1 -1 -1 -1 -1 0/0; -1 -1 -1 -1 -1 0/0; ";
    // Six bytes keep the symbol count but lose the state count, so only states -1 and 0 are asked,
    // across symbols -1 to 3. Fourteen bytes keep both counts and answer nothing else. "zeros" has
    // both counts at 0, giving two lines of two answers. kRows is state 0, symbol 0, and kRows +
    // 16 is state 1, symbol 1. Huge counts load; negative counts are refused.
    std::vector<Case> vCases = {
        {"truncated in the header", sGood.substr(0, 6), kLoads, "-1 -1 -1 -1 -1 0/0; -1 -1 -1 -1 -1 0/0; "},
        {"truncated in the flags", sGood.substr(0, 14), kLoads, kNothing},
        {"truncated in the outputs", sGood.substr(0, 26), kLoads, nullptr},
        {"truncated in the rows", sGood.substr(0, kRows + 18), kLoads, nullptr},
        {"next state 9999", WithInt32(sGood, kRows, 9999), kLoads, nullptr},
        {"next state -5", WithInt32(sGood, kRows + 16, -5), kLoads, nullptr},
        {"S huge", WithInt32(sGood, 0, 0x7fffffff), kLoads, nullptr},
        {"Q huge", WithInt32(sGood, 4, 0x7fffffff), kLoads, nullptr},
        {"S negative", WithInt32(sGood, 0, -1), kFails, nullptr},
        {"Q negative", WithInt32(sGood, 4, -3), kFails, nullptr},
        {"no states", WithInt32(sGood, 4, 0), kLoads, "-1 -1 -1 -1 -1 0/0; -1 -1 -1 -1 -1 0/0; "},
        {"no symbols", WithInt32(sGood, 0, 0), kLoads, nullptr},
        {"zeros", std::string(sGood.size(), '\0'), kLoads, "-1 -1 0/0; -1 -1 0/0; "},
    };
    std::mt19937 random(9);
    // Random files of 8 to 87 bytes.
    for (int i = 0; i < 20; ++i) vCases.push_back({"random", RandomBytes(&random, 8 + random() % 80), kAny, nullptr});

    for (const Case& c : vCases) {
        SCOPED_TRACE(c.sName);
        const std::string sPath = Write(c.sBytes, ".fsa");
        // Starts from the good automaton, so a refused load can be checked to leave it as it was.
        CFSA table = SmallAutomaton();
        const bool bLoaded = table.Load(sPath);
        if (c.eOutcome != kAny) {
            EXPECT_EQ(bLoaded, c.eOutcome == kLoads);
        }
        if (!bLoaded) {
            EXPECT_TRUE(Logged(sPath));
            EXPECT_EQ(AnswersOf(table), AnswersOf(good));   // left as it was
            continue;
        }
        const std::string sAnswers = AnswersOf(table);
        if (c.sAnswers != nullptr) {
            EXPECT_EQ(sAnswers, c.sAnswers);
        }
        // With no states or no symbols there is no row to read, so Next(0, 0) must answer -1.
        if (table.StateCount() == 0 || table.SymbolCount() == 0) {
            EXPECT_EQ(table.Next(0, 0), -1);
        }
        const std::string sAgain = NewPath(".fsa");
        // A table that saves must reload to the same answers.
        if (table.Save(sAgain)) {
            CFSA again;
            ASSERT_TRUE(again.Load(sAgain));
            EXPECT_EQ(AnswersOf(again), sAnswers);
        }
    }
}

// ---------------------------------------------------------------- CPOSmap

class CPOSmapTest : public CTableFileTest {};

std::vector<std::string> TextsOf(const CPOSmap& map) {
    std::vector<std::string> vTexts;
    // GetText takes the code as a byte. Codes 0 to Count() - 1 are the tags in file order.
    for (int32_t nCode = 0; nCode < map.Count(); ++nCode) vTexts.push_back(map.GetText(static_cast<uint8_t>(nCode)));
    return vTexts;
}

TEST_F(CPOSmapTest, LinesGiveTheTagsOfConsecutiveCodes) {
    std::string sManyLines;
    std::vector<std::string> vFirst255;
    for (int i = 0; i < 300; ++i) {
        sManyLines += "t" + std::to_string(i) + "\n";
        if (i < 255) vFirst255.push_back("t" + std::to_string(i));
    }
    const std::string sSpaces(120, ' ');
    // Only the first word of a line counts, and lines holding only spaces, tabs or CR take no
    // code. A longer word is cut to 11 bytes. In the 150-byte case, the first line keeps "aa". The
    // second line's first 99 bytes are all spaces, so it takes no code. The third line's first 99
    // bytes hold 95 spaces and "dddd". Tags stop at 255, codes 0 to 254.
    const struct {
        const char* sName;
        std::string sText;
        std::vector<std::string> vTexts;
    } kCases[] = {
        {"plain", "n\nv\na\n", {"n", "v", "a"}},
        {"blank lines take no code", "\n\nn\n  \t\r\nv extra words\n", {"n", "v"}},
        {"CRLF and no final newline", "n\r\nvn\r\nnr", {"n", "vn", "nr"}},
        {"long token is cut", "abcdefghijklmnop\nq\n", {"abcdefghijk", "q"}},
        // Only the first 99 bytes of a line count: the rest of a long line
        // never becomes a tag of its own.
        {"150-byte lines", "aa" + sSpaces + "bb\n" + sSpaces + "cc\n" + std::string(95, ' ') + "dddddd\nee\n",
         {"aa", "dddd", "ee"}},
        {"NUL ends a line", std::string("x\0y z\nw\n", 8), {"x", "w"}},
        {"300 lines keep 255 tags", sManyLines, vFirst255},
        {"empty file", "", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sName);
        CPOSmap map;
        ASSERT_TRUE(map.Load(Write(c.sText, ".map")));
        EXPECT_EQ(TextsOf(map), c.vTexts);
        // Any code from Count() up, 255 included, reads the default "n", even for an empty map.
        EXPECT_STREQ(map.GetText(static_cast<uint8_t>(map.Count())), "n");   // the default past the end
        EXPECT_STREQ(map.GetText(255), "n");
    }
}

TEST_F(CPOSmapTest, FindIgnoresAsciiCaseOnly) {
    CPOSmap map;
    // "Vn" and "vn" both get codes, 1 and 3.
    map.Assign({"n", "Vn", "nr", "vn", "\xc3\xfb"});
    EXPECT_EQ(map.Count(), 5);
    const struct {
        const char* sText;
        int nCode;
    } kCases[] = {
        {"n", 0}, {"N", 0}, {"vN", 1}, {"VN", 1}, {"NR", 2}, {"\xc3\xfb", 4},
        {"\xe3\xfb", 255},   // bytes above 0x7f are not folded
        {"nrx", 255}, {"x", 255}, {"", 255}, {nullptr, 255},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sText != nullptr ? c.sText : "(null)");
        EXPECT_EQ(map.Find(c.sText), c.nCode);
    }
}

TEST_F(CPOSmapTest, SaveWritesOneTagPerLineAndRoundTrips) {
    CPOSmap map;
    // Assign trims as Load does: "  vn  extra" keeps "vn", the empty string takes no code, and the
    // long word is cut to 11 bytes, leaving three tags.
    map.Assign({"n", "  vn  extra", "", "abcdefghijklmnop"});
    EXPECT_EQ(TextsOf(map), (std::vector<std::string>{"n", "vn", "abcdefghijk"}));
    const std::string sPath = NewPath(".map");
    ASSERT_TRUE(map.Save(sPath));
    // One tag per line, each followed by a newline.
    EXPECT_EQ(ReadFile(sPath), "n\nvn\nabcdefghijk\n");

    CPOSmap loaded;
    ASSERT_TRUE(loaded.Load(sPath));
    EXPECT_EQ(TextsOf(loaded), TextsOf(map));

    const std::string sMissing = NewPath(".map");
    // A missing file fails and is logged, and the map keeps its three tags.
    EXPECT_FALSE(loaded.Load(sMissing));
    EXPECT_TRUE(Logged(sMissing));
    EXPECT_EQ(TextsOf(loaded), TextsOf(map));   // left as it was
}

}  // namespace
