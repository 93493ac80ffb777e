/*
 * Defines the process-wide state declared in Globals.h with its starting values. ResetSettings
 * restores these for every setting except g_sTagSetFile, and leaves g_sDataPath, g_nEncoding and
 * the word ids alone.
 */
#include "core/Globals.h"

namespace tavro {

std::atomic<bool> g_bInitialized{false};
std::atomic<bool> g_bInitializing{false};
std::string g_sDataPath;
int g_nEncoding = 0;

bool g_bLog = true;
std::string g_sTagSetFile;
std::string g_sPOSDelimiter = "/";
std::string g_sWordBoundary = "  ";
bool g_bMerge = false;
bool g_bPerson = true;
bool g_bTagger = true;
bool g_bFineGranularity = false;
int g_nPOSMode = 2;

std::atomic<int> g_nPOSmap{0};

// Each id starts at -1, the absent value, so a read before the core dictionary is loaded finds no
// word.
int32_t g_nBeginId = -1, g_nEndId = -1, g_nUnknownStringId = -1, g_nUnknownPersonId = -1,
        g_nUnknownPlaceId = -1, g_nUnknownOrgId = -1, g_nUnknownTimeId = -1,
        g_nUnknownNumberId = -1, g_nUnknownProperId = -1, g_nLeftDoubleQuoteId = -1,
        g_nRightDoubleQuoteId = -1, g_nLeftSingleQuoteId = -1, g_nRightSingleQuoteId = -1,
        g_nDashId = -1, g_nOneId = -1;

void ResetSettings() {
    g_bLog = true;
    g_sPOSDelimiter = "/";
    g_sWordBoundary = "  ";
    g_bMerge = false;
    g_bPerson = true;
    g_bTagger = true;
    g_bFineGranularity = false;
    g_nPOSMode = 2;
    g_nPOSmap = 0;
}

}  // namespace tavro
