#include "segment/NameJoin.h"

namespace tavro {
namespace {

// A word the role automaton already joined takes part in a run only when the
// caller found it made of transliteration sounds (欧兰 in 德/欧兰).
bool IsRunPiece(const word_t& word, NamePiece piece) {
    if (word.type == kTypePersonName) return piece == NamePiece::kStrong;
    return piece == NamePiece::kWeak || piece == NamePiece::kStrong || piece == NamePiece::kName;
}

bool IsJoined(const word_t& word) { return word.type == kTypePersonName; }

// More than one GBK character.
bool IsLongWord(const word_t& word) { return word.end - word.start > 2; }

bool IsNameLike(const word_t& word, NamePiece piece) {
    return IsJoined(word) || (piece != NamePiece::kNone && piece != NamePiece::kDot);
}

bool IsSolid(const word_t& word, NamePiece piece) {
    return IsJoined(word) || piece == NamePiece::kName || IsLongWord(word);
}

void MakeName(word_t* pName, int32_t nEnd, int32_t nPersonId, uint8_t nTag) {
    pName->end = nEnd;
    pName->id = nPersonId;
    pName->type = kTypePersonName;
    pName->tag = nTag;
}

}  // namespace

void JoinForeignNames(word_t* pWords, NamePiece* pPieces, int32_t* pnCount, int32_t nPersonId, uint8_t nTag) {
    if (pWords == nullptr || pPieces == nullptr || pnCount == nullptr || *pnCount < 4) return;

    // Pass 1: runs of pieces. The output never overtakes the input, so the
    // words and their pieces move down in place.
    int32_t nLast = *pnCount - 1;
    int32_t nOut = 1;
    for (int32_t i = 1; i < nLast;) {
        int32_t nEnd = i;
        int32_t nStrong = 0, nSolid = 0, nWeak = 0;
        for (; nEnd < nLast && IsRunPiece(pWords[nEnd], pPieces[nEnd]); ++nEnd) {
            nStrong += pPieces[nEnd] == NamePiece::kStrong;
            nSolid += pPieces[nEnd] == NamePiece::kName;
            nWeak += pPieces[nEnd] == NamePiece::kWeak;
        }
        if (nEnd - i >= 2 && nStrong >= 1 && nWeak <= nStrong + nSolid) {
            word_t name = pWords[i];
            MakeName(&name, pWords[nEnd - 1].end, nPersonId, nTag);
            pWords[nOut] = name;
            pPieces[nOut++] = NamePiece::kName;
            i = nEnd;
            continue;
        }
        // A run too weak to join is read again from its next word: a
        // shorter run inside it may hold a name (司/拓恩).
        pWords[nOut] = pWords[i];
        pPieces[nOut++] = pPieces[i];
        ++i;
    }
    pWords[nOut] = pWords[nLast];
    pPieces[nOut++] = pPieces[nLast];

    // Pass 2: names across middle dots. Output word nOut - 1 is the name
    // being extended when a dot and a name-like word follow it.
    nLast = nOut - 1;
    nOut = 1;
    for (int32_t i = 1; i < nLast;) {
        const int32_t nPrev = nOut - 1;
        if (pPieces[i] == NamePiece::kDot && nPrev >= 1 && i + 1 < nLast &&
            IsNameLike(pWords[nPrev], pPieces[nPrev]) && IsNameLike(pWords[i + 1], pPieces[i + 1]) &&
            (IsSolid(pWords[nPrev], pPieces[nPrev]) || IsSolid(pWords[i + 1], pPieces[i + 1]))) {
            MakeName(&pWords[nPrev], pWords[i + 1].end, nPersonId, nTag);
            pPieces[nPrev] = NamePiece::kName;
            i += 2;
            continue;
        }
        pWords[nOut] = pWords[i];
        pPieces[nOut++] = pPieces[i];
        ++i;
    }
    pWords[nOut] = pWords[nLast];
    pPieces[nOut++] = pPieces[nLast];
    *pnCount = nOut;
}

}  // namespace tavro
