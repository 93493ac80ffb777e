#pragma once
// Configure.xml: looks like XML but is read by plain substring search. The
// value of key K is the text after the first "K>" up to the next "</K", or to
// the end of the text when there is no such closing mark. Nothing is trimmed
// or decoded, and the first occurrence wins wherever it stands (even inside a
// comment, or at the end of a longer element name such as "XLog>").
#include <string>

namespace tavro {

// True and *psValue filled when the key occurs in sText; false and *psValue
// empty otherwise.
bool FindConfigValue(const char* sKey, const std::string& sText, std::string* psValue);

// True when the key occurs and its value equals sWanted, ignoring letter case.
bool ConfigValueIs(const char* sKey, const std::string& sText, const char* sWanted);

// Applies the output and switch keys to the settings, in file order of the
// table: TagSet, POSDelimiter, WordBoundary, Merge, Person, Tagger.
void ApplyOutputSettings(const std::string& sText);

// The POS key: "None" gives 0, "Upper" 1, anything else leaves 2.
void ApplyPOSMode(const std::string& sText);

}  // namespace tavro
