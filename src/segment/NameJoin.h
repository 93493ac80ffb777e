#pragma once
// Joins the person names that the role automaton cannot see, because their
// pieces carry no Chinese name roles: transliterated names that the segmenter
// left in pieces (艾/什/薇/尔) and names written across the middle dot
// (约翰·范恩, 查尔斯·弗雷德里克·格哈特).
//
// The caller says what each word can be (NamePiece, one value per word); the
// joiner only looks at those values and at which words are already joined
// names, so it can be tried on hand-made word lists.
//
// Thread safety: free functions without state.
#include <bitset>
#include <cstdint>

#include "segment/WordT.h"

namespace tavro {

// The codes of the tags the name step gives and reads, found by name in the
// loaded tag set (255 where the set lacks the tag).
struct NameTags {
    uint8_t nPerson = 255;     // nr
    uint8_t nForeign = 255;    // nrf
    uint8_t nMorpheme = 255;   // g: a lone name character
    uint8_t nNoun = 255;       // n: a word that is no name after all
    std::bitset<256> function;  // pronouns, particles, adverbs, ...: words of grammar
    std::bitset<256> bound;     // morphemes that seldom stand alone (g, ng)
    bool IsName(uint8_t nTag) const { return nTag != 255 && (nTag == nPerson || nTag == nForeign); }
};

enum class NamePiece : uint8_t {
    kNone,     // an ordinary word
    kWeak,     // a bound name character (薇): only continues a run
    kStrong,   // typical of transliterated names (尔, 斯, 雷兹)
    kName,     // a name on its own, such as a dictionary name (林恩)
    kDot,      // the middle dot
    kWord,     // an ordinary word of Chinese characters, outside title marks:
               // no piece, but it may stand in a chain of names across dots
};

// Joins, in place, every run of two or more pieces (kWeak, kStrong, kName)
// that has at least one kStrong and no more kWeak than kStrong and kName
// together; then every name-like word, a middle dot and a name-like word
// (and so on along a chain of dots). Name-like beside a dot: any piece, or a
// word already joined; at least one of the two sides must be a name of its
// own (kName or a joined word) or a word of more than one character, so
// that two loose characters around a dot in a title stay apart. A chain that
// holds a name of its own also takes ordinary words (kWord): a lone
// character first (若·艾瑟恩), and in a chain of three or more parts a word
// at either end and up to three words between two dots (理查德·马/修·斯托曼).
//
// A joined word starts where its first word starts, ends where its last
// word ends, takes type kTypePersonName, id nPersonId and tag nTag. Words
// already of type kTypePersonName never join a run but may stand beside a
// dot. The first and last word (the sentence markers) never take part.
// pPieces holds one value per word and moves with the words (a joined word's
// value becomes kName); *pnCount drops by the words removed.
void JoinForeignNames(word_t* pWords, NamePiece* pPieces, int32_t* pnCount, int32_t nPersonId,
                      uint8_t nTag);

}  // namespace tavro
