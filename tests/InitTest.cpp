// The start-up frame: which resource steps run under which settings, what a
// failing step says and does, and that start-up and shutdown can be repeated.
// The resource readers are replaced (CFakeData), so only the frame is tested.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TAVRO.h"
#include "TestSupport.h"
#include "core/Init.h"

namespace {

using tavro_test::CFakeData;
using tavro_test::FileExists;
using tavro_test::ReadFile;
using tavro_test::TodayErrFile;

// Text output with the word boundaries (spaces) removed: the input again,
// for inputs without spaces, however the pipeline cut it into words.
std::string Unsegmented(const char* sOutput) {
    // Only spaces are dropped, so the check holds for inputs that contain no spaces.
    std::string sText;
    for (const char* p = sOutput; *p != '\0'; ++p)
        if (*p != ' ') sText.push_back(*p);
    return sText;
}

// Both ends are included: Range(9, 13) gives 9, 10, 11, 12, 13, five steps.
std::vector<int> Range(int nFirst, int nLast) {
    std::vector<int> v;
    for (int i = nFirst; i <= nLast; ++i) v.push_back(i);
    return v;
}

// The parts are joined in the order given, so the result also fixes the order in which steps must
// run.
std::vector<int> Join(std::initializer_list<std::vector<int>> vParts) {
    std::vector<int> v;
    for (const auto& part : vParts) v.insert(v.end(), part.begin(), part.end());
    return v;
}

// Every configuration names tags.map as its TagSet, which is why step 16 opens that file.
std::string Config(const std::string& sBody) {
    return "<TAVRO>\n<TagSet>tags.map</TagSet>\n" + sBody + "</TAVRO>\n";
}

// Step numbers come from CFakeData in the order they ran. Encoding 1 adds step 1 before the core
// steps, and an unknown encoding such as 7 runs the same steps as 0. The "OFF" and "ON" cases show
// that setting values are matched without regard to case. Only the element named
// GranularityContorl switches its steps on.
TEST(InitTest, SettingsAndEncodingChooseTheSteps) {
    struct Case {
        const char* sName;
        std::string sConfigBody;
        int nEncoding;
        std::vector<int> vSteps;
    };
    const std::vector<int> kCore = Range(9, 13), kTagger = Range(14, 19),
                           kPerson = Range(20, 22), kTail = Range(23, 30);
    const Case kCases[] = {
        {"defaults", "", 0, Join({kCore, kTagger, kPerson, kTail})},
        {"UTF-8 builds a converter", "", 1, Join({{1}, kCore, kTagger, kPerson, kTail})},
        {"unknown encodings mean GBK", "", 7, Join({kCore, kTagger, kPerson, kTail})},
        {"tagger off", "<Tagger>off</Tagger>", 0, Join({kCore, kPerson, kTail})},
        {"person OFF", "<Person>OFF</Person>", 0, Join({kCore, kTagger, kTail})},
        {"optional dictionaries",
         "<UserDict>on</UserDict><FieldDict>ON</FieldDict>"
         "<GranularityContorl>on</GranularityContorl><Sentiment>on</Sentiment>",
         0, Join({Range(2, 8), kCore, kTagger, kPerson, kTail})},
        {"field and granularity tag tables need the tagger",
         "<FieldDict>on</FieldDict><GranularityContorl>on</GranularityContorl>"
         "<Tagger>off</Tagger>",
         0, Join({{3, 5}, kCore, kPerson, kTail})},
        {"the correctly spelt key is not the one read",
         "<GranularityControl>on</GranularityControl>", 0,
         Join({kCore, kTagger, kPerson, kTail})},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sName);
        CFakeData data(Config(c.sConfigBody));
        ASSERT_EQ(data.Init(c.nEncoding), 1) << TAVRO_GetLastErrorMsg();
        EXPECT_EQ(CFakeData::StepsRun(), c.vSteps);
    }
}

TEST(InitTest, StepPathsAreJoinedToTheDataDirectory) {
    CFakeData data(Config("<UserDict>on</UserDict>"));
    ASSERT_EQ(data.Init(1), 1);
    const std::string sData = data.DataPath();
    const auto& vSteps = CFakeData::StepsRun();
    const auto& vPaths = CFakeData::StepPaths();
    // StepsRun and StepPaths are read as parallel lists, so a step's path is found at the same
    // position as its number. "(not run)" makes a step that never ran show up in the failure
    // message.
    auto PathOf = [&](int nStep) {
        for (size_t i = 0; i < vSteps.size(); ++i)
            if (vSteps[i] == nStep) return vPaths[i];
        return std::string("(not run)");
    };
    // Step 1 gets the data folder itself; every other step gets a file name joined to it with '/'.
    EXPECT_EQ(PathOf(1), sData) << "the converter gets the folder";
    EXPECT_EQ(PathOf(2), sData + "/UserDict.pdat");
    EXPECT_EQ(PathOf(10), sData + "/CoreDict.pdat");
    EXPECT_EQ(PathOf(16), sData + "/tags.map");
    EXPECT_EQ(PathOf(24), sData + "/English/English.pdat");
    EXPECT_EQ(PathOf(30), sData + "/English/ne.pos");
}

// An nResult of 1 means the failure is tolerated and start-up still succeeds; this holds for steps
// 2 to 6 and the silent step 23. An nResult of 0 means start-up stops. nErrLines counts the lines
// written to the day's error file.
TEST(InitTest, FailingStepsSayWhatTheyShouldAndStopOnlyWhenRequired) {
    struct Case {
        int nStep;
        int nResult;
        const char* sLastError;   // expected prefix, "" = unchanged
        const char* sLogTail;     // file name part expected at the end of the message
        int nErrLines;
    };
    const Case kCases[] = {
        {2, 1, "Cannot open user dictionary ", "/UserDict.pdat", 1},
        {3, 1, "Cannot open field dictionary ", "/FieldDict.pdat", 1},
        {4, 1, "Cannot open field dictionary POS data ", "/FieldDict.pos", 1},
        {5, 1, "Cannot open Granularity dictionary ", "/GranDict.pdat", 1},
        {6, 1, "Cannot open Granularity dictionary POS data ", "/GranDict.pos", 1},
        {7, 0, "Cannot open file ", "/sentiment.pdat", 1},
        {9, 0, "Cannot open file ", "/charset.type", 1},
        {11, 0, "The Core Dictionary has been destroyed! ", "", 1},
        {12, 0, "", "/CoreDict.unig", 2},   // "Cannot open file ", then the path alone
        {13, 0, "Cannot open file ", "/BiWord.big", 1},
        {17, 0, "", "/PKU_First.map", 2},
        {23, 1, "", "", 0},                  // the stop list is optional and silent
        {28, 0, "Cannot open file ", "/English/Irrel2regular.map", 1},
    };
    const std::string sAll =
        Config("<UserDict>on</UserDict><FieldDict>on</FieldDict>"
               "<GranularityContorl>on</GranularityContorl><Sentiment>on</Sentiment>");
    for (const Case& c : kCases) {
        SCOPED_TRACE("step " + std::to_string(c.nStep));
        CFakeData data(sAll);
        // The set of failing steps is replaced for each case, so only one step fails at a time.
        CFakeData::FailSteps() = {c.nStep};
        EXPECT_EQ(data.Init(), c.nResult);
        // The completion flag follows the result: it is true only when start-up succeeded.
        EXPECT_EQ(TAVRO_NWI_Complete(), c.nResult == 1);

        const std::string sErr = ReadFile(TodayErrFile(data.DataPath()));
        size_t nLines = 0;
        for (char ch : sErr) nLines += ch == '\n';
        EXPECT_EQ(nLines, static_cast<size_t>(c.nErrLines)) << sErr;
        if (*c.sLastError != '\0') {
            const std::string sLast = TAVRO_GetLastErrorMsg();
            // rfind with a start position of 0 only matches at offset 0, so this checks that the
            // message starts with the prefix.
            EXPECT_EQ(sLast.rfind(c.sLastError, 0), 0u) << sLast;
            // For step 11 the tail is empty, so this end check always passes.
            EXPECT_EQ(sLast.substr(sLast.size() - std::string(c.sLogTail).size()), c.sLogTail);
        }
        if (c.nErrLines == 2) {
            // Each entry in the file is followed by a tab after its time stamp, so both halves of
            // the two-line form can be found on their own.
            EXPECT_NE(sErr.find("\tCannot open file \n"), std::string::npos) << sErr;
            EXPECT_NE(sErr.find("\t" + data.DataPath() + c.sLogTail + "\n"), std::string::npos);
        }
        // After a stopping failure, nothing is left active, and clearing the failures lets the
        // same data start again successfully.
        if (c.nResult == 0) {
            EXPECT_EQ(GetActiveInstance(), nullptr) << "a failed start leaves nothing usable";
            CFakeData::FailSteps().clear();
            EXPECT_EQ(data.Init(), 1) << "and a later start begins afresh";
        }
    }
}

TEST(InitTest, RepeatedStartAndShutdown) {
    CFakeData data;
    // TAVRO_Exit returns true only when there was something to shut down, so the first call,
    // before any start, returns false and so does a second exit in a row.
    EXPECT_FALSE(TAVRO_Exit());
    ASSERT_EQ(data.Init(), 1);
    EXPECT_EQ(data.Init(), 1);
    EXPECT_TRUE(CFakeData::StepsRun().empty()) << "a second start loads nothing";
    EXPECT_TRUE(TAVRO_Exit());
    EXPECT_FALSE(TAVRO_Exit());
    ASSERT_EQ(data.Init(), 1);
    EXPECT_FALSE(CFakeData::StepsRun().empty()) << "after shutdown everything loads again";
    // Removing spaces makes the check hold however the fake data cut the word "again".
    EXPECT_EQ(Unsegmented(TAVRO_ParagraphProcess("again", 0)), "again");
}

TEST(InitTest, MissingDirectoryMeansTheWorkingDirectory) {
    CFakeData data;
    char sOld[4096];
    ASSERT_NE(getcwd(sOld, sizeof(sOld)), nullptr);
    ASSERT_EQ(chdir(data.Root().c_str()), 0);
    // A null directory and an empty one both resolve to "Data" under the working folder. With
    // encoding 0 the first path recorded is step 9's charset.type, because step 1 does not run.
    for (const char* sDirectory : {static_cast<const char*>(nullptr), ""}) {
        CFakeData::StepPaths().clear();
        EXPECT_EQ(TAVRO_Init(sDirectory, 0, "ignored"), 1);
        ASSERT_FALSE(CFakeData::StepPaths().empty());
        char sHere[4096];
        ASSERT_NE(getcwd(sHere, sizeof(sHere)), nullptr);
        EXPECT_EQ(CFakeData::StepPaths().front(), std::string(sHere) + "/Data/charset.type");
        TAVRO_Exit();
    }
    ASSERT_EQ(chdir(sOld), 0);
}

TEST(InitTest, AMissingOrEmptyDataDirectoryFailsWithTheConfigurationPath) {
    const std::string sNowhere = "/nonexistent-tavro-folder";
    // The message names the configuration file in a "Data" folder under the given directory, and
    // start-up is left incomplete.
    EXPECT_EQ(TAVRO_Init(sNowhere.c_str(), 0, nullptr), 0);
    EXPECT_EQ(std::string(TAVRO_GetLastErrorMsg()),
              "Cannot Open Configure file " + sNowhere + "/Data/Configure.xml");
    EXPECT_FALSE(TAVRO_NWI_Complete());

    // An empty configuration fails like a missing one, before any load step runs.
    CFakeData data("");   // an empty Configure.xml
    EXPECT_EQ(data.Init(), 0);
    EXPECT_EQ(std::string(TAVRO_GetLastErrorMsg()),
              "Cannot Open Configure file " + data.DataPath() + "/Configure.xml");
    EXPECT_TRUE(CFakeData::StepsRun().empty());
}

// Re-enters TAVRO_Init from inside a load step, as a second thread starting
// the library at that moment would.
int g_nNestedResult = -1;
// The override is called once for each step with its number and path. Returning true lets every
// step succeed, so only the nested call at step 9 can fail.
bool NestedInitLoader(int nStep, const std::string&) {
    if (nStep == 9) g_nNestedResult = TAVRO_Init("/elsewhere", 0, nullptr);
    return true;
}

TEST(InitTest, ASecondStartDuringStartUpIsRefused) {
    CFakeData data;
    tavro::SetLoaderOverrideForTesting(NestedInitLoader);
    ASSERT_EQ(data.Init(), 1);
    // The nested call returns 0 while the outer start-up is still in progress, and the outer
    // start-up still returns 1.
    EXPECT_EQ(g_nNestedResult, 0);
    EXPECT_NE(ReadFile(tavro_test::TodayLogFile(data.DataPath()))
                  .find("\tOther thread is under initialization \n"),
              std::string::npos);
}

TEST(InitTest, NewWordLogFollowsTheLogSwitch) {
    {
        CFakeData data;
        ASSERT_EQ(data.Init(), 1);
        TAVRO_GetNewWords("text", 10, false);
        TAVRO_GetNewWords("text", 10, false);
        // One line per call (empty lists for now).
        EXPECT_EQ(ReadFile(data.DataPath() + "/NewWord.lst"), "\n\n");
    }
    CFakeData data(Config("<Log>off</Log>"));
    ASSERT_EQ(data.Init(), 1);
    // With logging off, an empty string comes back and no NewWord.lst file is created.
    EXPECT_STREQ(TAVRO_GetNewWords("text", 10, false), "");
    EXPECT_FALSE(FileExists(data.DataPath() + "/NewWord.lst"));
}

}  // namespace
