// Atom segmentation: which runs become one atom, which ids they get, where a
// sentence ends, and which dictionary words enter the lattice rows. Most
// cases run on the fixture Data (its charset.txt says which character has
// which class); the robustness cases use hand-made tables.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Globals.h"
#include "core/Resources.h"
#include "dict/Charset.h"
#include "dict/PDAT.h"
#include "segment/PreProcess.h"

namespace {

using tavro::CPreProcess;
using tavro::word_t;
using tavro_test::Gbk;

class AtomTest : public tavro_test::CFixtureSuite {
protected:
    // One atom as its text, then "#n" number, "#t" time, "#s" string, "#e"
    // sentence end, "#d" dash, or "=word" when the id is that of another
    // word (full-width forms, quotation marks); nothing when the id is the
    // text's own dictionary id (or -1 for a non-word).
    static std::string RenderAtom(const char* sText, const word_t& atom) {
        const std::string sAtom(sText + atom.start, static_cast<size_t>(atom.end - atom.start));
        const tavro::CPDAT& dict = *tavro::g_pCoreDict;
        if (atom.id == dict.Search(sAtom.data(), sAtom.size())) return sAtom;
        if (atom.id == tavro::g_nUnknownNumberId) return sAtom + "#n";
        if (atom.id == tavro::g_nUnknownTimeId) return sAtom + "#t";
        if (atom.id == tavro::g_nUnknownStringId) return sAtom + "#s";
        if (atom.id == tavro::g_nEndId) return sAtom + "#e";
        if (atom.id == tavro::g_nDashId) return sAtom + "#d";
        for (const char* sWord : {"。", "，", "；", "：", "？", "！", "％", "（", "）", "＋", "／", "＝", "“",
                                  "”", "‘", "’"}) {
            const std::string sGbk = Gbk(sWord);
            if (atom.id == dict.Search(sGbk.data(), sGbk.size())) return sAtom + "=" + sGbk;
        }
        return sAtom + "=?" + std::to_string(atom.id);
    }

    // Every sentence of the text, atoms joined by "/", sentences by " | ".
    static std::string AtomizeAll(CPreProcess& preprocess, const std::string& sText) {
        std::string sOut;
        const char* p = sText.c_str();
        while (*p != 0) {
            const char* pNext = preprocess.Atomize(p);
            if (!sOut.empty()) sOut += " | ";
            const std::vector<word_t>& atoms = preprocess.Atoms();
            for (size_t i = 1; i + 1 < atoms.size(); ++i) {
                if (i > 1) sOut += "/";
                sOut += RenderAtom(p, atoms[i]);
            }
            if (pNext <= p) return sOut + " <no progress>";
            p = pNext;
        }
        return sOut;
    }

};

struct AtomCase {
    const char* sInput;      // UTF-8
    const char* sExpected;   // UTF-8, as AtomizeAll renders it
};

TEST_F(AtomTest, AtomsAndTheirIds) {
    const AtomCase kCases[] = {
        // Numbers: digit runs with joiners, full-width digits, Chinese numerals.
        {"123", "123#n"},
        {"3.14", "3.14#n"},
        {"１２３", "１２３#n"},
        {"一百二十三", "一百二十三#n"},
        {"三", "三"},                        // a number that is a word keeps the word's id
        {"三一个", "三/一/个"},              // the run stops before the word 一个
        {"第3", "第3#n"},                    // a number prefix takes the number over
        {"第三个", "第三#n/个"},
        {"50％", "50#n/％"},
        {"16,250人", "16,250#n/人"},          // thousands groups join a number
        {"1,234,567", "1,234,567#n"},
        {"96%", "96%#n"},
        {"3,4", "3#n/,=，/4#n"},             // no group of three: a clause comma
        {"1,2345", "1#n/,=，/2345#n"},
        // Latin strings: a letter makes an alphanumeric run a string; O and o
        // pass for zeros.
        {"abc123", "abc123#s"},
        {"123abc", "123abc#s"},
        {"1o1", "1o1#n"},
        {"１２ab", "１２ab#s"},
        {"Hello world", "Hello#s/ /world#s"},
        // Times: a short number before a time unit, a year number before 年.
        {"1998年3月5日", "1998年#t/3月#t/5日#t"},
        {"3月份", "3月份#t"},
        {"三月份的", "三月份#t/的"},
        {"十二点", "十二点#t"},
        {"5号", "5号#t"},
        {"123日", "123#n/日"},               // three ASCII digits are no short number
        {"98年", "98年#t"},
        {"12年", "12#n/年"},                 // two digits from 5 up only
        {"三年", "三/年"},
        {"二零零八年", "二零零八年#t"},
        {"１９９８年", "１９９８年#t"},
        {"3分秒", "3#n/分/秒"},               // 秒 right after 分 blocks the time
        // Punctuation: ASCII forms take the full-width word's id.
        {"好.好", "好/.=。/好"},
        {"好(好)", "好/(=（/好/)=）"},
        {"好+好=好", "好/+=＋/好/==＝/好"},
        {"——好——", "——#d/好/——#d"},
        {"^^好吗^^呢", "^^好吗^^/呢"},
        {"^^好", "^/^/好"},                  // no closing pair: single carets
        // Quotation marks alternate, and restart with every sentence.
        {"\"好\"\"好\"", "\"=“/好/\"=”/\"=“/好/\"=”"},
        {"'好''好'", "'=‘/好/'=’/'=‘/好/'=’"},
        {"\"好。\"好", "\"=“/好/。#e | \"=“/好"},
        // Sentence ends: a sentence-end character, or a clause mark that is
        // the sixth atom or later.
        {"好。好", "好/。#e | 好"},
        {"好！好？", "好/！#e | 好/？#e"},
        {"我你他她，好", "我/你/他/她/，/好"},
        {"我你他她们，好", "我/你/他/她/们/， | 好"},
        {"我你他她们,好", "我/你/他/她/们/,=， | 好"},
        {"我，你，他，她", "我/，/你/，/他/， | 她"},
    };
    CPreProcess preprocess(tavro::g_pCharset.get(), tavro::g_pCoreDict.get());
    for (const AtomCase& c : kCases) {
        SCOPED_TRACE(c.sInput);
        EXPECT_EQ(AtomizeAll(preprocess, Gbk(c.sInput)), Gbk(c.sExpected));
    }
}

// Fine granularity leaves every number apart from its time unit; the unit
// is then an ordinary dictionary character.
TEST_F(AtomTest, FineGranularityKeepsTimeUnitsApart) {
    const AtomCase kCases[] = {
        {"1998年3月5日", "1998#n/年/3#n/月/5#n/日"},
        {"3月份", "3#n/月/份"},
        {"二零零八年", "二零零八#n/年"},
        {"十二点", "十二#n/点"},
        {"16,250人", "16,250#n/人"},
    };
    tavro::g_bFineGranularity = true;
    CPreProcess preprocess(tavro::g_pCharset.get(), tavro::g_pCoreDict.get());
    for (const AtomCase& c : kCases) {
        SCOPED_TRACE(c.sInput);
        EXPECT_EQ(AtomizeAll(preprocess, Gbk(c.sInput)), Gbk(c.sExpected));
    }
    tavro::g_bFineGranularity = false;
}

TEST_F(AtomTest, MarkersAndTypes) {
    CPreProcess preprocess(tavro::g_pCharset.get(), tavro::g_pCoreDict.get());
    const std::string sText = Gbk("^^好^^一百1abc");
    const char* pNext = preprocess.Atomize(sText.c_str());
    EXPECT_EQ(pNext, sText.c_str() + sText.size());
    const std::vector<word_t>& atoms = preprocess.Atoms();
    ASSERT_EQ(preprocess.AtomCount(), 5);
    EXPECT_EQ(atoms[0].type, tavro::kTypeBeginMarker);
    EXPECT_EQ(atoms[0].id, tavro::g_nBeginId);
    EXPECT_EQ(atoms[1].type, tavro::kTypeCaretSpan);
    EXPECT_EQ(atoms[2].type, tavro::kTypeNumber);
    EXPECT_EQ(atoms[3].type, tavro::kTypeString);
    EXPECT_EQ(atoms[4].type, tavro::kTypeEndMarker);
    EXPECT_EQ(atoms[4].id, tavro::g_nEndId);
    EXPECT_EQ(atoms[4].start, static_cast<int32_t>(sText.size()));
    EXPECT_EQ(atoms[4].end, static_cast<int32_t>(sText.size()));

    // A null or empty text has only the two markers.
    EXPECT_EQ(preprocess.Atomize(nullptr), nullptr);
    EXPECT_EQ(preprocess.AtomCount(), 2);
    const char* sEmpty = "";
    EXPECT_EQ(preprocess.Atomize(sEmpty), sEmpty);
    EXPECT_EQ(preprocess.AtomCount(), 2);
    EXPECT_EQ(preprocess.RowCount(), 2);
}

// The rows hold the atom and then the longer words that end on an atom end,
// shortest first; number, time and string atoms and punctuation get no
// dictionary words.
TEST_F(AtomTest, RowsListWordsThatEndOnAtomEnds) {
    struct RowCase {
        const char* sInput;
        const char* sExpected;   // each non-empty row as "start:word,word"
    };
    const RowCase kCases[] = {
        {"研究生命", "0:研,研究,研究生 2:究 4:生,生命 6:命"},
        {"南京市长江大桥", "0:南,南京,南京市 2:京 4:市,市长 6:长,长江,长江大桥 8:江 10:大,大桥 12:桥"},
        {"一个", "0:一,一个 2:个"},                    // a number atom still starts words
        {"一百个", "0:一百 4:个"},                     // ...but 一百 is no dictionary prefix
        {"12个", "0:12 2:个"},
        {"三月份", "0:三月份"},                        // a time takes no words
        {"一些", "0:一,一些 2:些"},
        {"中华人民共和国", "0:中,中华,中华人民共和国 2:华 4:人,人民 6:民 8:共,共和国 10:和 12:国"},
    };
    CPreProcess preprocess(tavro::g_pCharset.get(), tavro::g_pCoreDict.get());
    for (const RowCase& c : kCases) {
        SCOPED_TRACE(c.sInput);
        const std::string sText = Gbk(c.sInput);
        preprocess.Atomize(sText.c_str());
        std::string sRows;
        ASSERT_EQ(preprocess.RowCount(), static_cast<int32_t>(sText.size()) + 2);
        for (int32_t r = 1; r + 1 < preprocess.RowCount(); ++r) {
            if (preprocess.RowSize(r) == 0) continue;
            if (!sRows.empty()) sRows += " ";
            sRows += std::to_string(r - 1) + ":";
            for (int32_t i = 0; i < preprocess.RowSize(r); ++i) {
                const word_t& w = preprocess.Row(r)[i];
                if (i > 0) sRows += ",";
                sRows += sText.substr(static_cast<size_t>(w.start), static_cast<size_t>(w.end - w.start));
            }
        }
        EXPECT_EQ(sRows, Gbk(c.sExpected));
        EXPECT_EQ(preprocess.RowSize(0), 1);
        EXPECT_EQ(preprocess.Row(0)[0].type, tavro::kTypeBeginMarker);
        EXPECT_EQ(preprocess.RowSize(preprocess.RowCount() - 1), 1);
        EXPECT_EQ(preprocess.Row(preprocess.RowCount() - 1)[0].type, tavro::kTypeEndMarker);
    }
}

// Checks the invariants that later stages rely on, for one Atomize call on
// the text at p: atoms tile the sentence from byte 0, the return value is
// the end of the last atom, and every candidate starts at its row's byte,
// keeps the atom's type, and ends where an atom ends.
void ExpectWellFormed(const CPreProcess& preprocess, const char* p, const char* pNext) {
    const std::vector<word_t>& atoms = preprocess.Atoms();
    ASSERT_GE(atoms.size(), 2u);
    int32_t nPos = 0;
    std::vector<bool> vIsAtomEnd(static_cast<size_t>(pNext - p) + 1, false);
    for (size_t i = 1; i + 1 < atoms.size(); ++i) {
        ASSERT_EQ(atoms[i].start, nPos) << "atom " << i;
        ASSERT_GT(atoms[i].end, atoms[i].start) << "atom " << i;
        nPos = atoms[i].end;
        ASSERT_LE(static_cast<size_t>(nPos), vIsAtomEnd.size() - 1);
        vIsAtomEnd[static_cast<size_t>(nPos)] = true;
    }
    ASSERT_EQ(p + nPos, pNext);
    ASSERT_EQ(atoms.back().start, nPos);
    ASSERT_EQ(preprocess.RowCount(), nPos + 2);
    size_t nAtom = 1;
    for (int32_t r = 1; r + 1 < preprocess.RowCount(); ++r) {
        const bool bAtomStarts = nAtom + 1 < atoms.size() && atoms[nAtom].start == r - 1;
        ASSERT_EQ(preprocess.RowSize(r) > 0, bAtomStarts) << "row " << r;
        if (!bAtomStarts) continue;
        const word_t* pRow = preprocess.Row(r);
        EXPECT_EQ(pRow[0].end, atoms[nAtom].end);
        EXPECT_EQ(pRow[0].id, atoms[nAtom].id);
        for (int32_t i = 0; i < preprocess.RowSize(r); ++i) {
            EXPECT_EQ(pRow[i].start, r - 1);
            EXPECT_EQ(pRow[i].type, atoms[nAtom].type);
            ASSERT_TRUE(pRow[i].end <= nPos && vIsAtomEnd[static_cast<size_t>(pRow[i].end)]);
            if (i > 0) {
                EXPECT_GT(pRow[i].end, pRow[i - 1].end);
            }
        }
        ++nAtom;
    }
}

// Random mixes of every kind of character the atomizer treats specially,
// plus truncated two-byte characters: the sentences tile the text exactly,
// whatever the mix. Run under ASan this also proves no read past the NUL.
TEST_F(AtomTest, AtomsTileRandomText) {
    const std::vector<std::string> vPieces = {
        Gbk("研究"), Gbk("生命"), Gbk("的"), Gbk("一"), Gbk("百"), Gbk("年"), Gbk("月"), Gbk("份"),
        Gbk("日"), Gbk("点"), Gbk("分"), Gbk("秒"), Gbk("第"), Gbk("。"), Gbk("，"), Gbk("！"),
        Gbk("１"), Gbk("Ａ"), Gbk("％"), Gbk("—"), Gbk("“"), Gbk("”"), "0", "7", "O", "a", "Z",
        ".", ",", ":", "-", "^", "^^", "\"", "'", " ", "(", "\xB0", "\x81\x30", "\xFF"};
    std::mt19937 rng(7);
    CPreProcess preprocess(tavro::g_pCharset.get(), tavro::g_pCoreDict.get());
    for (int nRound = 0; nRound < 3000; ++nRound) {
        std::string sText;
        const int nPieces = 1 + static_cast<int>(rng() % 30);
        for (int i = 0; i < nPieces; ++i) sText += vPieces[rng() % vPieces.size()];
        if (rng() % 4 == 0) sText += "\xC0";   // a lone lead byte just before the NUL
        SCOPED_TRACE(::testing::PrintToString(sText));
        std::string sJoined;
        for (const char* p = sText.c_str(); *p != 0;) {
            const char* pNext = preprocess.Atomize(p);
            ASSERT_GT(pNext, p);
            ASSERT_NO_FATAL_FAILURE(ExpectWellFormed(preprocess, p, pNext));
            for (size_t i = 1; i + 1 < preprocess.Atoms().size(); ++i) {
                const word_t& atom = preprocess.Atoms()[i];
                sJoined.append(p + atom.start, static_cast<size_t>(atom.end - atom.start));
            }
            p = pNext;
        }
        ASSERT_EQ(sJoined, sText);
    }
}

// A damaged character-type table may give any class to any symbol, ASCII
// bytes included (the classes of two-byte time units on 'a', say). Atoms
// still tile the text, and nothing is read past the NUL (checked by ASan).
TEST(AtomRobustnessTest, AnyClassTableKeepsAtomsInsideTheText) {
    tavro::CPDAT dict;
    dict.BeginBuild();
    for (const char* sWord : {"a", "ab", "abab", "0", "00", "\xB0\xA1\xB0\xA1", "\xB0\xA1"}) dict.AddBuildWord(sWord);
    dict.EndBuild();
    std::mt19937 rng(11);
    const std::string sAlphabet = "ab0O^\".,\xB0\xA1\xFF";
    for (int nTable = 0; nTable < 40; ++nTable) {
        tavro::CCharset charset;
        for (uint32_t nSymbol : {uint32_t('a'), uint32_t('b'), uint32_t('0'), uint32_t('O'), uint32_t('^'),
                                 uint32_t('"'), uint32_t('.'), uint32_t(','), 0xB0A1u, 0xA1B0u, 0xB0B0u,
                                 0xA1A1u, 0xFFB0u, 0xB0FFu, 0xFFA1u, 0xA1FFu, 0xFFFFu})
            charset.SetClass(nSymbol, static_cast<uint8_t>(rng() % 32));
        charset.SetClass('a', static_cast<uint8_t>(11 + nTable % 20));   // every run-related class in turn
        CPreProcess preprocess(&charset, &dict);
        for (int nRound = 0; nRound < 200; ++nRound) {
            std::string sText;
            const int nLength = 1 + static_cast<int>(rng() % 24);
            for (int i = 0; i < nLength; ++i) sText += sAlphabet[rng() % sAlphabet.size()];
            SCOPED_TRACE(::testing::PrintToString(sText));
            // Exactly the bytes of the text, so ASan sees a read past the NUL.
            std::unique_ptr<char[]> pText(new char[sText.size() + 1]);
            std::copy(sText.begin(), sText.end(), pText.get());
            pText[sText.size()] = 0;
            for (const char* p = pText.get(); *p != 0;) {
                const char* pNext = preprocess.Atomize(p);
                ASSERT_GT(pNext, p);
                ASSERT_LE(pNext, pText.get() + sText.size());
                ASSERT_NO_FATAL_FAILURE(ExpectWellFormed(preprocess, p, pNext));
                p = pNext;
            }
        }
    }
}

// A word that would end inside an atom (here inside the digit run "12") is
// no candidate: the lattice never cuts an atom.
TEST(AtomRobustnessTest, WordsEndingInsideAnAtomAreDropped) {
    tavro::CPDAT dict;
    dict.BeginBuild();
    for (const char* sWord : {"x", "x1", "x12", "x12y"}) dict.AddBuildWord(sWord);
    dict.EndBuild();
    tavro::CCharset charset;
    charset.SetClass('1', 5);
    charset.SetClass('2', 5);
    CPreProcess preprocess(&charset, &dict);
    preprocess.Atomize("x12y");
    ASSERT_EQ(preprocess.AtomCount(), 5);   // x, 12, y and the markers
    ASSERT_EQ(preprocess.RowSize(1), 3);
    EXPECT_EQ(preprocess.Row(1)[0].end, 1);
    EXPECT_EQ(preprocess.Row(1)[1].end, 3);
    EXPECT_EQ(preprocess.Row(1)[2].end, 4);
    EXPECT_EQ(preprocess.RowSize(3), 0);   // inside the atom "12"
}

TEST(AtomRobustnessTest, WithoutTablesEveryCharacterIsAnAtom) {
    CPreProcess preprocess(nullptr, nullptr);
    const std::string sText = "a\xB0\xA1" ".\xB0";   // a, one two-byte character, '.', a lone lead byte
    EXPECT_EQ(preprocess.Atomize(sText.c_str()), sText.c_str() + sText.size());
    const std::vector<word_t>& atoms = preprocess.Atoms();
    ASSERT_EQ(atoms.size(), 6u);
    const int32_t kEnds[] = {1, 3, 4, 5};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(atoms[i + 1].end, kEnds[i]);
        EXPECT_EQ(atoms[i + 1].id, -1);
    }
}

// Long runs without a sentence end must be handled in time linear in their
// length (the benchmark shows it); here only the result is checked.
TEST_F(AtomTest, LongRunsWithoutTerminator) {
    CPreProcess preprocess(tavro::g_pCharset.get(), tavro::g_pCoreDict.get());
    struct LongCase {
        std::string sText;
        int32_t nAtoms;   // markers excluded
    };
    std::string sHanzi;
    for (int i = 0; i < 50000; ++i) sHanzi += Gbk("研");
    std::string sCarets = "^^";
    for (int i = 0; i < 50000; ++i) sCarets += "^a";
    const LongCase kCases[] = {
        {std::string(100000, '7'), 1},
        {std::string(100000, 'x'), 1},
        {sHanzi, 50000},
        {sCarets, 100002},   // an unclosed "^^": every caret and letter alone
    };
    for (const LongCase& c : kCases) {
        SCOPED_TRACE(c.sText.substr(0, 8));
        EXPECT_EQ(preprocess.Atomize(c.sText.c_str()), c.sText.c_str() + c.sText.size());
        EXPECT_EQ(preprocess.AtomCount(), c.nAtoms + 2);
        EXPECT_EQ(preprocess.Atoms().back().start, static_cast<int32_t>(c.sText.size()));
    }
}

}  // namespace
