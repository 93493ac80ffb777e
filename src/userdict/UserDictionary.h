#pragma once
// The user dictionary as the exported calls change it: words added and
// deleted in the process-wide trie g_pUserDict, and the trie saved to
// UserDict.pdat in the data directory. Processing reads g_pUserDict at every
// call, so a change counts from the next processing call on.
//
// Input is in the caller's encoding and converted to GBK first. A word or
// tag with a character that has no GBK form is refused: it could never
// match converted text.
//
// Thread safety: none. The host runs these calls alone, with no processing
// call running (they change what processing reads). All expect an
// initialised library; the exports check that.
#include <cstdint>

namespace tavro {

// Adds the word of a line "word [tag]" (tag "n" when missing). Creates an
// empty user dictionary first when there is none. -1 for a null or empty
// line; 2 when the word had been added before; otherwise 1, which is also
// the answer for a refused line (1024 bytes or more, a tag of 40 bytes or
// more, a character without a GBK form; the last one is logged).
int AddUserWord(const char* sLine);

// Deletes a word; trailing CR, LF, TAB and spaces are ignored (never the
// first byte). The id the word had, or -1 when it is not a current user
// word, is empty, or there is no user dictionary.
int32_t DeleteUserWord(const char* sWord);

// Writes the user dictionary to <data>/UserDict.pdat through a temporary
// file. 1 when written; 0 when there is no user dictionary, or when it
// never received a word or the file could not be written: those two log
// "Cannot Save user dictionary  " and the path. The dictionary stays in
// memory and in use whatever happens, so a failed save loses no word.
int SaveUserDictionary();

}  // namespace tavro
