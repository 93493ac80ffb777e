// The configuration reader: the whole-file reader, the substring rule that
// pulls values out of Configure.xml, and how TAVRO_Init turns them into
// settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TAVRO.h"
#include "TestSupport.h"
#include "core/Config.h"
#include "core/FileReader.h"
#include "core/Globals.h"

namespace {

using tavro_test::CFakeData;
using tavro_test::CTempDir;
using tavro_test::ReadFile;
using tavro_test::TodayErrFile;
using tavro_test::WriteFile;

// Settings are process-wide and TAVRO_Init leaves them as the file said, so
// every test here puts them (and the log folder) back for the tests after it.
class ConfigTest : public testing::Test {
protected:
    void SetUp() override {
        m_sSavedDataPath = tavro::g_sDataPath;
        m_sSavedTagSet = tavro::g_sTagSetFile;
        tavro::ResetSettings();
    }
    void TearDown() override {
        tavro::ResetSettings();
        tavro::g_sDataPath = m_sSavedDataPath;
        tavro::g_sTagSetFile = m_sSavedTagSet;
    }

private:
    std::string m_sSavedDataPath;
    std::string m_sSavedTagSet;
};

// All settings in one line, so a row that should change one setting also
// shows when it changed another.
std::string DescribeSettings() {
    return "log=" + std::to_string(tavro::g_bLog) + " delim=[" + tavro::g_sPOSDelimiter +
           "] boundary=[" + tavro::g_sWordBoundary + "] merge=" + std::to_string(tavro::g_bMerge) +
           " person=" + std::to_string(tavro::g_bPerson) +
           " tagger=" + std::to_string(tavro::g_bTagger) + " pos=" + std::to_string(tavro::g_nPOSMode) +
           " fine=" + std::to_string(tavro::g_bFineGranularity);
}

const char kDefaults[] = "log=1 delim=[/] boundary=[  ] merge=0 person=1 tagger=1 pos=2 fine=0";

// A sparse file of the given size: no data blocks are written.
bool MakeSparseFile(const std::string& sPath, off_t nBytes) {
    WriteFile(sPath, "");
    return truncate(sPath.c_str(), nBytes) == 0;
}

constexpr off_t kTwoGiB = off_t{1} << 31;

// The messages of a log file, one per line, without their time stamps.
std::vector<std::string> LogMessages(const std::string& sPath) {
    std::vector<std::string> vMessages;
    std::istringstream in(ReadFile(sPath));
    for (std::string sLine; std::getline(in, sLine);) {
        const size_t nTab = sLine.find('\t');
        vMessages.push_back(nTab == std::string::npos ? sLine : sLine.substr(nTab + 1));
    }
    return vMessages;
}

struct ValueCase {
    const char* sText;
    const char* sKey;
    bool bFound;
    const char* sValue;
};

const ValueCase kValueCases[] = {
    {"<Log>off</Log>", "Log", true, "off"},
    {"<Log> off </Log>", "Log", true, " off "},                  // nothing is trimmed
    {"<log>off</log>", "Log", false, ""},                        // the key is case-sensitive
    {"<Log>on</Log>\n<Log>off</Log>", "Log", true, "on"},         // the first occurrence wins
    {"<XLog>off</XLog>\n", "Log", true, "off</XLog>\n"},          // "</XLog" does not close it
    {"<XLog>off", "Log", true, "off"},
    {"<Log>off", "Log", true, "off"},                             // unclosed: to the end
    {"<Log>off\n", "Log", true, "off\n"},
    {"<POSDelimiter></POSDelimiter>", "POSDelimiter", true, ""},  // present but empty
    {"<WordBoundary> </WordBoundary>", "WordBoundary", true, " "},
    {"<WordBoundary>|x</WordBoundary>", "WordBoundary", true, "|x"},
    {"<TagSet>a&amp;b.map</TagSet>", "TagSet", true, "a&amp;b.map"},   // no entity decoding
    {"<!-- <Tagger>off</Tagger> -->\n<Tagger>on</Tagger>", "Tagger", true, "off"},
    {"<Log/>", "Log", false, ""},
    {"", "Log", false, ""},
};

TEST_F(ConfigTest, ValueIsTheTextUpToTheFirstClosingMark) {
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(std::string(c.sKey) + " in \"" + c.sText + "\"");
        std::string sValue = "left over";
        EXPECT_EQ(tavro::FindConfigValue(c.sKey, c.sText, &sValue), c.bFound);
        EXPECT_EQ(sValue, c.sValue);
    }
}

struct SettingsCase {
    const char* sKeys;       // follows a TagSet element; may end the file
    const char* sSettings;   // DescribeSettings() after TAVRO_Init
};

const SettingsCase kSettingsCases[] = {
    {"", kDefaults},
    {"<Log>OFF</Log>\n", "log=0 delim=[/] boundary=[  ] merge=0 person=1 tagger=1 pos=2 fine=0"},
    {"<Log> off </Log>\n", kDefaults},
    // Without a closing mark the value runs to the end of the file, so only
    // letters that end the file turn logging off.
    {"<Log>off", "log=0 delim=[/] boundary=[  ] merge=0 person=1 tagger=1 pos=2 fine=0"},
    {"<Log>off\n", kDefaults},
    {"<XLog>off", "log=0 delim=[/] boundary=[  ] merge=0 person=1 tagger=1 pos=2 fine=0"},
    {"<XLog>off</XLog>\n", kDefaults},
    {"<POSDelimiter></POSDelimiter>\n", "log=1 delim=[] boundary=[  ] merge=0 person=1 tagger=1 pos=2 fine=0"},
    {"<WordBoundary> </WordBoundary>\n", "log=1 delim=[/] boundary=[ ] merge=0 person=1 tagger=1 pos=2 fine=0"},
    {"<WordBoundary>|x</WordBoundary>\n", "log=1 delim=[/] boundary=[|x] merge=0 person=1 tagger=1 pos=2 fine=0"},
    {"<Merge>On</Merge>\n", "log=1 delim=[/] boundary=[  ] merge=1 person=1 tagger=1 pos=2 fine=0"},
    {"<Merge>yes</Merge>\n", kDefaults},
    {"<Person>OFF</Person>\n", "log=1 delim=[/] boundary=[  ] merge=0 person=0 tagger=1 pos=2 fine=0"},
    {"<Person>no</Person>\n", kDefaults},
    {"<!-- <Tagger>off</Tagger> -->\n<Tagger>on</Tagger>\n",
     "log=1 delim=[/] boundary=[  ] merge=0 person=1 tagger=0 pos=2 fine=0"},
    {"<POS>upper</POS>\n", "log=1 delim=[/] boundary=[  ] merge=0 person=1 tagger=1 pos=1 fine=0"},
    {"<POS>NONE</POS>\n", "log=1 delim=[/] boundary=[  ] merge=0 person=1 tagger=1 pos=0 fine=0"},
    {"<POS>lower</POS>\n", kDefaults},
    {"<POS> None</POS>\n", kDefaults},
    {"<Granularity>Fine</Granularity>\n", "log=1 delim=[/] boundary=[  ] merge=0 person=1 tagger=1 pos=2 fine=1"},
    {"<Granularity>coarse</Granularity>\n", kDefaults},
};

TEST_F(ConfigTest, InitTakesSettingsFromConfigureFile) {
    for (const SettingsCase& c : kSettingsCases) {
        SCOPED_TRACE(c.sKeys);
        CFakeData data(std::string("<TAVRO>\n<TagSet>tags.map</TagSet>\n") + c.sKeys);
        ASSERT_EQ(data.Init(), 1) << TAVRO_GetLastErrorMsg();
        EXPECT_EQ(DescribeSettings(), c.sSettings);
    }
}

// Switches that only decide whether an optional resource is loaded.
struct SwitchCase {
    const char* sKeys;
    const char* sOptionalStepsRun;   // which of steps 2..8 ran, in order
};

const SwitchCase kSwitchCases[] = {
    {"", ""},
    {"<UserDict>ON</UserDict>", "2"},
    {"<UserDict> on</UserDict>", ""},
    {"<FieldDict>on</FieldDict>", "3 4"},
    {"<FieldDict>on</FieldDict><Tagger>off</Tagger>", "3"},
    {"<GranularityContorl>on</GranularityContorl>", "5 6"},
    {"<GranularityControl>on</GranularityControl>", ""},   // only the misspelt key counts
    {"<Sentiment>on</Sentiment>", "7 8"},
};

TEST_F(ConfigTest, SwitchKeysDecideOptionalLoads) {
    for (const SwitchCase& c : kSwitchCases) {
        SCOPED_TRACE(c.sKeys);
        CFakeData data(std::string("<TAVRO><TagSet>tags.map</TagSet>") + c.sKeys + "</TAVRO>\n");
        ASSERT_EQ(data.Init(), 1) << TAVRO_GetLastErrorMsg();
        std::string sRun;
        for (int nStep : CFakeData::StepsRun())
            if (nStep >= 2 && nStep <= 8) sRun += (sRun.empty() ? "" : " ") + std::to_string(nStep);
        EXPECT_EQ(sRun, c.sOptionalStepsRun);
    }
}

TEST_F(ConfigTest, SecondInitResetsSettingsButKeepsTagSet) {
    CFakeData data(
        "<Log>off</Log><TagSet>first.map</TagSet><POSDelimiter>_</POSDelimiter>"
        "<WordBoundary>|</WordBoundary><Merge>on</Merge><Person>off</Person>"
        "<Tagger>off</Tagger><POS>None</POS>\n");
    ASSERT_EQ(data.Init(), 1);
    const std::string sChanged = "log=0 delim=[_] boundary=[|] merge=1 person=0 tagger=0 pos=0 fine=0";
    EXPECT_EQ(DescribeSettings(), sChanged);

    ASSERT_TRUE(TAVRO_Exit());
    EXPECT_EQ(DescribeSettings(), sChanged);   // shutdown leaves them alone

    WriteFile(data.DataPath() + "/Configure.xml", "<TAVRO></TAVRO>\n");
    ASSERT_EQ(data.Init(), 1);
    EXPECT_EQ(DescribeSettings(), kDefaults);
    EXPECT_EQ(tavro::g_sTagSetFile, "first.map");
    // The tag-set map is still loaded from the file the first init named.
    const auto& vSteps = CFakeData::StepsRun();
    const auto it = std::find(vSteps.begin(), vSteps.end(), 16);
    ASSERT_NE(it, vSteps.end());
    EXPECT_EQ(CFakeData::StepPaths()[it - vSteps.begin()], data.DataPath() + "/first.map");
}

struct BadConfigCase {
    const char* sName;
    bool (*pfnMake)(const std::string& sConfigPath);   // false: cannot set up here
};

const BadConfigCase kBadConfigCases[] = {
    {"missing", [](const std::string& sPath) { return std::remove(sPath.c_str()) == 0; }},
    {"empty", [](const std::string& sPath) { WriteFile(sPath, ""); return true; }},
    {"directory",
     [](const std::string& sPath) {
         std::filesystem::remove(sPath);
         return std::filesystem::create_directory(sPath);
     }},
    {"2 GiB", [](const std::string& sPath) { return MakeSparseFile(sPath, kTwoGiB); }},
};

TEST_F(ConfigTest, UnreadableConfigureFileFailsInit) {
    for (const BadConfigCase& c : kBadConfigCases) {
        SCOPED_TRACE(c.sName);
        CFakeData data;
        const std::string sConfigPath = data.Root() + "/Data/Configure.xml";
        if (!c.pfnMake(sConfigPath)) {
            ADD_FAILURE() << "cannot prepare " << sConfigPath;
            continue;
        }
        EXPECT_EQ(data.Init(), 0);
        EXPECT_FALSE(tavro::g_bInitialized.load());
        const std::string sMessage = "Cannot Open Configure file " + sConfigPath;
        EXPECT_STREQ(TAVRO_GetLastErrorMsg(), sMessage.c_str());
        // Logging stays on when the file gave no Log key to read.
        EXPECT_NE(ReadFile(TodayErrFile(data.DataPath())).find("\t" + sMessage + "\n"),
                  std::string::npos);
        EXPECT_TRUE(CFakeData::StepsRun().empty());
    }
}

// The reader logs into the data folder; tests point it at their own folder.
class ConfigFileReaderTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        tavro::g_sDataPath = m_dir.Path();
    }
    std::string PathOf(const char* sName) const { return m_dir.Path() + "/" + sName; }

    CTempDir m_dir;
};

TEST_F(ConfigFileReaderTest, RereadsTheOpenFileAndReopensForAnotherPath) {
    WriteFile(PathOf("a.txt"), "alpha");
    WriteFile(PathOf("b.txt"), "beta");
    tavro::CFileReader reader;
    std::string sContent;

    EXPECT_EQ(reader.Read(PathOf("a.txt"), &sContent), 5);
    EXPECT_EQ(sContent, "alpha");
    EXPECT_EQ(reader.Read(PathOf("a.txt"), &sContent), 5);
    EXPECT_EQ(sContent, "alpha");
    EXPECT_EQ(reader.OpenCount(), 1);

    EXPECT_EQ(reader.Read(PathOf("b.txt"), &sContent), 4);
    EXPECT_EQ(sContent, "beta");
    EXPECT_EQ(reader.OpenCount(), 2);
    EXPECT_EQ(reader.Read(PathOf("a.txt"), &sContent), 5);
    EXPECT_EQ(reader.OpenCount(), 3);
}

// The size is taken when the file is opened; a later read of the same path
// must return only the bytes that are still there.
TEST_F(ConfigFileReaderTest, ShrunkFileYieldsOnlyWhatIsLeft) {
    WriteFile(PathOf("a.txt"), "hello world");
    tavro::CFileReader reader;
    std::string sContent;
    ASSERT_EQ(reader.Read(PathOf("a.txt"), &sContent), 11);

    WriteFile(PathOf("a.txt"), "hi");   // same file, truncated in place
    EXPECT_EQ(reader.Read(PathOf("a.txt"), &sContent), 2);
    EXPECT_EQ(sContent, "hi");

    WriteFile(PathOf("a.txt"), "");
    EXPECT_EQ(reader.Read(PathOf("a.txt"), &sContent), 0);
    EXPECT_EQ(sContent, "");
    EXPECT_EQ(reader.OpenCount(), 1);
}

TEST_F(ConfigFileReaderTest, MissingFileReturnsZeroAndLogsItsPath) {
    WriteFile(PathOf("a.txt"), "alpha");
    tavro::CFileReader reader;
    std::string sContent;
    ASSERT_EQ(reader.Read(PathOf("a.txt"), &sContent), 5);

    EXPECT_EQ(reader.Read(PathOf("missing.txt"), &sContent), 0);
    EXPECT_EQ(sContent, "");
    const std::vector<std::string> vMessages = LogMessages(TodayErrFile(m_dir.Path()));
    ASSERT_EQ(vMessages.size(), 2u);
    EXPECT_EQ(vMessages[0], "open file failed with");
    EXPECT_EQ(vMessages[1], PathOf("missing.txt"));

    // The failed open closed the earlier file and the reader still names it,
    // so asking for it again finds no open file.
    EXPECT_EQ(reader.Read(PathOf("a.txt"), &sContent), 0);
    EXPECT_EQ(sContent, "");
}

TEST_F(ConfigFileReaderTest, RefusesFilesOfTwoGiBOrMore) {
    if (!MakeSparseFile(PathOf("huge.bin"), kTwoGiB)) GTEST_SKIP() << "no sparse files here";
    tavro::CFileReader reader;
    std::string sContent = "left over";
    EXPECT_EQ(reader.Read(PathOf("huge.bin"), &sContent), 0);
    EXPECT_TRUE(sContent.empty());
    EXPECT_LT(sContent.capacity(), size_t{1} << 20);   // nothing was read into it
}

}  // namespace
