// The log writer: daily ".err" and ".log" files, the standard-output fallback,
// the logging switch and the last error message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TAVRO.h"
#include "TestSupport.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/Platform.h"

namespace {

using tavro_test::CFakeData;
using tavro_test::CTempDir;
using tavro_test::ListDir;
using tavro_test::ReadFile;
using tavro_test::TodayErrFile;
using tavro_test::TodayLogFile;
using tavro_test::WriteFile;

// The time stamp "[YYYY-MM-DD HH:MM:SS]"; '9' in the shape stands for any
// digit. (Checked by hand: std::regex trips GCC 12's false
// maybe-uninitialized warning in the sanitizer builds.) A file entry follows
// it with a tab, the standard-output fallback with a space.
constexpr char kStampShape[] = "[9999-99-99 99:99:99]";
constexpr size_t kStampChars = sizeof(kStampShape) - 1;

bool StartsWithStamp(const std::string& sText) {
    if (sText.size() < kStampChars) return false;
    for (size_t i = 0; i < kStampChars; ++i) {
        const bool bDigit = sText[i] >= '0' && sText[i] <= '9';
        if (kStampShape[i] == '9' ? !bDigit : sText[i] != kStampShape[i]) return false;
    }
    return true;
}

// Splits one written entry into its stamp and the text after the separator.
std::string TextAfterStamp(const std::string& sEntry, char cSeparator) {
    if (!StartsWithStamp(sEntry) || sEntry.size() <= kStampChars ||
        sEntry[kStampChars] != cSeparator) {
        ADD_FAILURE() << "no time stamp in \"" << sEntry << "\"";
        return sEntry;
    }
    return sEntry.substr(kStampChars + 1);
}

// The messages of a log file whose messages hold no line break.
std::vector<std::string> LogMessages(const std::string& sPath) {
    std::vector<std::string> vMessages;
    std::istringstream in(ReadFile(sPath));
    for (std::string sLine; std::getline(in, sLine);) vMessages.push_back(TextAfterStamp(sLine, '\t'));
    return vMessages;
}

std::string FileName(const std::string& sPath) {
    return std::filesystem::path(sPath).filename().string();
}

// Logging is process-wide: each test starts with it on and puts back the
// data folder the writer falls back to.
class LogTest : public testing::Test {
protected:
    void SetUp() override {
        m_sSavedDataPath = tavro::g_sDataPath;
        tavro::g_bLog = true;
    }
    void TearDown() override {
        tavro::g_bLog = true;
        tavro::g_sDataPath = m_sSavedDataPath;
    }

    // A folder the writer cannot create files in, even when run as root: its
    // parent is a regular file.
    std::string UnopenableFolder() const {
        WriteFile(m_dir.Path() + "/afile", "");
        return m_dir.Path() + "/afile/sub";
    }

    CTempDir m_dir;

private:
    std::string m_sSavedDataPath;
};

TEST_F(LogTest, EntriesAppendToTheDaysFileOfTheirKind) {
    const std::string sDir = m_dir.Path();
    tavro::WriteError("first failure", sDir.c_str());
    tavro::WriteError("second failure", sDir.c_str());
    tavro::WriteLog("ordinary note", sDir.c_str(), false);

    EXPECT_EQ(ListDir(sDir),
              (std::vector<std::string>{FileName(TodayErrFile(sDir)), FileName(TodayLogFile(sDir))}));
    EXPECT_EQ(LogMessages(TodayErrFile(sDir)),
              (std::vector<std::string>{"first failure", "second failure"}));
    EXPECT_EQ(LogMessages(TodayLogFile(sDir)), std::vector<std::string>{"ordinary note"});
    // Ordinary entries become the last message as well.
    EXPECT_STREQ(tavro::GetLastErrorMsg(), "ordinary note");
}

TEST_F(LogTest, MessageIsWrittenUnchanged) {
    const char* const kMessages[] = {
        "Cannot open file ",                    // the trailing space stays
        "Cannot build object CPreProcess.\n",   // followed by an empty line
        "100% %s %n done",                      // never used as a format
        "\xCE\xB4\xD6\xAA\xB4\xCA /x",          // GBK bytes pass through
    };
    int nRow = 0;
    for (const char* sMessage : kMessages) {
        SCOPED_TRACE(sMessage);
        const std::string sDir = m_dir.Path() + "/" + std::to_string(nRow++);
        std::filesystem::create_directory(sDir);
        tavro::WriteError(sMessage, sDir.c_str());
        EXPECT_EQ(TextAfterStamp(ReadFile(TodayErrFile(sDir)), '\t'), std::string(sMessage) + "\n");
        EXPECT_STREQ(tavro::GetLastErrorMsg(), sMessage);
    }
}

TEST_F(LogTest, DefaultFolderIsTheDataFolderOrElseTheWorkingFolder) {
    const std::string sData = m_dir.Path() + "/Data";
    const std::string sWorking = m_dir.Path() + "/working";
    std::filesystem::create_directory(sData);
    std::filesystem::create_directory(sWorking);

    tavro::g_sDataPath = sData;
    tavro::WriteError("into the data folder");
    EXPECT_EQ(LogMessages(TodayErrFile(sData)), std::vector<std::string>{"into the data folder"});

    const std::string sSavedWorking = tavro::CurrentDirectory();
    ASSERT_EQ(chdir(sWorking.c_str()), 0);
    tavro::g_sDataPath.clear();   // as before any initialisation
    tavro::WriteLog("into the working folder", nullptr, false);
    ASSERT_EQ(chdir(sSavedWorking.c_str()), 0);
    EXPECT_EQ(LogMessages(TodayLogFile(sWorking)), std::vector<std::string>{"into the working folder"});
}

// A folder the writer cannot use shows the exact path it tried, which is
// how the separator between folder and file name can be seen.
struct FallbackCase {
    const char* sFolderEnd;   // appended to an unopenable folder
    bool bError;
    const char* sPathEnd;     // expected between that folder and the date
    const char* sSuffix;
};

const FallbackCase kFallbackCases[] = {
    {"", true, "/", ".err"},
    {"/", true, "/", ".err"},
    {"\\", true, "\\", ".err"},
    {"", false, "/", ".log"},
};

TEST_F(LogTest, UnopenableFolderSendsEntryToStandardOutput) {
    const std::string sFolder = UnopenableFolder();
    const std::string sDate = FileName(TodayErrFile("")).substr(0, 8);
    for (const FallbackCase& c : kFallbackCases) {
        SCOPED_TRACE(std::string("folder ending \"") + c.sFolderEnd + "\"");
        const std::string sDirectory = sFolder + c.sFolderEnd;
        testing::internal::CaptureStdout();
        tavro::WriteLog("disk trouble ", sDirectory.c_str(), c.bError);
        const std::string sOutput = testing::internal::GetCapturedStdout();

        EXPECT_EQ(TextAfterStamp(sOutput, ' '), "disk trouble \nCannot write log file " + sFolder +
                                                    c.sPathEnd + sDate + c.sSuffix + "!\r\n");
        EXPECT_STREQ(tavro::GetLastErrorMsg(), "disk trouble ");
    }
    EXPECT_EQ(ListDir(m_dir.Path()), std::vector<std::string>{"afile"});
}

TEST_F(LogTest, LogOffDropsEntriesAndKeepsTheLastMessage) {
    tavro::SetLastErrorMsg("before logging went off");
    tavro::g_bLog = false;
    const std::string sFolder = UnopenableFolder();

    testing::internal::CaptureStdout();
    tavro::WriteError("dropped", m_dir.Path().c_str());
    tavro::WriteLog("dropped too", m_dir.Path().c_str(), false);
    tavro::WriteError("not even on the console", sFolder.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(ListDir(m_dir.Path()), std::vector<std::string>{"afile"});
    EXPECT_STREQ(tavro::GetLastErrorMsg(), "before logging went off");
}

// Callers may hold the pointer while other threads log; later messages,
// longer or repeated, must not free or change the text it points to.
TEST_F(LogTest, LastMessagePointerStaysReadable) {
    tavro::SetLastErrorMsg("short");
    const char* sFirst = tavro::GetLastErrorMsg();
    const char* sPublic = TAVRO_GetLastErrorMsg();
    EXPECT_EQ(sPublic, sFirst);

    tavro::WriteError("a longer message written through the log", m_dir.Path().c_str());
    for (int i = 0; i < 200; ++i)
        tavro::SetLastErrorMsg("message " + std::to_string(i) + std::string(i, '.'));
    tavro::SetLastErrorMsg("short");

    EXPECT_STREQ(sFirst, "short");
    EXPECT_STREQ(sPublic, "short");
    EXPECT_STREQ(TAVRO_GetLastErrorMsg(), "short");
}

// Initialisation stores its own failures itself, so they are readable with
// logging off; messages that only go through the log are not.
struct InitLogCase {
    const char* sLogElement;
    int nFailStep;                  // 0: nothing fails
    int nInitResult;
    const char* sLastError;         // "{data}" stands for the data folder
    std::vector<std::string> vErrorEntries;   // "{data}" as above; empty: no .err file
};

const InitLogCase kInitLogCases[] = {
    {"<Log>off</Log>", 13, 0, "Cannot open file {data}/BiWord.big", {}},
    {"<Log>OFF</Log>", 13, 0, "Cannot open file {data}/BiWord.big", {}},
    {"<Log>off</Log>", 12, 0, "before init", {}},
    {"<Log>off</Log>", 0, 1, "before init", {}},   // and no NewWord.lst is opened
    {"<Log> off </Log>", 13, 0, "Cannot open file {data}/BiWord.big",
     {"Cannot open file {data}/BiWord.big"}},
    {"", 12, 0, "{data}/CoreDict.unig", {"Cannot open file ", "{data}/CoreDict.unig"}},
};

std::string ExpandData(std::string sText, const std::string& sData) {
    const std::string sToken = "{data}";
    for (size_t nAt = sText.find(sToken); nAt != std::string::npos; nAt = sText.find(sToken))
        sText.replace(nAt, sToken.size(), sData);
    return sText;
}

TEST_F(LogTest, InitStoresItsOwnFailuresEvenWithLogOff) {
    for (const InitLogCase& c : kInitLogCases) {
        SCOPED_TRACE(std::string(c.sLogElement) + " failing step " + std::to_string(c.nFailStep));
        CFakeData data(std::string("<TAVRO><TagSet>tags.map</TagSet>") + c.sLogElement + "</TAVRO>\n");
        if (c.nFailStep != 0) CFakeData::FailSteps().insert(c.nFailStep);
        tavro::SetLastErrorMsg("before init");

        EXPECT_EQ(data.Init(), c.nInitResult);
        EXPECT_EQ(TAVRO_GetLastErrorMsg(), ExpandData(c.sLastError, data.DataPath()));
        if (c.vErrorEntries.empty()) {
            EXPECT_EQ(ListDir(data.DataPath()), std::vector<std::string>{"Configure.xml"});
        } else {
            std::vector<std::string> vExpected;
            for (const std::string& sEntry : c.vErrorEntries)
                vExpected.push_back(ExpandData(sEntry, data.DataPath()));
            EXPECT_EQ(LogMessages(TodayErrFile(data.DataPath())), vExpected);
        }
    }
}

}  // namespace
