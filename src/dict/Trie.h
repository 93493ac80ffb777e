#pragma once
// A small changeable word dictionary: words are added with a part-of-speech
// tag, deleted, looked up exactly or as the longest prefix of a text, and the
// whole structure is saved to and loaded from one file (UserDict.pdat). The
// user dictionary is one such trie; text statistics keep private ones as a
// word-to-id map with occurrence counts.
//
// Words are sequences of symbols: a byte of 0x80 or above that is not the
// last byte of the word forms one symbol with the byte after it (lead x 256 +
// trail); any other byte is a symbol of its own, with 'A'..'Z' folded to
// 'a'..'z', so words are case-insensitive for ASCII letters.
//
// Word ids are 0, 1, 2, ... in order of first addition and are never reused:
// a deleted word that is added again gets a new id. Nodes are never removed.
//
// File layout, little-endian: next word id (a file with 0 here holds no word
// and is refused), deleted count, root index, node count N, node capacity K,
// then the N nodes, each laid out exactly as TrieNode.
//
// Ownership: the trie owns its nodes. Thread safety: FindWord, MatchLongest
// and the accessors only read, so any number of threads may call them at the
// same time; AddLine, AddWord, DeleteWord and Load change the nodes (and may
// move them) and must run alone.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// One node; this is also its 64-byte layout in the file.
struct TrieNode {
    int32_t nKey;           // symbol of the edge into this node; 0 for the root
    int32_t nChildCount;
    int32_t nFirstChild;    // -1 when none
    int32_t nWordId;        // -1 when no current word ends here
    char sTag[40];          // NUL-terminated, at most 39 bytes; zeros in inner nodes
    int32_t nNextSibling;   // -1 when none; siblings in order of creation
    int32_t nAddCount;      // how often the word ending here was added; 0 for inner nodes
};
static_assert(sizeof(TrieNode) == 64, "TrieNode is the 64-byte node record of UserDict.pdat");

class CTrie {
public:
    // Longest line AddLine accepts is kMaxLineBytes - 1 bytes; a tag may hold
    // at most kTagBytes - 1 bytes, so that it fits the 40-byte tag fields.
    static constexpr size_t kMaxLineBytes = 1024;
    static constexpr size_t kTagBytes = 40;

    CTrie() = default;
    virtual ~CTrie() = default;

    // Adds the word of a line "word [tag]" (whitespace-separated; a missing
    // tag is "n", further tokens are ignored). Returns 2 when the word had
    // been added before (even if deleted since), otherwise 1 -- also when the
    // line is refused (1024 bytes or more, a tag of 40 bytes or more), so a
    // caller cannot tell a refusal from a first addition. A null line counts
    // as empty.
    int AddLine(const char* sLine);

    // Adds a word taken whole (spaces included) with its tag; the same
    // results as AddLine. For callers whose words are not lines of text.
    int AddWord(std::string_view sWord, std::string_view sTag);

    // The id the word had, or -1 when it is not a current word. The node, its
    // tag and its add count stay.
    int32_t DeleteWord(const char* sWord);

    // The word's add count, or -1 when it is not a current word. On success
    // writes the id to *pnId and the tag (NUL-terminated, 40 bytes) to sTag;
    // either output may be null.
    int32_t FindWord(const char* sWord, int32_t* pnId, char* sTag) const;

    // Byte length of the longest current word that is a prefix of sText (0
    // when none), with its id in *pnId (-1 when none) and its tag in sTag (40
    // bytes, left untouched when none; may be null). -1 when the trie has no
    // root or pnId is null.
    int32_t MatchLongest(const char* sText, int32_t* pnId, char* sTag) const;

    // False without writing when no word was ever added or the file cannot be
    // written. Writes a temporary file beside sPath and renames it over
    // sPath, so a failed write never leaves a truncated dictionary behind.
    bool Save(const std::string& sPath) const;

    // Replaces the trie with the file's content. False, with one logged line
    // naming the file, when it cannot be read or is refused: a first field of
    // 0 (no word), negative or implausible counts, a file shorter than its N
    // nodes, a root or link outside the nodes, a word id that was never
    // handed out, or links that do not form a tree. The trie is then left as
    // it was.
    bool Load(const std::string& sPath);

    int32_t NextWordId() const { return m_nNextWordId; }       // ids handed out so far
    int32_t DeletedCount() const { return m_nDeletedCount; }
    int32_t NodeCount() const { return static_cast<int32_t>(m_vNodes.size()); }

private:
    // Index of the child of nParent with the key, -1 when none.
    int32_t FindChild(int32_t nParent, int32_t nKey) const;
    // Index of the node at the end of the word's path, -1 when the path ends early.
    int32_t FindPath(std::string_view sWord) const;
    bool HasRoot() const { return m_nRoot >= 0 && m_nRoot < NodeCount(); }
    // Appends a zeroed node, growing the capacity in steps; -1 when full.
    int32_t NewNode(int32_t nKey);

    int32_t m_nNextWordId = 0;
    int32_t m_nDeletedCount = 0;
    std::vector<TrieNode> m_vNodes;
    // Capacity as the file records it: it starts at 10000 nodes and grows by
    // 10000 when the node count reaches it. Memory is only taken as nodes
    // are made.
    int32_t m_nCapacity = 10000;
    int32_t m_nRoot = -1;
};

// The next whitespace-separated token of a line at *pnPos (an empty one at
// the end), split the way CTrie::AddLine splits its lines. The blanks are
// ASCII bytes, which no multi-byte character of the supported encodings
// contains, so callers may split text in any of them.
std::string_view NextLineToken(std::string_view sLine, size_t* pnPos);

}  // namespace tavro
