// The command-line tool as a user meets it: the built executable run on small
// inputs against a copy of the fixture Data. The segmentation itself belongs
// to the library, so these tests check what the tool promises whatever the
// words are: every word is the caller's own bytes at the offsets it reports,
// characters without a GBK form come through as words tagged x, the formats
// are well formed, and the exit codes and messages.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using tavro_test::CFixtureData;
using tavro_test::CTempDir;
using tavro_test::ListDir;
using tavro_test::ReadFile;
using tavro_test::WriteFile;

// What one run of the tool left behind; nExit stays -1 when the process did not end through a
// normal exit, for example when a signal killed it.
struct Outcome {
    int nExit = -1;
    std::string sOut;
    std::string sErr;
};

// Wraps the argument in single quotes so the shell takes it literally; an embedded quote becomes
// '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& sArg) {
    std::string sQuoted = "'";
    for (char c : sArg) {
        if (c == '\'') {
            sQuoted += "'\\''";
        } else {
            sQuoted += c;
        }
    }
    return sQuoted + "'";
}

// Converts the whole text with iconv in one call and throws if any part of it cannot be converted;
// the buffer allows four output bytes per input byte plus four.
std::string Convert(const char* sTo, const char* sFrom, const std::string& sText) {
    iconv_t cd = iconv_open(sTo, sFrom);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
    std::string sOut(sText.size() * 4 + 4, '\0');
    char* pIn = const_cast<char*>(sText.data());
    size_t nIn = sText.size();
    char* pOut = &sOut[0];
    size_t nOut = sOut.size();
    // Returns (size_t)-1 on a sequence with no form in the target encoding or on an invalid input
    // sequence; the text is never converted in part.
    const size_t nDone = iconv(cd, &pIn, &nIn, &pOut, &nOut);
    iconv_close(cd);
    if (nDone == static_cast<size_t>(-1)) throw std::runtime_error("text has no form in " + std::string(sTo));
    // nOut is the space iconv left unused, so subtracting it keeps exactly the bytes it wrote.
    sOut.resize(sOut.size() - nOut);
    return sOut;
}

// Splits at '\n' only: "a\n\nb" gives {"a", "", "b"}, a final newline adds no empty element, and a
// '\r' stays part of its line.
std::vector<std::string> Lines(const std::string& sText) {
    std::vector<std::string> vLines;
    std::istringstream in(sText);
    std::string sLine;
    while (std::getline(in, sLine)) vLines.push_back(sLine);
    return vLines;
}

// Drops spaces and tabs only, so text output can be compared with its input whatever separators
// the tool puts between words.
std::string WithoutSpaces(const std::string& sText) {
    std::string sOut;
    for (char c : sText) {
        if (c != ' ' && c != '\t') sOut += c;
    }
    return sOut;
}

// One word as the tool reported it.
struct Word {
    std::string sWord;
    std::string sTag;
    long nStart = -1;
    long nLength = -1;
    // Left at -1 by ParseTsv, since only JSON output carries a line number.
    long nLine = -1;   // json only
};

// Undoes the tool's tsv escaping: "\t" becomes a tab, "\r" a carriage return, and a backslash
// before any other character yields that character, so "\\" gives one backslash; a lone backslash
// at the end is kept.
std::string TsvUnescape(const std::string& sField) {
    std::string sOut;
    for (size_t i = 0; i < sField.size(); ++i) {
        if (sField[i] == '\\' && i + 1 < sField.size()) {
            const char c = sField[++i];
            sOut += c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            sOut += sField[i];
        }
    }
    return sOut;
}

// The words of each input line from tsv output; fails the test on a
// malformed line.
std::vector<std::vector<Word>> ParseTsv(const std::string& sOut) {
    std::vector<std::vector<Word>> vLines;
    // Gathers the words of the input line being read; an empty output line closes it.
    std::vector<Word> vWords;
    for (const std::string& sLine : Lines(sOut)) {
        // An empty output line ends one input line's words, so an empty input line appears in the
        // result as an empty vector.
        if (sLine.empty()) {
            vLines.push_back(vWords);
            vWords.clear();
            continue;
        }
        std::vector<std::string> vFields;
        size_t nFrom = 0;
        for (;;) {
            const size_t nTab = sLine.find('\t', nFrom);
            // When no tab is left, nTab is npos and substr reads to the end of the line, which
            // gives the last field.
            vFields.push_back(sLine.substr(nFrom, nTab - nFrom));
            if (nTab == std::string::npos) break;
            nFrom = nTab + 1;
        }
        // Each word line must hold exactly word, tag, start and length; a line with any other
        // count fails the test and is skipped.
        EXPECT_EQ(vFields.size(), 4u) << "tsv line: " << sLine;
        if (vFields.size() != 4) continue;
        Word word;
        word.sWord = TsvUnescape(vFields[0]);
        word.sTag = vFields[1];
        // std::stol throws on a field that is not a number, which ends the test with an error.
        word.nStart = std::stol(vFields[2]);
        word.nLength = std::stol(vFields[3]);
        vWords.push_back(word);
    }
    // Words with no closing empty line after them mean the output was cut short; they are also
    // left out of the result.
    EXPECT_TRUE(vWords.empty()) << "tsv output must end with an empty line";
    return vLines;
}

void AppendUtf8(unsigned nCode, std::string* psOut) {
    if (nCode < 0x80) {
        *psOut += static_cast<char>(nCode);
    } else if (nCode < 0x800) {
        *psOut += static_cast<char>(0xC0 | (nCode >> 6));
        *psOut += static_cast<char>(0x80 | (nCode & 0x3F));
    } else {
        *psOut += static_cast<char>(0xE0 | (nCode >> 12));
        *psOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        *psOut += static_cast<char>(0x80 | (nCode & 0x3F));
    }
}

// A flat JSON object of string and integer members, strictly: anything else
// fails the test.
std::map<std::string, std::string> ParseJsonObject(const std::string& sLine) {
    std::map<std::string, std::string> members;
    size_t i = 0;
    // Records the failure with the byte offset reached and returns an empty map, which ParseJson
    // then rejects through its member count.
    auto fail = [&](const char* sWhy) {
        ADD_FAILURE() << sWhy << " at byte " << i << " of: " << sLine;
        return std::map<std::string, std::string>();
    };
    // Reads a quoted string starting at i, decoding escapes, and leaves i just past the closing
    // quote; it returns false on a missing opening quote, a raw control byte, an unknown escape or
    // a line that ends inside the string.
    auto parseString = [&](std::string* psOut) {
        if (i >= sLine.size() || sLine[i] != '"') return false;
        for (++i; i < sLine.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(sLine[i]);
            if (c == '"') {
                ++i;
                return true;
            }
            // Control bytes below 0x20 may not appear unescaped inside a JSON string.
            if (c < 0x20) return false;
            if (c != '\\') {
                *psOut += static_cast<char>(c);
                continue;
            }
            if (++i >= sLine.size()) return false;
            switch (sLine[i]) {
                case '"': *psOut += '"'; break;
                case '\\': *psOut += '\\'; break;
                case '/': *psOut += '/'; break;
                case 'n': *psOut += '\n'; break;
                case 't': *psOut += '\t'; break;
                case 'r': *psOut += '\r'; break;
                case 'b': *psOut += '\b'; break;
                case 'f': *psOut += '\f'; break;
                case 'u':
                    // With i on the 'u', four hex digits must follow; std::stoul throws if they
                    // are not hex.
                    if (i + 4 >= sLine.size()) return false;
                    AppendUtf8(static_cast<unsigned>(std::stoul(sLine.substr(i + 1, 4), nullptr, 16)),
                               psOut);
                    // Leaves i on the last hex digit, and the loop's ++i steps past it.
                    i += 4;
                    break;
                default: return false;
            }
        }
        return false;
    };
    // The post-increment consumes the '{' before the first key.
    if (sLine.empty() || sLine[i++] != '{') return fail("no '{'");
    for (;;) {
        std::string sKey, sValue;
        if (!parseString(&sKey)) return fail("bad key");
        if (i >= sLine.size() || sLine[i++] != ':') return fail("no ':'");
        // A value is a string or a run of digits and '-', such as -12; floats, booleans, null and
        // nested values fail with "bad value".
        if (i < sLine.size() && sLine[i] == '"') {
            if (!parseString(&sValue)) return fail("bad string");
        } else {
            const size_t nFrom = i;
            while (i < sLine.size() && (std::isdigit(static_cast<unsigned char>(sLine[i])) || sLine[i] == '-')) ++i;
            if (i == nFrom) return fail("bad value");
            sValue = sLine.substr(nFrom, i - nFrom);
        }
        // A repeated key overwrites the earlier value, which leaves fewer members than the line
        // held.
        members[sKey] = sValue;
        if (i < sLine.size() && sLine[i] == ',') {
            ++i;
            continue;
        }
        // The '}' must be the last byte of the line, so trailing text after the object fails.
        if (i + 1 != sLine.size() || sLine[i] != '}') return fail("no '}' at the end");
        return members;
    }
}

std::vector<Word> ParseJson(const std::string& sOut) {
    std::vector<Word> vWords;
    for (const std::string& sLine : Lines(sOut)) {
        // Accepts a line only if it is an object with exactly five distinct members; at() throws
        // if start, length or line is missing among them.
        std::map<std::string, std::string> members = ParseJsonObject(sLine);
        EXPECT_EQ(members.size(), 5u) << sLine;
        if (members.size() != 5) continue;
        Word word;
        word.sWord = members["word"];
        word.sTag = members["tag"];
        word.nStart = std::stol(members.at("start"));
        word.nLength = std::stol(members.at("length"));
        word.nLine = std::stol(members.at("line"));
        vWords.push_back(word);
    }
    return vWords;
}

// What holds for any segmentation: each word is the line's bytes at its
// offsets, words come in order without overlap, and every byte that is not
// a blank belongs to a word.
void ExpectWordsCoverLine(const std::string& sLine, const std::vector<Word>& vWords,
                          bool bCompareText = true) {
    // Marks each byte of the line that falls inside some reported word.
    std::vector<bool> vCovered(sLine.size(), false);
    long nEnd = 0;
    for (const Word& word : vWords) {
        // An ASSERT here returns from this helper only, so the calling test carries on with its
        // later checks.
        ASSERT_GE(word.nStart, nEnd) << "overlap or disorder at '" << word.sWord << "'";
        ASSERT_GT(word.nLength, 0);
        ASSERT_LE(static_cast<size_t>(word.nStart + word.nLength), sLine.size());
        if (bCompareText) {
            // Callers pass false where the reported text is a replacement and not the line's own
            // bytes.
            EXPECT_EQ(word.sWord, sLine.substr(word.nStart, word.nLength));
        }
        for (long k = word.nStart; k < word.nStart + word.nLength; ++k) vCovered[k] = true;
        nEnd = word.nStart + word.nLength;
    }
    // Only spaces and tabs may be left outside every word.
    for (size_t k = 0; k < sLine.size(); ++k) {
        if (sLine[k] != ' ' && sLine[k] != '\t') {
            EXPECT_TRUE(vCovered[k]) << "byte " << k << " of '" << sLine << "' lost";
        }
    }
}

// Shares one copy of the fixture Data across the whole suite, set up once, while each test gets
// its own temporary directory in m_dir.
class CliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_pData = new CFixtureData(); }
    static void TearDownTestSuite() {
        delete s_pData;
        s_pData = nullptr;
    }

    // Runs the tool with the fixture Data (unless the arguments name their
    // own -d) and sInput on standard input.
    Outcome Tavro(const std::vector<std::string>& vArgs, const std::string& sInput = "",
              bool bWithData = true) {
        // Standard input, output and error go through files in m_dir, so each run overwrites the
        // previous run's files; the outcome is read back before the next run starts.
        const std::string sIn = m_dir.Path() + "/stdin";
        const std::string sOut = m_dir.Path() + "/stdout";
        const std::string sErr = m_dir.Path() + "/stderr";
        WriteFile(sIn, sInput);
        std::string sCommand = ShellQuote(TAVRO_CLI);
        // Passing false lets a test choose its own -d, or none at all.
        if (bWithData) sCommand += " -d " + ShellQuote(s_pData->Root());
        for (const std::string& sArg : vArgs) sCommand += " " + ShellQuote(sArg);
        sCommand += " <" + ShellQuote(sIn) + " >" + ShellQuote(sOut) + " 2>" + ShellQuote(sErr);
        Outcome run;
        const int nStatus = std::system(sCommand.c_str());
        // WEXITSTATUS is used only for a normal exit, so a run that did not exit normally gives -1
        // and no exit check can match it.
        run.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
        run.sOut = ReadFile(sOut);
        run.sErr = ReadFile(sErr);
        return run;
    }

    // Writes the content to sName inside the test's temporary directory and returns the full path.
    std::string File(const std::string& sName, const std::string& sContent) {
        const std::string sPath = m_dir.Path() + "/" + sName;
        WriteFile(sPath, sContent);
        return sPath;
    }

    static CFixtureData* s_pData;
    CTempDir m_dir;
};

CFixtureData* CliTest::s_pData = nullptr;

// Korean has no GBK form, neither has anything outside the Basic
// Multilingual Plane; \xFF is no UTF-8 at all.
const char kKorean[] = "\xED\x95\x9C";        // 한
const char kEmoji[] = "\xF0\x9F\x98\x80";      // 😀
// Byte offsets in this line: 中国 takes 0 to 5, the Korean character 6 to 8, 人民 9 to 14, the emoji
// 15 to 18, abc 19 to 21 and \xFF 22, which are the offsets the tests check.
const std::string kMixedLine = std::string("中国") + kKorean + "人民" + kEmoji + "abc\xFF" + "中文";
// The empty second line tests blank output lines, and the fourth holds a quote, a backslash, a
// space and a tab for the escaping of each format.
const std::vector<std::string> kLines = {"我们在北京学习自然语言处理。", "", kMixedLine,
                                         "他说\"好\"\\ 然后\t走了"};

// Ends every line with '\n', the last one included.
std::string Joined(const std::vector<std::string>& vLines) {
    std::string sText;
    for (const std::string& sLine : vLines) sText += sLine + "\n";
    return sText;
}

// Each case runs without the fixture -d, so the tool must reject the arguments with exit 2, empty
// stdout and a hint to run --help.
TEST_F(CliTest, BadArgumentsExitTwoWithAReason) {
    const struct {
        std::vector<std::string> vArgs;
        const char* sMessage;
    } kCases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--format", "xml"}, "unknown format 'xml'"},
        {{"--format"}, "--format needs text, tsv or json"},
        {{"--encoding=latin1"}, "unknown encoding 'latin1'"},
        {{"-d"}, "-d needs a folder"},
    };
    for (const auto& c : kCases) {
        const Outcome run = Tavro(c.vArgs, "", false);
        EXPECT_EQ(run.nExit, 2) << c.sMessage;
        EXPECT_EQ(run.sOut, "");
        EXPECT_NE(run.sErr.find(c.sMessage), std::string::npos) << run.sErr;
        EXPECT_NE(run.sErr.find("tavro --help"), std::string::npos);
    }
}

// -d points nowhere, so exit 0 with the expected text shows that these options never load Data.
TEST_F(CliTest, HelpVersionAndStatusNeedNoData) {
    const struct {
        const char* sArg;
        const char* sExpected;
    } kCases[] = {
        {"--help", "usage: tavro [-d DIR] [--encoding utf-8|gbk|big5] [--tags] [--format text|tsv|json]"},
        {"--version", "TAVRO "},
        {"--status", "not initialised:"},
    };
    for (const auto& c : kCases) {
        const Outcome run = Tavro({"-d", "/nonexistent", c.sArg}, "", false);
        EXPECT_EQ(run.nExit, 0) << c.sArg;
        EXPECT_NE(run.sOut.find(c.sExpected), std::string::npos) << run.sOut;
        EXPECT_EQ(run.sErr, "");
    }
}

TEST_F(CliTest, MissingDataSaysHowToBuildIt) {
    // m_dir has no Data folder inside it, and the message must name the path with /Data appended
    // together with the build command.
    const Outcome run = Tavro({"-d", m_dir.Path()}, "中文\n", false);
    EXPECT_EQ(run.nExit, 1);
    EXPECT_EQ(run.sOut, "");
    EXPECT_NE(run.sErr.find("no Data directory at '" + m_dir.Path() + "/Data'"), std::string::npos)
        << run.sErr;
    EXPECT_NE(run.sErr.find("cmake --build build"), std::string::npos) << run.sErr;
}

// Data built without the encoding tables serves GBK text only; with UTF-8
// text the tool says so instead of cutting every character apart.
TEST_F(CliTest, MissingEncodingTablesAreReported) {
    // Works on a separate copy so that deleting a table does not affect the suite's shared
    // fixture.
    CFixtureData data;
    ASSERT_EQ(std::remove((data.DataPath() + "/UTF2GBKA.map").c_str()), 0);
    const Outcome run = Tavro({"-d", data.Root()}, "中文\n", false);
    EXPECT_EQ(run.nExit, 1);
    EXPECT_EQ(run.sOut, "");
    EXPECT_NE(run.sErr.find("has no UTF-8 tables (UTF2GBKA.map is missing)"), std::string::npos) << run.sErr;
    // The same Data still accepts GBK input when the encoding is given as gbk.
    const Outcome gbk = Tavro({"-d", data.Root(), "--encoding", "gbk"}, "\xD6\xD0\xCE\xC4\n", false);
    EXPECT_EQ(gbk.nExit, 0) << gbk.sErr;
}

TEST_F(CliTest, UnreadableInputFailsBeforeAnyOutput) {
    const std::string sGood = File("good.txt", "中文\n");
    const std::string sMissing = m_dir.Path() + "/missing.txt";
    // Both a missing path and a directory must count as unreadable input.
    for (const std::string& sBad : {sMissing, m_dir.Path()}) {
        // The readable file comes first, so empty stdout shows that every input is checked before
        // any output is written.
        const Outcome run = Tavro({sGood, sBad});
        EXPECT_EQ(run.nExit, 1) << sBad;
        EXPECT_EQ(run.sOut, "") << "nothing is written when an input cannot be read";
        EXPECT_NE(run.sErr.find("cannot read '" + sBad + "'"), std::string::npos) << run.sErr;
    }
}

TEST_F(CliTest, TsvWordsAreTheCallersBytesAndLinesEndBlank) {
    const Outcome run = Tavro({"--format", "tsv"}, Joined(kLines));
    ASSERT_EQ(run.nExit, 0) << run.sErr;
    EXPECT_EQ(run.sErr, "");
    const std::vector<std::vector<Word>> vLines = ParseTsv(run.sOut);
    // One parsed group per input line, including the empty second line.
    ASSERT_EQ(vLines.size(), kLines.size());
    for (size_t k = 0; k < kLines.size(); ++k) {
        SCOPED_TRACE("line " + std::to_string(k + 1));
        ExpectWordsCoverLine(kLines[k], vLines[k]);
    }
    EXPECT_TRUE(vLines[1].empty());

    // The three pieces that cannot go to the library, at their own offsets.
    std::vector<Word> vPassed;
    // On the mixed line, only the pieces passed through without going to the library carry the tag
    // x.
    for (const Word& word : vLines[2]) {
        if (word.sTag == "x") vPassed.push_back(word);
    }
    ASSERT_EQ(vPassed.size(), 3u);
    EXPECT_EQ(vPassed[0].sWord, kKorean);
    EXPECT_EQ(vPassed[0].nStart, 6);
    EXPECT_EQ(vPassed[1].sWord, kEmoji);
    EXPECT_EQ(vPassed[1].nStart, 15);
    EXPECT_EQ(vPassed[2].sWord, "\xFF");
    EXPECT_EQ(vPassed[2].nStart, 22);
    // The invalid byte is a piece of its own, one byte long.
    EXPECT_EQ(vPassed[2].nLength, 1);
}

// The library reads NUL-terminated text and drops a byte-order mark that
// starts a text; the tool cuts both out of a line and passes them through,
// so that no byte is lost, whichever line they are on.
TEST_F(CliTest, NulBytesAndByteOrderMarksPassThrough) {
    const std::string kBom = "\xEF\xBB\xBF";
    // The explicit length keeps the NUL byte, which the constructor from a C string would stop at.
    const std::vector<std::string> vLines = {kBom + "中国人民", std::string("北京\0大学", 10), kBom + "学习" + kBom};
    const Outcome run = Tavro({"--format", "tsv"}, Joined(vLines));
    ASSERT_EQ(run.nExit, 0) << run.sErr;
    const std::vector<std::vector<Word>> vOut = ParseTsv(run.sOut);
    ASSERT_EQ(vOut.size(), vLines.size());
    for (size_t k = 0; k < vLines.size(); ++k) {
        SCOPED_TRACE("line " + std::to_string(k + 1));
        ExpectWordsCoverLine(vLines[k], vOut[k]);
        // Every line must yield at least one word, even one that is only a mark followed by text.
        ASSERT_FALSE(vOut[k].empty());
    }
    EXPECT_EQ(vOut[0][0].sWord, kBom);
    EXPECT_EQ(vOut[0][0].sTag, "x");
    EXPECT_EQ(vOut[2][0].sWord, kBom);
    // The third line has a mark at both ends; only the first one is cut out by the tool, yet the
    // last word must still be the mark.
    EXPECT_EQ(vOut[2].back().sWord, kBom) << "a mark inside a line is the library's to keep";

    // In text format, comparing without blanks shows that every byte, NUL and marks included,
    // reaches the output.
    const Outcome text = Tavro({}, Joined(vLines));
    ASSERT_EQ(text.nExit, 0) << text.sErr;
    EXPECT_EQ(WithoutSpaces(text.sOut), WithoutSpaces(Joined(vLines)));
}

TEST_F(CliTest, JsonIsOneValidObjectPerWordWithLineNumbers) {
    const Outcome run = Tavro({"--format", "json"}, Joined(kLines));
    ASSERT_EQ(run.nExit, 0) << run.sErr;
    const std::vector<Word> vWords = ParseJson(run.sOut);
    for (size_t k = 0; k < kLines.size(); ++k) {
        SCOPED_TRACE("line " + std::to_string(k + 1));
        std::vector<Word> vLine;
        for (const Word& word : vWords) {
            // Gathers the words whose 1-based line number is k + 1.
            if (word.nLine == static_cast<long>(k + 1)) vLine.push_back(word);
        }
        // The invalid byte is written as U+FFFD, as JSON text must be UTF-8.
        ExpectWordsCoverLine(kLines[k], vLine, k != 2);
    }
    bool bReplaced = false;
    for (const Word& word : vWords) {
        if (word.nLine == 3 && word.nStart == 22) bReplaced = word.sWord == "\xEF\xBF\xBD" && word.sTag == "x";
    }
    EXPECT_TRUE(bReplaced) << run.sOut;
}

TEST_F(CliTest, TextOutputKeepsEveryCharacterAndTagsPassedOnesX) {
    // Runs once without and once with --tags; the /x suffix on the Korean character and the emoji
    // must appear only in the tagged run.
    for (const bool bTagged : {false, true}) {
        SCOPED_TRACE(bTagged ? "tagged" : "untagged");
        const Outcome run = Tavro(bTagged ? std::vector<std::string>{"--tags"} : std::vector<std::string>{},
                              Joined(kLines));
        ASSERT_EQ(run.nExit, 0) << run.sErr;
        const std::vector<std::string> vOut = Lines(run.sOut);
        ASSERT_EQ(vOut.size(), kLines.size());
        // An empty input line stays an empty output line.
        EXPECT_EQ(vOut[1], "");
        EXPECT_EQ(vOut[2].find(std::string(kKorean) + "/x") != std::string::npos, bTagged) << vOut[2];
        EXPECT_EQ(vOut[2].find(std::string(kEmoji) + "/x") != std::string::npos, bTagged) << vOut[2];
        // Only the untagged output is compared byte for byte, since tags add text.
        if (!bTagged) {
            for (size_t k = 0; k < kLines.size(); ++k) EXPECT_EQ(WithoutSpaces(vOut[k]), WithoutSpaces(kLines[k]));
        }
    }
}

TEST_F(CliTest, OffsetsCountBytesOfTheCallersEncoding) {
    // Mixes traditional and simplified characters with ASCII; it must convert into all three
    // encodings, or Convert throws.
    const std::string sUtf8 = "臺灣的學生們說中文abc";
    for (const char* sEncoding : {"utf-8", "gbk", "big5"}) {
        SCOPED_TRACE(sEncoding);
        const std::string sLine = Convert(sEncoding, "UTF-8", sUtf8);
        const Outcome tsv = Tavro({"--encoding", sEncoding, "--format", "tsv"}, sLine + "\n");
        ASSERT_EQ(tsv.nExit, 0) << tsv.sErr;
        const std::vector<std::vector<Word>> vLines = ParseTsv(tsv.sOut);
        ASSERT_EQ(vLines.size(), 1u);
        // Offsets and word bytes are compared in the encoding the caller used, not in UTF-8.
        ExpectWordsCoverLine(sLine, vLines[0]);

        // JSON words are UTF-8 whatever the input, offsets still count the
        // caller's bytes.
        const Outcome json = Tavro({"--encoding", sEncoding, "--format", "json"}, sLine + "\n");
        ASSERT_EQ(json.nExit, 0) << json.sErr;
        for (const Word& word : ParseJson(json.sOut)) {
            // Converting the caller's bytes at the reported offsets to UTF-8 must give the JSON
            // word exactly.
            EXPECT_EQ(word.sWord, Convert("UTF-8", sEncoding, sLine.substr(word.nStart, word.nLength)));
        }

        const Outcome text = Tavro({"--encoding", sEncoding}, sLine + "\n");
        ASSERT_EQ(text.nExit, 0) << text.sErr;
        // Text output comes back in the input encoding; converted to UTF-8 and stripped of blanks,
        // it must equal the input line.
        EXPECT_EQ(WithoutSpaces(Convert("UTF-8", sEncoding, text.sOut)), sUtf8 + "\n");
    }
}

TEST_F(CliTest, FilesAndStandardInputAreReadInOrder) {
    const std::string sFirst = File("first.txt", "中文\r\n北京\n");
    const std::string sLast = File("last.txt", "学习");   // no final line end
    const Outcome run = Tavro({"--format", "json", sFirst, "-", sLast}, "人民\n");
    ASSERT_EQ(run.nExit, 0) << run.sErr;
    const std::vector<std::string> vExpected = {"中文", "北京", "人民", "学习"};
    std::vector<std::string> vSeen(vExpected.size());
    for (const Word& word : ParseJson(run.sOut)) {
        ASSERT_GE(word.nLine, 1);
        ASSERT_LE(word.nLine, 4);
        // Joins each line's words so the check does not depend on how the line was cut.
        vSeen[word.nLine - 1] += word.sWord;
    }
    EXPECT_EQ(vSeen, vExpected);

    // Empty input gives no output, no message and exit 0.
    const Outcome empty = Tavro({}, "");
    EXPECT_EQ(empty.nExit, 0);
    EXPECT_EQ(empty.sOut, "");
    EXPECT_EQ(empty.sErr, "");
}

// --output writes what standard output would get, and only a run that
// finished replaces the file; nothing else is left beside it.
TEST_F(CliTest, OutputFileIsReplacedOnlyByAFinishedRun) {
    const std::string sIn = File("in.txt", "我们研究自然语言处理。\n北京\n");
    const std::string sOut = m_dir.Path() + "/out.txt";
    // The run without -o gives the output the file must match.
    const Outcome plain = Tavro({"--tags", sIn}, "");
    ASSERT_EQ(plain.nExit, 0) << plain.sErr;
    const Outcome written = Tavro({"--tags", "-o", sOut, sIn}, "");
    ASSERT_EQ(written.nExit, 0) << written.sErr;
    EXPECT_EQ(written.sOut, "");
    EXPECT_EQ(ReadFile(sOut), plain.sOut);

    struct Case {
        const char* sName;
        std::vector<std::string> vArgs;
        const char* sMessage;
    };
    // Each failing run must exit 1 with its message and leave out.txt as the successful run wrote
    // it.
    const Case kCases[] = {
        {"missing input", {"-o", sOut, sIn, m_dir.Path() + "/none.txt"}, "cannot read"},
        {"output is a folder", {"-o", m_dir.Path(), sIn}, "it is a directory"},
        {"output in a missing folder", {"-o", m_dir.Path() + "/none/out.txt", sIn}, "cannot write"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sName);
        const Outcome failed = Tavro(c.vArgs, "");
        EXPECT_EQ(failed.nExit, 1);
        EXPECT_NE(failed.sErr.find(c.sMessage), std::string::npos) << failed.sErr;
        EXPECT_EQ(ReadFile(sOut), plain.sOut) << "the earlier result stays";
    }
    // After the failures, no file whose name contains ".tmp-" may be left in the directory.
    std::vector<std::string> vNames = ListDir(m_dir.Path());
    EXPECT_EQ(std::count_if(vNames.begin(), vNames.end(),
                            [](const std::string& s) { return s.find(".tmp-") != std::string::npos; }),
              0);
}

TEST_F(CliTest, UserDictAddsWordsForTheRunAndReportsBadLines) {
    const std::string sDict = File("user.txt", std::string("\xEF\xBB\xBF") +
                                                   "# words for this run\n"     // 1
                                                   "云计算\tnz\n"               // 2
                                                   "\n"                          // 3
                                                   "区块链 n extra\n"           // 4: three fields
                                                   + kKorean + "词 n\n"          // 5: no GBK form
                                                   "物联网 " + std::string(40, 't') + "\n"   // 6
                                                   "元宇宙\r\n");               // 7
    const std::string sInput = "我们研究云计算和元宇宙\n";
    const Outcome without = Tavro({"--tags"}, sInput);
    ASSERT_EQ(without.nExit, 0) << without.sErr;
    // Without the user dictionary, 云计算 must not come out as one tagged word.
    EXPECT_EQ(without.sOut.find("云计算/"), std::string::npos) << without.sOut;

    const Outcome run = Tavro({"--tags", "--user-dict", sDict}, sInput);
    EXPECT_EQ(run.nExit, 0) << run.sErr;
    EXPECT_NE(run.sOut.find("云计算/nz"), std::string::npos) << run.sOut;
    EXPECT_NE(run.sOut.find("元宇宙/n"), std::string::npos) << run.sOut;
    for (int nLine = 1; nLine <= 7; ++nLine) {
        const bool bBad = nLine >= 4 && nLine <= 6;
        EXPECT_EQ(run.sErr.find(sDict + ":" + std::to_string(nLine) + ":") != std::string::npos, bBad)
            << "line " << nLine << ": " << run.sErr;
    }

    const std::string sMissing = m_dir.Path() + "/missing.txt";
    // A user dictionary that cannot be read stops the run with exit 1 before any output.
    const Outcome missing = Tavro({"--user-dict", sMissing}, sInput);
    EXPECT_EQ(missing.nExit, 1);
    EXPECT_EQ(missing.sOut, "");
    EXPECT_NE(missing.sErr.find("cannot read user dictionary '" + sMissing + "'"), std::string::npos)
        << missing.sErr;
}

// --- The analysis commands: keywords, newwords, fingerprint.

// 数据 and 系统 side by side three times, between words seen nowhere else:
// their join is the best keyword and the only new word.
const char kPairText[] = "今天数据系统很好。我们的数据系统在北京。他们用数据系统工作。\n";

// Splits each output line at tabs; a line with no tab gives one field.
std::vector<std::vector<std::string>> Rows(const std::string& sOut) {
    std::vector<std::vector<std::string>> vRows;
    for (const std::string& sLine : Lines(sOut)) {
        std::vector<std::string> vFields;
        size_t nFrom = 0;
        for (size_t nTab; (nTab = sLine.find('\t', nFrom)) != std::string::npos; nFrom = nTab + 1)
            vFields.push_back(sLine.substr(nFrom, nTab - nFrom));
        vFields.push_back(sLine.substr(nFrom));
        vRows.push_back(vFields);
    }
    return vRows;
}

TEST_F(CliTest, KeywordsAndNewWordsOnePerLine) {
    const std::string sFile = File("pair.txt", kPairText);
    // -n 3 caps the list at three keywords, and the joined pair must come first.
    const Outcome keywords = Tavro({"keywords", "-n", "3", sFile});
    ASSERT_EQ(keywords.nExit, 0) << keywords.sErr;
    const std::vector<std::string> vKeywords = Lines(keywords.sOut);
    ASSERT_EQ(vKeywords.size(), 3u) << keywords.sOut;
    EXPECT_EQ(vKeywords[0], "数据系统");
    // Progress output would contain "Line"; the analysis commands must keep it off stdout.
    EXPECT_EQ(keywords.sOut.find("Line"), std::string::npos) << "the library's progress stays off";

    // Standard input gives the same list; weights add tag and score.
    const Outcome weighted = Tavro({"keywords", "--weights", "--limit=3"}, kPairText);
    ASSERT_EQ(weighted.nExit, 0) << weighted.sErr;
    const auto vRows = Rows(weighted.sOut);
    ASSERT_EQ(vRows.size(), 3u) << weighted.sOut;
    for (size_t i = 0; i < vRows.size(); ++i) {
        ASSERT_EQ(vRows[i].size(), 3u) << weighted.sOut;
        EXPECT_EQ(vRows[i][0], vKeywords[i]);
        // The score must have exactly two digits after the point: for "12.34" the size is 5 and
        // '.' is at 2, giving 3; a score with no '.' fails, since npos makes the difference wrap.
        EXPECT_EQ(vRows[i][2].size() - vRows[i][2].find('.'), 3u) << "two decimals: " << vRows[i][2];
    }
    EXPECT_EQ(vRows[0][1], "n_new");

    const Outcome newwords = Tavro({"newwords", sFile});
    EXPECT_EQ(newwords.nExit, 0) << newwords.sErr;
    EXPECT_EQ(newwords.sOut, "数据系统\n");

    // Nothing to rank: no output, not a failure; nor a text of one word.
    for (const char* sInput : {"", "，。！\n", "数据\n"}) {
        for (const char* sCommand : {"keywords", "newwords"}) {
            const Outcome run = Tavro({sCommand}, sInput);
            EXPECT_EQ(run.nExit, 0) << sCommand << " " << sInput << run.sErr;
            EXPECT_EQ(run.sOut, std::string(sCommand) == "keywords" && std::string(sInput) == "数据\n" ? "数据\n" : "")
                << sCommand << " " << sInput;
        }
    }

    const std::string sMissing = m_dir.Path() + "/missing.txt";
    // keywords and fingerprint read every input before writing, so one missing file means exit 1
    // and no output.
    for (const char* sCommand : {"keywords", "fingerprint"}) {
        const Outcome missing = Tavro({sCommand, sFile, sMissing});
        EXPECT_EQ(missing.nExit, 1) << sCommand;
        EXPECT_EQ(missing.sOut, "") << "nothing is written when an input cannot be read";
        EXPECT_NE(missing.sErr.find("cannot read '" + sMissing + "'"), std::string::npos) << missing.sErr;
    }
    // Two inputs make a batch of new words, which skips what it cannot read.
    const Outcome batch = Tavro({"newwords", sFile, sMissing});
    EXPECT_EQ(batch.nExit, 3);
    EXPECT_EQ(batch.sOut, "数据系统\n");
    EXPECT_NE(batch.sErr.find("skipped '" + sMissing + "'"), std::string::npos) << batch.sErr;
    // A limit that is not a number is a bad argument, with exit 2.
    const Outcome bad = Tavro({"keywords", "-n", "many"});
    EXPECT_EQ(bad.nExit, 2);
    EXPECT_NE(bad.sErr.find("--limit needs a number"), std::string::npos) << bad.sErr;
}

TEST_F(CliTest, EachLineAndSeveralFilesArePrefixed) {
    const std::string sInput = std::string(kPairText) + "，。\n" + kPairText;
    const Outcome keywords = Tavro({"keywords", "--each-line", "-n", "1"}, sInput);
    ASSERT_EQ(keywords.nExit, 0) << keywords.sErr;
    EXPECT_EQ(keywords.sOut, "1\t数据系统\n3\t数据系统\n");

    // The extra "\n" adds an empty fourth line, and fingerprint prints a row for every line.
    const Outcome prints = Tavro({"fingerprint", "--each-line"}, sInput + "\n");
    ASSERT_EQ(prints.nExit, 0) << prints.sErr;
    const std::vector<std::string> vPrints = Lines(prints.sOut);
    ASSERT_EQ(vPrints.size(), 4u) << prints.sOut;
    // The two identical lines get the same nonzero print; the punctuation line and the empty line
    // print 0.
    EXPECT_NE(vPrints[0], "0");
    EXPECT_EQ(vPrints[0], vPrints[2]);
    EXPECT_EQ(vPrints[1], "0");   // punctuation only
    EXPECT_EQ(vPrints[3], "0");   // empty line

    const std::string sFirst = File("first.txt", kPairText);
    const std::string sSecond = File("second.txt", "北京的学校和医院在城市里。\n");
    // With several files, each row begins with the file's path.
    const Outcome files = Tavro({"keywords", "-n", "1", sFirst, sSecond});
    ASSERT_EQ(files.nExit, 0) << files.sErr;
    const auto vRows = Rows(files.sOut);
    ASSERT_EQ(vRows.size(), 2u) << files.sOut;
    EXPECT_EQ(vRows[0][0], sFirst);
    EXPECT_EQ(vRows[0][1], "数据系统");
    EXPECT_EQ(vRows[1][0], sSecond);

    // Fingerprint rows put the value first and the name second, with "-" for standard input; equal
    // texts give equal values, which also match the per-line print of the same line.
    const Outcome whole = Tavro({"fingerprint", sFirst, "-"}, kPairText);
    ASSERT_EQ(whole.nExit, 0) << whole.sErr;
    const auto vPrintRows = Rows(whole.sOut);
    ASSERT_EQ(vPrintRows.size(), 2u) << whole.sOut;
    EXPECT_EQ(vPrintRows[0][1], sFirst);
    EXPECT_EQ(vPrintRows[1][1], "-");
    EXPECT_EQ(vPrintRows[0][0], vPrintRows[1][0]);
    EXPECT_EQ(vPrintRows[0][0], vPrints[0]);
}

// A batch over a directory: every file below it counts, one that cannot be
// read is skipped with a message, and the exit status tells.
TEST_F(CliTest, NewWordsBatchOverADirectorySkipsWhatItCannotRead) {
    // The corpus has a subfolder, an empty file and a symlink whose target does not exist.
    const std::string sDir = m_dir.Path() + "/corpus";
    ASSERT_EQ(::mkdir(sDir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((sDir + "/sub").c_str(), 0755), 0);
    WriteFile(sDir + "/a.txt", "今天数据系统很好。我们的数据系统在北京。\n");
    WriteFile(sDir + "/sub/b.txt", "他们用数据系统工作。\n");
    WriteFile(sDir + "/empty.txt", "");
    const std::string sDangling = sDir + "/dangling.txt";
    // The dangling link appears in the directory listing but cannot be opened.
    ASSERT_EQ(::symlink((sDir + "/nowhere").c_str(), sDangling.c_str()), 0);

    const Outcome run = Tavro({"newwords", "--progress", sDir});
    // Exit 3 marks a batch that skipped a file; the progress report on stderr must show "3/3
    // files".
    EXPECT_EQ(run.nExit, 3) << run.sErr;
    EXPECT_EQ(run.sOut, "数据系统\n");
    EXPECT_NE(run.sErr.find("skipped '" + sDangling + "'"), std::string::npos) << run.sErr;
    EXPECT_NE(run.sErr.find("3/3 files"), std::string::npos) << run.sErr;

    // Neither file alone holds the pair three times.
    const Outcome one = Tavro({"newwords", sDir + "/a.txt"});
    EXPECT_EQ(one.nExit, 0) << one.sErr;
    EXPECT_EQ(one.sOut, "");
    const Outcome both = Tavro({"newwords", "--weights", sDir + "/a.txt", sDir + "/sub/b.txt"});
    EXPECT_EQ(both.nExit, 0) << both.sErr;
    const auto vRows = Rows(both.sOut);
    ASSERT_EQ(vRows.size(), 1u) << both.sOut;
    EXPECT_EQ(vRows[0][0], "数据系统");
    EXPECT_EQ(vRows[0][1], "n_new");

    // --batch on a folder that does not exist exits 1 with no output.
    const Outcome nothing = Tavro({"newwords", "--batch", m_dir.Path() + "/missing"});
    EXPECT_EQ(nothing.nExit, 1);
    EXPECT_EQ(nothing.sOut, "");
}

}  // namespace
