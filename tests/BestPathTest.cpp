// The best path through the word lattice: the segmentations the fixture's
// counts call for, agreement with an exhaustive search over all paths, tie
// breaking, weights, tables that would produce infinities, and the
// logarithm the search uses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "TestSupport.h"
#include "core/Globals.h"
#include "core/Resources.h"
#include "dict/Bigram.h"
#include "dict/PDAT.h"
#include "dict/Unigram.h"
#include "segment/FastLog.h"
#include "segment/PreProcess.h"
#include "segment/Segment.h"

namespace {

using tavro::CPreProcess;
using tavro::CSegment;
using tavro::word_t;
using tavro_test::Gbk;

// The path's words between the markers, joined by "/".
std::string JoinPath(const char* sText, const std::vector<word_t>& vWords) {
    std::string sOut;
    for (size_t i = 1; i + 1 < vWords.size(); ++i) {
        if (i > 1) sOut += "/";
        sOut.append(sText + vWords[i].start, static_cast<size_t>(vWords[i].end - vWords[i].start));
    }
    return sOut;
}

// The edge score written out independently of CSegment, for the exhaustive
// search below.
double EdgeScore(const tavro::CUnigram& unigram, const tavro::CBigram& bigram, int32_t nFrom, int32_t nTo) {
    const double dTotal = unigram.Total();
    const double dVocab = unigram.Vocab();
    const double dFrom = unigram.GetValue(nFrom);
    const double dTo = unigram.GetValue(nTo);
    return std::log(0.05 * (dTo + 0.5) / (dTotal + 0.5 * dVocab) +
                    0.95 * (bigram.GetCount(nFrom, nTo) + 0.00001) / (dFrom + 0.00001 * dVocab));
}

class BestPathTest : public tavro_test::CFixtureSuite {
protected:
    void SetUp() override {
        m_pPreProcess.reset(new CPreProcess(tavro::g_pCharset.get(), tavro::g_pCoreDict.get()));
        m_pSegment.reset(new CSegment(tavro::g_pCoreUnigram.get(), tavro::g_pBigram.get()));
    }

    // Every sentence's path, sentences joined by " | ".
    std::string Segment(const std::string& sText) {
        std::string sOut;
        for (const char* p = sText.c_str(); *p != 0;) {
            const char* pNext = m_pPreProcess->Atomize(p);
            m_pSegment->BestPath(*m_pPreProcess);
            if (!sOut.empty()) sOut += " | ";
            sOut += JoinPath(p, m_pSegment->Words());
            p = pNext;
        }
        return sOut;
    }

    std::unique_ptr<CPreProcess> m_pPreProcess;
    std::unique_ptr<CSegment> m_pSegment;
};

// Expected paths follow from the fixture's words.txt and bigrams.txt with
// T = 79250 and V = 323. Total log scores (begin and end markers included)
// of the winner and its best rival:
//   研究/生命/的/起源 -26.6 against 研究生/命/的/起源 -41.8: the pairs
//     研究-生命, 生命-的, 的-起源 are all counted, and 命 is no word.
//   南京市/长江大桥 -18.0 against 南京市/长江/大桥 -36.4 and
//     南京/市长/江/大桥 -47.1: the pair 南京市-长江大桥 is counted.
//   北京大学 alone -16.3 against 北京/大学 -17.1: one word pays one edge less;
//   but after 在, 在/北京/大学 -19.8 beats 在/北京大学 -23.3, because 在-北京
//     and 北京-大学 are counted pairs and 在-北京大学 is not.
//   自然语言 -16.3 against 自然/语言 -24.1; 中华人民共和国 -15.9 against
//     中华/人民/共和国 -36.2: no pairs, so fewer edges win.
TEST_F(BestPathTest, SegmentsTheFixtureSentences) {
    struct PathCase {
        const char* sInput;
        const char* sExpected;
    };
    const PathCase kCases[] = {
        {"研究生命的起源", "研究/生命/的/起源"},
        {"南京市长江大桥", "南京市/长江大桥"},
        {"北京大学", "北京大学"},
        {"在北京大学", "在/北京/大学"},
        {"我们在北京学习自然语言处理。", "我们/在/北京/学习/自然语言/处理/。"},
        {"中华人民共和国", "中华人民共和国"},
        {"1998年3月5日是一个好日子", "1998年/3月/5日/是/一个/好/日/子"},
        {"他说：好。今天天气很好！", "他/说/：/好/。 | 今天/天气/很/好/！"},
    };
    for (const PathCase& c : kCases) {
        SCOPED_TRACE(c.sInput);
        EXPECT_EQ(Segment(Gbk(c.sInput)), Gbk(c.sExpected));
    }
}

TEST_F(BestPathTest, PathCarriesMarkersAndUnigramWeights) {
    const std::string sText = Gbk("好");
    m_pPreProcess->Atomize(sText.c_str());
    ASSERT_EQ(m_pSegment->BestPath(*m_pPreProcess), 3);
    const std::vector<word_t>& vWords = m_pSegment->Words();
    ASSERT_EQ(m_pSegment->WordCount(), 3);
    EXPECT_EQ(vWords[0].type, tavro::kTypeBeginMarker);
    EXPECT_EQ(vWords[1].id, tavro::g_pCoreDict->Search(sText.c_str()));
    EXPECT_EQ(vWords[2].type, tavro::kTypeEndMarker);

    // Every word's weight is its unigram value; unknown ids weigh 0.
    const std::string sMixed = Gbk("我们在abc里看到12个好东西@");
    m_pPreProcess->Atomize(sMixed.c_str());
    m_pSegment->BestPath(*m_pPreProcess);
    bool bSawUnknown = false;
    for (const word_t& w : m_pSegment->Words()) {
        EXPECT_EQ(w.weight, static_cast<double>(tavro::g_pCoreUnigram->GetValue(w.id)));
        if (w.id == -1) {
            bSawUnknown = true;
            EXPECT_EQ(w.weight, 0.0);
        }
    }
    EXPECT_TRUE(bSawUnknown);

    m_pSegment->SetWordCount(2);
    EXPECT_EQ(m_pSegment->WordCount(), 2);
    EXPECT_EQ(m_pSegment->Words().size(), 2u);
}

// For random sentences built from the fixture's characters, the path found
// equals the best of all paths through the lattice, scored independently.
TEST_F(BestPathTest, AgreesWithExhaustiveSearch) {
    const std::vector<std::string> vChars = {
        Gbk("研"), Gbk("究"), Gbk("生"), Gbk("命"), Gbk("的"), Gbk("起"), Gbk("源"), Gbk("南"),
        Gbk("京"), Gbk("市"), Gbk("长"), Gbk("江"), Gbk("大"), Gbk("桥"), Gbk("学"), Gbk("北"),
        Gbk("在"), Gbk("我"), Gbk("们"), Gbk("中"), Gbk("华"), Gbk("人"), Gbk("民"), Gbk("一"),
        Gbk("个"), Gbk("，"), "3"};
    const tavro::CUnigram& unigram = *tavro::g_pCoreUnigram;
    const tavro::CBigram& bigram = *tavro::g_pBigram;
    std::mt19937 rng(3);
    for (int nRound = 0; nRound < 300; ++nRound) {
        std::string sText;
        const int nChars = 1 + static_cast<int>(rng() % 9);
        for (int i = 0; i < nChars; ++i) sText += vChars[rng() % vChars.size()];
        SCOPED_TRACE(::testing::PrintToString(sText));
        const char* pNext = m_pPreProcess->Atomize(sText.c_str());
        m_pSegment->BestPath(*m_pPreProcess);

        // All paths, by depth-first search from the begin marker.
        const CPreProcess& lattice = *m_pPreProcess;
        double dBest = -HUGE_VAL;
        std::function<void(const word_t&, double)> walk = [&](const word_t& w, double dSoFar) {
            const int32_t nRow = w.end + 1;
            for (int32_t i = 0; i < lattice.RowSize(nRow); ++i) {
                const word_t& x = lattice.Row(nRow)[i];
                const double dScore = dSoFar + EdgeScore(unigram, bigram, w.id, x.id);
                if (x.type == tavro::kTypeEndMarker) {
                    dBest = std::max(dBest, dScore);
                } else {
                    walk(x, dScore);
                }
            }
        };
        walk(lattice.Row(0)[0], 0.0);

        const std::vector<word_t>& vWords = m_pSegment->Words();
        ASSERT_GE(vWords.size(), 3u);
        double dFound = 0.0;
        int32_t nPos = 0;
        for (size_t i = 1; i < vWords.size(); ++i) {
            dFound += EdgeScore(unigram, bigram, vWords[i - 1].id, vWords[i].id);
            if (i + 1 < vWords.size()) {
                EXPECT_EQ(vWords[i].start, nPos);
                nPos = vWords[i].end;
            }
        }
        EXPECT_EQ(sText.c_str() + nPos, pNext);
        EXPECT_NEAR(dFound, dBest, 1e-9);
    }
}

// Long sentences without a terminator: the path still tiles the text, and
// a repeated sentence is cut the same way in every repetition.
TEST_F(BestPathTest, LongSentences) {
    std::string sRepeated;
    std::string sExpected;
    for (int i = 0; i < 5000; ++i) {
        sRepeated += Gbk("研究生命的起源");
        sExpected += (i > 0 ? "/" : "") + Gbk("研究/生命/的/起源");
    }
    const std::string sDigits(100000, '7');
    const std::string sLetters(100000, 'x');
    struct LongCase {
        const std::string& sText;
        const std::string& sExpected;
    };
    for (const LongCase& c : {LongCase{sDigits, sDigits}, LongCase{sLetters, sLetters},
                              LongCase{sRepeated, sExpected}}) {
        SCOPED_TRACE(c.sText.substr(0, 14));
        ASSERT_EQ(m_pPreProcess->Atomize(c.sText.c_str()), c.sText.c_str() + c.sText.size());
        m_pSegment->BestPath(*m_pPreProcess);
        EXPECT_EQ(JoinPath(c.sText.c_str(), m_pSegment->Words()), c.sExpected);
    }
}

// Hand-made tables: the dictionary {a, b, c, ab, bc} over the text "abc",
// with begin and end markers of their own.
class TinyLattice {
public:
    TinyLattice(std::vector<int32_t> vFrequencies, int32_t nVocab, int32_t nTotal,
                std::vector<std::tuple<int32_t, int32_t, int32_t>> vPairs)
        : m_nSavedBegin(tavro::g_nBeginId), m_nSavedEnd(tavro::g_nEndId) {
        m_dict.BeginBuild();
        for (const char* sWord : {"<b>", "<e>", "a", "b", "c", "ab", "bc"}) m_dict.AddBuildWord(sWord);
        m_dict.EndBuild();
        tavro::g_nBeginId = 0;
        tavro::g_nEndId = 1;
        m_unigram.Assign(nVocab, nTotal, std::move(vFrequencies));
        m_bigram.Assign(std::move(vPairs), 7);
    }
    ~TinyLattice() {
        tavro::g_nBeginId = m_nSavedBegin;
        tavro::g_nEndId = m_nSavedEnd;
    }
    std::string Segment(const char* sText) {
        CPreProcess preprocess(nullptr, &m_dict);
        CSegment segment(&m_unigram, &m_bigram);
        preprocess.Atomize(sText);
        segment.BestPath(preprocess);
        for (const word_t& w : segment.Words()) {
            if (std::isnan(w.weight)) return "NaN weight";
        }
        return JoinPath(sText, segment.Words());
    }

private:
    int32_t m_nSavedBegin, m_nSavedEnd;
    tavro::CPDAT m_dict;
    tavro::CUnigram m_unigram;
    tavro::CBigram m_bigram;
};

TEST(BestPathTieTest, EqualScoresGoToTheEarlierCandidate) {
    // Every word has frequency 10 and no pair is counted, so every edge has
    // the same score: a/bc and ab/c tie exactly (three edges each) and beat
    // a/b/c (four). The begin marker's successor row lists a before ab.
    TinyLattice equal({10, 10, 10, 10, 10, 10, 10}, 7, 70, {});
    EXPECT_EQ(equal.Segment("abc"), "a/bc");
    // One counted pair breaks the tie the other way.
    TinyLattice pair({10, 10, 10, 10, 10, 10, 10}, 7, 70, {{0, 5, 1}});
    EXPECT_EQ(pair.Segment("abc"), "ab/c");
}

TEST(BestPathTieTest, EmptyOrDamagedTablesGiveNoInfinities) {
    // V = 0, T = 0 and all frequencies 0 make both estimates 0/0; negative
    // values come from damaged files. Either way the search must still pick
    // a path (the first candidates) with finite weights and no NaN.
    TinyLattice empty({0, 0, 0, 0, 0, 0, 0}, 0, 0, {});
    EXPECT_EQ(empty.Segment("abc"), "a/b/c");
    TinyLattice negative({-5, -5, -5, -5, -5, -5, -5}, -7, -70, {{0, 2, -3}});
    EXPECT_EQ(negative.Segment("abc"), "a/b/c");
    // With V = 0 only the pair estimate vanishes for unknown words; the word
    // estimate still decides: ab and c are frequent, the rest rare.
    TinyLattice noVocab({0, 0, 1, 1, 100, 100, 1}, 0, 200, {});
    EXPECT_EQ(noVocab.Segment("abc"), "ab/c");
}

TEST(BestPathTieTest, WithoutTablesThePathIsTheAtoms) {
    tavro::CPDAT dict;
    dict.BeginBuild();
    dict.AddBuildWord("ab");
    dict.EndBuild();
    CPreProcess preprocess(nullptr, &dict);
    CSegment segment(nullptr, nullptr);
    const char* sText = "abc";
    preprocess.Atomize(sText);
    EXPECT_EQ(segment.BestPath(preprocess), 5);
    EXPECT_EQ(JoinPath(sText, segment.Words()), "a/b/c");
}

// The search's own logarithm must rank scores as the C library's does: within
// two units in the last place of a result of size 1 or more (and as close in
// absolute terms below that), over the whole range of doubles, and the same
// answer where the library has a special one.
TEST(FastLogTest, MatchesTheLibraryLogarithm) {
    const tavro::CFastLog fastLog;
    auto Allowed = [](double dLog) { return 2.0 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(dLog)); };
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(-708.0, 709.0);
    std::uniform_real_distribution<double> probability(0.0, 1.0);
    for (int i = 0; i < 2000000; ++i) {
        const double x = (i % 2 == 0) ? std::exp(exponent(random)) : probability(random);
        if (!(x > 0.0)) continue;
        const double dExpected = std::log(x);
        ASSERT_NEAR(fastLog.Log(x), dExpected, Allowed(dExpected)) << "x = " << x;
    }
    for (const double x : {1.0, 2.0, 0.5, 1.0 - 1e-16, 1e-300, 1e308, std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min()})
        EXPECT_NEAR(fastLog.Log(x), std::log(x), Allowed(std::log(x))) << "x = " << x;
    EXPECT_EQ(fastLog.Log(0.0), -HUGE_VAL);
    EXPECT_EQ(fastLog.Log(std::numeric_limits<double>::infinity()), HUGE_VAL);
    EXPECT_TRUE(std::isnan(fastLog.Log(-1.0)));
    EXPECT_TRUE(std::isnan(fastLog.Log(std::nan(""))));
    EXPECT_EQ(fastLog.Log(std::numeric_limits<double>::denorm_min()), std::log(std::numeric_limits<double>::denorm_min()));
}

}  // namespace
