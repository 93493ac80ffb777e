#include "core/Resources.h"

#include "core/Globals.h"
#include "core/Log.h"

namespace tavro {

bool LoadWithoutReader(const std::string& sPath) {
    WriteError("No reader is built for this data file yet: " + sPath);
    return false;
}

void ReleaseNothing() {}

bool LookUpPlaceholderWords(const std::string&) {
    // Without a core dictionary no placeholder can be found.
    for (int32_t* pnId : {&g_nBeginId, &g_nEndId, &g_nUnknownStringId, &g_nUnknownPersonId,
                          &g_nUnknownPlaceId, &g_nUnknownOrgId, &g_nUnknownTimeId,
                          &g_nUnknownNumberId, &g_nUnknownProperId, &g_nLeftDoubleQuoteId,
                          &g_nRightDoubleQuoteId, &g_nLeftSingleQuoteId,
                          &g_nRightSingleQuoteId, &g_nDashId, &g_nOneId})
        *pnId = -1;
    return false;
}

double WordProbability(const char*) { return 0.0; }

bool IsKnownWord(const char*) { return false; }

}  // namespace tavro
