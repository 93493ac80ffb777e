#pragma once
// The shared linguistic resources: loaded once by TAVRO_Init into one
// process-wide object each, read by every instance, released by TAVRO_Exit.
//
// Each resource has a loader (false when its file cannot be used) and a
// releaser (safe to call when nothing is loaded). Formats whose reader does
// not exist yet fail their load with a message naming the file, so
// initialisation stops honestly instead of running without them.
#include <string>

namespace tavro {

// The loader of a format that has no reader yet: logs and fails.
bool LoadWithoutReader(const std::string& sPath);

// Releaser for a resource that holds nothing yet.
void ReleaseNothing();

// Looks up the placeholder and punctuation words in the core dictionary and
// stores their ids; false when any of the nine placeholders is missing.
bool LookUpPlaceholderWords(const std::string& sUnused);

// Smoothed unigram probability of a word, 0.0 when unknown.
double WordProbability(const char* sWord);

// True when the core or the English dictionary knows the word.
bool IsKnownWord(const char* sWord);

}  // namespace tavro
