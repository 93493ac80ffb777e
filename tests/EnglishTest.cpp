// The English module on the fixture Data: how a piece is cut into tokens,
// how tokens are tagged and traced to their regular forms, how names are
// grouped, and how all of it reaches text and record output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TAVRO.h"
#include "TestSupport.h"
#include "core/Resources.h"
#include "dict/IDMaps.h"
#include "dict/PDAT.h"
#include "dict/Unigram.h"
#include "dict/WordList.h"
#include "segment/English.h"
#include "segment/MainSystem.h"
#include "segment/POS.h"
#include "segment/POSmap.h"

namespace {

using tavro_test::CFixtureData;
using tavro_test::ConfigWith;
using tavro_test::Gbk;
using tavro_test::WriteFile;

using Settings = std::map<std::string, std::string>;

// Field dictionaries are on here: field tags are part of what is tested.
Settings WithDefaults(Settings overrides) {
    overrides.emplace("FieldDict", "on");
    return overrides;
}

class EnglishTest : public ::testing::Test {
protected:
    void SetUp() override {
        Start();
        m_pEnglish = std::make_unique<tavro::CEnglish>();   // after Init: it reads the tag set
    }
    void Start(const Settings& overrides = {}, int nEncoding = 0) {
        TAVRO_Exit();
        WriteFile(m_data.DataPath() + "/Configure.xml", ConfigWith(WithDefaults(overrides)));
        ASSERT_EQ(m_data.Init(nEncoding), 1) << TAVRO_GetLastErrorMsg();
    }

    // The tokens of a piece as written, one string each.
    std::vector<std::string> Tokens(const std::string& sText) {
        std::vector<std::string> vWords;
        for (const tavro::token_t& token : m_pEnglish->Analyse(sText.data(), sText.size(), true))
            vWords.push_back(sText.substr(static_cast<size_t>(token.start), static_cast<size_t>(token.length)));
        return vWords;
    }

    // Tagged text output with runs of spaces made one: a blank comes back as
    // a word of its own between the boundaries of the words around it.
    // The tagged words, with runs of boundaries folded into one and the
    // blanks between words (" /x") left out: the cases are about words.
    std::string Tagged(const std::string& sText) {
        std::string sOut;
        for (const char* p = TAVRO_ParagraphProcess(sText.c_str(), 1); *p != '\0'; ++p) {
            if (*p == ' ' && p[1] == '/' && p[2] == 'x' && p[3] == ' ' && (sOut.empty() || sOut.back() == ' ')) {
                p += 2;
                continue;
            }
            if (*p != ' ' || sOut.empty() || sOut.back() != ' ') sOut += *p;
        }
        return sOut;
    }

    std::vector<result_t> Records(const std::string& sText) {
        int nCount = -1;
        const result_t* pRecords = TAVRO_ParagraphProcessA(sText.c_str(), &nCount, 1);
        if (pRecords == nullptr || nCount < 0) return {};
        return std::vector<result_t>(pRecords, pRecords + nCount);
    }

    CFixtureData m_data;
    std::unique_ptr<tavro::CEnglish> m_pEnglish;
};

struct TokenCase {
    std::string sText;
    std::vector<std::string> vTokens;
};

TEST_F(EnglishTest, PiecesAreCutAtBlanksAndPunctuation) {
    const std::string sChinese = Gbk("中文");
    const TokenCase kCases[] = {
        // A full stop or 's the dictionary does not know with the word is a
        // token of its own; a lone "." stays one token.
        {"Hello world.", {"Hello", "world", "."}},
        {"the man's data", {"the", "man", "'s", "data"}},
        {".", {"."}},
        {"...", {"..", "."}},
        {"a . b", {"a", ".", "b"}},
        // A comma between digits stays inside, also before 9; not between
        // letters.
        {"1,234 1,9 a,b", {"1,234", "1,9", "a", ",", "b"}},
        {"x=(y+z)!?", {"x", "=", "(", "y", "+", "z", ")", "!", "?"}},
        // Chinese inside a token is stepped over whole; Chinese punctuation
        // ends it and is a token of its own.
        {"abc" + sChinese + "def" + Gbk("，") + "ok", {"abc" + sChinese + "def", Gbk("，"), "ok"}},
        {"end\xC4", {"end\xC4"}},   // a lead byte cut off at the end
        {" \t\r\n", {}},
    };
    for (const TokenCase& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(c.sText));
        EXPECT_EQ(Tokens(c.sText), c.vTokens);
    }
}

// The shape classes, and the numeral tag of numbers.
TEST_F(EnglishTest, ShapesOfTokens) {
    struct ShapeCase {
        const char* sToken;
        int32_t nShape;
    };
    const ShapeCase kCases[] = {
        {"Word", 1}, {"'Word", 2}, {"WORD", 3}, {"McD", 3}, {"a4", 4},     {"3D", 4},  {"12", 6},
        {"3.14", 6}, {"1,234", 6}, {"50%", 6},  {"word", 7}, {"e.g.", 7}, {",", 8},   {"\"", 8},
        {".", 100},  {"?", 100},   {"#", 0},
    };
    for (const ShapeCase& c : kCases) {
        SCOPED_TRACE(c.sToken);
        int32_t nCode = 255;
        EXPECT_EQ(tavro::CEnglish::Shape(c.sToken, std::strlen(c.sToken), &nCode), c.nShape);
        EXPECT_EQ(nCode, c.nShape == 6 ? tavro::CEnglish::kTagNumeral : 255);
    }
}

// A piece and its tagged text.
struct TagCase {
    const char* sText;
    const char* sTagged;
};

TEST_F(EnglishTest, WordsGetTagsRegularFormsAndNames) {
    const TagCase kCases[] = {
        // Irregular forms show their regular form; the tag is the word's.
        {"the man went to the university", "the/r man/n went[go]/v to/p the/r university/n "},
        {"Children saw better data", "Children[child]/n saw[see]/v better[good]/a data/n "},
        // Unknown words are nouns, numbers numerals, punctuation w.
        {"the zorblax has 1,234 data, (ok)!", "the/r zorblax/n has/n 1,234/m data/n ,/w (/w ok/n )/w !/w "},
        // A capitalised word prefers its name tag; a lower-case one does not.
        {"Turkey and turkey and China", "Turkey/ns and/c turkey/n and/c China/ns "},
        // Capitalised words in a row are one name when a part of them is
        // name-like; the names list gives its kind.
        {"Alice Smith met Bob in London", "Alice Smith/nr met/n Bob/nr in/p London/ns "},
        // A capital at the start of a sentence may just begin it: a lone
        // word there is a name only when it is mostly one.
        {"Apple data and Apple", "Apple/n data/n and/c Apple/nt "},
        {"the data. Apple data", "the/r data/n ./w Apple/n data/n "},
        // A capitalised word no list knows is a name inside a sentence.
        {"Zarquon and the Zarquon data", "Zarquon/n and/c the/r Zarquon/nz data/n "},
        {"the Bank of Zarquon is big", "the/r Bank of Zarquon/nz is[be]/v big/n "},
        {"Microsoft Data and Good Data", "Microsoft Data/nt and/c Good/a Data/n "},
        // A capitalised function word or verb starts no name.
        {"The Alice went to London", "The/r Alice/nr went[go]/v to/p London/ns "},
    };
    for (const TagCase& c : kCases) {
        SCOPED_TRACE(c.sText);
        EXPECT_EQ(Tagged(c.sText), c.sTagged);
    }
}

// A word the dictionary allows more than one class takes the one its
// neighbours call for; a word used nine times in ten one way keeps it.
TEST_F(EnglishTest, NeighboursChooseAmongAWordsClasses) {
    const TagCase kCases[] = {
        // Verb after "to", a modal or a subject; noun after an article.
        {"to file the data", "to/p file/v the/r data/n "},
        {"the file is good", "the/r file/n is[be]/v good/a "},
        {"he report data", "he/r report/v data/n "},
        {"a report is good", "a/r report/n is[be]/v good/a "},
        // A noun in a row of nouns; a form in -s with an object is a verb.
        {"the data file .", "the/r data/n file/n ./w "},
        {"he files the report", "he/r files/v the/r report/n "},
        // An adjective before a noun, a noun after an article otherwise.
        {"the official sanction", "the/r official/a sanction/n "},
        {"the official is good", "the/r official/n is[be]/v good/a "},
        // An adverb before an adjective; a particle right after a verb.
        {"much better data", "much/d better[good]/a data/n "},
        {"go up", "go/v up/u "},
        // 's: a verb after a pronoun, the possessive after a noun.
        {"he's good", "he/r 's/v good/a "},
        {"the man's data", "the/r man/n 's/u data/n "},
        // A firm word (will: nine times in ten a verb) stays after a noun,
        // where a row of nouns would go on, and yields to an article only.
        {"the data will go", "the/r data/n will/v go/v "},
        {"a will", "a/r will/n "},
        // The regular form goes with the use it belongs to.
        {"he saw a saw", "he/r saw[see]/v a/r saw/n "},
        // Words the dictionary lacks: regular forms of known words, and
        // telling endings.
        {"he zorbled the gooshly zorbulous data", "he/r zorbled/v the/r gooshly/d zorbulous/a data/n "},
        {"he reports data", "he/r reports/v data/n "},
    };
    for (const TagCase& c : kCases) {
        SCOPED_TRACE(c.sText);
        EXPECT_EQ(Tagged(c.sText), c.sTagged);
    }
}

// Records carry exact offsets, the English id and the shape; a name joined
// over several words is one record spanning them, spaces included.
TEST_F(EnglishTest, RecordsOfAnEnglishPiece) {
    const std::string sText = "  Alice Smith went home.";
    const std::vector<result_t> vRecords = Records(sText);
    std::vector<std::string> vWords;
    for (const result_t& record : vRecords)
        vWords.push_back(sText.substr(static_cast<size_t>(record.start), static_cast<size_t>(record.length)));
    const std::vector<std::string> kWords = {" ", " ", "Alice Smith", " ", "went", " ", "home", "."};
    ASSERT_EQ(vWords, kWords);
    EXPECT_STREQ(vRecords[0].pos_text, "x") << "blanks are strings, as in Chinese text";
    EXPECT_EQ(vRecords[0].pos_code, 78);
    EXPECT_STREQ(vRecords[2].pos_text, "nr");
    EXPECT_EQ(vRecords[2].word_type, tavro::CEnglish::kShapeCapitalised);
    ASSERT_TRUE(tavro::g_pEnglishDict);
    EXPECT_EQ(vRecords[4].word_id, tavro::g_pEnglishDict->Search("go")) << "the id of the regular form";
    EXPECT_GT(vRecords[4].weight, 0);
    EXPECT_EQ(vRecords[7].word_type, tavro::CEnglish::kShapeSentenceEnd);
}

// Under UTF-8 an English piece with Chinese words in it comes back as the
// caller wrote it, and record offsets count the caller's bytes.
TEST_F(EnglishTest, CallerEncodingKeepsWordsAndOffsets) {
    Start({}, 1);
    const std::string sText = "Alice met friends in 北京 and London.";
    std::vector<std::string> vWords;
    const std::vector<result_t> vRecords = Records(sText);
    for (const result_t& record : vRecords)
        vWords.push_back(sText.substr(static_cast<size_t>(record.start), static_cast<size_t>(record.length)));
    const std::vector<std::string> kWords = {"Alice", " ", "met", " ", "friends", " ", "in", " ",
                                             "北京", " ", "and", " ", "London", "."};
    ASSERT_EQ(vWords, kWords);
    EXPECT_EQ(vRecords[12].word_type, tavro::CEnglish::kShapeCapitalised) << "read as English";
    EXPECT_EQ(Tagged(sText), "Alice/nr met/n friends/n in/p 北京/n and/c London/ns ./w ");
}

// A Latin-letter word inside Chinese text takes its English tag when the
// English lists hold it (a capital marks a name there), and stays a
// Latin-letter word otherwise.
TEST_F(EnglishTest, LatinWordsInChineseText) {
    const std::string sOut = Tagged(Gbk("我们的data和went和London和Data和xyzzy"));
    EXPECT_NE(sOut.find("data/n "), std::string::npos) << sOut;
    EXPECT_NE(sOut.find("went/v "), std::string::npos) << sOut;
    EXPECT_NE(sOut.find("London/ns "), std::string::npos) << sOut;
    EXPECT_NE(sOut.find("Data/n "), std::string::npos) << sOut;
    EXPECT_NE(sOut.find("xyzzy/nx "), std::string::npos) << sOut;
}

// Missing or damaged tables take away what they tell, nothing else: no
// spelling for a regular form leaves the word as written, no map no
// regular form, no names list no kinds of names (a capital inside a
// sentence still marks one), no tag table every word a noun.
TEST_F(EnglishTest, MissingTablesDoNoHarm) {
    const std::string sText = "Alice went to London.";
    tavro::g_pEnglishWordList = std::make_unique<tavro::CWordList>();
    EXPECT_EQ(Tagged(sText), "Alice/nr went/v to/p London/ns ./w ");
    tavro::g_pIrregularMap.reset();
    tavro::g_pNEDict.reset();
    tavro::g_pNEPOS.reset();
    EXPECT_EQ(Tagged(sText), "Alice/n went/v to/p London/nz ./w ");
    tavro::g_pEnglishPOS.reset();
    tavro::g_pEnglishDict.reset();
    tavro::g_pEnglishUnigram.reset();
    EXPECT_EQ(Tagged(sText), "Alice/n went/n to/n London/nz ./w ");
    EXPECT_EQ(Records(sText).size(), 8u);
}

// The field dictionary's tag wins for a word it holds, cut to fit the
// record; with the tagger off there are no tags at all, and no crash.
TEST_F(EnglishTest, FieldDictionaryTags) {
    const std::string sLongTag(60, 't');
    for (const bool bTagger : {true, false}) {
        SCOPED_TRACE(bTagger);
        Start({{"Tagger", bTagger ? "on" : "off"}});
        const std::string sFile = m_data.Root() + "/field.txt";
        WriteFile(sFile, "hello nz\ndata nz\n");
        ASSERT_EQ(TAVRO_ImportUserDict(sFile.c_str()), 2);
        // A tag text longer than a record holds, as a damaged or foreign
        // tag list may give.
        ASSERT_TRUE(tavro::g_pFieldDict);
        auto pTags = std::make_unique<tavro::CWordList>();
        pTags->BeginBuild();
        pTags->AddText(tavro::g_pFieldDict->Search("hello"), sLongTag.c_str());
        pTags->AddText(tavro::g_pFieldDict->Search("data"), "nz");
        pTags->EndBuild(std::max(tavro::g_pFieldDict->Search("hello"), tavro::g_pFieldDict->Search("data")) + 1);
        tavro::g_pFieldDictPOS = std::move(pTags);

        const std::vector<result_t> vRecords = Records("hello data world");
        ASSERT_EQ(vRecords.size(), 5u);
        if (bTagger) {
            EXPECT_EQ(std::string(vRecords[0].pos_text), sLongTag.substr(0, 39));
            EXPECT_EQ(vRecords[0].pos_code, 255);
            EXPECT_STREQ(vRecords[2].pos_text, "nz");
            EXPECT_EQ(vRecords[2].pos_code, tavro::g_pPOSmaps[0]->Find("nz"));
            EXPECT_EQ(Tagged("hello data world"), "hello/" + sLongTag.substr(0, 39) + " data/nz world/n ");
        } else {
            for (const result_t& record : vRecords) {
                EXPECT_EQ(record.pos_code, 255);
                EXPECT_STREQ(record.pos_text, "");
            }
            EXPECT_EQ(Tagged("hello data world"), "hello data world ");
        }
    }
}

// Inputs that could make a scanner loop or take quadratic time finish and
// lose no byte: full stops alone and in runs, one huge token, mixed scripts
// in one token, digits and punctuation. Only completion is checked.
TEST_F(EnglishTest, HardInputsFinishAndKeepEveryByte) {
    auto repeat = [](const std::string& s, size_t n) {
        std::string sOut;
        for (size_t i = 0; i < n; ++i) sOut += s;
        return sOut;
    };
    const std::string kTexts[] = {
        "Hello ... . world", repeat("ab.", 30000), repeat("a...", 25000), repeat("a. ", 30),
        std::string(100000, 'a'), std::string(100000, 'z') + "ies", std::string(100000, 'b') + "ing",
        repeat("to file the data that he's ", 5000),
        repeat("ab" + Gbk("中"), 30000), repeat("1,", 50000), repeat("9.9:!?-,", 10000),
        repeat("x's", 30000), repeat("A B ", 25000), repeat("Alice of ", 10000),
    };
    tavro::CMainSystem system;
    for (const std::string& sText : kTexts) {
        SCOPED_TRACE(sText.substr(0, 20));
        EXPECT_TRUE(tavro::CMainSystem::IsEnglishText(sText.c_str()));
        int nCount = system.ParagraphProcessA(sText.c_str(), true, false);
        const result_t* pRecords = system.Records(&nCount);
        std::string sCovered;
        int nEnd = 0;
        for (int i = 0; i < nCount; ++i) {
            ASSERT_GE(pRecords[i].start, nEnd);
            ASSERT_GT(pRecords[i].length, 0);
            sCovered += sText.substr(static_cast<size_t>(pRecords[i].start), static_cast<size_t>(pRecords[i].length));
            nEnd = pRecords[i].start + pRecords[i].length;
        }
        EXPECT_EQ(sCovered, sText);
    }
}

}  // namespace
