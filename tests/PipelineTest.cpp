// The paragraph pipeline on the fixture Data: text and record output, long
// paragraphs cut into lines, every input byte coming back, span joining,
// dictionary overlays and tag-set switching.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "TAVRO.h"
#include "TestSupport.h"
#include "core/Globals.h"
#include "core/Resources.h"
#include "dict/PDAT.h"
#include "dict/Trie.h"
#include "dict/Unigram.h"
#include "segment/Emit.h"
#include "segment/MainSystem.h"
#include "segment/POS.h"
#include "segment/POSmap.h"

namespace {

using tavro_test::CFixtureData;
using tavro_test::ConfigWith;
using tavro_test::Gbk;
using tavro_test::WriteFile;

using Settings = std::map<std::string, std::string>;

class PipelineTest : public ::testing::Test {
protected:
    void Start(const Settings& overrides = {}, int nEncoding = 0) {
        TAVRO_Exit();
        WriteFile(m_data.DataPath() + "/Configure.xml", ConfigWith(overrides));
        ASSERT_EQ(m_data.Init(nEncoding), 1) << TAVRO_GetLastErrorMsg();
    }
    CFixtureData m_data;
};

std::vector<result_t> Records(const std::string& sText, bool bUseDictionaries = true) {
    int nCount = -1;
    const result_t* pRecords = TAVRO_ParagraphProcessA(sText.c_str(), &nCount, bUseDictionaries);
    if (pRecords == nullptr || nCount < 0) return {};
    return std::vector<result_t>(pRecords, pRecords + nCount);
}

std::string Text(const std::string& sText, bool bTagged) {
    return TAVRO_ParagraphProcess(sText.c_str(), bTagged ? 1 : 0);
}

std::string WordOf(const std::string& sText, const result_t& record) {
    return sText.substr(static_cast<size_t>(record.start), static_cast<size_t>(record.length));
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The bytes that must come back: all of a short paragraph; of a long one
// (more than 100 bytes once in GBK),
// everything but the blanks that begin a line (the LF of a CR LF included).
std::string KeptBytes(const std::string& sText, bool bLong) {
    if (!bLong) return sText;
    std::string sKept;
    size_t i = 0;
    while (i < sText.size()) {
        while (i < sText.size() && IsBlank(sText[i])) ++i;
        while (i < sText.size() && sText[i] != '\r' && sText[i] != '\n') sKept += sText[i++];
        if (i < sText.size()) sKept += sText[i++];
    }
    return sKept;
}

std::string KeptBytes(const std::string& sText) { return KeptBytes(sText, sText.size() > 100); }

// The records' words in order; fails when records overlap, run backwards,
// are empty or leave the text.
std::string CoveredBytes(const std::string& sText, const std::vector<result_t>& vRecords) {
    std::string sCovered;
    int nEnd = 0;
    for (const result_t& record : vRecords) {
        if (record.start < nEnd || record.length < 1 ||
            static_cast<size_t>(record.start) + static_cast<size_t>(record.length) > sText.size()) {
            ADD_FAILURE() << "bad record " << record.start << "+" << record.length << " after " << nEnd;
            return sCovered;
        }
        sCovered += WordOf(sText, record);
        nEnd = record.start + record.length;
    }
    return sCovered;
}

// The text output the records describe: each word, the delimiter's first
// byte and the tag text when the record has one, then the boundary's first
// byte -- or the whole boundary after a line break of a long paragraph.
std::string TextFromRecords(const std::string& sText, const std::vector<result_t>& vRecords,
                            const std::string& sDelimiter, const std::string& sBoundary, bool bTagged) {
    std::string sOut;
    const bool bLong = sText.size() > 100;
    for (const result_t& record : vRecords) {
        sOut += WordOf(sText, record);
        if (bTagged && record.pos_text[0] != '\0') {
            if (!sDelimiter.empty()) sOut += sDelimiter[0];
            sOut += record.pos_text;
        }
        const char c = sText[static_cast<size_t>(record.start)];
        if (bLong && (c == '\r' || c == '\n'))
            sOut += sBoundary;
        else if (!sBoundary.empty())
            sOut += sBoundary[0];
    }
    return sOut;
}

// The records of sText (made with the boundary "|") cover exactly the bytes
// that must come back, and the text output is those bytes with boundaries
// added, untagged and tagged.
void ExpectEveryByteBack(const std::string& sText, const std::vector<result_t>& vRecords) {
    ASSERT_EQ(CoveredBytes(sText, vRecords), KeptBytes(sText));
    std::string sUnbounded;
    for (char c : Text(sText, false))
        if (c != '|') sUnbounded += c;
    ASSERT_EQ(sUnbounded, KeptBytes(sText));
    ASSERT_EQ(Text(sText, true), TextFromRecords(sText, vRecords, "/", "|", true));
}

std::string Repeat(const std::string& sText, size_t nTimes) {
    std::string sOut;
    for (size_t i = 0; i < nTimes; ++i) sOut += sText;
    return sOut;
}

// The same paragraph as text and as records agree, and both follow the
// delimiter and boundary settings (first byte only, nothing when empty).
TEST_F(PipelineTest, TextOutputFollowsTheSettings) {
    struct SettingsCase {
        const char* sName;
        const char* sDelimiter;
        const char* sBoundary;
        const char* sTagger;
    };
    const SettingsCase kCases[] = {
        {"defaults", "/", "  ", "on"},
        {"several-byte settings give their first byte", "#x", "|;", "on"},
        {"empty settings write nothing", "", "", "on"},
        {"no tags without the tagger", "/", "|", "off"},
    };
    const std::string kTexts[] = {
        Gbk("我们研究自然语言处理。他的邮箱是abc@def.com，网址http://www.abc.com/x。"),
        "  " + Gbk("的") + "\t" + Gbk("北京"),   // blanks before sentences
        Repeat(Gbk("北京大学生在南京市长江大桥。"), 4) + "a\r\nb" + Gbk("我们研究自然语言处理。"),
    };
    for (const SettingsCase& c : kCases) {
        SCOPED_TRACE(c.sName);
        Start({{"POSDelimiter", c.sDelimiter}, {"WordBoundary", c.sBoundary}, {"Tagger", c.sTagger}});
        for (const std::string& sText : kTexts) {
            SCOPED_TRACE(sText);
            const std::vector<result_t> vRecords = Records(sText);
            ASSERT_FALSE(vRecords.empty());
            EXPECT_EQ(CoveredBytes(sText, vRecords), KeptBytes(sText));
            for (bool bTagged : {true, false}) {
                SCOPED_TRACE(bTagged ? "tagged" : "untagged");
                EXPECT_EQ(Text(sText, bTagged),
                          TextFromRecords(sText, vRecords, c.sDelimiter, c.sBoundary, bTagged));
            }
        }
    }
    // With the defaults every word, the last one included, is followed by
    // exactly one space, and a tagged word reads word/tag.
    Start();
    const std::string sOut = Text(Gbk("我们研究自然语言处理"), true);
    ASSERT_GE(sOut.size(), 2u);
    EXPECT_EQ(sOut.back(), ' ');
    EXPECT_EQ(sOut.find("  "), std::string::npos);
    EXPECT_EQ(sOut.substr(0, Gbk("我们/").size()), Gbk("我们/"));
}

TEST_F(PipelineTest, LongParagraphsAreCutIntoLines) {
    Start();
    const std::string sHead = Repeat(Gbk("北京大学生在南京市长江大桥。"), 4) + "a";
    const std::string sText = sHead + "\r\n  b" + Gbk("我们研究自然语言处理。");
    ASSERT_GT(sText.size(), 100u);

    // The CR with the whole boundary stands between the lines; the LF and
    // the blanks that begin the second line give nothing.
    const std::string sOut = Text(sText, false);
    EXPECT_NE(sOut.find("a \r  b "), std::string::npos) << sOut;
    EXPECT_EQ(sOut.find('\n'), std::string::npos);

    // Records give paragraph offsets: one length-1 record at the CR, none
    // at the LF, and the second line's words where they are in the paragraph.
    const std::vector<result_t> vRecords = Records(sText);
    const int nCr = static_cast<int>(sHead.size());
    int nAtCr = 0, nAtLf = 0;
    for (const result_t& record : vRecords) {
        if (record.start == nCr) {
            ++nAtCr;
            EXPECT_EQ(record.length, 1);
        }
        if (record.start == nCr + 1) ++nAtLf;
    }
    EXPECT_EQ(nAtCr, 1);
    EXPECT_EQ(nAtLf, 0);
    EXPECT_EQ(WordOf(sText, vRecords.back()), Gbk("。"));
    EXPECT_EQ(CoveredBytes(sText, vRecords), KeptBytes(sText));

    // 100 bytes are one piece, in which line breaks and leading blanks are
    // words like any other; 101 bytes are cut into lines.
    tavro::CMainSystem system;
    for (size_t nBytes : {size_t{100}, size_t{101}}) {
        SCOPED_TRACE(nBytes);
        const std::string sLine = "  " + Repeat(Gbk("的"), 20) + "\r\n";
        const std::string sPara = sLine + std::string(nBytes - sLine.size(), 'x');
        const std::string sSpaced = system.ParagraphProcess(sPara.c_str(), false);
        EXPECT_EQ(system.IsLongText(), nBytes > 100);
        EXPECT_EQ(sSpaced.find('\n') != std::string::npos, nBytes <= 100);
        EXPECT_EQ(sSpaced.compare(0, 4, "    ") == 0, nBytes <= 100) << "leading blanks";
    }
}

// Random mixes of every kind of byte: the records cover exactly the bytes
// that must come back, in order, and the text output is those bytes with
// boundaries added.
TEST_F(PipelineTest, EveryByteComesBack) {
    Start({{"WordBoundary", "|"}});
    const std::vector<std::string> kPieces = {
        Gbk("我们"), Gbk("研究"), Gbk("自然语言处理"), Gbk("北京大学"), Gbk("的"), Gbk("一"),
        Gbk("。"), Gbk("，"), Gbk("０１２"), Gbk("ＡＢｃ"), Gbk("％"), Gbk("——"), Gbk("年"), Gbk("月份"),
        "2024", "3.14", "abc", "Hello", "x@y.com", "http://a.b/c", "[ab]", "@", "^^", "//", ".", ",",
        "'", "\"", "-", "_", " ", "  ", "\t", "\r", "\n", "\r\n", "\xB1", "\xB1" "a", "\xFF", "\x81\x30"};
    std::mt19937 random(20240611);
    for (int nRound = 0; nRound < 400; ++nRound) {
        std::string sText;
        const size_t nTarget = 1 + random() % (nRound % 2 == 0 ? 100 : 400);
        while (sText.size() < nTarget) sText += kPieces[random() % kPieces.size()];
        if (random() % 4 == 0) sText += "\xC4";   // a lead byte cut off at the end
        SCOPED_TRACE(::testing::PrintToString(sText));

        const std::vector<result_t> vRecords = Records(sText);
        ASSERT_NO_FATAL_FAILURE(ExpectEveryByteBack(sText, vRecords));
    }
}

// The same for text that is mostly English, with Chinese words and
// punctuation inside, in short paragraphs and in long ones whose lines
// switch between English and Chinese (at the 100-byte boundary too).
// Irregular forms are left out: tagged text shows their regular form.
TEST_F(PipelineTest, EveryByteOfEnglishComesBack) {
    Start({{"WordBoundary", "|"}});
    const std::vector<std::string> kPieces = {
        "Hello", "world", "the", "data", "Alice", "Smith", "London", "Bank", "of", "China", "it's",
        "data.", "...", ".", "1,234", "1,9", "a,b", "3.14", "50%", "A4", "x=y", "(ok)", "!", "?",
        "\"", "'", "-", "e.g.", " ", " ", " ", "  ", "\t", "\r\n", "\n", Gbk("我们"), Gbk("，"),
        Gbk("。"), Gbk("研究"), "\xA1\xA1", "\xB1", "\xFF", "\xC4" "a"};
    std::mt19937 random(20261213);
    for (int nRound = 0; nRound < 400; ++nRound) {
        std::string sText;
        const size_t nTarget = 1 + random() % (nRound % 2 == 0 ? 100 : 400);
        while (sText.size() < nTarget) sText += kPieces[random() % kPieces.size()];
        SCOPED_TRACE(::testing::PrintToString(sText));
        const std::vector<result_t> vRecords = Records(sText);
        ASSERT_NO_FATAL_FAILURE(ExpectEveryByteBack(sText, vRecords));
    }

    // Lines of each kind, the second line starting right before, at and
    // after byte 100.
    const std::string sEnglish = "Alice Smith met the data in London, it's 1,234.";
    const std::string sChinese = Gbk("我们研究自然语言处理。");
    tavro::CMainSystem system;
    for (size_t nFirst = 96; nFirst <= 103; ++nFirst) {
        for (const bool bEnglishFirst : {true, false}) {
            const std::string& sA = bEnglishFirst ? sEnglish : sChinese;
            const std::string& sB = bEnglishFirst ? sChinese : sEnglish;
            std::string sFirst = Repeat(sA + " ", 4).substr(0, nFirst - 1);
            if (static_cast<unsigned char>(sFirst.back()) >= 0x80) sFirst.back() = ' ';
            const std::string sText = sFirst + "\n" + sB + "\r\n" + sA;
            SCOPED_TRACE(::testing::PrintToString(sText));
            const std::vector<result_t> vRecords = Records(sText);
            ASSERT_NO_FATAL_FAILURE(ExpectEveryByteBack(sText, vRecords));
            // The English line's name is one record, at its paragraph offset.
            const size_t nName = sText.find("Alice Smith");
            bool bFound = false;
            for (const result_t& record : vRecords)
                bFound = bFound || (record.start == static_cast<int>(nName) && record.length == 11);
            EXPECT_TRUE(bFound);
        }
    }
}

// Under UTF-8 nothing is lost or changed either: characters GBK cannot
// hold, second spellings of characters it can, and bytes that are no UTF-8
// at all come back as they were, each as a word of its own, and record
// offsets count the caller's bytes.
TEST_F(PipelineTest, EveryUtf8ByteComesBack) {
    Start({{"WordBoundary", "|"}}, 1);
    ASSERT_TRUE(tavro::g_pCodeTran);
    const std::vector<std::string> kPieces = {
        "我们", "研究", "自然语言处理", "的", "。", "，", "０１２", "ＡＢｃ", "年", "2024", "abc",
        "Alice Smith", "data.", "it's", "1,234", "London", "the",
        "x@y.com", "^^", " ", "\t", "\r\n", "\n",
        "\xF0\x9F\x98\x80",   // an emoji
        "\xED\x95\x9C",        // a Hangul syllable
        "\xF0\xA0\x80\x80",   // a character beyond the basic plane
        "\xD8\xB9",             // an Arabic letter
        "\xC3\xA9", "\xC2\xB7", "\xE3\x83\xBB",   // e acute, two middle dots
        "\xEF\xBB\xBF",        // a byte-order mark inside the text
        "\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xE4\xB8"};   // no UTF-8
    std::mt19937 random(20261212);
    tavro::ConvertedText converted;
    for (int nRound = 0; nRound < 400; ++nRound) {
        std::string sText;
        const size_t nTarget = 1 + random() % (nRound % 2 == 0 ? 60 : 400);
        while (sText.size() < nTarget) sText += kPieces[random() % kPieces.size()];
        SCOPED_TRACE(::testing::PrintToString(sText));
        tavro::g_pCodeTran->ToGbk(sText.data(), sText.size(), &converted);
        // A byte-order mark is dropped at the start only.
        const std::string sExpected =
            KeptBytes(sText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? sText.substr(3) : sText,
                      converted.sGbk.size() > 100);

        const std::vector<result_t> vRecords = Records(sText);
        ASSERT_EQ(CoveredBytes(sText, vRecords), sExpected);
        std::string sUnbounded;
        for (char c : Text(sText, false))
            if (c != '|') sUnbounded += c;
        ASSERT_EQ(sUnbounded, sExpected);
    }

    struct WordsCase {
        const char* sText;
        std::vector<std::string> vWords;
    };
    const WordsCase kCases[] = {
        {"我\xF0\x9F\x98\x80\xF0\x9F\x98\x80们", {"我", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "们"}},
        {"\xEF\xBB\xBF我们", {"我们"}},   // a leading byte-order mark is dropped
        {"a\xFF\xFF" "b", {"a", "\xFF", "\xFF", "b"}},
    };
    for (const WordsCase& c : kCases) {
        SCOPED_TRACE(c.sText);
        const std::string sText = c.sText;
        std::vector<std::string> vWords;
        for (const result_t& record : Records(sText)) vWords.push_back(WordOf(sText, record));
        EXPECT_EQ(vWords, c.vWords);
    }
}

struct SpanCase {
    const char* sText;    // UTF-8
    const char* sSpan;    // the one word it must become
    int nTag;
};

const SpanCase kSpanCases[] = {
    {"他的邮箱是abc@def.com，好", "abc@def.com", tavro::CEmit::kTagEmail},
    {"网址http://www.abc.com/x。", "http://www.abc.com/x", tavro::CEmit::kTagLatinSpan},
    {"@张三，你好", "@张三", tavro::CEmit::kTagMention},
    {"中[ab]中", "[ab]", tavro::CEmit::kTagBracket},
    {"看//的", "//", tavro::CEmit::kTagDoubleSlash},
    {"一步步走", "一步步", tavro::CEmit::kTagNumeral},
};

TEST_F(PipelineTest, SpansJoinIntoOneWord) {
    Start();
    for (const SpanCase& c : kSpanCases) {
        SCOPED_TRACE(c.sText);
        const std::string sText = Gbk(c.sText);
        const std::string sSpan = Gbk(c.sSpan);
        const std::vector<result_t> vRecords = Records(sText);
        EXPECT_EQ(CoveredBytes(sText, vRecords), sText);
        bool bFound = false;
        for (const result_t& record : vRecords) {
            if (record.start != static_cast<int>(sText.find(sSpan))) continue;
            bFound = true;
            EXPECT_EQ(WordOf(sText, record), sSpan);
            EXPECT_EQ(record.pos_code, c.nTag);
            EXPECT_EQ(record.word_type, 0);
        }
        EXPECT_TRUE(bFound);
    }
    // A numeral before the sentence's last word and its end does not join
    // them: the end marker is no reduplicated word.
    const std::string sNumeral = Gbk("看一。");
    const std::vector<result_t> vNumeral = Records(sNumeral);
    ASSERT_EQ(vNumeral.size(), 3u);
    EXPECT_EQ(WordOf(sNumeral, vNumeral[1]), Gbk("一"));
    const std::vector<result_t> vSlashes = Records("//");
    ASSERT_EQ(vSlashes.size(), 1u);
    EXPECT_EQ(vSlashes[0].pos_code, tavro::CEmit::kTagDoubleSlash);
}

// Person names are joined and tagged when Person is on, words are tagged
// when Tagger is on, and neither switch loses a byte.
TEST_F(PipelineTest, NamesAndTagsFollowTheirSwitches) {
    const std::string sText = Gbk("李明和张伟去了上海。");
    struct SwitchCase {
        const char* sPerson;
        const char* sTagger;
        const char* sTagged;     // UTF-8, tagged text output
        const char* sUntagged;   // UTF-8, untagged text output
    };
    const SwitchCase kCases[] = {
        {"on", "on", "李明/nr 和/c 张伟/nr 去/v 了/u 上海/ns 。/w ", "李明 和 张伟 去 了 上海 。 "},
        {"off", "on", "李/nr 明/nr 和/c 张/nr 伟/nr 去/v 了/u 上海/ns 。/w ", "李 明 和 张 伟 去 了 上海 。 "},
        {"on", "off", "李明 和 张伟 去 了 上海 。 ", "李明 和 张伟 去 了 上海 。 "},
        {"off", "off", "李 明 和 张 伟 去 了 上海 。 ", "李 明 和 张 伟 去 了 上海 。 "},
    };
    for (const SwitchCase& c : kCases) {
        SCOPED_TRACE(std::string("Person ") + c.sPerson + ", Tagger " + c.sTagger);
        Start({{"Person", c.sPerson}, {"Tagger", c.sTagger}, {"WordBoundary", " "}});
        EXPECT_EQ(Text(sText, true), Gbk(c.sTagged));
        EXPECT_EQ(Text(sText, false), Gbk(c.sUntagged));
        const std::vector<result_t> vRecords = Records(sText);
        ASSERT_EQ(CoveredBytes(sText, vRecords), sText);
        // A joined name is reported as a name: type 2, no word id.
        const bool bNames = std::string(c.sPerson) == "on";
        EXPECT_EQ(vRecords[0].word_type, bNames ? 2 : 0);
        if (bNames) {
            EXPECT_EQ(vRecords[0].word_id, -1);
        }
    }
}

// A word the role table knows in a given-name role only now and then (去:
// 6 of 400 uses) closes no name, however well it fits after a surname; one
// that mostly stands there (强) does. The same holds for a rare surname use
// (火: 6 of 400), even where the words around call for a name.
TEST_F(PipelineTest, RareGivenNameUsesMakeNoName) {
    Start({{"WordBoundary", " "}});
    struct Case {
        const char* sText;
        const char* sWords;   // UTF-8
    };
    const Case kCases[] = {
        {"王去了上海。", "王 去 了 上海 。 "},
        {"王强去了上海。", "王强 去 了 上海 。 "},
        {"李去。", "李 去 。 "},
        {"记者火强说。", "记者 火 强 说 。 "},
        {"记者王强说。", "记者 王强 说 。 "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sText);
        EXPECT_EQ(Text(Gbk(c.sText), false), Gbk(c.sWords));
    }
}

// After a dash, two or three characters that open with a surname and run
// up to a title mark or the end of the sentence sign a quotation: they are
// the author, even where the words alone make no name. A title after them
// stays outside; a noun of two characters before a title mark is a pen
// name.
TEST_F(PipelineTest, AuthorAfterADashIsAName) {
    Start({{"WordBoundary", " "}});
    struct Case {
        const char* sText;
        const char* sWords;   // UTF-8
    };
    const Case kCases[] = {
        {"——王去《上海》", "—— 王去 《 上海 》 "},
        {"——王去", "—— 王去 "},
        {"王去", "王 去 "},                                     // no dash
        {"——去了《上海》", "—— 去 了 《 上海 》 "},             // no surname
        {"——王去了上海《上海》", "—— 王 去 了 上海 《 上海 》 "},  // too long
        {"——王去1《上海》", "—— 王 去 1 《 上海 》 "},           // not all characters
        {"——王去先生《上海》", "—— 王去 先生 《 上海 》 "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sText);
        EXPECT_EQ(Text(Gbk(c.sText), false), Gbk(c.sWords));
    }
    const Case kPenNames[] = {
        {"——学生《上海》", "——/w 学生/nr 《/w 上海/ns 》/w "},
        {"——学生", "——/w 学生/n "},                              // no title follows
        {"——研究《上海》", "——/w 研究/vn 《/w 上海/ns 》/w "},    // no noun
    };
    for (const Case& c : kPenNames) {
        SCOPED_TRACE(c.sText);
        EXPECT_EQ(Text(Gbk(c.sText), true), Gbk(c.sWords));
    }
}

// A dictionary word that only looks like a name (role N), or a dictionary
// name that sounds transliterated without the role table's word for it
// (帕达: 帕 is a strong piece), keeps its name tag beside a word that stands
// before or after names, and is a plain word elsewhere.
TEST_F(PipelineTest, NameShapedWordsNeedNameContext) {
    Start({{"WordBoundary", " "}});
    struct Case {
        const char* sText;
        const char* sTagged;   // UTF-8
    };
    const Case kCases[] = {
        {"杨柳说", "杨柳/nr 说/v "},
        {"杨柳去了上海", "杨柳/n 去/v 了/u 上海/ns "},
        {"帕达说", "帕达/nr 说/v "},
        {"帕达去了上海", "帕达/n 去/v 了/u 上海/ns "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sText);
        EXPECT_EQ(Text(Gbk(c.sText), true), Gbk(c.sTagged));
    }
}

// 子 (or 伯, 仲, 叔, 季) and one character right before 曰 (anywhere) or 问
// (at the start of a clause) are a courtesy name, also when the dictionary
// holds the name and the verb as one word (子贡曰); a common word (子女) is
// no name.
TEST_F(PipelineTest, CourtesyNamesBeforeSpeech) {
    Start({{"WordBoundary", " "}});
    struct Case {
        const char* sText;
        const char* sTagged;   // UTF-8
    };
    const Case kCases[] = {
        {"子贡曰。", "子贡/nr 曰/n 。/w "},
        {"他问于子贡曰。", "他/r 问/v 于/n 子贡/nr 曰/n 。/w "},
        {"子夏问。", "子夏/nr 问/v 。/w "},
        {"他说子夏问。", "他/r 说/v 子/n 夏/n 问/v 。/w "},
        {"子女问。", "子女/n 问/v 。/w "},
        {"子谓仲弓曰。", "子/n 谓/n 仲弓/nr 曰/n 。/w "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sText);
        EXPECT_EQ(Text(Gbk(c.sText), true), Gbk(c.sTagged));
    }
}

// A transliteration right after a verb of going, or right before a word for
// a kind of place, is a place; elsewhere it stays a name. (The fixture's tag
// set has no nrf, so names of pieces come out as n.)
TEST_F(PipelineTest, TransliterationsBesidePlaceWordsArePlaces) {
    Start({{"WordBoundary", " "}});
    struct Case {
        const char* sText;
        const char* sTagged;   // UTF-8
    };
    const Case kCases[] = {
        {"到达帕辛城", "到达/v 帕辛/ns 城/n "},
        {"帕辛城", "帕辛/ns 城/n "},
        {"到达帕辛", "到达/v 帕辛/ns "},
        {"帕辛说", "帕辛/n 说/v "},
        {"帕辛到达郊区", "帕辛/n 到达/v 郊区/s "},
        {"帕辛森林", "帕辛/ns 森林/n "},       // the run took in 森 of 森林
        {"王强城", "王强/ns 城/n "},           // a Chinese name before a place word
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sText);
        EXPECT_EQ(Text(Gbk(c.sText), true), Gbk(c.sTagged));
    }
}

// A clause that the segmenter left in single characters, with a strong
// transliteration sound among them, is a name it did not know; a word of
// grammar among them, a clause in brackets or too long a clause is not.
TEST_F(PipelineTest, LooseCharactersWithForeignSoundsAreNames) {
    Start({{"WordBoundary", " "}});
    struct Case {
        const char* sText;
        const char* sWords;   // UTF-8
    };
    const Case kCases[] = {
        {"帕多来。", "帕多来 。 "},
        {"他说，帕多来。", "他 说 ， 帕多来 。 "},
        {"帕多了。", "帕 多 了 。 "},
        {"多来。", "多 来 。 "},
        {"（帕多来）", "（ 帕 多 来 ） "},
        {"帕多来去走看。", "帕 多 来 去 走 看 。 "},
        // Inside a clause, only a surname sound joins a transliteration, and
        // not when it follows another single character.
        {"我们王帕辛来了。", "我们 王帕辛 来 了 。 "},
        {"我们去帕辛来了。", "我们 去 帕辛 来 了 。 "},
        {"他说王帕辛来了。", "他 说 王 帕辛 来 了 。 "},
        // A bound character between two strong pieces is a sound of the name;
        // a free word is not.
        {"他说帕蕊辛来了。", "他 说 帕蕊辛 来 了 。 "},
        {"他说帕说辛来了。", "他 说 帕 说 辛 来 了 。 "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sText);
        EXPECT_EQ(Text(Gbk(c.sText), false), Gbk(c.sWords));
    }
}

// Two clauses in a row of five (or seven) characters, without the words
// modern prose is full of, are verse: no Chinese name is found in them, nor
// in the title of a work unless a verb of address comes first.
TEST_F(PipelineTest, VerseAndTitlesHoldNoGuessedNames) {
    Start({{"WordBoundary", " "}});
    struct Case {
        const char* sText;
        const char* sWords;   // UTF-8
    };
    const Case kCases[] = {
        {"记者王强去，上海学生来。", "记者 王 强 去 ， 上海 学生 来 。 "},
        {"记者王强去，上海学生来了。", "记者 王强 去 ， 上海 学生 来 了 。 "},   // 了: prose
        {"记者王强去，上海大学生来。", "记者 王强 去 ， 上海 大学生 来 。 "},     // 5 and 6
        // A title names someone only after a verb such as 送 (sent to).
        {"《记者王强说》", "《 记者 王 强 说 》 "},
        {"《送王强》", "《 送 王强 》 "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sText);
        EXPECT_EQ(Text(Gbk(c.sText), false), Gbk(c.sWords));
    }
}

// A name and a word of kinship that the dictionary holds as one name
// (王明嫂) are the name and the kinship word; a surname with an order word
// before the kinship word (王大嫂) holds no name to split off.
TEST_F(PipelineTest, KinshipWordsAfterNamesStandApart) {
    Start({{"WordBoundary", " "}});
    struct Case {
        const char* sText;
        const char* sTagged;   // UTF-8
    };
    const Case kCases[] = {
        {"王明嫂说", "王明/nr 嫂/n 说/v "},
        {"王大嫂说", "王大嫂/n 说/v "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sText);
        EXPECT_EQ(Text(Gbk(c.sText), true), Gbk(c.sTagged));
    }
}

// -1000 ln((F + 0.05) / (0.05 V + T)), cut toward zero.
int ExpectedWeight(int32_t nId) {
    const tavro::CUnigram& table = *tavro::g_pCoreUnigram;
    const double dProbability =
        (table.GetValue(nId) + 0.05) / (0.05 * table.Vocab() + table.Total());
    return static_cast<int>(-1000.0 * std::log(dProbability));
}

TEST_F(PipelineTest, RecordsCarryIdsWeightsAndTags) {
    Start();
    const std::string sText = Gbk("我们在北京，12345。");
    const std::vector<result_t> vRecords = Records(sText);
    ASSERT_EQ(CoveredBytes(sText, vRecords), sText);
    tavro::CPOSmap map;
    ASSERT_TRUE(map.Load(m_data.DataPath() + "/TAVRO.map"));
    for (const result_t& record : vRecords) {
        const std::string sWord = WordOf(sText, record);
        SCOPED_TRACE(sWord);
        if (sWord == Gbk("。")) {
            // A sentence terminator: no id, and its own word's tag (it
            // stood in the sentence as the end marker).
            EXPECT_EQ(record.word_id, -1);
            const tavro::PosEntry* pEntries = nullptr;
            ASSERT_GT(tavro::g_pCorePOS->Entries(tavro::g_pCoreDict->Search(sWord.c_str()), &pEntries), 0);
            EXPECT_EQ(record.pos_code, pEntries[0].nTag);
            EXPECT_STREQ(record.pos_text, map.GetText(pEntries[0].nTag));
        } else if (sWord == "12345") {
            // A placeholder word keeps the weight of its class.
            EXPECT_EQ(record.word_id, -1);
            EXPECT_EQ(record.weight, ExpectedWeight(tavro::g_nUnknownNumberId));
        } else {
            EXPECT_GE(record.word_id, 0);
            EXPECT_EQ(record.weight, ExpectedWeight(record.word_id));
            EXPECT_STREQ(record.pos_text,
                         map.GetText(static_cast<uint8_t>(std::min(record.pos_code, 255))));
        }
        EXPECT_EQ(record.word_type, 0);
    }

    // Tables whose size headers are 0, or that hold a negative frequency,
    // give weight 0 instead of a logarithm of zero or of a negative number.
    const struct {
        int32_t nVocab, nTotal, nFrequency;
    } kTables[] = {{10, 100, -5}, {0, 0, 0}};
    for (const auto& table : kTables) {
        tavro::g_pCoreUnigram->Assign(table.nVocab, table.nTotal, {table.nFrequency});
        EXPECT_EQ(tavro::CEmit::WordWeight(0), 0);
    }
    for (const result_t& record : Records(Gbk("我们在北京")))
        EXPECT_EQ(record.weight, 0) << "weights from a table without size headers";
}

TEST_F(PipelineTest, UserDictionaryWordsReplaceTheWordsTheyCover) {
    Start({{"UserDict", "on"}, {"FieldDict", "on"}});
    ASSERT_TRUE(tavro::g_pUserDict);
    // Words whose span rules would give them another extent, and a word the
    // field dictionary has too.
    tavro::g_pUserDict->AddLine("[ab x");
    tavro::g_pUserDict->AddLine("@ab x");
    tavro::g_pUserDict->AddLine(Gbk("机器学习 nz").c_str());
    tavro::CPOSmap map;
    ASSERT_TRUE(map.Load(m_data.DataPath() + "/TAVRO.map"));

    struct OverlayCase {
        const char* sText;
        const char* sWord;       // the user or field word
        const char* sTag;        // its tag text; null when it must not be overlaid
    };
    const OverlayCase kCases[] = {
        {"我们研究自然语言处理。", "自然语言处理", "nz"},
        {"北大很好", "北大", "n"},                     // no tag given: the default
        {"北大学生", "北大", nullptr},                 // ends inside 大学生
        {"中[ab中", "[ab", "x"},
        {"中@ab中，好", "@ab", "x"},
        {"我们学机器学习", "机器学习", "vn"},          // equal lengths: the field word wins
    };
    for (const OverlayCase& c : kCases) {
        SCOPED_TRACE(c.sText);
        const std::string sText = Gbk(c.sText);
        const std::string sWord = Gbk(c.sWord);
        for (bool bUseDictionaries : {true, false}) {
            const std::vector<result_t> vRecords = Records(sText, bUseDictionaries);
            EXPECT_EQ(CoveredBytes(sText, vRecords), sText);
            int nOverlaid = 0;
            for (const result_t& record : vRecords) {
                if (record.word_type != 1) continue;
                ++nOverlaid;
                EXPECT_EQ(WordOf(sText, record), sWord);
                EXPECT_EQ(record.word_id, -1);
                EXPECT_STREQ(record.pos_text, c.sTag);
                EXPECT_EQ(record.pos_code, map.Find(c.sTag));
            }
            EXPECT_EQ(nOverlaid, bUseDictionaries && c.sTag != nullptr ? 1 : 0);
        }
        // Text output always overlays.
        if (c.sTag != nullptr) {
            EXPECT_NE(Text(sText, true).find(sWord + "/" + c.sTag + " "), std::string::npos);
        }
    }
}

TEST_F(PipelineTest, TagSetIndexChangesTagTextsOnly) {
    Start();
    const std::string sText = Gbk("中[ab]中，abc@def.com。");
    const char* const kMapFiles[] = {"TAVRO.map", "TAVRO_First.map", "PKU.map", "PKU_First.map"};
    std::vector<result_t> vFirst;
    std::vector<std::string> vTexts;
    for (int nIndex = 0; nIndex < 4; ++nIndex) {
        SCOPED_TRACE(kMapFiles[nIndex]);
        EXPECT_EQ(TAVRO_SetPOSmap(nIndex), 0);
        tavro::CPOSmap map;
        ASSERT_TRUE(map.Load(m_data.DataPath() + "/" + kMapFiles[nIndex]));
        const std::vector<result_t> vRecords = Records(sText);
        if (nIndex == 0) vFirst = vRecords;
        ASSERT_EQ(vRecords.size(), vFirst.size());
        for (size_t i = 0; i < vRecords.size(); ++i) {
            EXPECT_EQ(vRecords[i].pos_code, vFirst[i].pos_code);
            if (vRecords[i].pos_text[0] != '\0') {
                EXPECT_STREQ(vRecords[i].pos_text,
                             map.GetText(static_cast<uint8_t>(vRecords[i].pos_code)));
            }
        }
        vTexts.push_back(Text(sText, true));
    }
    EXPECT_NE(vTexts[0], vTexts[2]) << "the bracket and e-mail tags read differently";
    EXPECT_EQ(TAVRO_SetPOSmap(4), 0);
    EXPECT_EQ(Text(sText, true), vTexts[3]) << "a bad index changes nothing";
    TAVRO_SetPOSmap(0);
}

TEST_F(PipelineTest, HugeParagraphsComplete) {
    Start();
    // 50 MB of sentences in lines, and one line without any break.
    const std::string sLine = Gbk("我们研究自然语言处理，北京大学生在南京市长江大桥。") + "abc@def.com 2024";
    const std::string sLines = Repeat(sLine + "\r\n", (50u << 20) / (sLine.size() + 2));
    EXPECT_GT(Text(sLines, false).size(), sLines.size());
    const std::string sDigits(100000, '7');
    const std::vector<result_t> vRecords = Records(sDigits);
    EXPECT_EQ(CoveredBytes(sDigits, vRecords), sDigits);
    EXPECT_GT(Text(sDigits + Gbk("。"), true).size(), sDigits.size());
    const std::string sOneLine = Repeat(Gbk("北京大学生在南京市长江大桥"), (2u << 20) / 26);
    EXPECT_EQ(CoveredBytes(sOneLine, Records(sOneLine)), sOneLine);
}

TEST(MainSystemTest, EnglishTestSamplesTenBytes) {
    struct EnglishCase {
        std::string sText;
        bool bEnglish;
    };
    // Letters at the even offsets that a 20-byte text samples, high bytes
    // between them.
    std::string sInterleaved;
    for (int i = 0; i < 10; ++i) sInterleaved += std::string("a") + "\xD6";
    const EnglishCase kCases[] = {
        {"", false},
        {"Hello world", true},
        {"a1 ,,,,,,,", false},                // only four letters or digits sampled
        {"ab12c,,,,,", true},
        {sInterleaved, true},                 // the bytes between samples do not count
        {"Hello " + Gbk("世界"), false},        // a sampled Chinese byte
        {"\xA1\xA1" "abcdefgh", true},          // 0xA1 and 0xB1 are allowed
    };
    for (const EnglishCase& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(c.sText));
        EXPECT_EQ(tavro::CMainSystem::IsEnglishText(c.sText.c_str()), c.bEnglish);
    }
    EXPECT_FALSE(tavro::CMainSystem::IsEnglishText(nullptr));
}

TEST(MainSystemTest, EmptyAndBlankParagraphs) {
    CFixtureData data;
    ASSERT_EQ(data.Init(), 1);
    tavro::CMainSystem system;
    EXPECT_STREQ(system.ParagraphProcess(nullptr, true), "");
    EXPECT_STREQ(system.ParagraphProcess("", true), "");
    EXPECT_STREQ(system.ParagraphProcess(" ", true), " ") << "a lone blank comes back unchanged";
    EXPECT_STREQ(system.ParagraphProcess("\n", false), "\n");
    EXPECT_EQ(system.ParagraphProcessA(nullptr, true, false), 0);
    int nCount = -1;
    EXPECT_NE(system.Records(&nCount), nullptr);
    EXPECT_EQ(nCount, 0);
    // Blanks that begin a short paragraph are words of their own.
    EXPECT_EQ(system.ParagraphProcessA("  x", true, false), 3);
    const result_t* pRecords = system.Records(&nCount);
    EXPECT_EQ(pRecords[1].start, 1);
    EXPECT_EQ(pRecords[1].length, 1);
    EXPECT_EQ(pRecords[1].pos_code, 255);
}

}  // namespace
