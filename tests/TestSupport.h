#pragma once
// Helpers shared by the tests: temporary folders, small files, and a fake
// data directory that lets TAVRO_Init run its whole frame without real Data.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavro_test {

// A fresh folder under the system's temporary directory, removed with
// everything in it when the object goes away.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    const std::string& Path() const { return m_sPath; }

private:
    std::string m_sPath;
};

// A fresh folder that receives the library's log (logging switched on) while
// the object lives, so a test can read back what a loader reported. The data
// path and the logging switch are restored afterwards.
class CLogToFolder {
public:
    CLogToFolder();
    ~CLogToFolder();
    CLogToFolder(const CLogToFolder&) = delete;
    CLogToFolder& operator=(const CLogToFolder&) = delete;
    const std::string& Path() const { return m_dir.Path(); }

private:
    CTempDir m_dir;
    std::string m_sSavedDataPath;
    bool m_bSavedLog;
};

void WriteFile(const std::string& sPath, const std::string& sContent);
std::string ReadFile(const std::string& sPath);   // "" when missing
bool FileExists(const std::string& sPath);
std::vector<std::string> ListDir(const std::string& sPath);   // names, sorted

// A folder with a Data directory holding the given Configure.xml. While the
// object lives, the resource loaders are replaced: every step succeeds except
// those listed in FailSteps(), and each step run is recorded. The destructor
// shuts the library down and restores the real loaders.
class CFakeData {
public:
    // A configuration that initialises with the fake loaders.
    static const char* const kDefaultConfig;

    explicit CFakeData(const std::string& sConfig = kDefaultConfig);
    ~CFakeData();
    CFakeData(const CFakeData&) = delete;
    CFakeData& operator=(const CFakeData&) = delete;

    const std::string& Root() const { return m_dir.Path(); }   // TAVRO_Init's argument
    std::string DataPath() const { return m_dir.Path() + "/Data"; }
    int Init(int nEncoding = 0);   // TAVRO_Init(Root(), nEncoding, nullptr)

    static std::set<int>& FailSteps();                 // steps whose loader fails
    static std::vector<int>& StepsRun();               // in order, since Init
    static std::vector<std::string>& StepPaths();      // path of each step run

private:
    CTempDir m_dir;
};

// A copy of the fixture Data directory (built from tests/data/fixture) in a
// fresh folder, so that a test may change or damage its files. The
// destructor shuts the library down.
class CFixtureData {
public:
    CFixtureData();
    ~CFixtureData();
    CFixtureData(const CFixtureData&) = delete;
    CFixtureData& operator=(const CFixtureData&) = delete;

    const std::string& Root() const { return m_dir.Path(); }
    std::string DataPath() const { return m_dir.Path() + "/Data"; }
    int Init(int nEncoding = 0);   // TAVRO_Init(Root(), nEncoding, nullptr)

private:
    CTempDir m_dir;
};

// A test suite that loads a copy of the fixture Data once for all its tests
// and shuts the library down after the last one.
class CFixtureSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

private:
    static CFixtureData* s_pData;
};

// UTF-8 to GBK, for writing Chinese test text readably. Throws when the
// text has no GBK form.
std::string Gbk(const std::string& sUtf8);

// A Configure.xml for the fixture: the tag set TAVRO.map, "/" between a word
// and its tag, two blanks after a word, person names and tags on, the log
// and both user dictionaries off; overrides replace or add keys.
std::string ConfigWith(const std::map<std::string, std::string>& overrides);

// Today's log file names in a folder: "YYYYMMDD.err" and "YYYYMMDD.log".
std::string TodayErrFile(const std::string& sDir);
std::string TodayLogFile(const std::string& sDir);

}  // namespace tavro_test
