// The user-dictionary trie: adding, deleting and finding words, the longest
// match, and the UserDict.pdat file, including damaged ones.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Globals.h"
#include "dict/Trie.h"

namespace {

using tavro::CTrie;
using tavro_test::CTempDir;
using tavro_test::FileExists;
using tavro_test::ListDir;
using tavro_test::ReadFile;
using tavro_test::TodayErrFile;
using tavro_test::WriteFile;

// Sends log entries to a temporary folder, so a refused file's message can
// be read back.
class CTrieTest : public testing::Test {
protected:
    std::string PathOf(const char* sName) const { return m_dir.Path() + "/" + sName; }
    // Returns "" when no entry has been logged today, because ReadFile gives "" for a missing
    // file.
    std::string ErrLog() const { return ReadFile(TodayErrFile(m_dir.Path())); }

    // While each test runs, this object points the data path and the log at its fresh folder.
    tavro_test::CLogToFolder m_dir;

private:
};

// FindWord's answer as one comparable string: "count id tag", or "-1".
std::string Find(const CTrie& trie, const char* sWord) {
    // The id starts at -7 and the tag is filled with 'X', so an answer that leaves them unset or
    // the tag unterminated shows in the result.
    int32_t nId = -7;
    char sTag[CTrie::kTagBytes];
    std::memset(sTag, 'X', sizeof(sTag));
    const int32_t nCount = trie.FindWord(sWord, &nId, sTag);
    // When the word is not found, the id and tag are not part of the answer.
    if (nCount < 0) return "-1";
    EXPECT_NE(std::memchr(sTag, '\0', sizeof(sTag)), nullptr) << "tag not terminated";
    return std::to_string(nCount) + " " + std::to_string(nId) + " " + sTag;
}

// MatchLongest's answer as "length id tag".
std::string Match(const CTrie& trie, const char* sText) {
    int32_t nId = -7;
    // The tag starts as "none" while the id starts at -7, so "0 -1 none" shows that MatchLongest
    // wrote -1 itself and left the tag alone.
    char sTag[CTrie::kTagBytes] = "none";
    const int32_t nBytes = trie.MatchLongest(sText, &nId, sTag);
    EXPECT_NE(std::memchr(sTag, '\0', sizeof(sTag)), nullptr) << "tag not terminated";
    return std::to_string(nBytes) + " " + std::to_string(nId) + " " + sTag;
}

// Writes the value in native byte order. The ASSERT returns from this function only, leaving the
// calling test to continue.
void PutInt32(std::string* pBytes, size_t nOffset, int32_t nValue) {
    ASSERT_LE(nOffset + 4, pBytes->size());
    std::memcpy(&(*pBytes)[nOffset], &nValue, 4);
}

TEST_F(CTrieTest, RepeatedAdditionsKeepTheIdAndCount) {
    CTrie trie;
    EXPECT_EQ(trie.AddLine("abc n"), 1);
    // AddLine returns 1 for a new word and 2 for a repeat, while FindWord's count keeps rising
    // with each addition.
    EXPECT_EQ(trie.AddLine("abc n"), 2);
    EXPECT_EQ(Find(trie, "abc"), "2 0 n");
    // ASCII letters fold: the same word, a third addition, and the new tag.
    EXPECT_EQ(trie.AddLine("ABC v"), 2);
    EXPECT_EQ(Find(trie, "aBc"), "3 0 v");
    // Only one id has been handed out, so the next one is 1.
    EXPECT_EQ(trie.NextWordId(), 1);
    EXPECT_EQ(Find(trie, "ab"), "-1");   // an inner node is no word
    EXPECT_EQ(Find(trie, "abcd"), "-1");
    EXPECT_EQ(Find(trie, ""), "-1");
}

TEST_F(CTrieTest, DeletedWordsComeBackWithNewIds) {
    CTrie trie;
    trie.AddLine("abc n");
    trie.AddLine("xyz n");
    // DeleteWord returns 0 on success and -1 otherwise, and it folds case like the other lookups.
    EXPECT_EQ(trie.DeleteWord("ab"), -1);     // only a prefix of a word
    EXPECT_EQ(trie.DeleteWord("abcd"), -1);   // no such path
    EXPECT_EQ(trie.DeleteWord("ABC"), 0);
    EXPECT_EQ(trie.DeleteWord("abc"), -1);
    EXPECT_EQ(Find(trie, "abc"), "-1");
    EXPECT_EQ(Match(trie, "abcd"), "0 -1 none");
    // Re-adding counts as a repeat, but ids are never reused.
    EXPECT_EQ(trie.AddLine("abc vn"), 2);
    // Id 2 because ids 0 and 1 were already handed out.
    EXPECT_EQ(Find(trie, "abc"), "2 2 vn");
    EXPECT_EQ(trie.NextWordId(), 3);
    EXPECT_EQ(trie.DeletedCount(), 1);
}

TEST_F(CTrieTest, LinesAreWordAndOptionalTag) {
    // A 39-byte tag is kept and a 40-byte one is refused.
    const std::string sTag39(39, 't');
    const std::string sTag40(40, 't');
    const std::string sLong(CTrie::kMaxLineBytes, 'w');
    // The whole line is kMaxLineBytes - 1 bytes, one less than sLong, which is refused.
    const std::string sLongest = std::string(CTrie::kMaxLineBytes - 3, 'w') + " v";
    struct Case {
        std::string sLine;
        int nResult;
        std::string sWord;
        std::string sFound;   // FindWord's answer for sWord
    };
    const Case kCases[] = {
        {"word", 1, "word", "1 0 n"},                    // no tag: "n"
        {"  word\tvn extra\r\n", 1, "word", "1 0 vn"},   // blanks around, a third token ignored
        {"word " + sTag39, 1, "word", "1 0 " + sTag39},
        {"word " + sTag40, 1, "word", "-1"},             // refused, yet 1
        {sLongest, 1, std::string(CTrie::kMaxLineBytes - 3, 'w'), "1 0 v"},
        {sLong, 1, sLong, "-1"},                         // 1024 bytes: refused
        {"", 1, "", "-1"},
        {"\xd6\xd0\xce\xc4 nz", 1, "\xd6\xd0\xce\xc4", "1 0 nz"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sLine.substr(0, 60));
        // A fresh trie per case keeps the words and ids of one row from affecting the next.
        CTrie trie;
        EXPECT_EQ(trie.AddLine(c.sLine.c_str()), c.nResult);
        EXPECT_EQ(Find(trie, c.sWord.c_str()), c.sFound);
    }
    CTrie trie;
    // A null line returns 1 and hands out no id.
    EXPECT_EQ(trie.AddLine(nullptr), 1);
    EXPECT_EQ(trie.NextWordId(), 0);
}

TEST_F(CTrieTest, AddWordTakesTheWholeText) {
    CTrie trie;
    // The blank becomes part of the word, and the letters fold as in AddLine.
    EXPECT_EQ(trie.AddWord("New York", "nz"), 1);
    EXPECT_EQ(Find(trie, "new york"), "1 0 nz");
    EXPECT_EQ(Find(trie, "New"), "-1");
}

TEST_F(CTrieTest, MatchLongestPrefersTheLongestCurrentWord) {
    CTrie trie;
    int32_t nId = 0;
    EXPECT_EQ(trie.MatchLongest("abcd", &nId, nullptr), -1);   // no root yet
    trie.AddLine("a x");
    trie.AddLine("abc y");
    trie.AddLine("\xd6\xd0\xce\xc4q z");
    // With both output pointers null, the answer is -1 even though "a" and "abc" match.
    EXPECT_EQ(trie.MatchLongest("abcd", nullptr, nullptr), -1);
    const struct {
        const char* sText;
        const char* sAnswer;
    } kCases[] = {
        {"abcd", "3 1 y"},
        {"ABCD", "3 1 y"},
        {"abd", "1 0 x"},             // walks past "a", falls back to it
        {"xyz", "0 -1 none"},
        {"", "0 -1 none"},
        {"\xd6\xd0\xce\xc4Q!", "5 2 z"},
        {"\xd6\xd0\xce", "0 -1 none"},   // a lone last lead byte is a symbol of its own
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sText);
        EXPECT_EQ(Match(trie, c.sText), c.sAnswer);
    }
    // With "abc" deleted, the longest current word on the path is "a".
    trie.DeleteWord("abc");
    EXPECT_EQ(Match(trie, "abcd"), "1 0 x");
}

TEST_F(CTrieTest, SaveWritesNothingWithoutWords) {
    const std::string sPath = PathOf("UserDict.pdat");
    CTrie trie;
    // Save fails while no id has been handed out, and then writes no file at all.
    EXPECT_FALSE(trie.Save(sPath));
    trie.AddLine("");   // makes the root, hands out no id
    EXPECT_FALSE(trie.Save(sPath));
    EXPECT_FALSE(FileExists(sPath));

    trie.AddLine("abc");
    // A folder that does not exist makes Save fail instead of creating it.
    EXPECT_FALSE(trie.Save(PathOf("missing/UserDict.pdat")));
    ASSERT_TRUE(trie.Save(sPath));
    ASSERT_TRUE(trie.Save(sPath));   // replaces the file, leaves no temporary behind
    EXPECT_EQ(ListDir(m_dir.Path()), std::vector<std::string>{"UserDict.pdat"});
    // A 20-byte header plus 64 bytes for each node: the root and the nodes for a, b and c give 276
    // bytes.
    EXPECT_EQ(ReadFile(sPath).size(), 20u + 4 * 64);   // the root and three nodes
}

TEST_F(CTrieTest, SaveThenLoadAnswersTheSame) {
    // A fixed seed makes the words, and any failure, repeat from run to run.
    std::mt19937 random(7);
    std::vector<std::string> vWords;
    CTrie trie;
    for (int i = 0; i < 400; ++i) {
        std::string sWord;
        // Each word has one to four symbols. A symbol is either a two-byte pair, with the lead
        // byte in 0xb0..0xb3 and the second in 0xa1..0xa4, or a letter; the upper-case letters
        // fold onto the lower-case ones, creating repeats.
        const int nSymbols = 1 + static_cast<int>(random() % 4);
        for (int j = 0; j < nSymbols; ++j) {
            if (random() % 3 == 0) {
                sWord += static_cast<char>(0xb0 + random() % 4);
                sWord += static_cast<char>(0xa1 + random() % 4);
            } else {
                sWord += static_cast<char>("abcAB"[random() % 5]);
            }
        }
        vWords.push_back(sWord);
        trie.AddLine((sWord + " t" + std::to_string(i % 7)).c_str());
        // Every fifth round deletes a random earlier word, which may already be deleted or may be
        // added again later.
        if (i % 5 == 0) trie.DeleteWord(vWords[random() % vWords.size()].c_str());
    }
    const std::string sPath = PathOf("UserDict.pdat");
    ASSERT_TRUE(trie.Save(sPath));
    CTrie loaded;
    ASSERT_TRUE(loaded.Load(sPath));
    EXPECT_EQ(loaded.NextWordId(), trie.NextWordId());
    EXPECT_EQ(loaded.NodeCount(), trie.NodeCount());
    for (const std::string& sWord : vWords) {
        SCOPED_TRACE(sWord);
        EXPECT_EQ(Find(loaded, sWord.c_str()), Find(trie, sWord.c_str()));
        const std::string sText = sWord + "abc";
        // Appending "abc" makes the longest match walk past the end of each word.
        EXPECT_EQ(Match(loaded, sText.c_str()), Match(trie, sText.c_str()));
    }
    const std::string sAgain = PathOf("again.pdat");
    ASSERT_TRUE(loaded.Save(sAgain));
    // Saving the loaded trie must reproduce the file byte for byte.
    EXPECT_EQ(ReadFile(sAgain), ReadFile(sPath));
    // Ids go on from where the saved trie stopped.
    EXPECT_EQ(loaded.AddLine("zzzz"), 1);
    EXPECT_EQ(Find(loaded, "zzzz"), "1 " + std::to_string(trie.NextWordId()) + " n");
}

TEST_F(CTrieTest, DamagedFilesFailOrStayHarmless) {
    // Nodes: 0 root, 1 "a", 2 "ab", 3 "abc", 4 "b"; root's children 1 -> 4.
    CTrie good;
    for (const char* sLine : {"a n", "ab v", "abc n", "b n"}) good.AddLine(sLine);
    const std::string sGoodPath = PathOf("good.pdat");
    ASSERT_TRUE(good.Save(sGoodPath));
    const std::string sGood = ReadFile(sGoodPath);
    // The four words make five nodes: 20 + 5 * 64 = 340 bytes.
    ASSERT_EQ(sGood.size(), 20u + 5 * 64);
    // Byte offset of a field inside a node; for example node(4, kNextSibling) = 20 + 256 + 56 =
    // 332.
    auto node = [](int nNode, int nField) { return static_cast<size_t>(20 + 64 * nNode + nField); };
    constexpr int kFirstChild = 8, kWordId = 12, kTag = 16, kNextSibling = 56;

    struct Case {
        const char* sName;
        std::string sBytes;
        bool bLoads;
    };
    std::vector<Case> vCases;
    // Each edited case is a copy of the good file with one 32-bit field overwritten.
    auto edit = [&](const char* sName, size_t nOffset, int32_t nValue, bool bLoads) {
        std::string sBytes = sGood;
        PutInt32(&sBytes, nOffset, nValue);
        vCases.push_back({sName, sBytes, bLoads});
    };
    // The cut-off lengths: empty, inside the first field, one byte short of the header, the header
    // alone, and one byte short of the last node.
    for (size_t nSize : {size_t{0}, size_t{3}, size_t{19}, size_t{20}, sGood.size() - 1})
        vCases.push_back({"truncated", sGood.substr(0, nSize), false});
    // Bytes after the last node are ignored.
    vCases.push_back({"longer", sGood + "trailing", true});
    vCases.push_back({"zeros", std::string(sGood.size(), '\0'), false});
    edit("first field 0", 0, 0, false);
    edit("next id negative", 0, -5, false);
    edit("root -1", 8, -1, false);
    edit("root out of range", 8, 5, false);
    edit("N huge", 12, 0x7fffffff, false);
    edit("N negative", 12, -1, false);
    edit("N smaller", 12, 3, false);   // node 1 links to node 4, now outside
    edit("K huge", 16, 0x7fffffff, false);
    edit("K negative", 16, -1, false);
    edit("K below N", 16, 2, true);
    edit("child out of range", node(1, kFirstChild), 5, false);
    edit("child negative", node(1, kFirstChild), -2, false);
    edit("sibling out of range", node(4, kNextSibling), 99, false);
    // Node 4's sibling link points back to node 1, so the chain of the root's children loops.
    edit("sibling cycle", node(4, kNextSibling), 1, false);
    edit("self sibling", node(1, kNextSibling), 1, false);
    // Node 3's first child becomes the root, closing a loop through "a", "ab" and "abc".
    edit("child back to root", node(3, kFirstChild), 0, false);
    // Node 4 gets node 2 as its first child, giving node 2 two parents.
    edit("shared child", node(4, kFirstChild), 2, false);
    // The four words used ids 0 to 3, so id 4 was never handed out.
    edit("word id never handed out", node(3, kWordId), 4, false);
    edit("word id below -1", node(3, kWordId), -3, false);
    {
        std::string sBytes = sGood;
        // Such a file still loads; the FindWord check further down makes sure the tag handed back
        // is terminated.
        std::memset(&sBytes[node(3, kTag)], 'x', CTrie::kTagBytes);   // no NUL in the tag
        vCases.push_back({"tag without NUL", sBytes, true});
    }
    {
        // Random node bytes under a good header; whether they load is not checked, only that
        // whatever loads is harmless.
        std::mt19937 random(11);
        for (int i = 0; i < 20; ++i) {
            std::string sBytes = sGood;
            for (size_t j = 20; j < sBytes.size(); ++j) sBytes[j] = static_cast<char>(random());
            vCases.push_back({"random nodes", sBytes, false});
        }
    }

    for (size_t i = 0; i < vCases.size(); ++i) {
        const Case& c = vCases[i];
        SCOPED_TRACE(c.sName);
        // A name of its own, so the log line found is this row's.
        const std::string sPath = PathOf(("damaged" + std::to_string(i) + ".pdat").c_str());
        WriteFile(sPath, c.sBytes);
        CTrie trie;
        // A word added before Load shows whether a refused file left the trie untouched.
        trie.AddLine("keep n");
        const bool bLoaded = trie.Load(sPath);
        if (c.sName != std::string("random nodes")) {
            EXPECT_EQ(bLoaded, c.bLoads);
        }
        if (!bLoaded) {
            // The refused file's path must appear in today's error log.
            EXPECT_NE(ErrLog().find(sPath), std::string::npos);
            EXPECT_EQ(Find(trie, "keep"), "1 0 n");   // left as it was
            continue;
        }
        // Whatever loaded answers in bounds and stays usable.
        for (const char* sWord : {"a", "ab", "abc", "b", "abcd", "x"}) {
            // The answers are discarded; what matters is that the lookups stay in bounds and that
            // Find and Match see a terminated tag.
            Find(trie, sWord);
            Match(trie, sWord);
        }
        char sTag[CTrie::kTagBytes];
        int32_t nId = 0;
        if (trie.FindWord("abc", &nId, sTag) >= 0) {
            EXPECT_LT(std::strlen(sTag), CTrie::kTagBytes);
        }
        // A loaded trie must still take new words, delete one, save, and produce a file that loads
        // again.
        trie.AddLine("abz q");
        trie.AddLine("c q");
        EXPECT_GE(trie.DeleteWord("abz"), 0);
        EXPECT_TRUE(trie.Save(sPath));
        EXPECT_TRUE(CTrie().Load(sPath));
    }
}

}  // namespace
