// The user and field dictionaries through the exported calls, on a copy of
// the fixture Data, in GBK and in UTF-8: words added or deleted change the
// next processing call, saved words survive a restart, a save or import
// that fails part-way leaves the old files loadable and the old words in
// use, and an import file's bad lines are reported and skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "TAVRO.h"
#include "TestSupport.h"
#include "core/Resources.h"
#include "dict/PDAT.h"
#include "dict/Trie.h"
#include "dict/WordList.h"

namespace {

using tavro_test::CFixtureData;
using tavro_test::ConfigWith;
using tavro_test::FileExists;
using tavro_test::Gbk;
using tavro_test::ListDir;
using tavro_test::ReadFile;
using tavro_test::TodayErrFile;
using tavro_test::TodayLogFile;
using tavro_test::WriteFile;

using Settings = std::map<std::string, std::string>;

// The log is on here: bad lines and failed saves are reported through it.
Settings WithDefaults(Settings overrides) {
    overrides.emplace("Log", "on");
    return overrides;
}

const char kBom[] = "\xEF\xBB\xBF";
const std::string kTag39(39, 't');
const std::string kTag40(40, 't');

// A directory where a file is about to be written: it makes the write fail
// even for root, which read-only permissions do not stop. It holds a file,
// so nothing may remove it as an empty directory.
void BlockPath(const std::string& sPath) {
    std::filesystem::create_directory(sPath);
    WriteFile(sPath + "/keep", "x");
}

void UnblockPath(const std::string& sPath) { std::filesystem::remove_all(sPath); }

bool Contains(const std::string& sText, const std::string& sPart) {
    return sText.find(sPart) != std::string::npos;
}

// Each test runs in the encoding of its parameter: 0 GBK, 1 UTF-8. Every
// Chinese text is written in UTF-8 and handed over in that encoding.
class UserDictTest : public ::testing::TestWithParam<int> {
protected:
    void Start(const Settings& overrides = {}) {
        TAVRO_Exit();
        WriteFile(m_data.DataPath() + "/Configure.xml", ConfigWith(WithDefaults(overrides)));
        ASSERT_EQ(m_data.Init(GetParam()), 1) << TAVRO_GetLastErrorMsg();
    }
    void Restart() {
        ASSERT_TRUE(TAVRO_Exit());
        ASSERT_EQ(m_data.Init(GetParam()), 1) << TAVRO_GetLastErrorMsg();
    }

    std::string In(const std::string& sUtf8) const { return GetParam() == 0 ? Gbk(sUtf8) : sUtf8; }

    // The words the dictionaries replaced in the text, as "word/tag ...".
    std::string Overlaid(const std::string& sUtf8) const {
        const std::string sText = In(sUtf8);
        int nCount = 0;
        const result_t* pRecords = TAVRO_ParagraphProcessA(sText.c_str(), &nCount, true);
        std::string sWords;
        for (int i = 0; pRecords != nullptr && i < nCount; ++i) {
            if (pRecords[i].word_type != 1) continue;
            if (!sWords.empty()) sWords += " ";
            sWords += sText.substr(static_cast<size_t>(pRecords[i].start), static_cast<size_t>(pRecords[i].length));
            sWords += "/" + std::string(pRecords[i].pos_text);
        }
        return sWords;
    }

    std::string Path(const std::string& sName) const { return m_data.DataPath() + "/" + sName; }
    std::string ErrLog() const { return ReadFile(TodayErrFile(m_data.DataPath())); }

    CFixtureData m_data;
};

INSTANTIATE_TEST_SUITE_P(Encodings, UserDictTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Gbk" : "Utf8"; });

TEST_P(UserDictTest, AddAndDeleteAnswerAsDocumentedAndChangeTheNextCall) {
    Start();
    ASSERT_FALSE(tavro::g_pUserDict) << "no user dictionary is loaded with UserDict off";
    EXPECT_EQ(Overlaid("我们研究云计算"), "");

    // In call order: each answer depends on the calls before it.
    const struct {
        bool bAdd;
        const char* sArgument;   // UTF-8; null stays null
        std::string sTag;        // appended to an add's argument after a space
        int nExpected;
    } kCalls[] = {
        {true, nullptr, "", -1},
        {true, "", "", -1},
        {true, "云计算", "nz", 1},             // id 0
        {true, "云计算", "nz", 2},
        {true, "ABC", "v", 1},                 // id 1
        {true, "abc", "", 2},                  // ASCII letters fold; the tag becomes n
        {true, "区块链", kTag40, 1},           // refused: tag too long
        {true, "元宇宙", kTag39, 1},           // id 2
        {false, "云计算\r\n", "", 0},
        {false, "云计算", "", -1},
        {false, "从未加过", "", -1},
        {false, nullptr, "", -1},
        {false, "\r", "", -1},                 // the first byte is never stripped
        {true, "云计算", "vn", 2},             // added before, though deleted: a new id
        {true, "区块链", "", 1},               // id 4
        {false, "区块链 ", "", 4},
    };
    for (const auto& call : kCalls) {
        std::string sArgument = call.sArgument != nullptr ? In(call.sArgument) : "";
        if (!call.sTag.empty()) sArgument += " " + call.sTag;
        SCOPED_TRACE((call.bAdd ? "add " : "delete ") + std::string(call.sArgument ? call.sArgument : "(null)"));
        const char* sPassed = call.sArgument != nullptr ? sArgument.c_str() : nullptr;
        EXPECT_EQ(call.bAdd ? TAVRO_AddUserWord(sPassed) : TAVRO_DelUsrWord(sPassed), call.nExpected);
    }

    EXPECT_EQ(Overlaid("我们研究云计算"), In("云计算") + "/vn");
    EXPECT_EQ(Overlaid("我们研究区块链"), "") << "refused, then deleted";
    EXPECT_EQ(Overlaid("我们研究元宇宙"), In("元宇宙") + "/" + kTag39);
    EXPECT_EQ(Overlaid("我们abc"), "abc/n");
}

// GBK text needs no conversion, so only converted text can hold characters
// without a GBK form.
class ConvertedWordTest : public UserDictTest {};
INSTANTIATE_TEST_SUITE_P(Encodings, ConvertedWordTest, ::testing::Values(1),
                         [](const auto&) { return "Utf8"; });

TEST_P(ConvertedWordTest, WordsWithoutAGbkFormAreRefused) {
    Start();
    const std::string kEmoji = "\xF0\x9F\x98\x80";
    EXPECT_EQ(TAVRO_AddUserWord("云计算 nz"), 1);
    for (const std::string& sLine : {kEmoji + "词 n", "词" + kEmoji, "词 " + kEmoji}) {
        SCOPED_TRACE(sLine);
        EXPECT_EQ(TAVRO_AddUserWord(sLine.c_str()), 1);
        EXPECT_EQ(tavro::g_pUserDict->NextWordId(), 1) << "nothing was added";
        EXPECT_EQ(TAVRO_DelUsrWord(sLine.c_str()), -1);
    }
    // A character without a GBK form in a token the call ignores is harmless.
    EXPECT_EQ(TAVRO_AddUserWord(("区块链 n " + kEmoji).c_str()), 1);
    EXPECT_EQ(tavro::g_pUserDict->NextWordId(), 2);
    EXPECT_TRUE(Contains(ErrLog(), "no GBK form"));
}

TEST_P(UserDictTest, SavedWordsSurviveExitAndInit) {
    Start({{"UserDict", "on"}});
    ASSERT_TRUE(tavro::g_pUserDict) << "the fixture's UserDict.pdat";
    EXPECT_EQ(Overlaid("北大很好"), In("北大") + "/n");
    EXPECT_EQ(TAVRO_AddUserWord(In("云计算 nz").c_str()), 1);
    EXPECT_GE(TAVRO_DelUsrWord(In("北大").c_str()), 0);
    EXPECT_EQ(TAVRO_SaveTheUsrDic(), 1);

    Restart();
    EXPECT_EQ(Overlaid("我们研究云计算"), In("云计算") + "/nz");
    EXPECT_EQ(Overlaid("北大很好"), "");
    for (const std::string& sName : ListDir(m_data.DataPath()))
        EXPECT_FALSE(Contains(sName, ".tmp")) << sName << " left behind";
}

TEST_P(UserDictTest, SaveWithoutWordsWritesNothing) {
    Start();
    const std::string sOldFile = ReadFile(Path("UserDict.pdat"));   // not loaded: UserDict off
    EXPECT_EQ(TAVRO_SaveTheUsrDic(), 0) << "there is no user dictionary";
    EXPECT_FALSE(Contains(ErrLog(), "Cannot Save"));
    EXPECT_EQ(TAVRO_AddUserWord(""), -1);   // creates an empty one
    EXPECT_EQ(TAVRO_SaveTheUsrDic(), 0) << "it never received a word";
    EXPECT_EQ(ReadFile(Path("UserDict.pdat")), sOldFile);
    EXPECT_TRUE(Contains(ErrLog(), "Cannot Save user dictionary  \n"));
    EXPECT_TRUE(Contains(ErrLog(), Path("UserDict.pdat")));
    EXPECT_EQ(TAVRO_AddUserWord(In("云计算").c_str()), 1);
    EXPECT_EQ(TAVRO_SaveTheUsrDic(), 1);
    tavro::CTrie saved;
    ASSERT_TRUE(saved.Load(Path("UserDict.pdat")));
    EXPECT_EQ(saved.NextWordId(), 1) << "only the word added since start-up";
}

TEST_P(UserDictTest, FailedSaveKeepsTheOldFileAndTheWordsInUse) {
    Start({{"UserDict", "on"}});
    const std::string sOldFile = ReadFile(Path("UserDict.pdat"));
    ASSERT_FALSE(sOldFile.empty());
    EXPECT_EQ(TAVRO_AddUserWord(In("云计算 nz").c_str()), 1);

    // Ways a write fails part-way; permissions stop no one but root's peers.
    const struct {
        const char* sName;
        std::function<bool()> block;   // false when it cannot be set up here
        std::function<void()> unblock;
    } kFailures[] = {
        {"a directory where the temporary file goes",
         [&] { BlockPath(Path("UserDict.pdat.tmp")); return true; },
         [&] { UnblockPath(Path("UserDict.pdat.tmp")); }},
        {"a read-only data directory",
         [&] { return geteuid() != 0 && chmod(m_data.DataPath().c_str(), 0555) == 0; },
         [&] { chmod(m_data.DataPath().c_str(), 0755); }},
    };
    for (const auto& failure : kFailures) {
        SCOPED_TRACE(failure.sName);
        if (!failure.block()) continue;
        EXPECT_EQ(TAVRO_SaveTheUsrDic(), 0);
        failure.unblock();
        EXPECT_TRUE(Contains(ErrLog(), "Cannot Save user dictionary  \n"));
        EXPECT_EQ(ReadFile(Path("UserDict.pdat")), sOldFile);
        EXPECT_FALSE(FileExists(Path("UserDict.pdat.tmp.tmp")));
        ASSERT_TRUE(tavro::g_pUserDict) << "the words stay in memory";
        EXPECT_EQ(Overlaid("我们研究云计算"), In("云计算") + "/nz");
        EXPECT_EQ(Overlaid("北大很好"), In("北大") + "/n");
    }

    EXPECT_EQ(TAVRO_SaveTheUsrDic(), 1) << "once the folder takes files again";
    tavro::CTrie saved;
    ASSERT_TRUE(saved.Load(Path("UserDict.pdat")));
    EXPECT_EQ(saved.FindWord(Gbk("云计算").c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(saved.FindWord(Gbk("北大").c_str(), nullptr, nullptr), 1);
}

// The import file of the next tests, in the caller's encoding.
class ImportTest : public UserDictTest {
protected:
    std::string ImportFile(const std::string& sName, const std::vector<std::string>& vLines) {
        std::string sContent;
        for (const std::string& sLine : vLines) sContent += sLine;
        // A GBK file may start with the UTF-8 mark too (saved by an editor
        // that adds one); it has no GBK form of its own.
        std::string sMark;
        if (sContent.compare(0, 3, kBom) == 0) sMark = sContent.substr(0, 3);
        if (GetParam() == 0) sContent = Gbk(sContent.substr(sMark.size()));
        const std::string sPath = m_data.Root() + "/" + sName;
        WriteFile(sPath, GetParam() == 0 ? sMark + sContent : sContent);
        return sPath;
    }
    // The tag the field dictionary keeps for exactly this word, or "absent".
    static std::string FieldTag(const std::string& sGbkWord) {
        int32_t nId = -1;
        if (!tavro::g_pFieldDict || tavro::g_pFieldDict->MatchLongest(sGbkWord.c_str(), &nId) !=
                                        static_cast<int32_t>(sGbkWord.size()))
            return "absent";
        const char* sTag = tavro::g_pFieldDictPOS ? tavro::g_pFieldDictPOS->GetText(nId) : nullptr;
        return sTag != nullptr ? sTag : "(no tag)";
    }
};

INSTANTIATE_TEST_SUITE_P(Encodings, ImportTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Gbk" : "Utf8"; });

TEST_P(ImportTest, ImportRebuildsTheFieldDictionaryWithTaggerOnAndOff) {
    for (const bool bTagger : {true, false}) {
        SCOPED_TRACE(bTagger ? "tagger on" : "tagger off");
        for (const char* sName : {"/FieldDict.pdat", "/FieldDict.pos"})
            std::filesystem::copy_file(std::string(TAVRO_FIXTURE_ROOT) + "/Data" + sName, m_data.DataPath() + sName,
                                       std::filesystem::copy_options::overwrite_existing);
        Start({{"FieldDict", "on"}, {"Tagger", bTagger ? "on" : "off"}});
        for (const std::string& sLog : {TodayErrFile(m_data.DataPath()), TodayLogFile(m_data.DataPath())})
            std::filesystem::remove(sLog);
        EXPECT_EQ(FieldTag(Gbk("机器学习")), bTagger ? "vn" : "(no tag)") << "the fixture's field word";
        const std::string sFile = ImportFile(bTagger ? "on.txt" : "off.txt", {
            // The mark is no part of the first word, in GBK files too.
            std::string(kBom) + "云计算 nz\r\n",
            "\"大数据\" vn\r\n",               // kept with its quotes
            "区块链 n\r\n",
            "\r\n",
            "北京 ns\r\n",               // the core dictionary has it so
            "学习 n\r\n",                // the core dictionary says v
            "区块链 nz extra\r\n",       // the later tag wins; extra tokens are ignored
            "元宇宙 " + kTag40 + "\r\n", // bad line 8
            "  物联网",                  // no tag, no line end
        });
        const int nCoreLines = bTagger ? 1 : 0;
        EXPECT_EQ(TAVRO_ImportUserDict(sFile.c_str()), 7 - nCoreLines);

        EXPECT_EQ(FieldTag(Gbk("云计算")), "nz");
        EXPECT_EQ(FieldTag(Gbk("\"大数据\"")), "vn");
        EXPECT_EQ(FieldTag(Gbk("区块链")), "nz");
        EXPECT_EQ(FieldTag(Gbk("学习")), "n");
        EXPECT_EQ(FieldTag(Gbk("物联网")), "n");
        EXPECT_EQ(FieldTag(Gbk("北京")), bTagger ? "absent" : "ns");
        EXPECT_EQ(FieldTag(Gbk("元宇宙")), "absent");
        EXPECT_EQ(FieldTag(Gbk("机器学习")), "absent") << "the old field dictionary is replaced";
        EXPECT_TRUE(Contains(ErrLog(), "Bad line in user dictionary import " + sFile + ":8: "));
        EXPECT_TRUE(Contains(ErrLog(), "1 bad line(s) skipped in " + sFile));
        EXPECT_EQ(Contains(ReadFile(TodayLogFile(m_data.DataPath())), Gbk("学习 v->n")), bTagger);

        EXPECT_EQ(Overlaid("我们研究云计算"), In("云计算") + "/nz");
        EXPECT_EQ(Overlaid("他说\"大数据\"好"), In("\"大数据\"") + "/vn");
        // Start-up reads the tags only with the tagger on.
        Restart();
        EXPECT_EQ(FieldTag(Gbk("区块链")), bTagger ? "nz" : "(no tag)") << "read back from the files";
        EXPECT_EQ(FieldTag(Gbk("北京")), bTagger ? "absent" : "(no tag)");
    }
}

TEST_P(ImportTest, BadLinesAreReportedByNumberAndTheRestImported) {
    Start();
    std::vector<std::string> vLines = {
        "云计算 nz\n",
        "元宇宙 " + kTag40 + "\n",
        "区块" + std::string(1, '\0') + "链 n\n",
        "物联网 n\n",
    };
    std::vector<int> vBadLines = {2, 3};
    if (GetParam() == 1) {
        vLines.push_back("\xF0\x9F\x98\x80" "词 n\n");   // no GBK form
        vLines.push_back("\xFF\xFE n\n");                // no UTF-8 at all
        vBadLines.insert(vBadLines.end(), {5, 6});
    }
    vLines.push_back("大数据\n");
    const std::string sFile = ImportFile("bad.txt", vLines);
    EXPECT_EQ(TAVRO_ImportUserDict(sFile.c_str()), 3);
    for (int nLine = 1; nLine <= static_cast<int>(vLines.size()); ++nLine) {
        const bool bBad = std::find(vBadLines.begin(), vBadLines.end(), nLine) != vBadLines.end();
        EXPECT_EQ(Contains(ErrLog(), sFile + ":" + std::to_string(nLine) + ": "), bBad) << "line " << nLine;
    }
    EXPECT_TRUE(Contains(ErrLog(), std::to_string(vBadLines.size()) + " bad line(s) skipped in " + sFile));
    EXPECT_EQ(FieldTag(Gbk("大数据")), "n");
}

TEST_P(ImportTest, FailedImportKeepsThePreviousFieldDictionary) {
    Start({{"FieldDict", "on"}});
    const std::string sOldWords = ReadFile(Path("FieldDict.pdat"));
    const std::string sOldTags = ReadFile(Path("FieldDict.pos"));
    const std::string sGood = ImportFile("good.txt", {"云计算 nz\n"});

    const struct {
        const char* sName;
        std::string sImportPath;
        std::string sBlocked;      // a directory stands there during the import
        std::string sLogged;
    } kFailures[] = {
        {"missing file", m_data.Root() + "/missing.txt", "", "Failed Open file " + m_data.Root() + "/missing.txt"},
        {"no word file", sGood, Path("FieldDict.pdat.tmp"), "Cannot Save user dictionary  \n"},
        {"no tag file", sGood, Path("FieldDict.pos.tmp"), "Cannot Save user dictionary  \n"},
    };
    for (const auto& failure : kFailures) {
        SCOPED_TRACE(failure.sName);
        if (!failure.sBlocked.empty()) BlockPath(failure.sBlocked);
        EXPECT_EQ(TAVRO_ImportUserDict(failure.sImportPath.c_str()), 0);
        if (!failure.sBlocked.empty()) UnblockPath(failure.sBlocked);
        EXPECT_TRUE(Contains(ErrLog(), failure.sLogged)) << ErrLog();
        EXPECT_EQ(ReadFile(Path("FieldDict.pdat")), sOldWords);
        EXPECT_EQ(ReadFile(Path("FieldDict.pos")), sOldTags);
        EXPECT_FALSE(FileExists(Path("FieldDict.pdat.tmp")));
        EXPECT_FALSE(FileExists(Path("FieldDict.pos.tmp")));
        EXPECT_EQ(Overlaid("我们学机器学习"), In("机器学习") + "/vn");
        EXPECT_EQ(Overlaid("我们研究云计算"), "");
    }
    EXPECT_EQ(TAVRO_ImportUserDict(nullptr), 0);
    EXPECT_EQ(Overlaid("我们学机器学习"), In("机器学习") + "/vn");

    Restart();
    EXPECT_EQ(Overlaid("我们学机器学习"), In("机器学习") + "/vn") << "the old files still load";
    EXPECT_EQ(TAVRO_ImportUserDict(sGood.c_str()), 1);
    EXPECT_EQ(Overlaid("我们研究云计算"), In("云计算") + "/nz");
}

TEST_P(ImportTest, EdgesOfTheBuiltDictionary) {
    Start({{"FieldDict", "on"}});
    // Only core words with their own first tags: nothing to import, and an
    // empty field dictionary replaces the old one.
    EXPECT_EQ(TAVRO_ImportUserDict(ImportFile("core.txt", {"北京 ns\n", "学习 V\n"}).c_str()), 0);
    ASSERT_TRUE(tavro::g_pFieldDict);
    EXPECT_EQ(tavro::g_pFieldDict->WordCount(), 0);
    EXPECT_EQ(Overlaid("我们学机器学习"), "");
    Restart();
    EXPECT_EQ(tavro::g_pFieldDict->WordCount(), 0) << "the empty dictionary was saved";

    // 丁 is the file's most frequent symbol and no word goes on from it, so
    // its word ends in the very first cell of the built dictionary.
    EXPECT_EQ(TAVRO_ImportUserDict(ImportFile("first.txt", {"丁 nr\n", "丙丁 n\n", "甲乙 n\n"}).c_str()), 3);
    EXPECT_EQ(FieldTag(Gbk("丁")), "nr");
    EXPECT_EQ(Overlaid("我们和丁"), In("丁") + "/nr");
}

}  // namespace
