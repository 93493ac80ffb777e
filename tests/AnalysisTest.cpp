// Text analysis: term statistics fed with hand-made word records (so each
// rule sees exactly the words it is about), combination, scoring and the
// result text; then keywords, new words, the batch and the fingerprint
// through the exported calls on the fixture Data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TAVRO.h"
#include "TestSupport.h"
#include "analysis/FingerPrint.h"
#include "analysis/TermStat.h"
#include "core/Resources.h"
#include "dict/PDAT.h"
#include "dict/Unigram.h"
#include "segment/English.h"
#include "segment/POSmap.h"

namespace {

using tavro::candidate_t;
using tavro::CTermStat;
using tavro::term_t;
using tavro_test::CFixtureData;
using tavro_test::ConfigWith;
using tavro_test::Gbk;
using tavro_test::ReadFile;
using tavro_test::WriteFile;

const std::string kEnd = Gbk("末##末");

// One word of a hand-made text: UTF-8 text, tag text, tag code.
struct W {
    std::string sWord;
    std::string sTag;
    int nCode = 0;
};

// A GBK text and its word records, as ParagraphProcessA gives them with
// internal offsets: core-dictionary ids, tag texts and codes.
struct Fed {
    std::string sText;
    std::vector<result_t> vRecords;
};

Fed Make(const std::vector<W>& vWords) {
    Fed fed;
    for (const W& w : vWords) {
        const std::string sGbk = Gbk(w.sWord);
        result_t record{};
        record.start = static_cast<int>(fed.sText.size());
        record.length = static_cast<int>(sGbk.size());
        std::snprintf(record.pos_text, sizeof(record.pos_text), "%s", w.sTag.c_str());
        record.pos_code = w.nCode;
        record.word_id = tavro::g_pCoreDict != nullptr ? tavro::g_pCoreDict->Search(sGbk.c_str()) : -1;
        fed.sText += sGbk;
        fed.vRecords.push_back(record);
    }
    return fed;
}

int Feed(CTermStat& stat, const std::vector<W>& vWords) {
    const Fed fed = Make(vWords);
    return stat.AddText(fed.sText.c_str(), static_cast<int>(fed.vRecords.size()), fed.vRecords.data());
}

const term_t& TermOf(const CTermStat& stat, const std::string& sUtf8) {
    const int32_t nId = stat.FindTerm(Gbk(sUtf8));
    static const term_t kMissing;
    return nId >= 0 ? stat.Terms()[static_cast<size_t>(nId)] : kMissing;
}

bool HasNeighbour(const std::vector<tavro::context_t>& vList, int32_t nId) {
    for (const tavro::context_t& c : vList)
        if (c.nId == nId) return true;
    return false;
}

// Replaces the core frequency table while it lives (the statistics read
// their frequency limit from it).
class CCoreFrequencies {
public:
    CCoreFrequencies(int32_t nVocab, int32_t nTotal, std::vector<int32_t> vValues) {
        auto pTable = std::make_unique<tavro::CUnigram>();
        pTable->Assign(nVocab, nTotal, std::move(vValues));
        m_pSaved = std::move(tavro::g_pCoreUnigram);
        tavro::g_pCoreUnigram = std::move(pTable);
    }
    ~CCoreFrequencies() { tavro::g_pCoreUnigram = std::move(m_pSaved); }

private:
    std::unique_ptr<tavro::CUnigram> m_pSaved;
};

int32_t CoreId(const std::string& sUtf8) { return tavro::g_pCoreDict->Search(Gbk(sUtf8).c_str()); }

// The fixture Data loaded once: the statistics read its dictionaries.
class TermStatTest : public tavro_test::CFixtureSuite {};

TEST_F(TermStatTest, FeedsWordsWithSeparatorsPlaceholdersAndExclusions) {
    CTermStat stat;
    EXPECT_EQ(stat.AddText("", 0, nullptr), 0);
    EXPECT_TRUE(stat.Terms().empty());
    EXPECT_FALSE(stat.IsEnglishText());

    // A leading blank leaves no end marker; two blanks in a row leave one.
    ASSERT_EQ(Feed(stat, {{" ", "x"}, {"数据", "n"}, {" ", "x"}, {"　", "x"}, {"系统", "n"},
                          {"一", "m"}, {"１２３", "m"}, {"昨日", "t"}, {"的", "u"},
                          {"ＡＢ", "x"}, {"ＣＤ", "xx"}, {"<b>", "n"}, {std::string(30, 'a'), "n"},
                          {std::string(31, 'b'), "n"}, {"Apple", "n"}, {"apple", "n"},
                          {"钥匙", "keyword"}, {"门锁", "KEYword"}}),
              1);
    const term_t& end = stat.Terms()[0];
    EXPECT_EQ(end.sWord, kEnd);
    EXPECT_TRUE(end.bExcluded);
    EXPECT_EQ(end.nFreq, 5);   // the text, and the four words that count as separators
    ASSERT_GE(stat.Sequence().size(), 3u);
    EXPECT_EQ(stat.Sequence()[0], stat.FindTerm(Gbk("数据")));
    EXPECT_EQ(stat.Sequence()[1], 0);
    EXPECT_EQ(stat.Sequence()[2], stat.FindTerm(Gbk("系统")));

    struct Case {
        std::string sWord;
        bool bPresent;
        bool bExcluded;
    };
    const Case kCases[] = {
        {"一", true, false},              // a numeral the dictionary knows is itself
        {"１２３", false, false},         // one it does not know counts as 未##数 ...
        {"未##数", true, true},           // ... which is excluded
        {"未##时", true, true},           // and so does an unknown time
        {"的", true, true},               // function-word tags
        {"ＡＢ", true, false},            // "x" alone excludes nothing
        {"ＣＤ", true, true},             // "xx" does
        {"<b>", true, true},              // markup
        {std::string(30, 'a'), true, false},   // 30 bytes is a word
        {std::string(31, 'b'), false, false},  // 31 bytes is a separator
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sWord);
        const int32_t nId = stat.FindTerm(Gbk(c.sWord));
        EXPECT_EQ(nId >= 0, c.bPresent);
        if (nId >= 0) {
            EXPECT_EQ(stat.Terms()[static_cast<size_t>(nId)].bExcluded, c.bExcluded);
        }
    }
    // ASCII case is one term, spelt as first seen.
    EXPECT_EQ(stat.FindTerm("APPLE"), stat.FindTerm("apple"));
    EXPECT_EQ(TermOf(stat, "apple").sWord, "Apple");
    EXPECT_EQ(TermOf(stat, "apple").nFreq, 2);
    // A "key" tag, in any case, starts 1000 points ahead.
    for (const char* sWord : {"钥匙", "门锁"}) {
        const double p = tavro::WordProbability(Gbk(sWord).c_str());
        EXPECT_DOUBLE_EQ(TermOf(stat, sWord).dWeight, 1000.0 - p * std::log(p)) << sWord;
    }
    // Every term id is its index, and every word of the sequence a term.
    for (const int32_t nId : stat.Sequence()) ASSERT_LT(static_cast<size_t>(nId), stat.Terms().size());

    // Each text adds 1 to the end marker.
    ASSERT_EQ(Feed(stat, {{"数据", "n"}}), 1);
    EXPECT_EQ(stat.Terms()[0].nFreq, 6);
    EXPECT_EQ(TermOf(stat, "数据").nFreq, 2);
}

// Records that do not lie inside the text count as separators, never as
// bytes read from outside it.
TEST_F(TermStatTest, RecordsOutsideTheTextAreSeparators) {
    Fed fed = Make({{"数据", "n"}, {"系统", "n"}, {"信息", "n"}, {"软件", "n"}});
    fed.vRecords[1].start = -4;
    fed.vRecords[2].start = static_cast<int>(fed.sText.size()) - 2;   // runs past the end
    CTermStat stat;
    ASSERT_EQ(stat.AddText(fed.sText.c_str(), 4, fed.vRecords.data()), 1);
    const std::vector<int32_t> vExpected = {stat.FindTerm(Gbk("数据")), 0, stat.FindTerm(Gbk("软件"))};
    EXPECT_EQ(stat.Sequence(), vExpected);
    EXPECT_EQ(stat.Terms().size(), 3u);
}

// Dictionary ids lead to terms only when the text agrees: ids of different
// dictionaries (and user-dictionary overlays) share numbers.
TEST_F(TermStatTest, SharedWordIdsKeepTheirOwnTerms) {
    Fed fed = Make({{"数据", "n"}, {"系统", "n"}, {"数据", "n"}, {"Apple", "n"}, {"apple", "n"}, {"系统", "n"}});
    for (result_t& record : fed.vRecords) record.word_id = 7;
    CTermStat stat;
    ASSERT_EQ(stat.AddText(fed.sText.c_str(), 6, fed.vRecords.data()), 1);
    EXPECT_EQ(stat.Terms().size(), 4u);   // the end marker and three words
    EXPECT_EQ(TermOf(stat, "数据").nFreq, 2);
    EXPECT_EQ(TermOf(stat, "系统").nFreq, 2);
    EXPECT_EQ(TermOf(stat, "apple").nFreq, 2);
}

TEST_F(TermStatTest, QuotationMarkJoinsTheWordsAroundIt) {
    CTermStat stat;
    ASSERT_EQ(Feed(stat, {{"数据", "n"}, {"“", "wyz"}, {"系统", "n"}, {"”", "wyy"}}), 1);
    const term_t& data = TermOf(stat, "数据");
    EXPECT_EQ(TermOf(stat, "系统").nFreq, 2);   // counted once more through the mark
    EXPECT_TRUE(HasNeighbour(data.vRight, stat.FindTerm(Gbk("“"))));
    EXPECT_TRUE(HasNeighbour(data.vRight, stat.FindTerm(Gbk("系统"))));
}

// Term texts with blanks (English names) are found under the very key they
// were entered with, so ids and records stay aligned.
TEST_F(TermStatTest, EnglishTermsWithBlanksKeepTheirIds) {
    std::vector<tavro::token_t> vTokens(4);
    const char* const kWords[] = {"New York", "is", "big", "New York"};
    const char* const kTags[] = {"ns", "v", "a", "ns"};
    for (size_t i = 0; i < vTokens.size(); ++i) {
        vTokens[i].word = kWords[i];
        std::snprintf(vTokens[i].pos_text, sizeof(vTokens[i].pos_text), "%s", kTags[i]);
    }
    vTokens.push_back(vTokens[0]);
    vTokens.back().word = std::string(2000, 'x');   // too long for a term: a separator
    CTermStat stat;
    ASSERT_EQ(stat.AddEnglishText("New York is big New York", &vTokens), 1);
    EXPECT_TRUE(stat.IsEnglishText());
    const int32_t nId = stat.FindTerm("new york");
    ASSERT_GE(nId, 0);
    EXPECT_EQ(stat.Terms()[static_cast<size_t>(nId)].sWord, "New York");
    EXPECT_EQ(stat.Terms()[static_cast<size_t>(nId)].nFreq, 2);
    EXPECT_FALSE(stat.Terms()[static_cast<size_t>(nId)].bExcluded);
    EXPECT_TRUE(TermOf(stat, "is").bExcluded);   // English text: only nouns
    for (size_t i = 0; i < stat.Terms().size(); ++i)
        EXPECT_EQ(stat.FindTerm(stat.Terms()[i].sWord), static_cast<int32_t>(i));
}

TEST_F(TermStatTest, FrequencyLimitIsComputedWithoutOverflow) {
    const int32_t nIs = CoreId("有"), nUp = CoreId("上");
    ASSERT_GE(nIs, 0);
    ASSERT_GE(nUp, 0);
    {
        // 2e9 x 10 does not fit 32 bits; the limit is still T x 10 / V.
        CCoreFrequencies table(100, 2000000000, {});
        EXPECT_EQ(CTermStat().FreqLimit(), 200000000);
    }
    {
        CCoreFrequencies table(0, 1000, {});
        EXPECT_EQ(CTermStat().FreqLimit(), INT32_MAX);
    }
    std::vector<int32_t> vValues(static_cast<size_t>(std::max(nIs, nUp)) + 1, 0);
    vValues[static_cast<size_t>(nIs)] = 500;
    vValues[static_cast<size_t>(nUp)] = 500;
    CCoreFrequencies table(10, 100, vValues);   // limit 100
    CTermStat stat;
    EXPECT_EQ(stat.FreqLimit(), 100);
    ASSERT_EQ(Feed(stat, {{"有", "v"}, {"上", "f"}}), 1);
    EXPECT_TRUE(TermOf(stat, "有").bExcluded);   // a frequent single character
    EXPECT_TRUE(TermOf(stat, "上").bExcluded);   // a frequent locative
    CTermStat numerals;
    ASSERT_EQ(Feed(numerals, {{"有", "m"}, {"上", "q"}}), 1);
    EXPECT_FALSE(TermOf(numerals, "有").bExcluded);   // numerals and measures stay
    EXPECT_FALSE(TermOf(numerals, "上").bExcluded);
}

// Once the sequence holds more words than the limit, every further text is
// refused (and said once); what was fed stays.
TEST_F(TermStatTest, WordLimitRefusesFurtherTextsAndSaysSo) {
    tavro_test::CLogToFolder log;
    CTermStat stat(4);
    EXPECT_EQ(Feed(stat, {{"数据", "n"}, {"系统", "n"}, {"数据", "n"}, {"系统", "n"}}), 1);
    EXPECT_EQ(Feed(stat, {{"数据", "n"}}), 1);   // 4 words: not more than the limit
    EXPECT_FALSE(stat.LimitReached());
    EXPECT_EQ(Feed(stat, {{"数据", "n"}}), -1);
    EXPECT_EQ(Feed(stat, {{"数据", "n"}}), -1);
    EXPECT_TRUE(stat.LimitReached());
    EXPECT_EQ(TermOf(stat, "数据").nFreq, 3);
    const std::string sLog = ReadFile(tavro_test::TodayErrFile(log.Path()));
    const std::string sMessage = Gbk("处理的词总数5，超过4,训练不再继续");
    const size_t nFirst = sLog.find(sMessage);
    EXPECT_NE(nFirst, std::string::npos) << sLog;
    EXPECT_EQ(sLog.find(sMessage, nFirst + 1), std::string::npos);
    stat.Reset();
    EXPECT_EQ(Feed(stat, {{"系统", "n"}}), 1);
    EXPECT_EQ(stat.Terms()[0].sWord, kEnd);
}

TEST(MatchPositionsTest, FindsEveryOccurrenceOfTheLeftTermRightBeforeTheRight) {
    struct Case {
        std::vector<int32_t> vLeft, vRight;
        int32_t nSpan;
        std::vector<int32_t> vExpected;
    };
    const Case kCases[] = {
        {{0, 5, 9}, {1, 6, 10}, 1, {0, 5, 9}},
        {{0, 5, 9}, {2, 6, 11}, 1, {5}},
        {{0, 5, 9}, {2, 7, 11}, 2, {0, 5, 9}},
        {{}, {1}, 1, {}},
        {{3}, {}, 1, {}},
    };
    for (const Case& c : kCases) {
        std::vector<int32_t> vOut{99};
        EXPECT_EQ(tavro::MatchPositions(c.vLeft, c.vRight, c.nSpan, &vOut), c.vExpected.size());
        EXPECT_EQ(vOut, c.vExpected);
    }
}

// A pair of dictionary nouns side by side three times, each time between
// other words: one combined term, once, whatever is asked twice.
std::vector<W> PairText(const std::string& sLeft, const std::string& sRight) {
    return {{"今天", "t"}, {sLeft, "n"}, {sRight, "n"}, {"很", "d"}, {"。", "w"},
            {"北京", "ns"}, {sLeft, "n"}, {sRight, "n"}, {"工作", "vn"}, {"，", "w"},
            {"学校", "n"}, {sLeft, "n"}, {sRight, "n"}, {"问题", "n"}, {"！", "w"}};
}

TEST_F(TermStatTest, CombinesFrequentNeighbourPairs) {
    CTermStat stat;
    EXPECT_EQ(stat.CombineTerms(), 0);
    ASSERT_EQ(Feed(stat, PairText("数据", "系统")), 1);
    EXPECT_EQ(stat.CombineTerms(), 1);
    EXPECT_EQ(stat.CombineTerms(), 1);
    const term_t& combined = TermOf(stat, "数据系统");
    EXPECT_EQ(combined.nFreq, 3);
    EXPECT_EQ(combined.nWords, 2);
    EXPECT_EQ(combined.sTag, "n_new");
    EXPECT_EQ(combined.vPos.size(), 3u);
    EXPECT_EQ(combined.vLeft.size(), 3u);
    EXPECT_EQ(combined.vRight.size(), 3u);
    EXPECT_EQ(stat.NewTerms().size(), 1u);
    EXPECT_EQ(std::string(stat.NewWordList(false, -1)), Gbk("数据系统#"));

    // Pairs that never combine.
    struct Case {
        const char* sName;
        std::vector<W> vWords;
    };
    std::vector<W> vOnce = PairText("数据", "系统");
    vOnce[7].sWord = "信息";
    vOnce[12].sWord = "软件";
    const Case kCases[] = {
        {"a character with itself", PairText("哈", "哈")},
        {"a core-dictionary word", PairText("自然", "语言")},
        {"an ASCII left part", PairText("data", "系统")},
        {"pairs seen once", vOnce},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sName);
        CTermStat other;
        ASSERT_EQ(Feed(other, c.vWords), 1);
        EXPECT_EQ(other.CombineTerms(), 0);
        EXPECT_EQ(std::string(other.NewWordList(false, -1)), "");
    }
}

// Over a hundred combinations make the term table grow while combination
// reads it (the sanitizer build watches). English statistics take any
// token, so the pairs need no dictionary: pair i is seen three times, each
// time between context words of its own.
TEST_F(TermStatTest, ManyCombinationsWhileTheTableGrows) {
    auto word = [](int k) {
        std::string s;
        for (const int c : {2 * k, 2 * k + 1}) {
            s.push_back(static_cast<char>(0xB0 + c / 94));
            s.push_back(static_cast<char>(0xA1 + c % 94));
        }
        return s;
    };
    // 1 end marker + 8 terms per pair: 1017 terms before combining, so the
    // table moves when the 8th combined term is appended.
    constexpr int kPairs = 127;
    std::vector<tavro::token_t> vTokens;
    auto push = [&](const std::string& sWord) {
        vTokens.emplace_back();
        vTokens.back().word = sWord;
        std::snprintf(vTokens.back().pos_text, sizeof(vTokens.back().pos_text), "n");
    };
    for (int i = 0; i < kPairs; ++i)
        for (int k = 0; k < 3; ++k) {
            push(word(kPairs * 2 + i * 6 + k));
            push(word(2 * i));
            push(word(2 * i + 1));
            push(word(kPairs * 2 + i * 6 + 3 + k));
        }
    CTermStat stat;
    ASSERT_EQ(stat.AddEnglishText("text", &vTokens), 1);
    ASSERT_EQ(stat.Terms().size(), 1u + 8u * kPairs);
    EXPECT_EQ(stat.CombineTerms(), kPairs);
    for (size_t i = 0; i < stat.Terms().size(); ++i)
        ASSERT_EQ(stat.FindTerm(stat.Terms()[i].sWord), static_cast<int32_t>(i));
    const term_t& last = stat.Terms().back();
    EXPECT_EQ(last.sWord, word(2 * (kPairs - 1)) + word(2 * kPairs - 1));
    EXPECT_EQ(last.nFreq, 3);
    EXPECT_EQ(last.vLeft.size(), 3u);
    EXPECT_EQ(stat.CombineTerms(), kPairs);   // nothing twice
}

term_t Term(const std::string& sWord, const std::string& sTag, int nCode, double dWeight) {
    term_t t;
    t.sWord = sWord;
    t.sTag = sTag;
    t.nTag = nCode;
    t.dWeight = dWeight;
    t.nFreq = 1;
    return t;
}

std::vector<candidate_t> Ranking(const std::vector<double>& vScores) {
    std::vector<candidate_t> vRanking;
    for (size_t i = 0; i < vScores.size(); ++i)
        vRanking.push_back(candidate_t{static_cast<int32_t>(i), vScores[i]});
    return vRanking;
}

TEST(FormatResultTest, WritesRankedEntriesUpToTheLimitAndTheScoreFloor) {
    std::vector<term_t> vList = {Term("a", "n", 0, 5.0), Term("b", "n", 0, 0.5), Term("c", "v", 0, 0.4)};
    struct Case {
        std::vector<double> vScores;
        int32_t nLimit;
        bool bWeights;
        const char* sExpected;
    };
    const Case kCases[] = {
        {{5.0, 0.5, 0.4}, -1, false, "a#b#"},   // past the first two, 1.0 at least
        {{5.0, 1.0, 1.0}, -1, false, "a#b#c#"},
        {{5.0, 1.0, 1.0}, 1, false, "a#"},
        {{5.0, 1.0, 1.0}, -7, false, "a#b#c#"},   // any negative limit: none
        {{5.0, 1.0, 1.0}, 0, false, "b"},         // nothing written: term 1, no "#"
        {{5.0, 1.0, 1.0}, 0, true, "b/n/0.50"},
        {{}, -1, false, "b"},
    };
    CTermStat stat;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sExpected);
        EXPECT_EQ(std::string(stat.FormatResult(Ranking(c.vScores), c.bWeights, c.nLimit, vList, false)),
                  c.sExpected);
    }
    const std::vector<term_t> vResearch = {Term(Gbk("研究"), "vn", 0, 12.3456)};
    EXPECT_EQ(std::string(stat.FormatResult(Ranking({12.3456}), true, -1, vResearch, true)),
              Gbk("研究/vn/12.35#"));
    ASSERT_EQ(stat.Selected().size(), 1u);
    EXPECT_EQ(std::string(stat.FormatResult({}, false, -1, {}, false)), "");
}

TEST_F(TermStatTest, ScoresNameClassesContainedWordsAndWeakRankings) {
    CTermStat stat;
    // Three organisation names of at least 3 bytes: the second is divided by
    // 1.2, the third by 2.2.
    const int nOrganisation = tavro::g_pPOSmaps[0]->Find("nt");
    std::vector<term_t> vList;
    for (const char* sWord : {"aaaa", "bbbb", "cccc"}) {
        term_t t = Term(sWord, "nt", nOrganisation, 10.0);
        t.nFreq = 1;
        vList.push_back(t);
    }
    std::vector<candidate_t> vRanking;
    stat.ScoreTerms(vList, vRanking, false);
    ASSERT_EQ(vRanking.size(), 3u);
    // No neighbours; ×1 word; ×1.1 ×3 outside the dictionaries.
    const double dBase = 10.0 * 1.1 * 3.0;
    EXPECT_DOUBLE_EQ(vList[0].dWeight, dBase);
    EXPECT_DOUBLE_EQ(vList[1].dWeight, dBase / 1.2);
    EXPECT_DOUBLE_EQ(vList[2].dWeight, dBase / 2.2);

    // A combined word inside the word of an earlier entry is dropped (it
    // stays in the ranking, scored -1); one before it is not.
    term_t combined = Term(Gbk("数据系统"), "n_new", CTermStat::kCombinedTag, 5.0);
    combined.nWords = 2;
    combined.nFreq = 3;
    combined.vLeft = {{1, 1}, {2, 2}};
    combined.vRight = {{3, 1}, {4, 2}};
    const term_t longer = Term(Gbk("大数据系统工程"), "n", 0, 5.0);
    for (const bool bLongerFirst : {true, false}) {
        SCOPED_TRACE(bLongerFirst);
        std::vector<term_t> vPair = bLongerFirst ? std::vector<term_t>{longer, combined}
                                                 : std::vector<term_t>{combined, longer};
        std::vector<candidate_t> vPairRanking;
        stat.ScoreTerms(vPair, vPairRanking, false);
        ASSERT_EQ(vPairRanking.size(), 2u);
        const term_t& scored = vPair[bLongerFirst ? 1 : 0];
        EXPECT_EQ(scored.dWeight == -1.0, bLongerFirst) << scored.dWeight;
    }

    // A candidate from a run of characters passed its own unit test: a
    // longer entry before it does not drop it.
    std::vector<term_t> vRun = {longer, combined};
    vRun[1].bCharRun = true;
    std::vector<candidate_t> vRunRanking;
    stat.ScoreTerms(vRun, vRunRanking, false);
    EXPECT_GT(vRun[1].dWeight, 0.0);

    // A weak ranking keeps four, by length and tag.
    std::vector<term_t> vWeak;
    for (int i = 0; i < 8; ++i) vWeak.push_back(Term(std::string(1 + i, 'z'), "n", 0, 0.1));
    vWeak[0] = Term("Abcdefg", "n", 0, 0.1);
    std::vector<candidate_t> vWeakRanking = Ranking(std::vector<double>(8, 0.1));
    EXPECT_EQ(stat.RescoreFew(vWeakRanking, vWeak), 4);
    EXPECT_EQ(vWeakRanking.size(), 4u);
    EXPECT_DOUBLE_EQ(vWeak[0].dWeight, 3.5 * 1.5);   // 7 bytes x 0.5, in no dictionary
}

// The entries of a "#"-terminated result.
std::vector<std::string> Entries(const std::string& sResult) {
    std::vector<std::string> vEntries;
    size_t nStart = 0;
    for (size_t nHash; (nHash = sResult.find('#', nStart)) != std::string::npos; nStart = nHash + 1)
        vEntries.push_back(sResult.substr(nStart, nHash - nStart));
    return vEntries;
}

// The words of vMiddle three times, each time between other neighbours
// (before: 今天 北京 学校; after: 很 工作 问题), or nTimes times.
std::vector<W> AroundText(const std::vector<W>& vMiddle, int nTimes = 3) {
    const W kBefore[] = {{"今天", "t"}, {"北京", "ns"}, {"学校", "n"}};
    const W kAfter[] = {{"很", "d"}, {"工作", "vn"}, {"问题", "n"}};
    std::vector<W> vWords;
    for (int i = 0; i < nTimes; ++i) {
        vWords.push_back(kBefore[i % 3]);
        vWords.insert(vWords.end(), vMiddle.begin(), vMiddle.end());
        vWords.push_back(kAfter[i % 3]);
        vWords.push_back({"。", "w"});
    }
    return vWords;
}

// An unknown word cut into single characters (or one character and a known
// word) comes back from the runs of characters, where the combination of
// neighbours cannot join it (赖 is in no dictionary; v + a never joins).
TEST_F(TermStatTest, FindsUnknownWordsInRunsOfCharacters) {
    struct Case {
        const char* sName;
        std::vector<W> vWords;
        const char* sExpected;
    };
    const std::vector<W> vPair = {{"依", "v"}, {"赖", "a"}};
    std::vector<W> vSameNeighbours = AroundText(vPair);
    vSameNeighbours[5] = vSameNeighbours[10] = vSameNeighbours[0];
    // Four times, three of them after 今天: too little variety for a loose
    // candidate, enough for one whose characters never part.
    std::vector<W> vMostlyOneNeighbour = AroundText(vPair, 4);
    vMostlyOneNeighbour[5] = vMostlyOneNeighbour[10] = vMostlyOneNeighbour[0];
    vMostlyOneNeighbour[15] = {"北京", "ns"};
    // Always last in its sentence: no neighbour on the right can be part of
    // it. Always before 猫, the longer unit is the word.
    std::vector<W> vAtTheEnd;
    for (const W& before : {W{"今天", "t"}, W{"北京", "ns"}, W{"学校", "n"}})
        vAtTheEnd.insert(vAtTheEnd.end(), {before, vPair[0], vPair[1], {"。", "w"}});
    std::vector<W> vBeforeCat = AroundText(vPair);
    vBeforeCat[3] = vBeforeCat[8] = vBeforeCat[13] = {"猫", "n"};
    const Case kCases[] = {
        {"two characters", AroundText(vPair), "依赖#"},
        {"a character glued to a known word", AroundText({{"数据", "n"}, {"库", "n"}}), "数据库#"},
        {"seen twice only", AroundText(vPair, 2), ""},
        // 依赖 is a piece of 今天依赖, which stands between varied
        // neighbours and the full stops before it.
        {"the same left neighbour each time", vSameNeighbours, "今天依赖#"},
        {"mostly one left neighbour, characters that never part", vMostlyOneNeighbour, "依赖#今天依赖#"},
        {"always before a full stop, characters that never part", vAtTheEnd, "依赖#"},
        {"always before one content word", vBeforeCat, "依赖猫#"},
        {"a character repeated", AroundText({{"哈", "e"}, {"哈", "e"}}), ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sName);
        CTermStat stat;
        ASSERT_EQ(Feed(stat, c.vWords), 1);
        EXPECT_EQ(std::string(stat.NewWordList(false, -1)), Gbk(c.sExpected));
    }

    // Found again on every call, once, from everything fed so far, with the
    // result format of combined words; beside a combined pair, with the same
    // scores on every call.
    CTermStat stat;
    ASSERT_EQ(Feed(stat, AroundText(vPair, 2)), 1);
    EXPECT_EQ(std::string(stat.NewWordList(false, -1)), "");
    ASSERT_EQ(Feed(stat, AroundText(vPair, 3)), 1);
    const std::string sFirst = stat.NewWordList(true, -1);
    EXPECT_EQ(sFirst.rfind(Gbk("依赖/n_new/"), 0), 0u) << sFirst;
    EXPECT_EQ(sFirst.size() - sFirst.rfind('.'), 4u) << sFirst;   // two decimals and "#"
    EXPECT_EQ(std::string(stat.NewWordList(true, -1)), sFirst);
    ASSERT_EQ(Feed(stat, PairText("数据", "系统")), 1);
    const std::string sBoth = stat.NewWordList(true, -1);
    EXPECT_EQ(Entries(sBoth).size(), 2u) << sBoth;
    EXPECT_NE(sBoth.find(Gbk("数据系统/n_new/")), std::string::npos) << sBoth;
    EXPECT_EQ(std::string(stat.NewWordList(true, -1)), sBoth);
    EXPECT_EQ(stat.SelectNewWords(), 2);
    EXPECT_EQ(std::string(stat.NewWordList(true, -1)), sBoth);
    const auto nRuns = std::count_if(stat.NewTerms().begin(), stat.NewTerms().end(),
                                     [](const term_t& t) { return t.bCharRun; });
    EXPECT_EQ(nRuns, 1);
    EXPECT_EQ(stat.NewTerms().back().sWord, Gbk("依赖"));
    EXPECT_EQ(stat.NewTerms().back().nFreq, 5);
}

// A pair whose first or last word is mostly a word of its own (的 u, 三 m,
// 这 r, 了 u) is a piece of a phrase unless it takes half the occurrences
// of that word, or its words seldom stand apart. Each text holds the pair
// three times and each of its words 12 more times elsewhere (cohesion 3 /
// 15 = 0.2); an ordinary character (黑) in the same place makes a word. A
// weak word seen only 4 more times (本 of 版本, shared with 文本 and 本机
// in real text: 3 / 7 = 0.43) is part of a firm word even below half.
TEST_F(TermStatTest, RefusesPiecesAcrossWordBoundaries) {
    struct Case {
        W first;
        W second;
        int nElsewhere;   // times each word stands elsewhere, in fours
        const char* sExpected;
    };
    const Case kCases[] = {
        {{"黑", "a"}, {"猫", "n"}, 3, "黑猫#"},
        {{"的", "u"}, {"猫", "n"}, 3, ""},
        {{"三", "m"}, {"猫", "n"}, 3, ""},
        {{"这", "r"}, {"猫", "n"}, 3, ""},
        {{"猫", "n"}, {"了", "u"}, 3, ""},
        {{"版", "n"}, {"本", "r"}, 1, "版本#"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.first.sWord + c.second.sWord);
        std::vector<W> vWords = AroundText({c.first, c.second});
        for (const W& w : {c.first, c.second}) {
            // Each time beside other words, so that no neighbour pair recurs.
            const W kBefore[] = {{"我们", "r"}, {"人", "n"}, {"月", "n"}, {"城", "n"},
                                 {"山", "n"}, {"车", "n"}, {"花", "n"}, {"鸟", "n"},
                                 {"树", "n"}, {"门", "n"}, {"路", "n"}, {"桥", "n"}};
            const W kAfter[] = {{"书", "n"}, {"火车", "n"}, {"江", "n"}, {"河", "n"}};
            for (int n = 0; n < 4 * c.nElsewhere; ++n) {
                vWords.insert(vWords.end(), {kBefore[n], w, kAfter[n % 4], {"，", "w"}});
            }
        }
        CTermStat stat;
        ASSERT_EQ(Feed(stat, vWords), 1);
        EXPECT_EQ(std::string(stat.NewWordList(false, -1)), Gbk(c.sExpected));
    }
}

// A common ending (于, 40 more times on its own) belongs to the pair when the
// character before it seldom stands without it (处 only in 处于: cohesion
// 3 / sqrt(3 x 43) = 0.26, too loose for the share of 于 alone). A particle
// ending (了) stays a word of its own however rare the character before it.
TEST_F(TermStatTest, CommonEndingsJoinACharacterThatSeldomStandsAlone) {
    struct Case {
        W first;
        W second;
        const char* sExpected;
    };
    const Case kCases[] = {
        {{"处", "v"}, {"于", "p"}, "处于#"},
        {{"猫", "n"}, {"了", "u"}, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.first.sWord + c.second.sWord);
        std::vector<W> vWords = AroundText({c.first, c.second});
        for (int n = 0; n < 40; ++n) vWords.insert(vWords.end(), {c.second, {"。", "w"}});
        CTermStat stat;
        ASSERT_EQ(Feed(stat, vWords), 1);
        EXPECT_EQ(std::string(stat.NewWordList(false, -1)), Gbk(c.sExpected));
    }
}

// --- Through the exports, on a copy of the fixture Data.

class AnalysisExportTest : public ::testing::Test {
protected:
    void Start(const std::map<std::string, std::string>& overrides = {}, int nEncoding = 0) {
        TAVRO_Exit();
        WriteFile(m_data.DataPath() + "/Configure.xml", ConfigWith(overrides));
        ASSERT_EQ(m_data.Init(nEncoding), 1) << TAVRO_GetLastErrorMsg();
    }
    CFixtureData m_data;
};

// 数据 and 系统 side by side three times, between words seen nowhere else.
const char kPairText[] = "今天数据系统很好。我们的数据系统在北京。他们用数据系统工作。";

TEST_F(AnalysisExportTest, KeywordsOfATextTheirLimitsAndTheirFallback) {
    Start();
    const std::string sText = Gbk(kPairText);
    EXPECT_STREQ(TAVRO_GetKeyWords("", 10, false), "");
    EXPECT_STREQ(TAVRO_GetKeyWords(nullptr, 10, false), "");
    // All words excluded: the first word alone, without "#".
    EXPECT_EQ(std::string(TAVRO_GetKeyWords(Gbk("，。、").c_str(), 10, false)), Gbk("，"));
    EXPECT_EQ(std::string(TAVRO_GetKeyWords(sText.c_str(), 0, false)), Gbk("今天"));

    const std::string sAll = TAVRO_GetKeyWords(sText.c_str(), -1, true);
    const std::vector<std::string> vAll = Entries(sAll);
    ASSERT_FALSE(vAll.empty()) << sAll;
    EXPECT_EQ(vAll[0], Gbk("数据系统/n_new/5.32")) << sAll;
    for (const std::string& sEntry : vAll) {
        // word/tag/score with two decimals; never a stop word.
        EXPECT_EQ(sEntry.size() - sEntry.rfind('.'), 3u) << sEntry;
        EXPECT_EQ(sEntry.find(Gbk("我们")), std::string::npos);
    }
    const std::string sOne = TAVRO_GetKeyWords(sText.c_str(), 1, false);
    EXPECT_EQ(sOne, Gbk("数据系统#"));
}

// English names are terms of their own, whole.
TEST_F(AnalysisExportTest, EnglishNamesAreWholeKeywords) {
    Start();
    const std::string sResult =
        TAVRO_GetKeyWords("New York is big. New York is old. I love New York and Alice Smith.", -1, false);
    const std::vector<std::string> vEntries = Entries(sResult);
    EXPECT_NE(std::find(vEntries.begin(), vEntries.end(), "New York"), vEntries.end()) << sResult;
    EXPECT_NE(std::find(vEntries.begin(), vEntries.end(), "Alice Smith"), vEntries.end()) << sResult;
}

TEST_F(AnalysisExportTest, NewWordsOfATextAndTheNewWordLog) {
    Start({{"Log", "on"}});
    const std::string sText = Gbk(kPairText);
    EXPECT_STREQ(TAVRO_GetNewWords("", -1, false), "");
    EXPECT_STREQ(TAVRO_GetNewWords(Gbk("数据系统很好。").c_str(), -1, false), "");   // once only
    EXPECT_EQ(std::string(TAVRO_GetNewWords(sText.c_str(), -1, false)), Gbk("数据系统#"));
    EXPECT_EQ(std::string(TAVRO_GetNewWords(sText.c_str(), 1, true)), Gbk("数据系统/n_new/5.32#"));
    const std::string sLog = ReadFile(m_data.DataPath() + "/NewWord.lst");
    EXPECT_NE(sLog.find(Gbk("数据系统#\n")), std::string::npos) << sLog;
}

TEST_F(AnalysisExportTest, FilesMissingEmptyAndLongLinesUnderUtf8) {
    Start({{"Log", "on"}}, 1);
    EXPECT_STREQ(TAVRO_GetFileKeyWords((m_data.Root() + "/missing.txt").c_str(), 10, false), "");
    EXPECT_STREQ(TAVRO_GetFileNewWords((m_data.Root() + "/missing.txt").c_str(), 10, false), "");
    EXPECT_STREQ(TAVRO_GetFileKeyWords(nullptr, 10, false), "");
    const std::string sErrors = ReadFile(tavro_test::TodayErrFile(m_data.DataPath()));
    EXPECT_NE(sErrors.find("Failed Open file " + m_data.Root() + "/missing.txt"), std::string::npos);
    const std::string sLogged = ReadFile(tavro_test::TodayLogFile(m_data.DataPath()));
    EXPECT_NE(sLogged.find("Open file failed "), std::string::npos);

    const std::string sEmpty = m_data.Root() + "/empty.txt";
    WriteFile(sEmpty, "");
    EXPECT_STREQ(TAVRO_GetFileKeyWords(sEmpty.c_str(), 10, false), "");

    // One line of 9000 bytes: the file is read in pieces of 4095 bytes, and
    // no piece may end inside a three-byte character.
    std::string sLine = "x";
    while (sLine.size() < 9000) sLine += kPairText;
    const std::string sFile = m_data.Root() + "/long.txt";
    WriteFile(sFile, sLine + "\n");
    const std::string sKeywords = TAVRO_GetFileKeyWords(sFile.c_str(), 3, false);
    EXPECT_EQ(Entries(sKeywords).size(), 3u) << sKeywords;
    EXPECT_EQ(Entries(sKeywords)[0], "数据系统") << sKeywords;
    const std::string sNewWords = TAVRO_GetFileNewWords(sFile.c_str(), -1, false);
    EXPECT_EQ(sNewWords, "数据系统#");
}

TEST_F(AnalysisExportTest, OneWordRepeatedAMillionTimes) {
    Start();
    std::string sText;
    const std::string sWord = Gbk("数据");
    sText.reserve(sWord.size() * 1000000);
    for (int i = 0; i < 1000000; ++i) sText += sWord;
    EXPECT_EQ(std::string(TAVRO_GetKeyWords(sText.c_str(), 5, false)), Gbk("数据#"));
    EXPECT_STREQ(TAVRO_GetNewWords(sText.c_str(), 5, false), "");
    EXPECT_NE(TAVRO_FingerPrint(sText.c_str()), 0u);
}

// The batch protocol in any order, and its results.
TEST_F(AnalysisExportTest, BatchInAnyOrder) {
    Start();
    EXPECT_STREQ(TAVRO_NWI_GetResult(false), "");   // before any start
    EXPECT_EQ(TAVRO_NWI_Result2UserDict(), 0u);
    EXPECT_TRUE(TAVRO_NWI_Complete());
    EXPECT_EQ(TAVRO_NWI_AddFile((m_data.Root() + "/missing.txt").c_str()), 0);
    EXPECT_EQ(TAVRO_NWI_AddFile(nullptr), 0);
    EXPECT_EQ(TAVRO_NWI_AddFile(m_data.Root().c_str()), 0);   // a directory
    const std::string sEmpty = m_data.Root() + "/empty.txt";
    WriteFile(sEmpty, "");
    EXPECT_EQ(TAVRO_NWI_AddFile(sEmpty.c_str()), 1);
    EXPECT_FALSE(TAVRO_NWI_AddMem(""));
    EXPECT_FALSE(TAVRO_NWI_AddMem(nullptr));

    // The pair twice in one text and once in a file.
    EXPECT_TRUE(TAVRO_NWI_AddMem(Gbk("今天数据系统很好。我们的数据系统在北京。").c_str()));
    const std::string sFile = m_data.Root() + "/third.txt";
    WriteFile(sFile, Gbk("他们用数据系统工作。\n"));
    EXPECT_EQ(TAVRO_NWI_AddFile(sFile.c_str()), 1);
    EXPECT_EQ(std::string(TAVRO_NWI_GetResult(false)), Gbk("数据系统#"));
    EXPECT_EQ(std::string(TAVRO_NWI_GetResult(false)), Gbk("数据系统#"));   // no duplicate

    EXPECT_EQ(TAVRO_NWI_Result2UserDict(), 1u);
    const std::string sTagged = TAVRO_ParagraphProcess(Gbk("数据系统").c_str(), 1);
    EXPECT_NE(sTagged.find(Gbk("数据系统/n_new")), std::string::npos) << sTagged;

    EXPECT_TRUE(TAVRO_NWI_Start());
    EXPECT_STREQ(TAVRO_NWI_GetResult(true), "");
    EXPECT_EQ(TAVRO_NWI_Result2UserDict(), 0u);
}

// A word in no dictionary, which the segmenter leaves as single characters,
// counted over the texts of a batch: once in each of three texts is enough.
TEST_F(AnalysisExportTest, BatchFindsAWordOfSingleCharactersAcrossTexts) {
    Start();
    EXPECT_TRUE(TAVRO_NWI_Start());
    EXPECT_TRUE(TAVRO_NWI_AddMem(Gbk("今天依赖很好。").c_str()));
    EXPECT_TRUE(TAVRO_NWI_AddMem(Gbk("我们的依赖在北京。").c_str()));
    EXPECT_EQ(std::string(TAVRO_NWI_GetResult(false)), "");
    EXPECT_TRUE(TAVRO_NWI_AddMem(Gbk("他们用依赖工作。").c_str()));
    const std::string sResult = TAVRO_NWI_GetResult(true);
    EXPECT_EQ(sResult.rfind(Gbk("依赖/n_new/"), 0), 0u) << sResult;
    EXPECT_EQ(TAVRO_NWI_Result2UserDict(), 1u);
}

TEST_F(AnalysisExportTest, BatchWordsReachTheUserDictionaryInUtf8) {
    Start({}, 1);
    ASSERT_TRUE(TAVRO_NWI_Start());
    EXPECT_TRUE(TAVRO_NWI_AddMem(kPairText));
    EXPECT_EQ(std::string(TAVRO_NWI_GetResult(false)), "数据系统#");
    EXPECT_EQ(TAVRO_NWI_Result2UserDict(), 1u);
    EXPECT_EQ(TAVRO_DelUsrWord("数据系统"), 0);   // the id the word got
}

TEST_F(AnalysisExportTest, FingerprintIsTheHashOfTheTopKeywords) {
    Start();
    EXPECT_EQ(TAVRO_FingerPrint(""), 0u);
    EXPECT_EQ(TAVRO_FingerPrint(nullptr), 0u);
    EXPECT_EQ(TAVRO_FingerPrint(Gbk("，。、！").c_str()), 0u);
    const std::string sText = Gbk(std::string(kPairText) +
                                  "北京的学校和医院在城市里。学校和医院的软件很好。城市的银行和医院都用软件。");
    const unsigned nPrint = TAVRO_FingerPrint(sText.c_str());
    EXPECT_EQ(TAVRO_FingerPrint(sText.c_str()), nPrint);
    // The same ranking as the keywords: hash their words.
    uint32_t h = 0;
    const std::vector<std::string> vTop = Entries(TAVRO_GetKeyWords(sText.c_str(), 6, false));
    ASSERT_FALSE(vTop.empty());
    for (const std::string& sWord : vTop)
        for (const char c : sWord) h = h * 31u + static_cast<unsigned char>(c);
    ASSERT_EQ(vTop.size(), 6u);
    EXPECT_EQ(nPrint, h);
    EXPECT_NE(TAVRO_FingerPrint(Gbk(kPairText).c_str()), nPrint);
}

// Blanks and the full-width or ASCII spelling of a mark are not part of
// what a text says: the print is taken of one spelling of them.
TEST(CanonicalFingerPrintTextTest, SpellsBlanksAndMarksOneWay) {
    const struct {
        const char* sText;
        const char* sCanonical;
    } kCases[] = {
        {"数据 系统\n很好。", "数据系统很好。"},
        {"数据, 系统.  很好!", "数据，系统。很好！"},
        {"数据（Linux）系统(好)", "数据（Linux）系统（好）"},   // ) after a Latin letter stays
        {"open  source\t\nLinux 系统", "open source Linux系统"},
        {"3.14, a.b 数据:", "3.14,a.b数据："},
        {"　数据　 ", "数据"},   // the full-width space is a blank
        {"「数据」『系统』", "“数据”‘系统’"},
        {"", ""},
    };
    for (const auto& c : kCases) {
        const std::string sGbk = Gbk(c.sText);
        SCOPED_TRACE(c.sText);
        EXPECT_EQ(tavro::CanonicalFingerPrintText(sGbk.data(), sGbk.size()), Gbk(c.sCanonical));
    }
}

TEST_F(AnalysisExportTest, FingerprintIgnoresBlanksAndTheSpellingOfMarks) {
    Start();
    const std::string sText =
        std::string(kPairText) + "北京的学校和医院在城市里。学校和医院的软件很好。城市的银行和医院都用软件。";
    const unsigned nPrint = TAVRO_FingerPrint(Gbk(sText).c_str());
    ASSERT_NE(nPrint, 0u);
    const std::string vVariants[] = {
        "今天数据系统很好. 我们的数据系统在北京.\n他们用数据系统工作。北京的学校和医院在城市里. "
        "学校和医院的软件很好。  城市的银行和医院都用软件.",
        "今天 数据系统 很好。我们的 数据系统 在北京。他们用数据系统工作。北京的学校和医院在城市里。"
        "学校和医院的软件很好。城市的银行和医院都用软件。",
    };
    for (const std::string& sVariant : vVariants) EXPECT_EQ(TAVRO_FingerPrint(Gbk(sVariant).c_str()), nPrint);
}

}  // namespace
