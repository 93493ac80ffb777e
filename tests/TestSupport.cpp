/*
 * Implements the test helpers: self-removing temporary folders, whole-file reads and writes, and
 * two Data-directory fixtures that run TAVRO_Init against a fresh folder. CFakeData installs
 * FakeLoader through SetLoaderOverrideForTesting. FakeLoader records each step number and path in
 * function-local static containers and fails only the steps listed in FailSteps. The records are
 * cleared at construction and at each Init, so a test sees only its own run. CFixtureData copies
 * the fixture Data tree, and CFixtureSuite holds one copy for a whole gtest suite; both call
 * TAVRO_Exit in their destructors, before their CTempDir member removes the folder.
 */
#include "TestSupport.h"

#include <dirent.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "TAVRO.h"
#include "core/Globals.h"
#include "core/Init.h"

namespace tavro_test {

CTempDir::CTempDir() {
    const char* sBase = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six trailing X characters in place,
    // which is why it is handed the string's own buffer.
    std::string sTemplate = std::string(sBase != nullptr && *sBase ? sBase : "/tmp") + "/tavro-test-XXXXXX";
    // On failure the constructor throws, so no CTempDir exists without a real folder.
    if (mkdtemp(&sTemplate[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_sPath = sTemplate;
}

CTempDir::~CTempDir() {
    // Every filesystem call below reports through this error_code instead of throwing, so a failed
    // cleanup only leaves the folder behind.
    std::error_code error;
    // Tests may leave unreadable folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(m_sPath, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
    // The recursive iterator visits only the contents, so the top folder is made writable
    // separately.
    std::filesystem::permissions(m_sPath, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(m_sPath, error);
}

// m_dir is declared first, so the folder exists before the globals are saved and redirected.
CLogToFolder::CLogToFolder()
    : m_sSavedDataPath(tavro::g_sDataPath), m_bSavedLog(tavro::g_bLog) {
    // Pointing the data path at the fresh folder makes the library write its log files there.
    tavro::g_sDataPath = m_dir.Path();
    tavro::g_bLog = true;
}

CLogToFolder::~CLogToFolder() {
    tavro::g_sDataPath = m_sSavedDataPath;
    tavro::g_bLog = m_bSavedLog;
}

void WriteFile(const std::string& sPath, const std::string& sContent) {
    std::ofstream out(sPath, std::ios::binary | std::ios::trunc);
    out << sContent;
    // The stream state is checked after writing, so a file that could not be opened also throws.
    if (!out) throw std::runtime_error("cannot write " + sPath);
}

std::string ReadFile(const std::string& sPath) {
    // A file that cannot be opened yields an empty string, because the failed buffer gives no
    // characters.
    std::ifstream in(sPath, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool FileExists(const std::string& sPath) {
    struct stat status;
    // True for any kind of entry, directories included.
    return stat(sPath.c_str(), &status) == 0;
}

std::vector<std::string> ListDir(const std::string& sPath) {
    std::vector<std::string> vNames;
    std::error_code error;
    // A missing or unreadable folder yields an empty list, because the error is kept in error and
    // not thrown.
    for (const auto& entry : std::filesystem::directory_iterator(sPath, error))
        vNames.push_back(entry.path().filename().string());
    // Sorting makes the result independent of the order the directory returns entries in.
    std::sort(vNames.begin(), vNames.end());
    return vNames;
}

namespace {

bool FakeLoader(int nStep, const std::string& sPath) {
    CFakeData::StepsRun().push_back(nStep);
    CFakeData::StepPaths().push_back(sPath);
    // Each step succeeds unless its number is in FailSteps; the call is recorded either way.
    return CFakeData::FailSteps().count(nStep) == 0;
}

std::string Today(const char* sSuffix) {
    std::time_t nNow = std::time(nullptr);
    std::tm tmLocal{};
    localtime_r(&nNow, &tmLocal);
    char sDate[16];
    // Eight digits of local date plus the terminator fit in the 16-byte buffer.
    std::strftime(sDate, sizeof(sDate), "%Y%m%d", &tmLocal);
    return std::string(sDate) + sSuffix;
}

}  // namespace

const char* const CFakeData::kDefaultConfig =
    "<?xml version=\"1.0\"?>\n<TAVRO>\n  <TagSet>tags.map</TagSet>\n</TAVRO>\n";

CFakeData::CFakeData(const std::string& sConfig) {
    std::filesystem::create_directory(DataPath());
    WriteFile(DataPath() + "/Configure.xml", sConfig);
    // The containers are shared statics, so leftovers from an earlier fixture are cleared here.
    FailSteps().clear();
    StepsRun().clear();
    StepPaths().clear();
    tavro::SetLoaderOverrideForTesting(FakeLoader);
}

CFakeData::~CFakeData() {
    // The library is shut down while the fake loader is still installed, and the real loaders are
    // restored afterwards.
    TAVRO_Exit();
    tavro::SetLoaderOverrideForTesting(nullptr);
    FailSteps().clear();
}

int CFakeData::Init(int nEncoding) {
    // Clearing here leaves StepsRun holding only this Init's steps, in order.
    StepsRun().clear();
    StepPaths().clear();
    return TAVRO_Init(Root().c_str(), nEncoding, nullptr);
}

std::set<int>& CFakeData::FailSteps() {
    // Function-local statics are shared by every CFakeData and FakeLoader and are created on first
    // use.
    static std::set<int> s;
    return s;
}

std::vector<int>& CFakeData::StepsRun() {
    static std::vector<int> v;
    return v;
}

std::vector<std::string>& CFakeData::StepPaths() {
    static std::vector<std::string> v;
    return v;
}

CFixtureData::CFixtureData() {
    // DataPath does not exist yet, so the copy creates it with the whole fixture tree inside.
    std::filesystem::copy(std::string(TAVRO_FIXTURE_ROOT) + "/Data", DataPath(),
                          std::filesystem::copy_options::recursive);
}

CFixtureData::~CFixtureData() { TAVRO_Exit(); }

int CFixtureData::Init(int nEncoding) { return TAVRO_Init(Root().c_str(), nEncoding, nullptr); }

CFixtureData* CFixtureSuite::s_pData = nullptr;

void CFixtureSuite::SetUpTestSuite() {
    s_pData = new CFixtureData();
    // If Init fails, s_pData stays set, and TearDownTestSuite still deletes it.
    ASSERT_EQ(s_pData->Init(), 1) << TAVRO_GetLastErrorMsg();
}

void CFixtureSuite::TearDownTestSuite() {
    delete s_pData;
    s_pData = nullptr;
}

std::string Gbk(const std::string& sUtf8) {
    iconv_t hIconv = iconv_open("GBK", "UTF-8");
    if (hIconv == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no GBK converter");
    std::vector<char> vIn(sUtf8.begin(), sUtf8.end());
    // GBK never needs more bytes than UTF-8 for the same text, so twice the input size leaves
    // ample room.
    std::vector<char> vOut(sUtf8.size() * 2 + 4);
    char* pIn = vIn.data();
    char* pOut = vOut.data();
    size_t nInLeft = vIn.size(), nOutLeft = vOut.size();
    const size_t nResult = iconv(hIconv, &pIn, &nInLeft, &pOut, &nOutLeft);
    iconv_close(hIconv);
    // A result of -1 means the conversion stopped on input it could not convert, and any partial
    // output is dropped.
    if (nResult == static_cast<size_t>(-1)) throw std::runtime_error("no GBK form: " + sUtf8);
    // The length is the buffer size minus the space iconv left unused.
    return std::string(vOut.data(), vOut.size() - nOutLeft);
}

std::string TodayErrFile(const std::string& sDir) { return sDir + "/" + Today(".err"); }
std::string TodayLogFile(const std::string& sDir) { return sDir + "/" + Today(".log"); }

std::string ConfigWith(const std::map<std::string, std::string>& overrides) {
    // std::map keeps keys sorted, so the elements come out in alphabetical order whatever the
    // overrides are.
    std::map<std::string, std::string> settings = {
        {"TagSet", "TAVRO.map"}, {"Log", "off"},    {"POSDelimiter", "/"}, {"WordBoundary", "  "},
        {"Person", "on"},        {"Tagger", "on"}, {"UserDict", "off"},   {"FieldDict", "off"}};
    // An override replaces a default with the same key or adds a new one; for example {"Log",
    // "on"} yields <Log>on</Log>.
    for (const auto& [sKey, sValue] : overrides) settings[sKey] = sValue;
    std::string sConfig = "<?xml version=\"1.0\"?>\n<TAVRO>\n";
    for (const auto& [sKey, sValue] : settings) sConfig += "<" + sKey + ">" + sValue + "</" + sKey + ">\n";
    return sConfig + "</TAVRO>\n";
}

}  // namespace tavro_test
