/*
 * Reads settings out of the Configure.xml text by plain substring search and copies them into the
 * globals of Globals.h. FindConfigValue finds a key's value, ConfigValueIs compares it ignoring
 * letter case, and the two Apply functions map keys onto settings. They expect the settings to
 * already hold their defaults, because each key only ever moves a setting away from its default.
 */
#include "core/Config.h"

#include <strings.h>

#include "core/Globals.h"

namespace tavro {

bool FindConfigValue(const char* sKey, const std::string& sText, std::string* psValue) {
    psValue->clear();
    const std::string sOpen = std::string(sKey) + ">";
    size_t nStart = sText.find(sOpen);
    if (nStart == std::string::npos) return false;
    nStart += sOpen.size();
    // For "<Log>off</Log>" and key "Log", "Log>" is found at 1, nStart becomes 5, "</Log" is found
    // at 8, and the value is the three characters "off".
    size_t nEnd = sText.find(std::string("</") + sKey, nStart);
    if (nEnd == std::string::npos) nEnd = sText.size();
    psValue->assign(sText, nStart, nEnd - nStart);
    return true;
}

bool ConfigValueIs(const char* sKey, const std::string& sText, const char* sWanted) {
    std::string sValue;
    return FindConfigValue(sKey, sText, &sValue) && strcasecmp(sValue.c_str(), sWanted) == 0 &&
           sValue.size() == std::char_traits<char>::length(sWanted);
}

void ApplyOutputSettings(const std::string& sText) {
    std::string sValue;
    if (FindConfigValue("TagSet", sText, &sValue)) g_sTagSetFile = sValue;
    if (FindConfigValue("POSDelimiter", sText, &sValue)) g_sPOSDelimiter = sValue;
    if (FindConfigValue("WordBoundary", sText, &sValue)) g_sWordBoundary = sValue;
    if (ConfigValueIs("Merge", sText, "on")) g_bMerge = true;
    if (ConfigValueIs("Person", sText, "off")) g_bPerson = false;
    if (ConfigValueIs("Tagger", sText, "off")) g_bTagger = false;
    if (ConfigValueIs("Granularity", sText, "fine")) g_bFineGranularity = true;
}

void ApplyPOSMode(const std::string& sText) {
    if (ConfigValueIs("POS", sText, "None")) {
        g_nPOSMode = 0;
    } else if (ConfigValueIs("POS", sText, "Upper")) {
        g_nPOSMode = 1;
    }
}

}  // namespace tavro
