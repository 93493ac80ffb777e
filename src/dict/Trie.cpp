/*
 * Implements the changeable trie: nodes sit in one vector and refer to each other by index, a
 * parent pointing at its first child and children chained through next-sibling links in order of
 * creation. NextSymbol cuts words into symbols, and FindPath walks them from the root with
 * FindChild, which scans one sibling chain linearly. AddWord extends a path with NewNode,
 * appending each new child at the tail of its chain and handing out ids from m_nNextWordId;
 * DeleteWord only clears an id. Save writes the header and raw nodes through a temporary file;
 * Load checks every count, link and id, and that the links form a tree, before it replaces any
 * state.
 */
#include "dict/Trie.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "dict/BinaryFile.h"

namespace tavro {
namespace {

constexpr int32_t kGrowthNodes = 10000;
// Five 32-bit header fields (next id, deleted count, root, node count, capacity), so the nodes
// start at byte 20.
constexpr size_t kHeaderBytes = 20;
// CFileBytes reads no file of 2 GiB or more, so a trie with more nodes than
// such a file can hold could never be loaded again: neither a capacity read
// from a file nor the growth of a trie goes beyond this.
constexpr int32_t kMaxNodes = static_cast<int32_t>((INT32_MAX - kHeaderBytes) / sizeof(TrieNode));

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the symbol at *pnPos of a word and moves past it.
int32_t NextSymbol(std::string_view sWord, size_t* pnPos) {
    const uint8_t nByte = static_cast<uint8_t>(sWord[*pnPos]);
    // A lead byte that is the last byte of the word falls through and becomes a one-byte symbol.
    if (nByte >= 0x80 && *pnPos + 1 < sWord.size()) {
        const uint8_t nTrail = static_cast<uint8_t>(sWord[*pnPos + 1]);
        *pnPos += 2;
        // For example, bytes B0 A1 give 176 * 256 + 161 = 45217.
        return nByte * 256 + nTrail;
    }
    *pnPos += 1;
    // For example, 'Q' (81) becomes 'q' (113), so both spellings follow the same edge.
    return (nByte >= 'A' && nByte <= 'Z') ? nByte + ('a' - 'A') : nByte;
}

void StoreTag(TrieNode* pNode, std::string_view sTag) {
    // Clearing the whole field first keeps the tag NUL-terminated and leaves no bytes of a longer
    // earlier tag; AddWord has already limited sTag to 39 bytes.
    std::memset(pNode->sTag, 0, sizeof(pNode->sTag));
    std::memcpy(pNode->sTag, sTag.data(), sTag.size());
}

// True when every node reachable from the root is reached exactly once, so
// the links form a tree: no sibling chain loops and no node has two parents.
bool LinksFormTree(const std::vector<TrieNode>& vNodes, int32_t nRoot) {
    std::vector<bool> vSeen(vNodes.size(), false);
    std::vector<int32_t> vPending{nRoot};
    // The root is marked too, so a link leading back to it also fails the check.
    vSeen[static_cast<size_t>(nRoot)] = true;
    while (!vPending.empty()) {
        const int32_t nNode = vPending.back();
        vPending.pop_back();
        for (int32_t nChild = vNodes[static_cast<size_t>(nNode)].nFirstChild; nChild != -1;
             nChild = vNodes[static_cast<size_t>(nChild)].nNextSibling) {
            // A node reached a second time means either a sibling chain that loops or a node with
            // two parents.
            if (vSeen[static_cast<size_t>(nChild)]) return false;
            vSeen[static_cast<size_t>(nChild)] = true;
            vPending.push_back(nChild);
        }
    }
    return true;
}

}  // namespace

int32_t CTrie::FindChild(int32_t nParent, int32_t nKey) const {
    // Load proves the links form a tree; the step bound only keeps a walk
    // finite should that ever be broken.
    int32_t nSteps = NodeCount();
    for (int32_t nChild = m_vNodes[static_cast<size_t>(nParent)].nFirstChild; nChild != -1 && nSteps-- > 0;
         nChild = m_vNodes[static_cast<size_t>(nChild)].nNextSibling) {
        // At most one sibling can match, because AddWord calls FindChild before it makes a child.
        if (m_vNodes[static_cast<size_t>(nChild)].nKey == nKey) return nChild;
    }
    return -1;
}

int32_t CTrie::FindPath(std::string_view sWord) const {
    // An empty word finds nothing, so the root is never looked up as a word.
    if (!HasRoot() || sWord.empty()) return -1;
    int32_t nNode = m_nRoot;
    for (size_t nPos = 0; nPos < sWord.size() && nNode != -1;) nNode = FindChild(nNode, NextSymbol(sWord, &nPos));
    return nNode;
}

int32_t CTrie::NewNode(int32_t nKey) {
    if (NodeCount() >= m_nCapacity) {
        if (m_nCapacity >= kMaxNodes) return -1;
        // For example, at 10000 nodes the capacity becomes 20000; within one step of kMaxNodes it
        // is clamped to kMaxNodes, and at kMaxNodes NewNode refuses with -1.
        m_nCapacity = m_nCapacity > kMaxNodes - kGrowthNodes ? kMaxNodes : m_nCapacity + kGrowthNodes;
    }
    TrieNode node{};
    node.nKey = nKey;
    node.nFirstChild = -1;
    node.nWordId = -1;
    node.nNextSibling = -1;
    m_vNodes.push_back(node);
    return NodeCount() - 1;
}

int CTrie::AddLine(const char* sLine) {
    if (sLine == nullptr) sLine = "";
    // strnlen stops after 1024 bytes, so a line of 1024 bytes or more is refused without being
    // scanned any further.
    const size_t nLineBytes = strnlen(sLine, kMaxLineBytes);
    if (nLineBytes >= kMaxLineBytes) return 1;
    const std::string_view sText(sLine, nLineBytes);
    size_t nPos = 0;
    // The first token is the word and the second the tag; NextLineToken returns an empty view when
    // the line runs out.
    const std::string_view sWord = NextLineToken(sText, &nPos);
    const std::string_view sTag = NextLineToken(sText, &nPos);
    return AddWord(sWord, sTag.empty() ? std::string_view("n") : sTag);
}

int CTrie::AddWord(std::string_view sWord, std::string_view sTag) {
    if (sWord.size() >= kMaxLineBytes) return 1;
    if (!HasRoot()) {
        // The root, keyed 0, is made on the first attempt to add a word, and it stays even when
        // that word is then refused for its tag.
        m_nRoot = NewNode(0);
        if (m_nRoot < 0) return 1;
    }
    if (sTag.size() >= kTagBytes) return 1;

    int32_t nNode = m_nRoot;
    for (size_t nPos = 0; nPos < sWord.size();) {
        const int32_t nKey = NextSymbol(sWord, &nPos);
        // Only the symbol that ends the word receives an id, a tag and an add count.
        const bool bLast = nPos >= sWord.size();
        int32_t nChild = FindChild(nNode, nKey);
        if (nChild < 0) {
            // Find the end of the sibling chain before making the node, so a
            // chain that cannot be followed to its end gets no stray node.
            int32_t nTail = m_vNodes[static_cast<size_t>(nNode)].nFirstChild;
            for (int32_t nSteps = NodeCount(); nTail != -1 && m_vNodes[static_cast<size_t>(nTail)].nNextSibling != -1;
                 nTail = m_vNodes[static_cast<size_t>(nTail)].nNextSibling) {
                if (--nSteps < 0) return 1;
            }
            // Checked before NewNode so that this symbol gets no node when no id is left; nodes
            // made for earlier symbols of the word remain.
            if (bLast && m_nNextWordId == INT32_MAX) return 1;
            nChild = NewNode(nKey);
            if (nChild < 0) return 1;
            if (nTail == -1)
                m_vNodes[static_cast<size_t>(nNode)].nFirstChild = nChild;
            else
                m_vNodes[static_cast<size_t>(nTail)].nNextSibling = nChild;
            // Counts come from the file unchecked; they must not overflow.
            int32_t& nChildCount = m_vNodes[static_cast<size_t>(nNode)].nChildCount;
            // Stops at INT32_MAX instead of wrapping.
            if (nChildCount < INT32_MAX) ++nChildCount;
            if (bLast) {
                TrieNode& word = m_vNodes[static_cast<size_t>(nChild)];
                word.nWordId = m_nNextWordId++;
                StoreTag(&word, sTag);
                word.nAddCount = 1;
            }
        } else if (bLast) {
            TrieNode& word = m_vNodes[static_cast<size_t>(nChild)];
            // An inner node (add count 0) or a deleted word gets a fresh id, so ids are never
            // reused: add "ab" (id 0), delete it, add it again and it gets id 1, add count 2,
            // result 2.
            if (word.nAddCount == 0 || word.nWordId == -1) {
                if (m_nNextWordId == INT32_MAX) return 1;
                word.nWordId = m_nNextWordId++;
            }
            StoreTag(&word, sTag);
            if (word.nAddCount < INT32_MAX) ++word.nAddCount;
        }
        nNode = nChild;
    }
    // For an empty word nNode is still the root, whose add count is 0, so the result is 1.
    return m_vNodes[static_cast<size_t>(nNode)].nAddCount > 1 ? 2 : 1;
}

int32_t CTrie::DeleteWord(const char* sWord) {
    // A null word is treated as empty, which FindPath rejects.
    const int32_t nNode = FindPath(sWord != nullptr ? sWord : "");
    if (nNode < 0) return -1;
    TrieNode& word = m_vNodes[static_cast<size_t>(nNode)];
    // A deleted word or an inner node has no id and counts as not found.
    if (word.nWordId == -1) return -1;
    const int32_t nOldId = word.nWordId;
    word.nWordId = -1;
    if (m_nDeletedCount < INT32_MAX) ++m_nDeletedCount;
    return nOldId;
}

int32_t CTrie::FindWord(const char* sWord, int32_t* pnId, char* sTag) const {
    const int32_t nNode = FindPath(sWord != nullptr ? sWord : "");
    if (nNode < 0) return -1;
    const TrieNode& word = m_vNodes[static_cast<size_t>(nNode)];
    if (word.nWordId == -1) return -1;
    if (pnId != nullptr) *pnId = word.nWordId;
    if (sTag != nullptr) std::memcpy(sTag, word.sTag, sizeof(word.sTag));
    return word.nAddCount;
}

int32_t CTrie::MatchLongest(const char* sText, int32_t* pnId, char* sTag) const {
    // A null pnId is refused before anything is written.
    if (pnId == nullptr) return -1;
    *pnId = -1;
    if (!HasRoot()) return -1;
    if (sText == nullptr) return 0;
    // Walks the NUL-terminated text directly: the text may be a whole
    // paragraph, and measuring it at every position would be quadratic.
    const TrieNode* pFound = nullptr;
    int32_t nFoundBytes = 0;
    int32_t nNode = m_nRoot;
    for (size_t nPos = 0; sText[nPos] != '\0';) {
        // The view holds at most two bytes and stops before the NUL, so a lead byte just before
        // the terminator becomes a one-byte symbol and nothing past the NUL is read.
        const std::string_view sRest(sText + nPos, sText[nPos + 1] != '\0' ? 2 : 1);
        size_t nUsed = 0;
        nNode = FindChild(nNode, NextSymbol(sRest, &nUsed));
        if (nNode < 0) break;
        nPos += nUsed;
        const TrieNode& node = m_vNodes[static_cast<size_t>(nNode)];
        // Every word end along the path replaces the earlier one, so the last word found is the
        // longest; ends beyond INT32_MAX bytes are not recorded.
        if (node.nWordId != -1 && nPos <= static_cast<size_t>(INT32_MAX)) {
            pFound = &node;
            nFoundBytes = static_cast<int32_t>(nPos);
        }
    }
    // When nothing matched, *pnId stays -1 and sTag is left untouched.
    if (pFound == nullptr) return 0;
    *pnId = pFound->nWordId;
    if (sTag != nullptr) std::memcpy(sTag, pFound->sTag, sizeof(pFound->sTag));
    return nFoundBytes;
}

bool CTrie::Save(const std::string& sPath) const {
    // A trie to which no word was ever added writes nothing, matching Load's refusal of a first
    // field of 0.
    if (m_nNextWordId == 0) return false;
    CByteWriter out;
    out.AppendInt32(m_nNextWordId);
    out.AppendInt32(m_nDeletedCount);
    out.AppendInt32(m_nRoot);
    out.AppendInt32(NodeCount());
    out.AppendInt32(m_nCapacity);
    // Nodes are written as raw bytes, so the file depends on TrieNode keeping its 64-byte layout.
    out.AppendBytes(m_vNodes.data(), m_vNodes.size() * sizeof(TrieNode));
    const std::string sTempPath = sPath + ".tmp";
    if (!out.WriteTo(sTempPath) || std::rename(sTempPath.c_str(), sPath.c_str()) != 0) {
        // The temporary file is removed whichever step failed, and sPath itself is never touched.
        std::remove(sTempPath.c_str());
        return false;
    }
    return true;
}

bool CTrie::Load(const std::string& sPath) {
    CFileBytes file;
    if (!file.ReadAll(sPath)) return FailLoad("Cannot open file ", sPath);
    CByteReader in(file);
    int32_t nNextWordId = 0, nDeletedCount = 0, nRoot = -1, nNodes = 0, nCapacity = 0;
    if (!in.ReadInt32(&nNextWordId)) return FailLoad("User dictionary header is short: ", sPath);
    if (nNextWordId == 0) return FailLoad("User dictionary holds no word: ", sPath);
    if (!in.ReadInt32(&nDeletedCount) || !in.ReadInt32(&nRoot) || !in.ReadInt32(&nNodes) ||
        !in.ReadInt32(&nCapacity))
        return FailLoad("User dictionary header is short: ", sPath);
    if (nNextWordId < 0 || nNodes < 0 || nCapacity < 0 || nCapacity > kMaxNodes)
        return FailLoad("Bad counts in user dictionary ", sPath);
    // The 64-bit arithmetic cannot overflow; for example, 1000 nodes need 20 + 64000 bytes.
    if (kHeaderBytes + static_cast<uint64_t>(nNodes) * sizeof(TrieNode) > file.Size())
        return FailLoad("User dictionary is shorter than its nodes: ", sPath);
    // This also refuses a file with no nodes at all.
    if (nRoot < 0 || nRoot >= nNodes) return FailLoad("Bad root in user dictionary ", sPath);

    std::vector<TrieNode> vNodes;
    try {
        vNodes.resize(static_cast<size_t>(nNodes));
    } catch (const std::bad_alloc&) {
        return FailLoad("Cannot allocate memory for ", sPath);
    }
    // The size check above guarantees that all nNodes records are present in the file.
    in.ReadItems(vNodes.data(), sizeof(TrieNode), vNodes.size());

    for (TrieNode& node : vNodes) {
        // Callers copy the tag into 40-byte fields as a C string.
        node.sTag[sizeof(node.sTag) - 1] = '\0';
        const bool bLinksInRange = node.nFirstChild >= -1 && node.nFirstChild < nNodes &&
                                   node.nNextSibling >= -1 && node.nNextSibling < nNodes;
        // Ids index the callers' own tables, so only ids handed out may appear.
        const bool bIdValid = node.nWordId >= -1 && node.nWordId < nNextWordId;
        if (!bLinksInRange || !bIdValid) return FailLoad("Damaged node in user dictionary ", sPath);
    }
    try {
        // Runs only after every link has been checked to be in range, so the walk indexes only
        // valid nodes.
        if (!LinksFormTree(vNodes, nRoot)) return FailLoad("Damaged node links in user dictionary ", sPath);
    } catch (const std::bad_alloc&) {
        return FailLoad("Cannot allocate memory for ", sPath);
    }

    // State changes only after every check has passed, so a refused file leaves the trie as it
    // was.
    m_nNextWordId = nNextWordId;
    m_nDeletedCount = nDeletedCount;
    m_nRoot = nRoot;
    // The capacity is at least the node count, so NewNode's comparison stays consistent.
    m_nCapacity = nCapacity > nNodes ? nCapacity : nNodes;
    m_vNodes = std::move(vNodes);
    return true;
}

std::string_view NextLineToken(std::string_view sLine, size_t* pnPos) {
    size_t nPos = *pnPos;
    while (nPos < sLine.size() && IsBlank(sLine[nPos])) ++nPos;
    const size_t nStart = nPos;
    while (nPos < sLine.size() && !IsBlank(sLine[nPos])) ++nPos;
    *pnPos = nPos;
    return sLine.substr(nStart, nPos - nStart);
}

}  // namespace tavro
