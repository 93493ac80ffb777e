#pragma once
// CPDAT: a static dictionary that maps words (byte strings) to dense word ids
// through a double-array trie, and answers exact, longest-prefix and
// all-prefix queries in time proportional to the bytes examined.
//
// Symbols. In GBK mode (the default) a byte of 0x80 or above that is not the
// last byte of the text starts a two-byte symbol (lead * 256 + trail, the
// trail byte unchecked); any other byte is a one-byte symbol, with 'A'-'Z'
// folded to 'a'-'z', so ASCII letters match case-insensitively. A lead byte
// at the very end of a text is therefore a one-byte symbol. In byte mode
// every byte is its own symbol and nothing is folded; the encoding tables use
// it.
//
// Ids. A build gives ids 0, 1, 2, ... in order of each word's first
// occurrence; a repeated word keeps its first id. Every query answers -1 (or
// a length of 0) for "not found". Ids from a loaded file are returned as
// stored: tables indexed by them check them against their own size.
//
// File (.pdat, little-endian): 65536 signed 32-bit codes indexed by symbol
// (-1 for a symbol in no word), the highest used cell index M, the word
// count, then cells 0..M of three signed 32-bit values (base, check, id).
//
// Ownership and threads. The object owns its cells and code table. After a
// load or a build it is read-only: any number of threads may run the const
// queries at the same time. Load and the build calls must run alone.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Platform.h"

namespace tavro {

// One cell of the double array, exactly as stored in the file.
struct DatCell {
    // Offset added to a child's code to find the child's cell; negative when
    // a word ends here (the offset is then -base). A word end without
    // children has base = -(its own index), or -1 in cell 0.
    int32_t nBase;
    int32_t nCheck;   // parent's cell index; -2 under the root, -1 when free
    int32_t nId;      // word id, meaningful only when nBase is negative
};

class CPDAT {
public:
    // A new object has no words: every query answers "not found".
    explicit CPDAT(bool bByteMode = false);
    CPDAT(const CPDAT&) = delete;
    CPDAT& operator=(const CPDAT&) = delete;

    // The virtual operations keep this order: it is the object's layout that
    // older callers were compiled against.

    // Highest used cell index (0 for an empty dictionary).
    virtual int32_t GetMaxIndex() const;

    // Byte length of the longest word that is a prefix of the NUL-terminated
    // text, 0 when none (or when sText is null). Stores that word's id, or -1,
    // through pnId when pnId is not null.
    virtual int32_t MatchLongest(const char* sText, int32_t* pnId) const;

    // Id of the word made of the nLength bytes at sWord, or -1. A leading
    // UTF-8 byte-order mark (EF BB BF) and then a pair of enclosing double
    // quotes are dropped first, so "\"word\"" finds word; "\"\"" finds nothing.
    virtual int32_t Search(const char* sWord, size_t nLength) const;
    // The same for a NUL-terminated word; null finds nothing.
    virtual int32_t Search(const char* sWord) const;

    // Replaces the dictionary with the file's. False, with one logged line
    // naming the file and the reason, when the file cannot be read, has a
    // negative count, or is shorter than its cell count says; the object then
    // keeps what it held before.
    virtual bool Load(const std::string& sPath);

    // Writes the .pdat file (an empty dictionary writes one free cell).
    // False when the file cannot be written.
    virtual bool Save(const std::string& sPath) const;

    // Builds the dictionary from a text file: the first whitespace-delimited
    // token of each line is a word (a leading byte-order mark is dropped;
    // the rest of the line is ignored however long it is). Words that
    // pExclude finds are skipped. Prints "<count>\t<word> Completed!\r" to
    // standard output whenever the word count reaches a multiple of 100.
    // Returns the word count, or 0 when the file cannot be opened (the object
    // is then unchanged).
    virtual int32_t BuildFromWordList(const std::string& sPath, const CPDAT* pExclude);

    virtual ~CPDAT();

    // Reserved slots: they do nothing.
    virtual int32_t ReservedA(int32_t nUnused);
    virtual void ReservedB(int32_t nUnused1, int32_t nUnused2);

    // Every word that is a prefix of the NUL-terminated text and ends beyond
    // nMinEndByte: vIds and vEnds are cleared, then get the word ids and end
    // offsets (bytes from sText) in order of increasing length. Returns the
    // end of the longest word that is a prefix of the text, listed or not
    // (0 when none).
    int32_t MatchAllPrefixes(const char* sText, std::vector<int32_t>& vIds,
                             std::vector<int32_t>& vEnds, int32_t nMinEndByte) const;
    // The same without clearing: the words are appended to what vIds and
    // vEnds hold.
    int32_t AppendAllPrefixes(const char* sText, std::vector<int32_t>& vIds,
                              std::vector<int32_t>& vEnds, int32_t nMinEndByte) const;
    // Starts reading the cell a walk from the NUL-terminated text reaches
    // after two symbols, and the first cell of the walk from its second
    // symbol, without waiting for either. The cells lie at random in a
    // table of megabytes; a caller that walks position after position
    // calls this for the next position a step early, so that each walk
    // finds its first two cells on their way.
    void PrefetchWalk(const char* sText) const;

    // Cuts the NUL-terminated text into units the encoding tables can map,
    // each written to sOut followed by a TAB; returns 0. A unit is the
    // longest word at its start, else the first symbol if some word begins
    // with it, else the symbol alone; a one-byte symbol of that last kind
    // also takes the bytes below 0x80 after it up to a delimiter
    // (" \t-_,.:/~#%^*()"), unless it is a delimiter itself or a byte of 0x80
    // or above that occurs in some word.
    int32_t SplitText(const char* sText, std::string& sOut) const;

    // Building from words given one by one. BeginBuild starts an empty build
    // (and discards any unfinished one); AddBuildWord adds a word (an empty
    // word is ignored) and, when pnId is not null, stores the word's id (-1
    // for an empty word); EndBuild replaces the dictionary with the built
    // one. The same words in the same order always give the same bytes.
    // AddBuildWord without BeginBuild starts a build; EndBuild without one
    // changes nothing. All return true.
    bool BeginBuild();
    bool AddBuildWord(const char* sWord, int32_t* pnId = nullptr);
    bool EndBuild();

    // Number of distinct words (as stored, for a loaded file).
    int32_t WordCount() const { return m_nWordCount; }
    bool IsByteMode() const { return m_bByteMode; }

private:
    struct BuildState;

    // Follows the transition for one symbol from the node at *pnCell (-2 for
    // the root) whose children start at *pnOffset. False when there is none.
    bool Follow(int32_t nSymbol, int32_t* pnCell, int64_t* pnOffset) const;
    // Walks the NUL-terminated text from the root and calls
    // onWord(end byte, id) for every dictionary word that is a prefix of
    // it, shortest first.
    template <typename OnWord>
    void WalkPrefixes(const char* sText, OnWord onWord) const;

    std::unique_ptr<BuildState> m_pBuild;   // only between BeginBuild and EndBuild
    // Always holds at least cells 0..m_nMaxIndex, so a transition only needs
    // to test its index against m_nMaxIndex. Walks read it at random, hence
    // the allocator (see Platform.h).
    std::vector<DatCell, CLargeTableAllocator<DatCell>> m_vCells;
    int32_t m_nMaxIndex = 0;
    int32_t m_nWordCount = 0;
    std::vector<int32_t> m_vCodes;   // 65536 entries, by symbol value
    bool m_bByteMode;
};

}  // namespace tavro
