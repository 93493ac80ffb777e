// The joiner of transliterated names in pieces and of names across middle
// dots, on hand-made word lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "segment/NameJoin.h"

namespace {

using tavro::NamePiece;
using tavro::word_t;

// One letter per word: . no piece (punctuation, letters), c an ordinary
// word of Chinese characters, w weak, s strong, n name, d middle dot, J a
// word already joined by the role automaton, T one joined there that sounds
// transliterated. Word i covers bytes 2(i-1) .. 2i (one character); an
// upper-case S, N, J, T or C covers two characters.
std::string Join(const std::string& sWords) {
    std::vector<word_t> vWords(1);
    std::vector<NamePiece> vPieces(1, NamePiece::kNone);
    vWords[0].start = vWords[0].end = 0;
    int32_t nPos = 0;
    for (char c : sWords) {
        word_t word;
        word.start = nPos;
        nPos += (c == 'S' || c == 'N' || c == 'J' || c == 'T' || c == 'C') ? 4 : 2;
        word.end = nPos;
        word.type = (c == 'J' || c == 'T') ? tavro::kTypePersonName : 30;
        word.id = c == 'J' || c == 'T' ? 7 : 0;
        NamePiece piece = NamePiece::kNone;
        switch (c) {
            case 'w': piece = NamePiece::kWeak; break;
            case 's': case 'S': case 'T': piece = NamePiece::kStrong; break;
            case 'n': case 'N': case 'J': piece = NamePiece::kName; break;
            case 'd': piece = NamePiece::kDot; break;
            case 'c': case 'C': piece = NamePiece::kWord; break;
            default: break;
        }
        vWords.push_back(word);
        vPieces.push_back(piece);
    }
    word_t end;
    end.start = end.end = nPos;
    vWords.push_back(end);
    vPieces.push_back(NamePiece::kNone);
    int32_t nCount = static_cast<int32_t>(vWords.size());
    tavro::JoinForeignNames(vWords.data(), vPieces.data(), &nCount, 1000, 23);
    // Each word between the markers as its length in characters, with * for
    // a name the joiner made.
    std::string sOut;
    for (int32_t i = 1; i + 1 < nCount; ++i) {
        const word_t& word = vWords[static_cast<size_t>(i)];
        if (!sOut.empty()) sOut += ' ';
        sOut += std::to_string((word.end - word.start) / 2);
        if (word.id == 1000) {
            EXPECT_EQ(word.type, tavro::kTypePersonName);
            EXPECT_EQ(word.tag, 23);
            sOut += '*';
        }
    }
    return sOut;
}

TEST(NameJoinTest, RunsOfTransliterationPieces) {
    struct Case {
        const char* sWords;
        const char* sExpected;
    };
    const Case kCases[] = {
        {".ss.", "1 2* 1"},           // 莉/莎 between ordinary words
        {"sws", "3*"},                // 艾/薇/尔: a weak piece held by strong ones
        {"wws", "1 2*"},              // too weak from the first; 司/拓恩 from the next
        {"ww", "1 1"},                // weak pieces alone are no name (王/叶)
        {"nn", "1 1"},                // two dictionary names side by side stay apart
        {"sS", "3*"},                 // 卡/雷兹
        {"ssnx", "3* 1"},            // 艾/尔/林恩: a dictionary name ends the run
        {"s", "1"},                   // a lone strong piece stays a plain word
        {"sJs", "1 2 1"},             // a joined Chinese name splits runs
        {"sT", "3*"},                 // 德/欧兰: a joined name that sounds transliterated
        {"Ts", "3*"},
        {"wT", "3*"},
        {"T", "2"},                   // alone it stays as the automaton joined it
        {"TJ", "2 2"},
        {".s.s.", "1 1 1 1 1"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sWords);
        EXPECT_EQ(Join(c.sWords), c.sExpected);
    }
}

TEST(NameJoinTest, NamesAcrossMiddleDots) {
    struct Case {
        const char* sWords;
        const char* sExpected;
    };
    const Case kCases[] = {
        {"NdN", "5*"},                // 约翰·范恩
        {"NdNdss", "8*"},             // a chain of three names, the last in pieces
        {".wdN.", "1 4* 1"},          // one side a loose piece, the other a name
        {"wdw", "1 1 1"},             // two loose characters around a dot stay apart
        {".d.", "1 1 1"},             // a dot between ordinary words
        {"dN", "1 2"},                // nothing before the dot
        {"Nd", "2 1"},                // nothing after it
        {"JdN", "5*"},                // a joined name on the left
        {"N.dN", "2 1 1 2"},          // the dot must touch both names
        {"cdN", "4*"},                // 若·艾瑟恩: a lone character first
        {"Ndc", "2 1 1"},             // 约瑟夫·斐/迪/南: a lone character last is cut off a name
        {"CdN", "2 1 2"},             // a word and a name: too little for a chain
        {"CdN.", "2 1 2 1"},
        {"CdccdN", "8*"},             // 理查德·马/修·斯托曼: ends and a middle part of plain words
        {"CdcccdN", "9*"},
        {"CdccccdN", "2 1 1 1 1 4*"},  // more than three words between dots: only the last and the name
        {"CdCdC", "2 1 2 1 2"},       // no name of its own anywhere
        {"CdwdC", "2 1 1 1 2"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sWords);
        EXPECT_EQ(Join(c.sWords), c.sExpected);
    }
}

TEST(NameJoinTest, ShortListsAndNullsAreLeftAlone) {
    EXPECT_EQ(Join(""), "");
    EXPECT_EQ(Join("s"), "1");
    int32_t nCount = 5;
    tavro::JoinForeignNames(nullptr, nullptr, &nCount, 1, 23);
    EXPECT_EQ(nCount, 5);
}

}  // namespace
