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
    return IsJoined(word) || (piece != NamePiece::kNone && piece != NamePiece::kDot && piece != NamePiece::kWord);
}

bool IsOwnName(const word_t& word, NamePiece piece) { return IsJoined(word) || piece == NamePiece::kName; }

// Up to this many words stand between two dots of a chain.
constexpr int32_t kMaxLinkWords = 3;

// A chain of names across dots that starts at word i and holds ordinary
// words: returns one past its last word, or i when there is none.
int32_t ChainWithWords(const word_t* pWords, const NamePiece* pPieces, int32_t i, int32_t nLast) {
    auto inChain = [&](int32_t k) { return IsNameLike(pWords[k], pPieces[k]) || pPieces[k] == NamePiece::kWord; };
    if (!inChain(i) || i + 2 >= nLast || pPieces[i + 1] != NamePiece::kDot) return i;
    int32_t nParts = 1;
    bool bOwnName = IsOwnName(pWords[i], pPieces[i]);
    int32_t nEnd = i + 1;  // at a dot
    int32_t nLastPart = i;  // first word of the last part
    while (nEnd < nLast && pPieces[nEnd] == NamePiece::kDot) {
        int32_t m = nEnd + 1;
        while (m < nLast && m - nEnd <= kMaxLinkWords && inChain(m)) {
            if (m + 1 < nLast && pPieces[m + 1] == NamePiece::kDot) break;
            ++m;
        }
        if (m < nLast && m - nEnd <= kMaxLinkWords && inChain(m) && m + 1 < nLast &&
            pPieces[m + 1] == NamePiece::kDot) {
            // A middle part: every word up to the next dot.
            for (int32_t k = nEnd + 1; k <= m; ++k) bOwnName = bOwnName || IsOwnName(pWords[k], pPieces[k]);
            ++nParts;
            nLastPart = nEnd + 1;
            nEnd = m + 1;
            continue;
        }
        if (!inChain(nEnd + 1)) break;
        // The last part: one word.
        bOwnName = bOwnName || IsOwnName(pWords[nEnd + 1], pPieces[nEnd + 1]);
        ++nParts;
        nLastPart = nEnd + 1;
        nEnd += 2;
        break;
    }
    if (nParts < 2 || !bOwnName || pPieces[nEnd - 1] == NamePiece::kDot) return i;
    // Ordinary words at the ends: a lone character first (若·艾瑟恩), or any
    // word in a longer chain. A lone character last is more often the first
    // of a name the segmenter cut up (约瑟夫·斐/迪/南).
    const bool bFirstOk = pPieces[i] != NamePiece::kWord || !IsLongWord(pWords[i]) || nParts >= 3;
    const bool bLastOk = pPieces[nLastPart] != NamePiece::kWord || nParts >= 3;
    return bFirstOk && bLastOk ? nEnd : i;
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
        const int32_t nChainEnd = ChainWithWords(pWords, pPieces, i, nLast);
        if (nChainEnd > i) {
            pWords[nOut] = pWords[i];
            MakeName(&pWords[nOut], pWords[nChainEnd - 1].end, nPersonId, nTag);
            pPieces[nOut++] = NamePiece::kName;
            i = nChainEnd;
            continue;
        }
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
