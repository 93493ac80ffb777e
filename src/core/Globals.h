#pragma once
// Process-wide state of the library: the life-cycle flags, the data
// directory, the settings read from Configure.xml and the ids of the
// placeholder words. Written only by TAVRO_Init and TAVRO_Exit, which run
// alone; read freely by every call in between.
#include <atomic>
#include <cstdint>
#include <string>

namespace tavro {

extern std::atomic<bool> g_bInitialized;
extern std::atomic<bool> g_bInitializing;

// The data directory without a trailing separator: "<dir>/Data".
extern std::string g_sDataPath;

// The caller's encoding code (0 GBK, 1 UTF-8, 2 BIG5, 3 GBKC, 4 FTU8).
extern int g_nEncoding;

// Settings from Configure.xml; TAVRO_Init resets them to these defaults
// (all but g_sTagSetFile, which only a TagSet key changes).
extern bool g_bLog;                  // on
extern std::string g_sTagSetFile;    // empty
extern std::string g_sPOSDelimiter;  // "/"
extern std::string g_sWordBoundary;  // two spaces
extern bool g_bMerge;                // off; stored only
extern bool g_bPerson;               // on
extern bool g_bTagger;               // on
// Granularity fine: a number and its time unit stay two words (2009 年);
// coarse joins them into one time word (2009年).
extern bool g_bFineGranularity;      // off (coarse)
extern int g_nPOSMode;               // 2; stored only

// Tag set chosen by TAVRO_SetPOSmap, 0..3, copied into new instances.
extern std::atomic<int> g_nPOSmap;

// Placeholder and punctuation word ids in the core dictionary; -1 = absent.
extern int32_t g_nBeginId, g_nEndId, g_nUnknownStringId, g_nUnknownPersonId,
    g_nUnknownPlaceId, g_nUnknownOrgId, g_nUnknownTimeId, g_nUnknownNumberId,
    g_nUnknownProperId, g_nLeftDoubleQuoteId, g_nRightDoubleQuoteId,
    g_nLeftSingleQuoteId, g_nRightSingleQuoteId, g_nDashId, g_nOneId;

// Puts every setting but g_sTagSetFile back to its default.
void ResetSettings();

}  // namespace tavro
