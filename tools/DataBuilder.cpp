#include "DataBuilder.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "core/Config.h"
#include "dict/Bigram.h"
#include "dict/Charset.h"
#include "dict/IDMaps.h"
#include "dict/PDAT.h"
#include "dict/Trie.h"
#include "dict/Unigram.h"
#include "dict/WordList.h"
#include "segment/ContextStat.h"
#include "segment/FSA.h"
#include "segment/POS.h"
#include "segment/POSmap.h"

namespace tavro_tools {
namespace {

namespace fs = std::filesystem;
using tavro::CBigram;
using tavro::CCharset;
using tavro::CContextStat;
using tavro::CFSA;
using tavro::CIDMaps;
using tavro::CPDAT;
using tavro::CPOS;
using tavro::CPOSmap;
using tavro::CTrie;
using tavro::CUnigram;
using tavro::CWordList;

// The builder reports a bad source by throwing this; BuildData turns it into
// its error message. Nothing of it crosses the library's interface.
class CBuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& sMessage) { throw CBuildError(sMessage); }

constexpr int kMaxTags = 255;   // code 255 means "no tag"

// ---------------------------------------------------------------- encodings

// One direction of the system's character-set converter.
class CConverter {
public:
    CConverter(const char* sTo, const char* sFrom) : m_hIconv(iconv_open(sTo, sFrom)) {
        if (m_hIconv == reinterpret_cast<iconv_t>(-1))
            Fail(std::string("the system cannot convert from ") + sFrom + " to " + sTo);
    }
    ~CConverter() { iconv_close(m_hIconv); }
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;

    // False when some character has no form in the target encoding.
    bool Convert(const std::string& sText, std::string* psOut) {
        psOut->clear();
        iconv(m_hIconv, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> vIn(sText.begin(), sText.end());
        std::vector<char> vOut(sText.size() * 4 + 16);
        char* pIn = vIn.data();
        size_t nInLeft = vIn.size();
        char* pOut = vOut.data();
        size_t nOutLeft = vOut.size();
        if (iconv(m_hIconv, &pIn, &nInLeft, &pOut, &nOutLeft) == static_cast<size_t>(-1))
            return false;
        if (iconv(m_hIconv, nullptr, nullptr, &pOut, &nOutLeft) == static_cast<size_t>(-1))
            return false;
        psOut->assign(vOut.data(), vOut.size() - nOutLeft);
        return true;
    }

private:
    iconv_t m_hIconv;
};

// ------------------------------------------------------------ source files

struct SourceLine {
    std::string sWhere;                 // "file:line", for messages
    std::vector<std::string> vFields;   // split at TAB
};

std::vector<std::string> Split(const std::string& sText, char cDelimiter) {
    std::vector<std::string> vParts;
    std::string sPart;
    std::istringstream in(sText);
    while (std::getline(in, sPart, cDelimiter)) vParts.push_back(sPart);
    if (!sText.empty() && sText.back() == cDelimiter) vParts.emplace_back();
    return vParts;
}

// Reads a source file's records. A missing optional file gives none.
std::vector<SourceLine> ReadSource(const fs::path& path, bool bRequired) {
    std::vector<SourceLine> vLines;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (bRequired) Fail(path.string() + ": cannot open this required source file");
        return vLines;
    }
    std::string sLine;
    int nLine = 0;
    while (std::getline(in, sLine)) {
        ++nLine;
        if (!sLine.empty() && sLine.back() == '\r') sLine.pop_back();
        if (nLine == 1 && sLine.compare(0, 3, "\xEF\xBB\xBF") == 0) sLine.erase(0, 3);
        if (sLine.empty() || sLine[0] == '#') continue;
        vLines.push_back({path.string() + ":" + std::to_string(nLine), Split(sLine, '\t')});
    }
    return vLines;
}

void RequireFields(const SourceLine& line, size_t nMin, size_t nMax, const char* sShape) {
    if (line.vFields.size() < nMin || line.vFields.size() > nMax)
        Fail(line.sWhere + ": expected " + sShape);
}

int64_t ParseCount(const std::string& sText, const std::string& sWhere, bool bSigned = false) {
    size_t nUsed = 0;
    long long nValue = 0;
    try {
        nValue = std::stoll(sText, &nUsed);
    } catch (const std::exception&) {
        nUsed = 0;
    }
    if (nUsed == 0 || nUsed != sText.size() || (!bSigned && nValue < 0) ||
        nValue > INT32_MAX || nValue < INT32_MIN)
        Fail(sWhere + ": '" + sText + "' is not a valid count");
    return nValue;
}

int32_t Clamp32(int64_t nValue) {
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(nValue, INT32_MIN), INT32_MAX));
}

// A set of named codes (tags or roles), numbered in file order.
class CCodeNames {
public:
    CCodeNames(const char* sKind) : m_sKind(sKind) {}
    void Add(const std::string& sName, const std::string& sWhere) {
        if (sName.empty() || sName.size() > 39) Fail(sWhere + ": a " + m_sKind + " name needs 1 to 39 bytes");
        if (m_vNames.size() >= kMaxTags) Fail(sWhere + ": more than 255 " + m_sKind + "s");
        if (!m_mCodes.emplace(sName, static_cast<int>(m_vNames.size())).second)
            Fail(sWhere + ": " + m_sKind + " '" + sName + "' is listed twice");
        m_vNames.push_back(sName);
    }
    uint8_t Code(const std::string& sName, const std::string& sWhere) const {
        auto it = m_mCodes.find(sName);
        if (it == m_mCodes.end()) Fail(sWhere + ": unknown " + m_sKind + " '" + sName + "'");
        return static_cast<uint8_t>(it->second);
    }
    size_t Size() const { return m_vNames.size(); }

private:
    std::string m_sKind;
    std::vector<std::string> m_vNames;
    std::map<std::string, int> m_mCodes;
};

using TagCounts = std::vector<std::pair<uint8_t, int32_t>>;

// "tag:count tag:count" -> codes with counts, in the order given.
TagCounts ParseTagCounts(const std::string& sText, const CCodeNames& names,
                         const std::string& sWhere) {
    TagCounts vCounts;
    for (const std::string& sItem : Split(sText, ' ')) {
        if (sItem.empty()) continue;
        const size_t nColon = sItem.rfind(':');
        if (nColon == std::string::npos || nColon == 0)
            Fail(sWhere + ": expected tag:count, found '" + sItem + "'");
        const uint8_t nCode = names.Code(sItem.substr(0, nColon), sWhere);
        const int32_t nCount = Clamp32(ParseCount(sItem.substr(nColon + 1), sWhere));
        auto it = std::find_if(vCounts.begin(), vCounts.end(),
                               [&](const auto& entry) { return entry.first == nCode; });
        if (it != vCounts.end()) {
            it->second = Clamp32(int64_t(it->second) + nCount);
        } else {
            vCounts.emplace_back(nCode, nCount);
        }
    }
    return vCounts;
}

void MergeTagCounts(TagCounts* pInto, const TagCounts& vFrom) {
    for (const auto& entry : vFrom) {
        auto it = std::find_if(pInto->begin(), pInto->end(),
                               [&](const auto& e) { return e.first == entry.first; });
        if (it != pInto->end()) {
            it->second = Clamp32(int64_t(it->second) + entry.second);
        } else {
            pInto->push_back(entry);
        }
    }
}

// ---------------------------------------------------------------- builder

class CBuilder {
public:
    CBuilder(const fs::path& source, const fs::path& output, const BuildOptions& options)
        : m_source(source), m_output(output), m_options(options), m_toGbk("GBK", "UTF-8") {}

    void Run() {
        fs::create_directories(m_output / "English");
        CopyConfiguration();
        BuildTagSet();
        BuildCoreDictionary();
        BuildBigrams();
        BuildContext("pos-context.txt", m_tags, "TAVRO.ctx");
        BuildRoles();
        BuildContext("role-context.txt", m_roles, "nr.ctx");
        BuildNameAutomaton();
        BuildCharset();
        BuildWordSet("stopwords.txt", "KeyBlackList.pdat", true);
        BuildEnglish();
        BuildOptionalDictionaries();
        if (m_options.bEncodingTables) BuildEncodingTables();
    }

private:
    // A dictionary built from GBK words in order, and the id of each word.
    struct Dictionary {
        std::unique_ptr<CPDAT> pDict;
        int32_t nWords = 0;
    };

    std::string Gbk(const std::string& sUtf8, const std::string& sWhere) {
        std::string sGbk;
        if (!m_toGbk.Convert(sUtf8, &sGbk))
            Fail(sWhere + ": '" + sUtf8 + "' has a character with no GBK form (or is not UTF-8)");
        return sGbk;
    }

    void Wrote(const std::string& sFile, const std::string& sWhat) {
        if (!m_options.bQuiet) std::printf("  %-28s %s\n", sFile.c_str(), sWhat.c_str());
    }

    template <class T>
    void Save(const T& table, const std::string& sFile) {
        if (!table.Save((m_output / sFile).string())) Fail((m_output / sFile).string() + ": cannot write");
    }

    Dictionary BuildDictionary(const std::vector<std::string>& vGbkWords, bool bByteMode = false) {
        Dictionary dict;
        dict.pDict.reset(new CPDAT(bByteMode));
        dict.pDict->BeginBuild();
        for (const std::string& sWord : vGbkWords) dict.pDict->AddBuildWord(sWord.c_str());
        dict.pDict->EndBuild();
        dict.nWords = dict.pDict->WordCount();
        return dict;
    }

    int32_t IdOf(const Dictionary& dict, const std::string& sGbk, const std::string& sWhere,
                 const char* sDictName) {
        const int32_t nId = dict.pDict->Search(sGbk.c_str());
        if (nId < 0) Fail(sWhere + ": the word is not in " + sDictName);
        return nId;
    }

    void CopyConfiguration() {
        const fs::path config = m_source / "Configure.xml";
        std::ifstream in(config, std::ios::binary);
        if (!in) Fail(config.string() + ": cannot open this required source file");
        std::ostringstream content;
        content << in.rdbuf();
        m_sConfig = content.str();
        std::ofstream out(m_output / "Configure.xml", std::ios::binary | std::ios::trunc);
        out << m_sConfig;
        if (!out) Fail((m_output / "Configure.xml").string() + ": cannot write");
        Wrote("Configure.xml", "copied");
    }

    void BuildTagSet() {
        std::string sTagSetFile;
        if (!tavro::FindConfigValue("TagSet", m_sConfig, &sTagSetFile) || sTagSetFile.empty() ||
            sTagSetFile.find('/') != std::string::npos)
            Fail((m_source / "Configure.xml").string() +
                 ": needs a TagSet key naming the tag map file, e.g. <TagSet>TAVRO.map</TagSet>");
        std::vector<std::string> vColumns[4];
        for (const SourceLine& line : ReadSource(m_source / "tagset.txt", true)) {
            RequireFields(line, 1, 4, "tag [first-level alternative alternative-first-level]");
            m_tags.Add(line.vFields[0], line.sWhere);
            for (int i = 0; i < 4; ++i) {
                const std::string& sText =
                    i < static_cast<int>(line.vFields.size()) && !line.vFields[i].empty()
                        ? line.vFields[i] : line.vFields[0];
                vColumns[i].push_back(sText);
            }
        }
        const std::string kFiles[4] = {sTagSetFile, "TAVRO_First.map", "PKU.map", "PKU_First.map"};
        for (int i = 0; i < 4; ++i) {
            CPOSmap map;
            map.Assign(vColumns[i]);
            Save(map, kFiles[i]);
            Wrote(kFiles[i], std::to_string(vColumns[i].size()) + " tags");
        }
    }

    void BuildCoreDictionary() {
        const std::vector<SourceLine> vLines = ReadSource(m_source / "words.txt", true);
        std::vector<std::string> vWords;
        for (const SourceLine& line : vLines) {
            RequireFields(line, 2, 3, "word, frequency and optional tag:count list");
            if (line.vFields[0].empty()) Fail(line.sWhere + ": empty word");
            vWords.push_back(Gbk(line.vFields[0], line.sWhere));
        }
        m_core = BuildDictionary(vWords);
        std::vector<int64_t> vFrequency(static_cast<size_t>(m_core.nWords), 0);
        std::vector<TagCounts> vTags(static_cast<size_t>(m_core.nWords));
        int64_t nTotal = 0;
        for (size_t i = 0; i < vLines.size(); ++i) {
            const SourceLine& line = vLines[i];
            // Words that differ only in ASCII case share one id.
            const int32_t nId = IdOf(m_core, vWords[i], line.sWhere, "the core dictionary");
            const int64_t nFrequency = ParseCount(line.vFields[1], line.sWhere);
            vFrequency[nId] += nFrequency;
            nTotal += nFrequency;
            if (line.vFields.size() > 2)
                MergeTagCounts(&vTags[nId], ParseTagCounts(line.vFields[2], m_tags, line.sWhere));
        }
        Save(*m_core.pDict, "CoreDict.pdat");
        Wrote("CoreDict.pdat", std::to_string(m_core.nWords) + " words");

        CUnigram unigram;
        std::vector<int32_t> vValues;
        for (int64_t nValue : vFrequency) vValues.push_back(Clamp32(nValue));
        unigram.Assign(m_core.nWords, Clamp32(nTotal), vValues);
        Save(unigram, "CoreDict.unig");
        Wrote("CoreDict.unig", "total frequency " + std::to_string(nTotal));

        CPOS pos;
        if (!pos.Assign(vTags)) Fail("cannot assemble the pos table");
        Save(pos, "CoreDict.pos");
        Wrote("CoreDict.pos", std::to_string(m_tags.Size()) + " tags");
    }

    void BuildBigrams() {
        std::vector<std::tuple<int32_t, int32_t, int32_t>> vTriples;
        for (const SourceLine& line : ReadSource(m_source / "bigrams.txt", true)) {
            RequireFields(line, 3, 3, "word, word and count");
            const int32_t nFirst = IdOf(m_core, Gbk(line.vFields[0], line.sWhere), line.sWhere,
                                        "the core dictionary");
            const int32_t nSecond = IdOf(m_core, Gbk(line.vFields[1], line.sWhere), line.sWhere,
                                         "the core dictionary");
            vTriples.emplace_back(nFirst, nSecond, Clamp32(ParseCount(line.vFields[2], line.sWhere)));
        }
        const size_t nPairs = vTriples.size();
        CBigram bigram;
        bigram.Assign(std::move(vTriples), m_core.nWords);
        Save(bigram, "BiWord.big");
        Wrote("BiWord.big", std::to_string(nPairs) + " pair lines");
    }

    void BuildContext(const char* sSource, const CCodeNames& names, const char* sFile) {
        const size_t nTags = names.Size();
        std::vector<std::vector<int32_t>> vTrans(nTags, std::vector<int32_t>(nTags, 0));
        std::vector<int64_t> vFrequency(nTags, -1);
        for (const SourceLine& line : ReadSource(m_source / sSource, true)) {
            RequireFields(line, 2, 3, "tag and count, or tag, tag and count");
            const uint8_t nFirst = names.Code(line.vFields[0], line.sWhere);
            if (line.vFields.size() == 2) {
                vFrequency[nFirst] = ParseCount(line.vFields[1], line.sWhere);
            } else {
                const uint8_t nSecond = names.Code(line.vFields[1], line.sWhere);
                vTrans[nFirst][nSecond] = Clamp32(int64_t(vTrans[nFirst][nSecond]) +
                                                  ParseCount(line.vFields[2], line.sWhere));
            }
        }
        std::vector<int32_t> vTagFrequency;
        int64_t nTotal = 0;
        for (size_t a = 0; a < nTags; ++a) {
            int64_t nFrequency = vFrequency[a];
            if (nFrequency < 0) {
                nFrequency = 0;
                for (int32_t nCount : vTrans[a]) nFrequency += nCount;
            }
            vTagFrequency.push_back(Clamp32(nFrequency));
            nTotal += nFrequency;
        }
        CContextStat context;
        if (!context.Assign(vTagFrequency, vTrans, Clamp32(nTotal))) Fail("cannot assemble the context table");
        Save(context, sFile);
        Wrote(sFile, std::to_string(nTags) + " tags, total " + std::to_string(nTotal));
    }

    void BuildRoles() {
        for (const SourceLine& line : ReadSource(m_source / "roles.txt", true)) {
            RequireFields(line, 1, 1, "one role name");
            m_roles.Add(line.vFields[0], line.sWhere);
        }
        std::vector<TagCounts> vRoles(static_cast<size_t>(m_core.nWords));
        for (const SourceLine& line : ReadSource(m_source / "roles-by-word.txt", true)) {
            RequireFields(line, 2, 2, "word and role:count list");
            const int32_t nId = IdOf(m_core, Gbk(line.vFields[0], line.sWhere), line.sWhere,
                                     "the core dictionary");
            MergeTagCounts(&vRoles[nId], ParseTagCounts(line.vFields[1], m_roles, line.sWhere));
        }
        CPOS roles;
        if (!roles.Assign(vRoles)) Fail("cannot assemble the roles table");
        Save(roles, "nr.role");
        Wrote("nr.role", std::to_string(m_roles.Size()) + " roles");
    }

    void BuildNameAutomaton() {
        std::map<int32_t, int32_t> mOutput;   // declared state -> output tag, -1 = not accepting
        std::vector<std::tuple<int32_t, uint8_t, int32_t>> vMoves;
        int32_t nStates = 0;
        auto ParseState = [&](const std::string& sText, const std::string& sWhere) {
            const int64_t nState = ParseCount(sText, sWhere);
            if (nState >= 100000) Fail(sWhere + ": state numbers stop at 99999");
            nStates = std::max<int32_t>(nStates, static_cast<int32_t>(nState) + 1);
            return static_cast<int32_t>(nState);
        };
        for (const SourceLine& raw : ReadSource(m_source / "names.fsa.txt", true)) {
            std::vector<std::string> vWords;
            for (const std::string& sField : raw.vFields)
                for (const std::string& sWord : Split(sField, ' '))
                    if (!sWord.empty()) vWords.push_back(sWord);
            if (!vWords.empty() && vWords[0] == "state") {
                if (vWords.size() == 2) {
                    mOutput[ParseState(vWords[1], raw.sWhere)] = -1;
                } else if (vWords.size() == 4 && vWords[2] == "accept") {
                    mOutput[ParseState(vWords[1], raw.sWhere)] = m_tags.Code(vWords[3], raw.sWhere);
                } else {
                    Fail(raw.sWhere + ": expected 'state Q' or 'state Q accept TAG'");
                }
            } else if (vWords.size() == 3) {
                vMoves.emplace_back(ParseState(vWords[0], raw.sWhere),
                                    m_roles.Code(vWords[1], raw.sWhere),
                                    ParseState(vWords[2], raw.sWhere));
            } else {
                Fail(raw.sWhere + ": expected 'FROM ROLE TO'");
            }
        }
        const int32_t nSymbols = static_cast<int32_t>(m_roles.Size());
        std::vector<int32_t> vAccept(nStates, 0), vOutput(nStates, 0);
        std::vector<int32_t> vNext(size_t(nStates) * size_t(nSymbols), -1);
        for (const auto& state : mOutput) {
            vAccept[state.first] = state.second >= 0 ? 1 : 0;
            vOutput[state.first] = std::max(state.second, 0);
        }
        for (const auto& move : vMoves)
            vNext[size_t(std::get<0>(move)) * nSymbols + std::get<1>(move)] = std::get<2>(move);
        CFSA fsa;
        if (!fsa.Assign(nSymbols, vAccept, vOutput, vNext)) Fail("cannot assemble the fsa table");
        Save(fsa, "nr.fsa");
        Wrote("nr.fsa", std::to_string(nStates) + " states");
    }

    static bool ParseCodePoint(const std::string& sText, uint32_t* pnValue) {
        if (sText.size() < 3 || sText.compare(0, 2, "U+") != 0) return false;
        size_t nUsed = 0;
        try {
            *pnValue = static_cast<uint32_t>(std::stoul(sText.substr(2), &nUsed, 16));
        } catch (const std::exception&) {
            return false;
        }
        return nUsed == sText.size() - 2 && *pnValue <= 0x10FFFF;
    }

    static std::string Utf8(uint32_t nCodePoint) {
        std::string s;
        if (nCodePoint < 0x80) {
            s += static_cast<char>(nCodePoint);
        } else if (nCodePoint < 0x800) {
            s += static_cast<char>(0xC0 | (nCodePoint >> 6));
            s += static_cast<char>(0x80 | (nCodePoint & 0x3F));
        } else if (nCodePoint < 0x10000) {
            s += static_cast<char>(0xE0 | (nCodePoint >> 12));
            s += static_cast<char>(0x80 | ((nCodePoint >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (nCodePoint & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (nCodePoint >> 18));
            s += static_cast<char>(0x80 | ((nCodePoint >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((nCodePoint >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (nCodePoint & 0x3F));
        }
        return s;
    }

    void BuildCharset() {
        CCharset charset;
        size_t nAssigned = 0;
        for (const SourceLine& line : ReadSource(m_source / "charset.txt", true)) {
            RequireFields(line, 2, 2, "U+XXXX[..U+YYYY] and class");
            const std::string& sRange = line.vFields[0];
            const size_t nDots = sRange.find("..");
            uint32_t nFirst = 0, nLast = 0;
            if (!ParseCodePoint(sRange.substr(0, nDots), &nFirst) ||
                !ParseCodePoint(nDots == std::string::npos ? sRange.substr(0, nDots)
                                                           : sRange.substr(nDots + 2), &nLast) ||
                nLast < nFirst || nLast - nFirst > 0x10000)
                Fail(line.sWhere + ": expected U+XXXX or U+XXXX..U+YYYY");
            const int64_t nClass = ParseCount(line.vFields[1], line.sWhere);
            if (nClass > 255) Fail(line.sWhere + ": classes are 0 to 255");
            for (uint32_t nCodePoint = nFirst; nCodePoint <= nLast; ++nCodePoint) {
                std::string sGbk;
                // Code points with no GBK form do not occur in GBK text.
                if (nCodePoint == 0 || !m_toGbk.Convert(Utf8(nCodePoint), &sGbk)) continue;
                uint32_t nSymbol;
                if (sGbk.size() == 1) {
                    nSymbol = static_cast<uint8_t>(sGbk[0]);
                } else if (sGbk.size() == 2) {
                    nSymbol = static_cast<uint8_t>(sGbk[0]) * 256u + static_cast<uint8_t>(sGbk[1]);
                } else {
                    continue;
                }
                charset.SetClass(nSymbol, static_cast<uint8_t>(nClass));
                ++nAssigned;
            }
        }
        Save(charset, "charset.type");
        Wrote("charset.type", std::to_string(nAssigned) + " symbols classed");
    }

    // A dictionary of words only (no companion file).
    void BuildWordSet(const char* sSource, const char* sFile, bool bRequired) {
        std::vector<std::string> vWords;
        for (const SourceLine& line : ReadSource(m_source / sSource, bRequired)) {
            RequireFields(line, 1, 1, "one word");
            vWords.push_back(Gbk(line.vFields[0], line.sWhere));
        }
        Dictionary dict = BuildDictionary(vWords);
        Save(*dict.pDict, sFile);
        Wrote(sFile, std::to_string(dict.nWords) + " words");
    }

    // word <TAB> tag:count ... -> dictionary and tag table.
    Dictionary BuildTaggedWords(const fs::path& source, bool bRequired, const std::string& sDictFile,
                                const std::string& sPosFile, size_t nTagField,
                                std::vector<int64_t>* pvFrequency) {
        const std::vector<SourceLine> vLines = ReadSource(source, bRequired);
        std::vector<std::string> vWords;
        for (const SourceLine& line : vLines) {
            RequireFields(line, nTagField, nTagField + 1, "word, [frequency,] tag:count list");
            if (line.vFields[0].empty()) Fail(line.sWhere + ": empty word");
            vWords.push_back(Gbk(line.vFields[0], line.sWhere));
        }
        Dictionary dict = BuildDictionary(vWords);
        std::vector<TagCounts> vTags(static_cast<size_t>(dict.nWords));
        if (pvFrequency != nullptr) pvFrequency->assign(static_cast<size_t>(dict.nWords), 0);
        for (size_t i = 0; i < vLines.size(); ++i) {
            const SourceLine& line = vLines[i];
            const int32_t nId = IdOf(dict, vWords[i], line.sWhere, sDictFile.c_str());
            if (pvFrequency != nullptr && nTagField > 1)
                (*pvFrequency)[nId] += ParseCount(line.vFields[1], line.sWhere);
            if (line.vFields.size() > nTagField)
                MergeTagCounts(&vTags[nId], ParseTagCounts(line.vFields[nTagField], m_tags, line.sWhere));
        }
        Save(*dict.pDict, sDictFile);
        Wrote(sDictFile, std::to_string(dict.nWords) + " words");
        CPOS pos;
        if (!pos.Assign(vTags)) Fail("cannot assemble the pos table");
        Save(pos, sPosFile);
        Wrote(sPosFile, "tags of " + std::to_string(dict.nWords) + " words");
        return dict;
    }

    void BuildEnglish() {
        std::vector<int64_t> vFrequency;
        const fs::path english = m_source / "english";
        Dictionary words = BuildTaggedWords(english / "words.txt", true, "English/English.pdat",
                                            "English/English.pos", 2, &vFrequency);
        // The English word list gives each id its spelling as first listed.
        CWordList spellings;
        spellings.BeginBuild();
        std::set<int32_t> vSeen;
        int64_t nTotal = 0;
        for (const SourceLine& line : ReadSource(english / "words.txt", true)) {
            const std::string sGbk = Gbk(line.vFields[0], line.sWhere);
            const int32_t nId = IdOf(words, sGbk, line.sWhere, "English/English.pdat");
            if (vSeen.insert(nId).second) spellings.AddText(nId, sGbk.c_str());
        }
        spellings.EndBuild(words.nWords);
        Save(spellings, "English/English.wordlist");
        Wrote("English/English.wordlist", std::to_string(words.nWords) + " spellings");

        CUnigram unigram;
        std::vector<int32_t> vValues;
        for (int64_t nValue : vFrequency) {
            vValues.push_back(Clamp32(nValue));
            nTotal += nValue;
        }
        unigram.Assign(words.nWords, Clamp32(nTotal), vValues);
        Save(unigram, "English/English.ung");
        Wrote("English/English.ung", "total frequency " + std::to_string(nTotal));

        std::vector<std::vector<int32_t>> vRegular(static_cast<size_t>(words.nWords));
        for (const SourceLine& line : ReadSource(english / "irregular.txt", true)) {
            RequireFields(line, 2, 2, "irregular form and regular form");
            const int32_t nFrom = IdOf(words, Gbk(line.vFields[0], line.sWhere), line.sWhere,
                                       "english/words.txt");
            const int32_t nTo = IdOf(words, Gbk(line.vFields[1], line.sWhere), line.sWhere,
                                     "english/words.txt");
            if (vRegular[nFrom].empty()) vRegular[nFrom].push_back(nTo);
        }
        CIDMaps irregular;
        irregular.Assign(vRegular);
        Save(irregular, "English/Irrel2regular.map");
        Wrote("English/Irrel2regular.map", "irregular forms");

        BuildTaggedWords(english / "names.txt", true, "English/ne.pdat", "English/ne.pos", 1,
                         nullptr);
    }

    void BuildOptionalDictionaries() {
        const std::vector<SourceLine> vUser = ReadSource(m_source / "userdict.txt", false);
        if (!vUser.empty()) {
            CTrie trie;
            for (const SourceLine& line : vUser) {
                RequireFields(line, 1, 2, "word and optional tag");
                std::string sLine = Gbk(line.vFields[0], line.sWhere);
                if (line.vFields.size() > 1) sLine += " " + line.vFields[1];
                trie.AddLine(sLine.c_str());
            }
            Save(trie, "UserDict.pdat");
            Wrote("UserDict.pdat", std::to_string(vUser.size()) + " lines");
        }

        const std::vector<SourceLine> vField = ReadSource(m_source / "fielddict.txt", false);
        if (!vField.empty()) {
            std::vector<std::string> vWords;
            for (const SourceLine& line : vField) {
                RequireFields(line, 2, 2, "word and tag");
                vWords.push_back(Gbk(line.vFields[0], line.sWhere));
            }
            Dictionary field = BuildDictionary(vWords);
            CWordList tags;
            tags.BeginBuild();
            for (size_t i = 0; i < vField.size(); ++i)
                tags.AddText(IdOf(field, vWords[i], vField[i].sWhere, "FieldDict.pdat"),
                             vField[i].vFields[1].c_str());
            tags.EndBuild(field.nWords);
            Save(*field.pDict, "FieldDict.pdat");
            Save(tags, "FieldDict.pos");
            Wrote("FieldDict.pdat", std::to_string(field.nWords) + " words, with FieldDict.pos");
        }

        if (fs::exists(m_source / "grandict.txt"))
            BuildTaggedWords(m_source / "grandict.txt", true, "GranDict.pdat", "GranDict.pos", 1,
                             nullptr);

        const std::vector<SourceLine> vSentiment = ReadSource(m_source / "sentiment.txt", false);
        if (!vSentiment.empty()) {
            std::vector<std::string> vWords;
            for (const SourceLine& line : vSentiment) {
                RequireFields(line, 2, 2, "word and weight");
                vWords.push_back(Gbk(line.vFields[0], line.sWhere));
            }
            Dictionary dict = BuildDictionary(vWords);
            std::vector<int32_t> vWeights(static_cast<size_t>(dict.nWords), 0);
            for (size_t i = 0; i < vSentiment.size(); ++i)
                vWeights[IdOf(dict, vWords[i], vSentiment[i].sWhere, "sentiment.pdat")] =
                    Clamp32(ParseCount(vSentiment[i].vFields[1], vSentiment[i].sWhere, true));
            CUnigram weights;
            weights.Assign(dict.nWords, 0, vWeights);
            Save(*dict.pDict, "sentiment.pdat");
            Save(weights, "sentiment.ung");
            Wrote("sentiment.pdat", std::to_string(dict.nWords) + " words, with sentiment.ung");
        }
    }

    // One character set's tables: a byte-mode dictionary of its multi-byte
    // characters and the text of each id.
    struct CharacterTable {
        Dictionary dict;
        std::vector<std::string> vUnits;   // in id order
    };

    CharacterTable WriteCharacterTable(const std::vector<std::string>& vUnits, const std::string& sName) {
        CharacterTable table;
        table.dict = BuildDictionary(vUnits, true);
        CWordList texts;
        texts.BeginBuild();
        for (const std::string& sUnit : vUnits) {
            const int32_t nId = table.dict.pDict->Search(sUnit.c_str());
            if (nId >= static_cast<int32_t>(table.vUnits.size())) {
                table.vUnits.push_back(sUnit);
                texts.AddText(nId, sUnit.c_str());
            }
        }
        texts.EndBuild(table.dict.nWords);
        Save(*table.dict.pDict, sName + ".pdat");
        Save(texts, sName + ".wordlist");
        Wrote(sName + ".pdat", std::to_string(table.dict.nWords) + " characters, with .wordlist");
        return table;
    }

    // from-table id -> to-table id of the same character, through Unicode.
    void WriteCharacterMap(const CharacterTable& from, const char* sFromCharset,
                           const CharacterTable& to, const char* sToCharset, const std::string& sFile) {
        CConverter convert(sToCharset, sFromCharset);
        std::vector<std::vector<int32_t>> vTargets(from.vUnits.size());
        size_t nMapped = 0;
        for (size_t nId = 0; nId < from.vUnits.size(); ++nId) {
            std::string sConverted;
            if (!convert.Convert(from.vUnits[nId], &sConverted) || sConverted.empty()) continue;
            const int32_t nTarget = to.dict.pDict->Search(sConverted.c_str());
            if (nTarget < 0) continue;
            vTargets[nId].push_back(nTarget);
            ++nMapped;
        }
        CIDMaps map;
        map.Assign(vTargets);
        Save(map, sFile);
        Wrote(sFile, std::to_string(nMapped) + " characters mapped");
    }

    // Every valid double-byte character of a character set, in code order.
    static std::vector<std::string> DoubleByteCharacters(const char* sCharset, int nTrailFirst,
                                                         bool bSkipLowTrails) {
        CConverter toUtf8("UTF-8", sCharset);
        std::vector<std::string> vUnits;
        for (int nLead = 0x81; nLead <= 0xFE; ++nLead) {
            for (int nTrail = nTrailFirst; nTrail <= 0xFE; ++nTrail) {
                if (nTrail == 0x7F || (bSkipLowTrails && nTrail > 0x7E && nTrail < 0xA1)) continue;
                const std::string sUnit{static_cast<char>(nLead), static_cast<char>(nTrail)};
                std::string sUtf8;
                if (toUtf8.Convert(sUnit, &sUtf8) && !sUtf8.empty()) vUnits.push_back(sUnit);
            }
        }
        return vUnits;
    }

    void BuildEncodingTables() {
        const std::vector<std::string> vGbk = DoubleByteCharacters("GBK", 0x40, false);
        std::vector<std::string> vUtf8;
        {
            CConverter toUtf8("UTF-8", "GBK");
            for (const std::string& sUnit : vGbk) {
                std::string sUtf8;
                toUtf8.Convert(sUnit, &sUtf8);
                vUtf8.push_back(sUtf8);
            }
        }
        // UTF-8 callers.
        const CharacterTable gbka = WriteCharacterTable(vGbk, "GBKA");
        const CharacterTable utf8 = WriteCharacterTable(vUtf8, "UTF8");
        WriteCharacterMap(utf8, "UTF-8", gbka, "GBK", "UTF2GBKA.map");
        WriteCharacterMap(gbka, "GBK", utf8, "UTF-8", "GBKA2UTF.map");
        // BIG5 callers.
        const CharacterTable gbk = WriteCharacterTable(vGbk, "GBK");
        const CharacterTable big5 = WriteCharacterTable(DoubleByteCharacters("BIG5", 0x40, true), "BIG5");
        WriteCharacterMap(big5, "BIG5", gbk, "GBK", "BIG2GBK.map");
        WriteCharacterMap(gbk, "GBK", big5, "BIG5", "GBK2BIG.map");
    }

    fs::path m_source;
    fs::path m_output;
    BuildOptions m_options;
    CConverter m_toGbk;
    std::string m_sConfig;
    CCodeNames m_tags{"tag"};
    CCodeNames m_roles{"role"};
    Dictionary m_core;
};

}  // namespace

bool BuildData(const std::string& sSourceDir, const std::string& sOutputDir,
               const BuildOptions& options, std::string* psError) {
    try {
        CBuilder builder(sSourceDir, sOutputDir, options);
        builder.Run();
        return true;
    } catch (const CBuildError& error) {
        *psError = error.what();
    } catch (const std::exception& error) {
        *psError = std::string("cannot build the Data directory: ") + error.what();
    }
    return false;
}

}  // namespace tavro_tools
