// The Data directory end to end: our builder makes it from text sources, and
// TAVRO_Init loads every file of it. Damaged files must fail cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "DataBuilder.h"
#include "TAVRO.h"
#include "TestSupport.h"
#include "core/Globals.h"
#include "core/Resources.h"
#include "dict/CodeTran.h"
#include "dict/PDAT.h"
#include "dict/Unigram.h"
#include "segment/POS.h"
#include "segment/POSmap.h"
#include "segment/WordContext.h"

namespace {

namespace fs = std::filesystem;
using tavro_test::CFixtureData;
using tavro_test::CTempDir;
using tavro_test::Gbk;
using tavro_test::ReadFile;
using tavro_test::WriteFile;

// Builds Data from the sources the quick way (no encoding tables, nothing
// printed); false with *psError set on failure, as BuildData.
bool BuildQuickly(const std::string& sSources, const std::string& sData, std::string* psError,
                  tavro_tools::BuildReport* pReport = nullptr) {
    // Quick builds skip the encoding tables and print nothing. When the caller passes no report, a
    // local one is used, so BuildData always receives a non-null report.
    tavro_tools::BuildOptions options;
    options.bQuiet = true;
    options.bEncodingTables = false;
    tavro_tools::BuildReport report;
    return tavro_tools::BuildData(sSources, sData, options, pReport != nullptr ? pReport : &report, psError);
}

// The fixture Data must load with Init returning 1. TAVRO_IsWord then accepts only whole words,
// accepts English words in any case, and rejects empty input.
TEST(DataTest, FixtureInitialisesAndAnswersWordQuestions) {
    CFixtureData data;
    ASSERT_EQ(data.Init(), 1) << TAVRO_GetLastErrorMsg();
    EXPECT_TRUE(TAVRO_IsWord(Gbk("中国").c_str()));
    EXPECT_TRUE(TAVRO_IsWord(Gbk("自然语言").c_str()));
    EXPECT_FALSE(TAVRO_IsWord(Gbk("自然语").c_str())) << "a prefix of a word is not a word";
    EXPECT_TRUE(TAVRO_IsWord("APPLE")) << "English words, case folded";
    EXPECT_FALSE(TAVRO_IsWord("xyzzy"));
    EXPECT_FALSE(TAVRO_IsWord(""));

    const tavro::CUnigram& core = *tavro::g_pCoreUnigram;
    const tavro::CUnigram& english = *tavro::g_pEnglishUnigram;
    // The smoothed unigram probability adds 0.05 to a word's count and divides by 0.05 times the
    // vocabulary plus the total count. For example, with a vocabulary of 1000 and a total of 9950,
    // an unseen word gets 0.05 / (50 + 9950) = 5e-6.
    const double dAbsent = 0.05 / (0.05 * core.Vocab() + core.Total());
    EXPECT_DOUBLE_EQ(TAVRO_GetUniProb(Gbk("没见过的词").c_str()), dAbsent);
    const int32_t nId = tavro::g_pCoreDict->Search(Gbk("中国").c_str());
    EXPECT_DOUBLE_EQ(TAVRO_GetUniProb(Gbk("中国").c_str()),
                     (core.GetValue(nId) + 0.05) / (0.05 * core.Vocab() + core.Total()));
    // "Apple" is counted in the English unigram under its case-folded form, which the fixture
    // counts 50 times. The English table's own vocabulary and total make the denominator.
    EXPECT_DOUBLE_EQ(TAVRO_GetUniProb("Apple"),
                     (50 + 0.05) / (0.05 * english.Vocab() + english.Total()));
    // A null word gives exactly 0.0, not the unseen-word probability.
    EXPECT_EQ(TAVRO_GetUniProb(nullptr), 0.0);

    // Every placeholder was found.
    for (int32_t nPlaceholder :
         {tavro::g_nBeginId, tavro::g_nEndId, tavro::g_nUnknownStringId, tavro::g_nUnknownPersonId,
          tavro::g_nUnknownPlaceId, tavro::g_nUnknownOrgId, tavro::g_nUnknownTimeId,
          tavro::g_nUnknownNumberId, tavro::g_nUnknownProperId, tavro::g_nDashId, tavro::g_nOneId})
        EXPECT_GE(nPlaceholder, 0);
}

// Each configuration is loaded, checked, released and loaded again. This proves that Exit resets
// every global, so a second Init starts from nothing.
TEST(DataTest, SwitchesDecideWhatIsLoadedAndExitReleasesAll) {
    struct Case {
        const char* sName;
        const char* sConfig;
        int nEncoding;
    };
    // Only the first case switches on the optional resources, and only it uses encoding 1. bAll
    // below relies on that pairing to tell the two cases apart.
    const Case kCases[] = {
        {"every optional resource",
         "<TagSet>TAVRO.map</TagSet><UserDict>on</UserDict><FieldDict>on</FieldDict>"
         "<GranularityContorl>on</GranularityContorl><Sentiment>on</Sentiment>", 1},
        {"tagger and person names off",
         "<TagSet>TAVRO.map</TagSet><Tagger>off</Tagger><Person>off</Person>", 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sName);
        CFixtureData data;
        WriteFile(data.DataPath() + "/Configure.xml", c.sConfig);
        // The second round catches state that survives TAVRO_Exit and would make a re-Init differ
        // from the first.
        for (int nRound = 0; nRound < 2; ++nRound) {   // init, exit, init again
            ASSERT_EQ(data.Init(c.nEncoding), 1) << TAVRO_GetLastErrorMsg();
            const bool bAll = c.nEncoding == 1;
            EXPECT_EQ(tavro::g_pUserDict != nullptr, bAll);
            EXPECT_EQ(tavro::g_pFieldDict != nullptr, bAll);
            EXPECT_EQ(tavro::g_pFieldDictPOS != nullptr, bAll);
            EXPECT_EQ(tavro::g_pGranDictPOS != nullptr, bAll);
            EXPECT_EQ(tavro::g_pSentimentUnigram != nullptr, bAll);
            EXPECT_EQ(tavro::g_pCorePOS != nullptr, bAll);
            // This POS map slot is filled only in the first configuration, alongside the tagger's
            // core POS table.
            EXPECT_EQ(tavro::g_pPOSmaps[3] != nullptr, bAll);
            EXPECT_EQ(tavro::g_pPersonFSA != nullptr, bAll);
            // Both cases ask for a non-zero encoding, so the conversion tables must be present and
            // complete either way.
            ASSERT_NE(tavro::g_pCodeTran, nullptr);
            EXPECT_TRUE(tavro::g_pCodeTran->IsComplete()) << "UTF-8 and BIG5 tables are built";
            EXPECT_NE(tavro::g_pKeyBlackList, nullptr);
            EXPECT_NE(tavro::g_pNEPOS, nullptr);
            ASSERT_TRUE(TAVRO_Exit());
            EXPECT_EQ(tavro::g_pCoreDict, nullptr);
            EXPECT_EQ(tavro::g_pUserDict, nullptr);
            EXPECT_EQ(tavro::g_pCodeTran, nullptr);
            // After Exit, placeholder ids go back to -1, the value the first test requires to be
            // replaced by a real id.
            EXPECT_EQ(tavro::g_nBeginId, -1);
        }
    }
}

// Each case damages one file of a fresh fixture and checks Init's answer and its last error
// message. A result of 1 means the file is optional, so its loss is logged and loading goes on. A
// result of 0 means the file is required and Init fails.
TEST(DataTest, MissingOrDamagedFilesFailCleanly) {
    struct Case {
        const char* sFile;
        enum { kRemove, kTruncate, kGarbage, kHugeCount, kNegativeCount } eDamage;
        size_t nCountAt;           // byte offset of the count that is damaged
        int nResult;               // TAVRO_Init's answer
        const char* sLastError;    // prefix of the message, "" = not checked
    };
    const Case kCases[] = {
        {"KeyBlackList.pdat", Case::kRemove, 0, 1, ""},   // optional and silent
        {"UserDict.pdat", Case::kGarbage, 0, 1, "Cannot open user dictionary "},
        {"FieldDict.pdat", Case::kTruncate, 0, 1, "Cannot open field dictionary "},
        {"charset.type", Case::kRemove, 0, 0, "Cannot open file "},
        {"CoreDict.pdat", Case::kTruncate, 0, 0, "Cannot open file "},
        {"CoreDict.pdat", Case::kHugeCount, 262144, 0, "Cannot open file "},   // max index
        {"CoreDict.unig", Case::kHugeCount, 4, 1, ""},   // a short table still loads
        {"CoreDict.unig", Case::kNegativeCount, 4, 0, ""},
        {"BiWord.big", Case::kTruncate, 0, 1, ""},
        {"BiWord.big", Case::kNegativeCount, 0, 0, "Cannot open file "},
        {"CoreDict.pos", Case::kTruncate, 0, 1, ""},
        {"CoreDict.sfx", Case::kRemove, 0, 1, ""},    // optional: no guesses without it
        {"CoreDict.sfx", Case::kGarbage, 0, 1, ""},
        {"TAVRO.ctx", Case::kRemove, 0, 0, "Cannot open file "},
        {"TAVRO.map", Case::kRemove, 0, 0, "Cannot open file "},
        {"nr.fsa", Case::kHugeCount, 4, 1, ""},
        {"English/English.pdat", Case::kRemove, 0, 0, "Cannot open file "},
        {"English/Irrel2regular.map", Case::kNegativeCount, 4, 0, "Cannot open file "},
        {"English/ne.pos", Case::kTruncate, 0, 1, ""},
    };
    // The fixed seed makes the garbage bytes identical on every run, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.sFile) + " damage " + std::to_string(c.eDamage));
        CFixtureData data;
        WriteFile(data.DataPath() + "/Configure.xml",
                  "<TagSet>TAVRO.map</TagSet><UserDict>on</UserDict><FieldDict>on</FieldDict>");
        const std::string sPath = data.DataPath() + "/" + c.sFile;
        std::string sBytes = ReadFile(sPath);
        // Every damaged file must hold at least 8 bytes, which leaves room for a 4-byte count at
        // offset 0 or 4.
        ASSERT_GE(sBytes.size(), 8u);
        switch (c.eDamage) {
            case Case::kRemove: fs::remove(sPath); break;
            // The file keeps its first two thirds: a 300-byte file becomes 200 bytes.
            case Case::kTruncate: WriteFile(sPath, sBytes.substr(0, sBytes.size() * 2 / 3)); break;
            case Case::kGarbage:
                for (char& b : sBytes) b = static_cast<char>(random());
                WriteFile(sPath, sBytes);
                break;
            case Case::kHugeCount:
            case Case::kNegativeCount: {
                // The file is cut short as well, so a huge count meets few bytes.
                const size_t nAt = c.nCountAt;
                // 0x7fffffff is the largest int32 count; -5 is a negative one. Both are copied in
                // host byte order over the existing count.
                const int32_t nCount = c.eDamage == Case::kHugeCount ? 0x7fffffff : -5;
                std::memcpy(&sBytes[nAt], &nCount, 4);
                // Only 64 bytes after the count are kept: a count at offset 4 leaves a 68-byte
                // file, far shorter than the huge count claims.
                WriteFile(sPath, sBytes.substr(0, std::min(sBytes.size(), nAt + 64)));
                break;
            }
        }
        EXPECT_EQ(data.Init(), c.nResult) << TAVRO_GetLastErrorMsg();
        const std::string sLast = TAVRO_GetLastErrorMsg();
        if (*c.sLastError != '\0') {
            // rfind with position 0 returns 0 only when the message starts with the expected
            // prefix.
            EXPECT_EQ(sLast.rfind(c.sLastError, 0), 0u) << sLast;
            EXPECT_NE(sLast.find(c.sFile), std::string::npos) << "the message names the file";
        }
        // When loading succeeded, these calls are made for their side effects only. A read past a
        // short table would show up as a crash or a sanitizer report, not as a wrong answer.
        if (c.nResult == 1) {
            // Whatever was loaded answers questions without reading out of bounds.
            TAVRO_IsWord(Gbk("中国").c_str());
            TAVRO_GetUniProb(Gbk("北京").c_str());
            TAVRO_GetUniProb("went");
            TAVRO_ParagraphProcess(Gbk("骑手领骑了一段路").c_str(), 1);
        } else {
            // A failed Init must leave the library reporting itself not ready.
            EXPECT_FALSE(TAVRO_NWI_Complete());
        }
    }
}

// The placeholder word is removed from the sources. The builder still succeeds, but Init must
// refuse the result and log why.
TEST(DataTest, MissingPlaceholderWordFailsInitialisation) {
    CTempDir sources;
    fs::copy(TAVRO_FIXTURE_SOURCES, sources.Path(), fs::copy_options::recursive);
    std::string sWords = ReadFile(sources.Path() + "/words.txt");
    const std::string sLine = "未##专\t100\tnz:100\n";
    // The line must exist exactly as written; otherwise the erase below would remove nothing and
    // the test would prove nothing.
    ASSERT_NE(sWords.find(sLine), std::string::npos);
    sWords.erase(sWords.find(sLine), sLine.size());
    WriteFile(sources.Path() + "/words.txt", sWords);
    CTempDir root;
    std::string sError;
    ASSERT_TRUE(BuildQuickly(sources.Path(), root.Path() + "/Data", &sError)) << sError;
    // Init takes the root that contains Data, not the Data directory itself.
    EXPECT_EQ(TAVRO_Init(root.Path().c_str(), 0, nullptr), 0);
    // The error log file for the current day, inside Data, must hold the core dictionary message.
    EXPECT_NE(ReadFile(tavro_test::TodayErrFile(root.Path() + "/Data"))
                  .find("\tThe Core Dictionary has been destroyed! \n"),
              std::string::npos);
    EXPECT_FALSE(TAVRO_NWI_Complete());
}

// Two builds from the same sources must give byte-identical files at every relative path.
TEST(DataBuilderTest, BuildsAreDeterministic) {
    tavro_tools::BuildOptions options;
    options.bQuiet = true;
    CTempDir first, second;
    std::string sError;
    tavro_tools::BuildReport report;
    ASSERT_TRUE(tavro_tools::BuildData(TAVRO_FIXTURE_SOURCES, first.Path(), options, &report, &sError))
        << sError;
    ASSERT_TRUE(tavro_tools::BuildData(TAVRO_FIXTURE_SOURCES, second.Path(), options, &report, &sError))
        << sError;
    // gtest streams the message only on failure, so front() runs only when vSkipped is non-empty.
    EXPECT_TRUE(report.vSkipped.empty()) << report.vSkipped.front();
    size_t nFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(first.Path())) {
        if (!entry.is_regular_file()) continue;
        const std::string sRelative = fs::relative(entry.path(), first.Path()).string();
        SCOPED_TRACE(sRelative);
        EXPECT_EQ(ReadFile(entry.path().string()), ReadFile(second.Path() + "/" + sRelative));
        ++nFiles;
    }
    // The count guards against a build that writes few files. Identical sets of missing files
    // would otherwise pass the byte-for-byte comparison.
    EXPECT_GE(nFiles, 30u) << "every file of the load sequence and the encoding tables";
}

TEST(DataBuilderTest, BadLinesAreReportedAndSkippedBadFilesStopTheBuild) {
    struct Case {
        const char* sFile;
        std::string sAppend;
        const char* sExpected;   // part of the report or error
        bool bBuilds;            // false: the whole build stops
    };
    // For a case that builds, the bad line is skipped and reported exactly once. For a case that
    // does not build, the whole build stops with the message in sError.
    const Case kCases[] = {
        {"words.txt", "新词\t12\tnoun:3\n", "unknown tag 'noun'", true},
        {"words.txt", "新词\tmany\n", "'many' is not a valid count", true},
        {"words.txt", "新词\n", "expected word, frequency", true},
        {"words.txt", std::string(98, 'x') + "新词\t1\n", "longer than 100 bytes", true},
        {"words.txt", "\xF0\x9F\x98\x80\t1\n", "no GBK form", true},   // an emoji
        {"bigrams.txt", "没有\t这个词\t3\n", "not in the core dictionary", true},
        {"charset.txt", "U+12G4\t3\n", "expected U+XXXX", true},
        {"names.fsa.txt", "0 Q 1\n", "unknown role 'Q'", true},
        {"word-context.txt", "的\tbeside\tn\tu\t3\n", "expected before or after", true},
        {"word-context.txt", "没有这个词\tbefore\tn\tu\t3\n", "not in the core dictionary", true},
        {"word-context.txt", "的\tafter\tu\tnoun\t3\n", "unknown tag 'noun'", true},
        {"word-context.txt", "的\tafter\tu\n", "expected word, before or after, tag, tag and count", true},
        {"words.txt", "坏\xC3\x28字\t1\n", "not UTF-8", false},
        {"tagset.txt", "n\n", "listed twice", false},
        {"roles.txt", "A\n", "listed twice", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.sFile) + " + " + c.sAppend);
        CTempDir sources, output;
        fs::copy(TAVRO_FIXTURE_SOURCES, sources.Path(), fs::copy_options::recursive);
        const std::string sPath = sources.Path() + "/" + c.sFile;
        const std::string sOriginal = ReadFile(sPath);
        // The appended line's number is one more than the count of newlines. A 10-line source
        // ending in a newline puts the new line at 11. This assumes each source ends with a
        // newline.
        const size_t nLine = static_cast<size_t>(std::count(sOriginal.begin(), sOriginal.end(), '\n')) + 1;
        WriteFile(sPath, sOriginal + c.sAppend);
        tavro_tools::BuildReport report;
        std::string sError;
        const bool bBuilt = BuildQuickly(sources.Path(), output.Path(), &sError, &report);
        EXPECT_EQ(bBuilt, c.bBuilds) << sError;
        // A skipped line is looked for in the report; a stopping error is looked for in sError.
        // Both must name the file and line as "file:line:".
        const std::string sSaid = c.bBuilds ? (report.vSkipped.empty() ? "" : report.vSkipped[0]) : sError;
        EXPECT_NE(sSaid.find(std::string(c.sFile) + ":" + std::to_string(nLine) + ":"), std::string::npos)
            << sSaid;
        EXPECT_NE(sSaid.find(c.sExpected), std::string::npos) << sSaid;
        if (c.bBuilds) {
            EXPECT_EQ(report.vSkipped.size(), 1u);
        }
    }
}

// The last-character table: the main tag of each core word of two or three
// characters, counted once per word at the id of its last character.
TEST(DataBuilderTest, LastCharacterTableCountsWordsByMainTag) {
    CTempDir sources, output;
    fs::copy(TAVRO_FIXTURE_SOURCES, sources.Path(), fs::copy_options::recursive);
    // These words are appended so that several words of different lengths and tags share the same
    // last character.
    WriteFile(sources.Path() + "/words.txt",
              ReadFile(sources.Path() + "/words.txt") +
                  "骑\t50\tv:50\n铁骑\t4\tn:1 v:3\n单骑\t2\tn:2\n领骑\t3\tv:3\n领骑\t1\tn:5\n"
                  "一人一骑\t9\ti:9\n骑士\t7\tn:7\n");
    std::string sError;
    ASSERT_TRUE(BuildQuickly(sources.Path(), output.Path() + "/Data", &sError)) << sError;
    ASSERT_EQ(TAVRO_Init(output.Path().c_str(), 0, nullptr), 1) << TAVRO_GetLastErrorMsg();
    ASSERT_NE(tavro::g_pCoreSuffixPOS, nullptr);
    const tavro::PosEntry* pEntries = nullptr;
    // Entries returns the count and points pEntries at the tag and frequency pairs stored under
    // the id of the single character.
    const int32_t nEntries = tavro::g_pCoreSuffixPOS->Entries(tavro::g_pCoreDict->Search(Gbk("骑").c_str()), &pEntries);
    std::map<std::string, int32_t> counts;
    // Tag ids are turned back into text through the first POS map, so the comparison below does
    // not depend on numeric tag codes.
    for (int32_t k = 0; k < nEntries; ++k) counts[tavro::g_pPOSmaps[0]->GetText(pEntries[k].nTag)] = pEntries[k].nFrequency;
    // 领骑's two lines are one word, mostly n; 一人一骑 is too long.
    EXPECT_EQ(counts, (std::map<std::string, int32_t>{{"n", 2}, {"v", 1}}));
    TAVRO_Exit();
}

// TAVRO.wctx is made only from a word-context.txt source, loaded beside
// TAVRO.ctx when present, and left out (with a logged reason) when damaged;
// a rebuild without the source removes an old one.
TEST(DataBuilderTest, WordContextIsOptional) {
    CTempDir sources, output;
    fs::copy(TAVRO_FIXTURE_SOURCES, sources.Path(), fs::copy_options::recursive);
    // The before and after records for the same word and tags carry different counts, 7 and 5, so
    // a swapped direction would be caught.
    WriteFile(sources.Path() + "/word-context.txt", "的\tbefore\tu\tn\t7\n的\tafter\tu\tn\t5\nn\t40\n");
    std::string sError;
    const std::string sData = output.Path() + "/Data";
    ASSERT_TRUE(BuildQuickly(sources.Path(), sData, &sError)) << sError;
    ASSERT_EQ(TAVRO_Init(output.Path().c_str(), 0, nullptr), 1) << TAVRO_GetLastErrorMsg();
    ASSERT_NE(tavro::g_pCoreWordContext, nullptr);
    const int32_t nSlot = tavro::g_pCoreWordContext->Find(tavro::g_pCoreDict->Search(Gbk("的").c_str()));
    // The tags are narrowed to single bytes to match the tag arguments of Count.
    const uint8_t nU = static_cast<uint8_t>(tavro::g_pPOSmaps[0]->Find("u"));
    const uint8_t nN = static_cast<uint8_t>(tavro::g_pPOSmaps[0]->Find("n"));
    EXPECT_EQ(tavro::g_pCoreWordContext->Count(nSlot, tavro::CWordContext::kBefore, nU, nN), 7);
    EXPECT_EQ(tavro::g_pCoreWordContext->Count(nSlot, tavro::CWordContext::kAfter, nU, nN), 5);
    TAVRO_Exit();

    // One byte appended makes the file's size disagree with its contents. Init must still succeed,
    // with the word context dropped and the reason logged.
    WriteFile(sData + "/TAVRO.wctx", ReadFile(sData + "/TAVRO.wctx") + "x");
    ASSERT_EQ(TAVRO_Init(output.Path().c_str(), 0, nullptr), 1) << TAVRO_GetLastErrorMsg();
    EXPECT_EQ(tavro::g_pCoreWordContext, nullptr);
    EXPECT_NE(ReadFile(tavro_test::TodayErrFile(sData)).find("TAVRO.wctx"), std::string::npos);
    TAVRO_Exit();

    // The rebuild goes into the same Data directory, so the old TAVRO.wctx must be deleted, not
    // just left unwritten.
    fs::remove(sources.Path() + "/word-context.txt");
    ASSERT_TRUE(BuildQuickly(sources.Path(), sData, &sError)) << sError;
    EXPECT_FALSE(fs::exists(sData + "/TAVRO.wctx"));
}

TEST(DataBuilderTest, RepeatedWordsMergeAndEmptySourcesStop) {
    CTempDir sources, output;
    fs::copy(TAVRO_FIXTURE_SOURCES, sources.Path(), fs::copy_options::recursive);
    WriteFile(sources.Path() + "/words.txt",
              ReadFile(sources.Path() + "/words.txt") + "中国\t400\tns:400\nApple\t5\nAPPLE\t7\n");
    std::string sError;
    ASSERT_TRUE(BuildQuickly(sources.Path(), output.Path() + "/Data", &sError)) << sError;
    ASSERT_EQ(TAVRO_Init(output.Path().c_str(), 0, nullptr), 1) << TAVRO_GetLastErrorMsg();
    const int32_t nId = tavro::g_pCoreDict->Search(Gbk("中国").c_str());
    // A repeated word's counts add up: the fixture's 600 plus the appended 400.
    EXPECT_EQ(tavro::g_pCoreUnigram->GetValue(nId), 600 + 400);
    // Apple and APPLE fold to one entry, so 5 + 7 = 12 is found under lower-case apple.
    EXPECT_EQ(tavro::g_pCoreUnigram->GetValue(tavro::g_pCoreDict->Search("apple")), 12);
    TAVRO_Exit();

    // A source made only of a comment has no records. words.txt is required, so the build must
    // fail and name it.
    WriteFile(sources.Path() + "/words.txt", "# nothing but a comment\n");
    EXPECT_FALSE(BuildQuickly(sources.Path(), output.Path() + "/Data2", &sError));
    EXPECT_NE(sError.find("words.txt: this required source has no records"), std::string::npos) << sError;
}

}  // namespace
