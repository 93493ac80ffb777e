// The HMM tagger (parts of speech and name roles) and the name pattern
// matcher, on small tables built in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "dict/PDAT.h"
#include "segment/ContextStat.h"
#include "segment/FSA.h"
#include "segment/HMMTagger.h"
#include "segment/POS.h"
#include "segment/WordContext.h"

namespace {

using tavro::CContextStat;
using tavro::CFSA;
using tavro::CHMMTagger;
using tavro::CPOS;
using tavro::CWordContext;
using tavro::word_t;

using TagList = std::vector<std::pair<uint8_t, int32_t>>;

word_t Word(int32_t nId, uint8_t nType = 30) {
    word_t word;
    word.id = nId;
    word.type = nType;
    return word;
}

std::vector<int> Tags(const std::vector<word_t>& vWords) {
    std::vector<int> vTags;
    for (const word_t& word : vWords) vTags.push_back(word.tag);
    return vTags;
}

// The score the tagger maximises, for one choice of tags; pWordContext,
// when given, rescores the steps into and out of the words it covers.
double PathScore(const CContextStat& context, double dVocab, const std::vector<word_t>& vWords,
                 const std::vector<std::pair<uint8_t, int32_t>>& vChoice,
                 const CWordContext* pWordContext = nullptr) {
    double dScore = 0.0;
    for (size_t j = 1; j < vWords.size(); ++j) {
        const uint8_t nPrevTag = vChoice[j - 1].first, nTag = vChoice[j].first;
        const int32_t nPrevSlot = pWordContext != nullptr ? pWordContext->Find(vWords[j - 1].id) : -1;
        const int32_t nSlot = pWordContext != nullptr ? pWordContext->Find(vWords[j].id) : -1;
        double dStep = std::log(context.TransitionProbability(nPrevTag, nTag));
        if (nPrevSlot >= 0) dStep = pWordContext->LogAfter(nPrevSlot, nPrevTag, nTag, dStep);
        dStep += std::log(vChoice[j].second + 0.02) - std::log(0.02 * dVocab + context.TagFrequency(nTag));
        if (nSlot >= 0) dStep = pWordContext->LogBefore(nSlot, nPrevTag, nTag, dStep);
        dScore += dStep;
    }
    return dScore;
}

// Every tag sequence is tried; the tagger's choice must score as well as the
// best of them (exact ties may pick either, so scores are compared). Every
// other round a word context table covers some of the words, neighbours
// included, with counts that disagree with the tag statistics.
TEST(HMMTaggerTest, ViterbiFindsTheBestSequence) {
    std::mt19937 random(7);
    for (int nRound = 0; nRound < 200; ++nRound) {
        const int nTags = 2 + static_cast<int>(random() % 4);
        std::vector<int32_t> vFreq(static_cast<size_t>(nTags));
        std::vector<std::vector<int32_t>> vTrans(static_cast<size_t>(nTags), std::vector<int32_t>(nTags));
        int32_t nTotal = 0;
        for (int a = 0; a < nTags; ++a) {
            for (int b = 0; b < nTags; ++b) vTrans[a][b] = random() % 3 == 0 ? 0 : static_cast<int32_t>(random() % 50);
            vFreq[a] = 1 + static_cast<int32_t>(random() % 100);
            nTotal += vFreq[a];
        }
        CContextStat context;
        ASSERT_TRUE(context.Assign(vFreq, vTrans, nTotal));
        std::vector<TagList> vById(7);
        vById[0] = {{0, 5}};   // the begin marker
        vById[6] = {{1, 5}};   // the end marker: the path is read back from it
        for (size_t nId = 1; nId < 6; ++nId) {
            const int nEntries = 1 + static_cast<int>(random() % 3);
            for (int k = 0; k < nEntries; ++k)
                vById[nId].push_back({static_cast<uint8_t>(random() % nTags), static_cast<int32_t>(random() % 20)});
        }
        CPOS table;
        ASSERT_TRUE(table.Assign(vById));
        const double dVocab = 10.0 + random() % 100;

        std::vector<word_t> vWords = {Word(0)};
        const int nLength = 1 + static_cast<int>(random() % 5);
        for (int j = 0; j < nLength; ++j) vWords.push_back(Word(1 + static_cast<int32_t>(random() % 5)));
        vWords.push_back(Word(6));

        CWordContext wordContext;
        const CWordContext* pWordContext = nullptr;
        if (nRound % 2 == 1) {
            std::vector<int32_t> vTotals(static_cast<size_t>(nTags));
            for (int32_t& nTotal : vTotals) nTotal = static_cast<int32_t>(random() % 40);
            std::vector<tavro::WordContextCell> vCells;
            for (int32_t nId = 1; nId < 6; ++nId) {
                if (random() % 2 == 0) continue;
                for (int nCell = 0; nCell < 6; ++nCell)
                    vCells.push_back({nId, static_cast<uint8_t>(random() % 2), static_cast<uint8_t>(random() % nTags),
                                      static_cast<uint8_t>(random() % nTags), 0, static_cast<int32_t>(random() % 30)});
            }
            ASSERT_TRUE(wordContext.Assign(vTotals, vCells));
            pWordContext = &wordContext;
        }

        CHMMTagger tagger(&table, &context, CHMMTagger::kPosDefaultTag, dVocab);
        tagger.SetWordContext(pWordContext);
        tagger.Tag(static_cast<int32_t>(vWords.size()), vWords.data());

        // Brute force over every choice of entries.
        double dBest = -INFINITY;
        std::vector<size_t> vPick(vWords.size(), 0);
        for (;;) {
            std::vector<std::pair<uint8_t, int32_t>> vChoice;
            for (size_t j = 0; j < vWords.size(); ++j) vChoice.push_back(vById[vWords[j].id][vPick[j]]);
            dBest = std::max(dBest, PathScore(context, dVocab, vWords, vChoice, pWordContext));
            size_t j = 1;
            for (; j < vWords.size(); ++j) {
                if (++vPick[j] < vById[vWords[j].id].size()) break;
                vPick[j] = 0;
            }
            if (j == vWords.size()) break;
        }
        // The tagger's tags, with the frequency of the entry it took.
        std::vector<std::pair<uint8_t, int32_t>> vGot;
        for (const word_t& word : vWords) {
            int32_t nFrequency = -1;
            for (const auto& entry : vById[word.id])
                if (entry.first == word.tag) nFrequency = std::max(nFrequency, entry.second);
            ASSERT_GE(nFrequency, 0) << "a tag that is not among the word's entries";
            vGot.push_back({word.tag, nFrequency});
        }
        EXPECT_NEAR(PathScore(context, dVocab, vWords, vGot, pWordContext), dBest, 1e-9) << "round " << nRound;
    }
}

// The tag statistics cannot tell a particle after a noun from a clause
// marker after a verb when other words share the marker's tag; the word's
// own counts can, both for the word itself and for the word after it.
TEST(HMMTaggerTest, WordContextDecidesByTheNeighboursTag) {
    // Tags: 0 begin, 1 noun, 2 verb, 3 particle, 4 marker; all steps alike.
    CContextStat context;
    ASSERT_TRUE(context.Assign({10, 10, 10, 10, 10}, std::vector<std::vector<int32_t>>(5, {2, 2, 2, 2, 2}), 50));
    // Ids: 0 the sentence markers, 1 a noun, 2 a verb, 3 the particle or
    // marker (the particle first, so it wins ties), 4 a noun or verb.
    CPOS table;
    ASSERT_TRUE(table.Assign({{{0, 5}}, {{1, 5}}, {{2, 5}}, {{3, 5}, {4, 5}}, {{1, 5}, {2, 5}}}));
    CWordContext wordContext;
    // Id 3: a particle after nouns, a marker after verbs; a verb follows it
    // as a marker.
    ASSERT_TRUE(wordContext.Assign({0, 100, 100, 0, 0}, {{3, CWordContext::kBefore, 3, 1, 0, 40},
                                                         {3, CWordContext::kBefore, 4, 2, 0, 40},
                                                         {3, CWordContext::kAfter, 4, 2, 0, 30},
                                                         {3, CWordContext::kAfter, 4, 1, 0, 1}}));
    struct Case {
        const char* sName;
        std::vector<int32_t> vIds;
        std::vector<int> vPlain, vWithContext;
    };
    const Case kCases[] = {
        {"after a noun", {0, 1, 3, 0}, {0, 1, 3, 0}, {0, 1, 3, 0}},
        {"after a verb", {0, 2, 3, 0}, {0, 2, 3, 0}, {0, 2, 4, 0}},
        {"the word after a marker", {0, 2, 3, 4, 0}, {0, 2, 3, 1, 0}, {0, 2, 4, 2, 0}},
        {"uncovered words only", {0, 4, 1, 0}, {0, 1, 1, 0}, {0, 1, 1, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sName);
        for (const bool bContext : {false, true}) {
            std::vector<word_t> vWords;
            for (int32_t nId : c.vIds) vWords.push_back(Word(nId));
            CHMMTagger tagger(&table, &context, CHMMTagger::kPosDefaultTag, 100.0);
            if (bContext) tagger.SetWordContext(&wordContext);
            tagger.Tag(static_cast<int32_t>(vWords.size()), vWords.data());
            EXPECT_EQ(Tags(vWords), bContext ? c.vWithContext : c.vPlain);
        }
    }
}

TEST(HMMTaggerTest, WordsWithoutEntriesGetTheDefaultTags) {
    CContextStat context;
    ASSERT_TRUE(context.Assign({10, 10}, {{1, 1}, {1, 1}}, 20));
    // Id 0 (the begin marker) has two entries; id 1 one; id 2 none.
    CPOS table;
    ASSERT_TRUE(table.Assign({{{1, 3}, {0, 9}}, {{0, 4}}, {}}));
    struct Case {
        const char* sName;
        std::vector<word_t> vWords;
        uint8_t nDefault;
        std::vector<int> vTags;
    };
    const Case kCases[] = {
        {"begin keeps its first entry", {Word(0), Word(1), Word(0)}, 21, {1, 0, 1}},
        {"no entry: default tag", {Word(0), Word(2), Word(-1), Word(99), Word(1)}, 21, {1, 21, 21, 21, 0}},
        {"role default", {Word(0), Word(2), Word(1)}, 22, {1, 22, 0}},
        {"punctuation types give 78, others the default after them",
         {Word(0), Word(-1, 1), Word(-1, 4), Word(-1, 30), Word(2, 2)}, 21, {1, 78, 78, 21, 78}},
        {"one word", {Word(0)}, 21, {1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sName);
        std::vector<word_t> vWords = c.vWords;
        CHMMTagger tagger(&table, &context, c.nDefault, 100.0);
        tagger.Tag(static_cast<int32_t>(vWords.size()), vWords.data());
        EXPECT_EQ(Tags(vWords), c.vTags);
    }
}

// An uncovered word takes the tags of the last-character table at its last
// character, when there is one; else the default, as before.
TEST(HMMTaggerTest, UncoveredWordsTakeTheTagsOfTheirLastCharacter) {
    // Tags 0 to 2, every transition alike, so emissions alone decide.
    CContextStat context;
    ASSERT_TRUE(context.Assign({10, 10, 10}, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 30));
    tavro::CPDAT dict;
    ASSERT_TRUE(dict.BeginBuild());
    int32_t nBegin = -1, nEnd = -1, nVerbEnd = -1, nNoEntry = -1;
    ASSERT_TRUE(dict.AddBuildWord("#B", &nBegin));
    ASSERT_TRUE(dict.AddBuildWord("#E", &nEnd));
    ASSERT_TRUE(dict.AddBuildWord(tavro_test::Gbk("骑").c_str(), &nVerbEnd));
    ASSERT_TRUE(dict.AddBuildWord(tavro_test::Gbk("铁").c_str(), &nNoEntry));
    ASSERT_TRUE(dict.EndBuild());
    std::vector<TagList> vTags(4), vSuffixes(4);
    vTags[static_cast<size_t>(nBegin)] = {{0, 5}};
    vTags[static_cast<size_t>(nEnd)] = {{0, 5}};   // the path is read back from the last word
    vSuffixes[static_cast<size_t>(nVerbEnd)] = {{1, 2}, {2, 6}};   // words ending in 骑: mostly tag 2
    CPOS table, suffixes;
    ASSERT_TRUE(table.Assign(vTags));
    ASSERT_TRUE(suffixes.Assign(vSuffixes));

    // Text: 领骑 港铁 骑 a骑, byte offsets 0-4, 4-8, 8-10, 10-13.
    const std::string sText = tavro_test::Gbk("领骑港铁骑") + "a" + tavro_test::Gbk("骑");
    auto Span = [](int32_t nStart, int32_t nEnd) {
        word_t word = Word(-1);
        word.start = nStart;
        word.end = nEnd;
        return word;
    };
    struct Case {
        const char* sName;
        word_t word;
        int32_t nTextBytes;
        bool bTables;
        int nTag;
    };
    const Case kCases[] = {
        {"last character in the table", Span(0, 4), 13, true, 2},
        {"after a one-byte character", Span(10, 13), 13, true, 2},
        {"last character without entries", Span(4, 8), 13, true, 21},
        {"one character is no compound", Span(8, 10), 13, true, 21},
        {"offsets outside the text", Span(0, 4), 3, true, 21},
        {"no offsets", Word(-1), 13, true, 21},
        {"no tables given", Span(0, 4), 13, false, 21},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sName);
        CHMMTagger tagger(&table, &context, CHMMTagger::kPosDefaultTag, 100.0, c.bTables ? &suffixes : nullptr,
                          c.bTables ? &dict : nullptr);
        std::vector<word_t> vWords = {Word(nBegin), c.word, Word(nEnd)};
        tagger.Tag(static_cast<int32_t>(vWords.size()), vWords.data(), sText.c_str(), c.nTextBytes);
        EXPECT_EQ(vWords[1].tag, c.nTag);
    }
    // Without the text nothing is guessed either.
    CHMMTagger tagger(&table, &context, CHMMTagger::kPosDefaultTag, 100.0, &suffixes, &dict);
    std::vector<word_t> vWords = {Word(nBegin), Span(0, 4), Word(nEnd)};
    tagger.Tag(static_cast<int32_t>(vWords.size()), vWords.data());
    EXPECT_EQ(vWords[1].tag, 21);
}

TEST(HMMTaggerTest, BeginMarkerWithoutEntryAndEmptyTablesStillTag) {
    CPOS emptyTable;
    CContextStat noTags;   // N = 0: every transition has the floor probability
    std::vector<word_t> vWords = {Word(0), Word(1), Word(-1, 2), Word(5)};
    CHMMTagger tagger(&emptyTable, &noTags, CHMMTagger::kPosDefaultTag, 0.0);
    tagger.Tag(static_cast<int32_t>(vWords.size()), vWords.data());
    EXPECT_EQ(Tags(vWords), (std::vector<int>{21, 21, 78, 21}));

    CHMMTagger noTables(nullptr, nullptr, CHMMTagger::kRoleDefaultTag, 1.0);
    noTables.Tag(static_cast<int32_t>(vWords.size()), vWords.data());
    EXPECT_EQ(Tags(vWords), (std::vector<int>{22, 22, 78, 22}));
    noTables.Tag(0, vWords.data());   // nothing to do
}

TEST(HMMTaggerTest, EqualScoresGoToTheEarlierCandidate) {
    // Two tags alike in every count: both paths score the same.
    CContextStat context;
    ASSERT_TRUE(context.Assign({5, 5, 5}, {{0, 2, 2}, {0, 2, 2}, {0, 2, 2}}, 15));
    CPOS table;
    ASSERT_TRUE(table.Assign({{{0, 1}}, {{2, 4}, {1, 4}}, {{1, 4}, {2, 4}}}));
    std::vector<word_t> vWords = {Word(0), Word(1), Word(2)};
    CHMMTagger tagger(&table, &context, CHMMTagger::kPosDefaultTag, 10.0);
    tagger.Tag(3, vWords.data());
    EXPECT_EQ(Tags(vWords), (std::vector<int>{0, 2, 1}));
}

TEST(HMMTaggerTest, JoinedNamesKeepTheirTag) {
    CContextStat context;
    ASSERT_TRUE(context.Assign({10, 10}, {{1, 1}, {1, 1}}, 20));
    CPOS table;
    ASSERT_TRUE(table.Assign({{{1, 3}}, {{0, 4}}}));
    std::vector<word_t> vWords = {Word(0), Word(1, tavro::kTypePersonName), Word(0, 30)};
    vWords[1].tag = 27;   // given by the name patterns
    CHMMTagger tagger(&table, &context, CHMMTagger::kPosDefaultTag, 10.0);
    tagger.Tag(3, vWords.data());
    EXPECT_EQ(vWords[1].tag, 27);
    EXPECT_EQ(vWords[1].type, tavro::kTypePersonName);
    tagger.Tag(3, vWords.data());   // tagging again keeps the name's tag
    EXPECT_EQ(vWords[1].tag, 27);
}

// Roles: 0 surname, 1 first given character, 2 second given character,
// 3 a word after a name, 4 a one-word "name". State 3 accepts a three-word
// name and may go on with role 3 to state 5, which never accepts.
CFSA NamePatterns() {
    CFSA fsa;
    const int32_t n = -1;
    EXPECT_TRUE(fsa.Assign(5, {0, 0, 1, 1, 1, 0}, {0, 0, 40, 41, 42, 0},
                           {1, n, n, n, 4,  /* 0 */
                            n, 2, n, n, n,  /* 1 */
                            n, n, 3, n, n,  /* 2 */
                            n, n, n, 5, n,  /* 3 */
                            n, n, n, n, n,  /* 4 */
                            n, n, n, n, n}));
    return fsa;
}

std::string Show(const std::vector<word_t>& vWords, int32_t nCount) {
    std::string sOut;
    for (int32_t i = 0; i < nCount; ++i) {
        const word_t& word = vWords[static_cast<size_t>(i)];
        if (!sOut.empty()) sOut += ' ';
        sOut += std::to_string(word.start) + "-" + std::to_string(word.end);
        if (word.id == 1000)
            sOut += "#" + std::to_string(word.tag) + (word.type == tavro::kTypePersonName ? "" : "(not a name word)");
    }
    return sOut;
}

TEST(FSAMatchTest, NamesAreJoinedInPlace) {
    const CFSA fsa = NamePatterns();
    struct Case {
        const char* sName;
        std::vector<int> vRoles;   // of the words between the markers
        const char* sExpected;     // start-end of each word, #type for names
    };
    const Case kCases[] = {
        {"a three-word name", {0, 1, 2, 3}, "0-0 0-3#41 3-4 4-4"},
        {"two names in a row", {0, 1, 0, 1, 2}, "0-0 0-2#40 2-5#41 5-5"},
        {"longest accepted prefix, then the rest read again", {0, 1, 2, 3, 0, 1}, "0-0 0-3#41 3-4 4-6#40 6-6"},
        {"a one-word name is no name", {4, 3}, "0-0 0-1 1-2 2-2"},
        {"the word that ends a run starts none", {0, 0, 1}, "0-0 0-1 1-2 2-3 3-3"},
        {"a run open at the end is closed", {3, 0, 1}, "0-0 0-1 1-3#40 3-3"},
        {"roles beyond the table", {0, 200, 1, 255}, "0-0 0-1 1-2 2-3 3-4 4-4"},
        {"no words", {}, "0-0 0-0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sName);
        // Word i covers bytes i-1 .. i; the markers cover nothing.
        std::vector<word_t> vWords(1);
        vWords[0].start = vWords[0].end = 0;
        vWords[0].tag = 0;   // a surname role on the begin marker must not start a name
        int32_t nPos = 0;
        for (int nRole : c.vRoles) {
            word_t word;
            word.start = nPos;
            word.end = ++nPos;
            word.tag = static_cast<uint8_t>(nRole);
            vWords.push_back(word);
        }
        word_t end;
        end.start = end.end = nPos;
        end.tag = 1;
        vWords.push_back(end);
        int32_t nCount = static_cast<int32_t>(vWords.size());
        fsa.Match(vWords.data(), &nCount, 1000);
        EXPECT_EQ(Show(vWords, nCount), c.sExpected);
    }
}

// MayMatch may let through sentences without names, but must never hold
// back one in which role tagging and the patterns join a name. A tagger
// prepared for the patterns answers exactly as one that is not.
TEST(FSAMatchTest, MayMatchNeverMissesAName) {
    const CFSA fsa = NamePatterns();
    std::mt19937 random(11);
    int nNamed = 0, nSkipped = 0;
    for (int nRound = 0; nRound < 2000; ++nRound) {
        // Roles 0..5 and a high one; ids 1..8 with random roles, 9 none.
        std::vector<TagList> vById(10);
        vById[0] = {{3, 1}};
        for (size_t nId = 1; nId < 9; ++nId) {
            const int nEntries = static_cast<int>(random() % 3);
            for (int k = 0; k < nEntries; ++k) {
                const int nRole = random() % 8 == 0 ? 70 : static_cast<int>(random() % 6);
                vById[nId].push_back({static_cast<uint8_t>(nRole), 1 + static_cast<int32_t>(random() % 9)});
            }
        }
        CPOS roles;
        ASSERT_TRUE(roles.Assign(vById));
        CContextStat context;
        ASSERT_TRUE(context.Assign(std::vector<int32_t>(6, 10), {{1, 5, 1, 1, 1, 1}, {1, 1, 5, 1, 1, 1}, {1, 1, 1, 5}}, 60));
        std::vector<word_t> vWords = {Word(0)};
        const int nLength = 1 + static_cast<int>(random() % 6);
        for (int j = 0; j < nLength; ++j) vWords.push_back(Word(1 + static_cast<int32_t>(random() % 9)));
        vWords.push_back(Word(0));
        CHMMTagger tagger(&roles, &context, CHMMTagger::kRoleDefaultTag, 10.0);
        const bool bMay = tagger.MayMatch(fsa, static_cast<int32_t>(vWords.size()), vWords.data());
        CHMMTagger prepared(&roles, &context, CHMMTagger::kRoleDefaultTag, 10.0);
        prepared.PrepareMayMatch(fsa);
        EXPECT_EQ(prepared.MayMatch(fsa, static_cast<int32_t>(vWords.size()), vWords.data()), bMay)
            << "round " << nRound;
        tagger.Tag(static_cast<int32_t>(vWords.size()), vWords.data());
        int32_t nCount = static_cast<int32_t>(vWords.size());
        fsa.Match(vWords.data(), &nCount, 1000);
        const bool bJoined = nCount < static_cast<int32_t>(vWords.size());
        if (bJoined) ++nNamed;
        if (!bMay) ++nSkipped;
        EXPECT_TRUE(bMay || !bJoined) << "round " << nRound;
    }
    // Both kinds of sentence occurred, so the check was exercised.
    EXPECT_GT(nNamed, 0);
    EXPECT_GT(nSkipped, 0);
}

// Words without entries count with their default tag (78 for punctuation
// types, else 22), and a table with more symbols than the prepared check
// numbers is checked the plain way; prepared or not, the answers agree.
TEST(FSAMatchTest, MayMatchUsesDefaultTagsAndManySymbols) {
    // 0 -22-> 1 -78-> 2 (accepts); in the wide table also 0 -s-> 1 for
    // s = 30..49, twenty symbols that lead somewhere.
    auto patterns = [](bool bWide) {
        const int32_t nSymbols = 80;
        std::vector<int32_t> vNext(3 * nSymbols, -1);
        vNext[22] = 1;
        vNext[nSymbols + 78] = 2;
        if (bWide)
            for (int32_t s = 30; s < 50; ++s) vNext[static_cast<size_t>(s)] = 1;
        CFSA fsa;
        EXPECT_TRUE(fsa.Assign(nSymbols, {0, 0, 1}, {0, 0, 40}, vNext));
        return fsa;
    };
    CPOS roles;
    ASSERT_TRUE(roles.Assign({{{3, 1}}, {{35, 2}}}));   // id 0 the markers, id 1 role 35
    const struct {
        std::vector<int32_t> vIds;
        std::vector<uint8_t> vTypes;
        bool bWide;
        bool bMay;
    } kCases[] = {
        {{5, 6, 7}, {30, 1, 30}, false, true},    // default 22, then punctuation's 78
        {{5, 6, 7}, {1, 30, 30}, false, false},   // the other way round
        {{1, 6, 7}, {30, 1, 30}, false, false},   // role 35 leads nowhere here
        {{1, 6, 7}, {30, 1, 30}, true, true},     // but in the wide table
    };
    for (const auto& c : kCases) {
        const CFSA fsa = patterns(c.bWide);
        std::vector<word_t> vWords = {Word(0)};
        for (size_t j = 0; j < c.vIds.size(); ++j) vWords.push_back(Word(c.vIds[j], c.vTypes[j]));
        vWords.push_back(Word(0));
        CHMMTagger plain(&roles, nullptr, CHMMTagger::kRoleDefaultTag, 10.0);
        CHMMTagger prepared(&roles, nullptr, CHMMTagger::kRoleDefaultTag, 10.0);
        prepared.PrepareMayMatch(fsa);
        const int32_t nCount = static_cast<int32_t>(vWords.size());
        EXPECT_EQ(plain.MayMatch(fsa, nCount, vWords.data()), c.bMay) << c.vIds[0] << " wide " << c.bWide;
        EXPECT_EQ(prepared.MayMatch(fsa, nCount, vWords.data()), c.bMay) << c.vIds[0] << " wide " << c.bWide;
    }
}

TEST(FSAMatchTest, AnEmptyTableRecognisesNothing) {
    CFSA empty;
    std::vector<word_t> vWords(5);
    for (size_t i = 0; i < vWords.size(); ++i) {
        vWords[i].start = static_cast<int32_t>(i);
        vWords[i].end = static_cast<int32_t>(i) + 1;
        vWords[i].tag = 0;
    }
    int32_t nCount = 5;
    empty.Match(vWords.data(), &nCount, 1000);
    EXPECT_EQ(nCount, 5);
    empty.Match(nullptr, &nCount, 1000);
    EXPECT_EQ(nCount, 5);
}

}  // namespace
