#include "core/Log.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <unordered_set>

#include "core/Globals.h"
#include "core/Platform.h"

namespace tavro {
namespace {

// Messages are interned: each distinct text is stored once and never freed,
// so a pointer returned by GetLastErrorMsg can be read at any later time.
// Messages are a fixed text plus a path or word, so the set stays small.
CMutex g_hLastErrorMutex;
std::unordered_set<std::string>* g_pMessageTexts = nullptr;   // leaked on purpose
std::atomic<const char*> g_sLastErrorMsg{""};

std::string LogDirectory(const char* sDirectory) {
    if (sDirectory != nullptr) {
        std::string sDir = sDirectory;
        if (sDir.empty() || (sDir.back() != '/' && sDir.back() != '\\')) sDir += '/';
        return sDir;
    }
    std::string sDir = g_sDataPath.empty() ? CurrentDirectory() : g_sDataPath;
    return sDir + kPathSeparator;
}

}  // namespace

void SetLastErrorMsg(const std::string& sMessage) {
    CLock lock(g_hLastErrorMutex);
    if (g_pMessageTexts == nullptr) g_pMessageTexts = new std::unordered_set<std::string>();
    const std::string& sStored = *g_pMessageTexts->insert(sMessage).first;
    g_sLastErrorMsg.store(sStored.c_str(), std::memory_order_release);
}

const char* GetLastErrorMsg() {
    return g_sLastErrorMsg.load(std::memory_order_acquire);
}

void WriteLog(std::string sMessage, const char* sDirectory, bool bError) {
    if (!g_bLog) return;
    SetLastErrorMsg(sMessage);

    const std::tm tmNow = LocalTime(std::time(nullptr));
    const std::string sPath =
        LogDirectory(sDirectory) + FormatTime(tmNow, "%Y%m%d") + (bError ? ".err" : ".log");
    const std::string sTime = FormatTime(tmNow, "%Y-%m-%d %H:%M:%S");

    if (std::FILE* fp = std::fopen(sPath.c_str(), "ab")) {
        std::fprintf(fp, "[%s]\t%s\n", sTime.c_str(), sMessage.c_str());
        std::fclose(fp);
        return;
    }
    std::printf("[%s] %s\n", sTime.c_str(), sMessage.c_str());
    std::printf("Cannot write log file %s!\r\n", sPath.c_str());
}

}  // namespace tavro
