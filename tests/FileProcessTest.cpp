// Segmenting a file into another: every byte of the source comes back in
// the result (between the boundaries), long lines are cut only between
// characters, and files that cannot be read or written fail cleanly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "TAVRO.h"
#include "TestSupport.h"
#include "segment/FileProcess.h"

namespace {

using tavro_test::CFixtureData;
using tavro_test::Gbk;
using tavro_test::ReadFile;
using tavro_test::WriteFile;

// Each case checks CharacterBoundary, which returns how many leading bytes can be cut off without
// splitting a character. A lead byte left alone at the end is dropped: "ab\xB0\xA1\xB0" has 5
// bytes and gives 4. "\xB0\xB0\xB0" gives 2 because the first \xB0 takes the second as its trail
// byte. Stray UTF-8 continuation bytes are kept, and a text that is only a cut character is
// returned whole.
TEST(CharacterBoundaryTest, LongLinesAreCutBetweenCharacters) {
    struct Case {
        const char* sName;
        std::string sText;
        int nEncoding;
        size_t nBoundary;
    };
    const Case kCases[] = {
        {"GBK, whole", "ab\xB0\xA1", 0, 4},
        {"GBK, lead byte at the end", "ab\xB0\xA1\xB0", 0, 4},
        {"GBK, trail byte above 0x80 is no lead", "\xB0\xB0\xB0", 0, 2},
        {"GBK, trail byte below 0x80", "\x81\x40\x81", 0, 2},
        {"BIG5, lead byte at the end", "a\xA4", 2, 1},
        {"UTF-8, whole", "a\xE4\xB8\xAD", 1, 4},
        {"UTF-8, two of three bytes", "a\xE4\xB8", 1, 1},
        {"UTF-8, one of four bytes", "ab\xF0", 4, 2},
        {"UTF-8, stray continuation bytes", "a\x80\x80\x80\x80", 1, 5},
        {"UTF-8, only a cut character", "\xE4\xB8", 1, 2},   // progress all the same
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sName);
        // The expected value is a byte count taken from the start of sText, so 0 would mean
        // nothing could be taken.
        EXPECT_EQ(tavro::CharacterBoundary(c.sText.data(), c.sText.size(), c.nEncoding), c.nBoundary);
    }
}

// Every test here starts the library with real data through Start, then runs TAVRO_FileProcess on
// files under the fixture's root folder.
class FileProcessTest : public ::testing::Test {
protected:
    void Start(int nEncoding) {
        // A second Init without an exit loads nothing, so the library is shut down first and the
        // new configuration and encoding take effect.
        TAVRO_Exit();
        // The configuration makes '|' the word boundary, which RoundTrip strips. The checks depend
        // on the output holding only the input bytes plus those boundaries.
        WriteFile(m_data.DataPath() + "/Configure.xml",
                  "<TAVRO><TagSet>TAVRO.map</TagSet><Log>on</Log><POSDelimiter>/</POSDelimiter>"
                  "<WordBoundary>|</WordBoundary><Person>on</Person><Tagger>on</Tagger></TAVRO>");
        // Init returns 1 on success; on failure the last error message says which step failed.
        ASSERT_EQ(m_data.Init(nEncoding), 1) << TAVRO_GetLastErrorMsg();
    }
    std::string Path(const char* sName) const { return m_data.Root() + "/" + sName; }

    // The result of processing sText as a file, boundaries removed; the
    // speed goes to *pdSpeed, and the offsets of the word ends in the
    // result to *pvEnds.
    std::string RoundTrip(const std::string& sText, double* pdSpeed, std::vector<size_t>* pvEnds) {
        WriteFile(Path("in.txt"), sText);
        *pdSpeed = TAVRO_FileProcess(Path("in.txt").c_str(), Path("out.txt").c_str(), 0);
        std::string sWords;
        // Each '|' records where a word ends, counted in the text without boundaries. For example,
        // "ab|c|" gives "abc" with ends 2 and 3.
        for (char c : ReadFile(Path("out.txt"))) {
            if (c == '|') {
                pvEnds->push_back(sWords.size());
            } else {
                sWords += c;
            }
        }
        return sWords;
    }

    CFixtureData m_data;
};

// CR LF lines, a missing final line feed, a NUL byte, and lines of 10 000
// bytes whose 4095th byte falls inside a character: all come back whole.
TEST_F(FileProcessTest, EveryByteComesBack) {
    // The loop stops at the first size of at least 10000 bytes, so the line is a little longer
    // than that and ends on a whole character.
    std::string sLongGbk = "a";   // odd start: a character straddles byte 4095
    while (sLongGbk.size() < 10000) sLongGbk += Gbk("我们研究自然语言处理，");
    std::string sLongUtf8 = "ab";
    while (sLongUtf8.size() < 10000) sLongUtf8 += "我们研究自然语言处理，";
    struct Case {
        const char* sName;
        int nEncoding;
        std::string sText;
        std::string sExpected;
    };
    const std::vector<Case> vCases = {
        {"GBK lines", 0, Gbk("我们在北京。\r\n他们学习。\r\n最后一行"),
         Gbk("我们在北京。\r\n他们学习。\r\n最后一行")},
        {"GBK long line", 0, sLongGbk + "\n", sLongGbk + "\n"},
        {"NUL byte", 0, Gbk("我们") + std::string(1, '\0') + Gbk("研究\n"),
         Gbk("我们") + std::string(1, '\0') + Gbk("研究\n")},
        {"UTF-8 with a byte-order mark", 1, "\xEF\xBB\xBF我们在北京。\r\n😀他们\n", "我们在北京。\r\n😀他们\n"},
        {"UTF-8 long line", 1, sLongUtf8, sLongUtf8},
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.sName);
        // Start runs for every case because the encoding changes between cases and needs a fresh
        // start.
        Start(c.nEncoding);
        double dSpeed = 0.0;
        std::vector<size_t> vEnds;
        EXPECT_EQ(RoundTrip(c.sText, &dSpeed, &vEnds), c.sExpected);
        EXPECT_GT(dSpeed, 0.0);
        EXPECT_TRUE(std::isfinite(dSpeed));
        // No word ends inside a character.
        std::vector<bool> vStarts(c.sExpected.size() + 1, false);
        for (size_t i = 0; i < c.sExpected.size();) {
            const unsigned char b = static_cast<unsigned char>(c.sExpected[i]);
            vStarts[i] = c.nEncoding == 0 || (b & 0xC0) != 0x80;
            i += c.nEncoding == 0 && b >= 0x81 ? 2 : 1;
        }
        // The end of the text counts as a boundary, so a word that ends on the last byte passes.
        vStarts[c.sExpected.size()] = true;
        for (size_t nEnd : vEnds) ASSERT_TRUE(vStarts[nEnd]) << "a word ends at byte " << nEnd;
    }
    // The speed starts at -1 so that the check below can see it was set to 0, not left alone.
    double dSpeed = -1.0;
    std::vector<size_t> vEnds;
    EXPECT_EQ(RoundTrip("", &dSpeed, &vEnds), "");
    EXPECT_EQ(dSpeed, 0.0) << "an empty file has no speed";
}

TEST_F(FileProcessTest, FilesThatCannotBeUsedFailCleanly) {
    Start(0);
    WriteFile(Path("in.txt"), Gbk("我们\n"));
    ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
    struct Case {
        const char* sName;
        std::string sSource;
        std::string sResult;
        std::string sNamed;   // the path the log names
    };
    // Every case expects a result of 0 and an "Error read file" entry, even when only the result
    // path is at fault. The error file is read whole, so it builds up across the cases.
    const Case kCases[] = {
        {"missing source", Path("none.txt"), Path("out.txt"), Path("none.txt")},
        {"source is a folder", Path("folder"), Path("out.txt"), Path("folder")},
        {"result in a missing folder", Path("in.txt"), Path("none/out.txt"), Path("none/out.txt")},
        {"result is a folder", Path("in.txt"), Path("folder"), Path("folder")},
        {"empty source path", "", Path("out.txt"), ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sName);
        EXPECT_EQ(TAVRO_FileProcess(c.sSource.c_str(), c.sResult.c_str(), 1), 0.0);
        const std::string sLog = ReadFile(tavro_test::TodayErrFile(m_data.DataPath()));
        EXPECT_NE(sLog.find("Error read file"), std::string::npos);
        // The path check is skipped for the empty path because finding an empty string always
        // succeeds, so the check would prove nothing.
        if (!c.sNamed.empty()) {
            EXPECT_NE(sLog.find(c.sNamed), std::string::npos);
        }
    }
    // Null paths give 0 in the same way as paths that cannot be opened.
    EXPECT_EQ(TAVRO_FileProcess(nullptr, nullptr, 0), 0.0);
}

TEST_F(FileProcessTest, ProgressIsPrintedEveryThousandLines) {
    Start(0);
    std::string sText;
    for (int i = 0; i < 2500; ++i) sText += "a\n";
    WriteFile(Path("in.txt"), sText);
    ::testing::internal::CaptureStdout();
    EXPECT_GT(TAVRO_FileProcess(Path("in.txt").c_str(), Path("out.txt").c_str(), 0), 0.0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Line 1000\rLine 2000\r");
}

}  // namespace
