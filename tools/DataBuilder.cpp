/*
 * Turns a directory of UTF-8 plain-text sources into the binary tables of a Data directory, with
 * every word stored in GBK. BuildData makes a CBuilder whose Run calls one step per group of
 * outputs in a fixed order: the configuration and tag set come first because later steps code tags
 * through m_tags, and the core dictionary comes before every step that looks words up by core id.
 * Source files are read into SourceLine records. A fault confined to one line throws CLineError,
 * which ForEachLine records in the report before skipping the line, while any other CBuildError
 * stops the build and becomes BuildData's error text.
 */
#include "DataBuilder.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <deque>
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
#include "segment/WordContext.h"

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

// Used for faults that leave the rest of the build without meaning; nothing in the builder catches
// it except BuildData.
[[noreturn]] void Fail(const std::string& sMessage) { throw CBuildError(sMessage); }

// A problem confined to one source line: the line is reported and skipped,
// and the build goes on.
class CLineError : public CBuildError {
public:
    using CBuildError::CBuildError;
};

// Only ForEachLine catches this. Thrown outside it, the error ends the build just as Fail does,
// since CLineError derives from CBuildError.
[[noreturn]] void Reject(const std::string& sMessage) { throw CLineError(sMessage); }

// Tag and role codes are one byte and are handed out from 0, so at most 255 names fit, with codes
// 0 to 254.
constexpr size_t kMaxTags = 255;   // code 255 means "no tag"

// Longer words are refused: no real word comes near it, and it keeps every
// record of the lattice and the trie within its fixed fields.
constexpr size_t kMaxWordBytes = 100;

// Accepts one- to four-byte sequences by their lead byte and checks only that each continuation
// byte has the form 10xxxxxx. Leads 80 to C1 and F5 to FF fail at once.
bool IsValidUtf8(const std::string& sText) {
    const size_t nLength = sText.size();
    for (size_t i = 0; i < nLength;) {
        const unsigned char c = static_cast<unsigned char>(sText[i]);
        size_t nMore;
        if (c < 0x80) {
            nMore = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            nMore = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            nMore = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            nMore = 3;
        } else {
            return false;
        }
        // Written as a subtraction from the length so it cannot wrap, since i < nLength here. For
        // a trailing E4 B8, nLength - i - 1 is 1, below the 2 bytes needed, so the text fails.
        if (nMore > nLength - i - 1) return false;
        for (size_t k = 1; k <= nMore; ++k)
            if ((static_cast<unsigned char>(sText[i + k]) & 0xC0) != 0x80) return false;
        i += nMore + 1;
    }
    return true;
}

// ---------------------------------------------------------------- encodings

// One direction of the system's character-set converter.
class CConverter {
public:
    // iconv_open reports failure as (iconv_t)-1, not null. The constructor then throws, so any
    // CConverter that exists holds an open handle.
    CConverter(const char* sTo, const char* sFrom) : m_hIconv(iconv_open(sTo, sFrom)) {
        if (m_hIconv == reinterpret_cast<iconv_t>(-1))
            Fail(std::string("the system cannot convert from ") + sFrom + " to " + sTo);
    }
    ~CConverter() { iconv_close(m_hIconv); }
    // Copying is deleted because the destructor closes the handle, and two copies would close it
    // twice.
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;

    // False when some character has no form in the target encoding.
    bool Convert(const std::string& sText, std::string* psOut) {
        psOut->clear();
        // Resets the conversion state first, so one converter can serve many calls without a shift
        // state left over from an earlier text.
        iconv(m_hIconv, nullptr, nullptr, nullptr, nullptr);
        // iconv takes a non-const input pointer, hence the copy.
        std::vector<char> vIn(sText.begin(), sText.end());
        // Room for four output bytes per input byte, plus 16 for the flush below.
        std::vector<char> vOut(sText.size() * 4 + 16);
        char* pIn = vIn.data();
        size_t nInLeft = vIn.size();
        char* pOut = vOut.data();
        size_t nOutLeft = vOut.size();
        // A -1 return, for a character with no target form or an invalid input sequence, makes the
        // whole text fail, and psOut stays cleared.
        if (iconv(m_hIconv, &pIn, &nInLeft, &pOut, &nOutLeft) == static_cast<size_t>(-1))
            return false;
        // The call with null input writes any closing shift sequence the target encoding needs.
        if (iconv(m_hIconv, nullptr, nullptr, &pOut, &nOutLeft) == static_cast<size_t>(-1))
            return false;
        // vOut.size() - nOutLeft is the number of bytes written.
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

// getline drops a final empty field, so it is appended here. "a\tb\t" gives {"a","b",""}, "" gives
// no parts, and "\t" gives two empty parts.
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
    // Binary mode keeps the bytes as they are; the CR of CRLF lines is removed by hand below.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (bRequired) Fail(path.string() + ": cannot open this required source file");
        return vLines;
    }
    std::string sLine;
    int nLine = 0;
    // nLine counts every physical line, blank and comment lines too, so the "file:line" of a
    // record matches the line number an editor shows.
    while (std::getline(in, sLine)) {
        ++nLine;
        if (!sLine.empty() && sLine.back() == '\r') sLine.pop_back();
        // A byte-order mark is dropped only at the start of the first line.
        if (nLine == 1 && sLine.compare(0, 3, "\xEF\xBB\xBF") == 0) sLine.erase(0, 3);
        // The UTF-8 check runs before comments are skipped, so an invalid byte anywhere, even in a
        // comment, stops the build rather than skipping the line.
        if (!IsValidUtf8(sLine))
            Fail(path.string() + ":" + std::to_string(nLine) + ": not UTF-8 text (sources are UTF-8)");
        // Only a '#' in the first byte marks a comment; a '#' later in a line stays part of its
        // field.
        if (sLine.empty() || sLine[0] == '#') continue;
        vLines.push_back({path.string() + ":" + std::to_string(nLine), Split(sLine, '\t')});
    }
    return vLines;
}

// Throws through Reject, so inside ForEachLine a wrong field count skips the line.
void RequireFields(const SourceLine& line, size_t nMin, size_t nMax, const char* sShape) {
    if (line.vFields.size() < nMin || line.vFields.size() > nMax)
        Reject(line.sWhere + ": expected " + sShape);
}

// Accepts only text that std::stoll consumes in full: "12" is 12, while "12x", "" and "1.5" are
// rejected. Values must fit in int32, and negatives pass only with bSigned. stoll skips leading
// whitespace and takes a sign, so " 7" and "+7" pass.
int64_t ParseCount(const std::string& sText, const std::string& sWhere, bool bSigned = false) {
    size_t nUsed = 0;
    long long nValue = 0;
    try {
        // Out-of-range and non-numeric text throw. Both set nUsed to 0 so they fall into the
        // rejection below.
        nValue = std::stoll(sText, &nUsed);
    } catch (const std::exception&) {
        nUsed = 0;
    }
    if (nUsed == 0 || nUsed != sText.size() || (!bSigned && nValue < 0) ||
        nValue > INT32_MAX || nValue < INT32_MIN)
        Reject(sWhere + ": '" + sText + "' is not a valid count");
    return nValue;
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, so sums of int32 counts kept in
// int64 come back in range.
int32_t Clamp32(int64_t nValue) {
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(nValue, INT32_MIN), INT32_MAX));
}

// A set of named codes (tags or roles), numbered in file order.
class CCodeNames {
public:
    CCodeNames(const char* sKind) : m_sKind(sKind) {}
    // A bad name, a 256th name or a repeated name is a Fail, not a Reject, because these lists
    // define every code. A name's code is its position, so the third name added gets code 2.
    void Add(const std::string& sName, const std::string& sWhere) {
        if (sName.empty() || sName.size() > 39) Fail(sWhere + ": a " + m_sKind + " name needs 1 to 39 bytes");
        if (m_vNames.size() >= kMaxTags) Fail(sWhere + ": more than 255 " + m_sKind + "s");
        if (!m_mCodes.emplace(sName, static_cast<int>(m_vNames.size())).second)
            Fail(sWhere + ": " + m_sKind + " '" + sName + "' is listed twice");
        m_vNames.push_back(sName);
    }
    // An unknown name rejects only the line that used it.
    uint8_t Code(const std::string& sName, const std::string& sWhere) const {
        auto it = m_mCodes.find(sName);
        if (it == m_mCodes.end()) Reject(sWhere + ": unknown " + m_sKind + " '" + sName + "'");
        return static_cast<uint8_t>(it->second);
    }
    size_t Size() const { return m_vNames.size(); }

private:
    std::string m_sKind;
    // m_vNames holds the names in code order, and its size is the next code to hand out.
    std::vector<std::string> m_vNames;
    std::map<std::string, int> m_mCodes;
};

using TagCounts = std::vector<std::pair<uint8_t, int32_t>>;

// "tag:count tag:count" -> codes with counts, in the order given.
TagCounts ParseTagCounts(const std::string& sText, const CCodeNames& names,
                         const std::string& sWhere) {
    TagCounts vCounts;
    // Items are split on single spaces, so runs of spaces give empty items, which are skipped.
    for (const std::string& sItem : Split(sText, ' ')) {
        if (sItem.empty()) continue;
        // The last colon splits the name from the count, so a name may hold colons: "a:b:3" is tag
        // "a:b" with count 3. A missing count, as in "n:", fails in ParseCount.
        const size_t nColon = sItem.rfind(':');
        if (nColon == std::string::npos || nColon == 0)
            Reject(sWhere + ": expected tag:count, found '" + sItem + "'");
        const uint8_t nCode = names.Code(sItem.substr(0, nColon), sWhere);
        const int32_t nCount = Clamp32(ParseCount(sItem.substr(nColon + 1), sWhere));
        // A tag listed twice in one list adds up: "n:2 v:1 n:3" gives n:5 then v:1, in order of
        // first appearance.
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

// Adds vFrom into *pInto by code, clamping each sum. Codes new to *pInto are appended in vFrom's
// order.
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
    // m_toGbk is built here. If the system has no UTF-8 to GBK conversion, the constructor throws
    // CBuildError, which BuildData reports.
    CBuilder(const fs::path& source, const fs::path& output, const BuildOptions& options,
             BuildReport* pReport)
        : m_source(source), m_output(output), m_options(options), m_pReport(pReport),
          m_toGbk("GBK", "UTF-8") {}

    void Run() {
        // The English subdirectory is made first because BuildEnglish saves straight into it.
        // create_directories also makes OUTPUT_DIR itself, and it is no error if both already
        // exist.
        fs::create_directories(m_output / "English");
        CopyConfiguration();
        BuildTagSet();
        BuildCoreDictionary();
        // Bigrams, word context, roles and the name automaton all look words up in m_core, so they
        // must follow BuildCoreDictionary.
        BuildBigrams();
        BuildContext("pos-context.txt", m_tags, "TAVRO.ctx");
        BuildWordContext();
        // Roles must exist before nr.ctx and nr.fsa, which code their lines through m_roles.
        BuildRoles();
        BuildContext("role-context.txt", m_roles, "nr.ctx");
        BuildNameAutomaton();
        BuildCharset();
        BuildWordSet("stopwords.txt", "KeyBlackList.pdat", true);
        BuildEnglish();
        BuildOptionalDictionaries();
        // With --no-encoding-tables, no character table or character map is written.
        if (m_options.bEncodingTables) BuildEncodingTables();
    }

private:
    // A dictionary built from GBK words in order, and the id of each word.
    struct Dictionary {
        std::unique_ptr<CPDAT> pDict;
        // The dictionary's own word count. It can be below the number of words given, because
        // several words can end under one id.
        int32_t nWords = 0;
    };

    // A source line whose word was accepted, with the word in GBK.
    struct AcceptedWord {
        // Points into a vector of source lines that must outlive this record; see m_vKeptSources.
        const SourceLine* pLine;
        std::string sGbk;
    };

    // Runs fn on every line; a line it rejects is reported and skipped.
    template <class Line, class F>
    void ForEachLine(const std::vector<Line>& vLines, F&& fn) {
        // Only CLineError is caught; a Fail inside fn still ends the build. The error text already
        // holds "file:line" and goes to the report as it is.
        for (const Line& line : vLines) {
            try {
                fn(line);
            } catch (const CLineError& error) {
                m_pReport->vSkipped.push_back(error.what());
            }
        }
    }

    // Converts one field. A character with no GBK form rejects the line.
    std::string Gbk(const std::string& sUtf8, const std::string& sWhere) {
        std::string sGbk;
        if (!m_toGbk.Convert(sUtf8, &sGbk))
            Reject(sWhere + ": '" + sUtf8 + "' has a character with no GBK form");
        return sGbk;
    }

    // The word of a line, checked: not empty, convertible, not too long.
    std::string GbkWord(const SourceLine& line) {
        if (line.vFields.empty() || line.vFields[0].empty()) Reject(line.sWhere + ": empty word");
        std::string sGbk = Gbk(line.vFields[0], line.sWhere);
        // The limit counts GBK bytes, so 100 bytes is 50 double-byte characters or 100 ASCII ones.
        if (sGbk.size() > kMaxWordBytes)
            Reject(line.sWhere + ": word longer than " + std::to_string(kMaxWordBytes) + " bytes");
        return sGbk;
    }

    // The lines of a word list whose shape and word are acceptable.
    std::vector<AcceptedWord> AcceptWords(const std::vector<SourceLine>& vLines, size_t nMinFields,
                                          size_t nMaxFields, const char* sShape) {
        // A line rejected for its shape or its word is left out of the result, so later passes
        // never see it.
        std::vector<AcceptedWord> vAccepted;
        ForEachLine(vLines, [&](const SourceLine& line) {
            RequireFields(line, nMinFields, nMaxFields, sShape);
            vAccepted.push_back({&line, GbkWord(line)});
        });
        return vAccepted;
    }

    static std::vector<std::string> GbkWords(const std::vector<AcceptedWord>& vAccepted) {
        std::vector<std::string> vWords;
        for (const AcceptedWord& word : vAccepted) vWords.push_back(word.sGbk);
        return vWords;
    }

    // Progress goes to stdout unless --quiet was given.
    void Wrote(const std::string& sFile, const std::string& sWhat) {
        if (!m_options.bQuiet) std::printf("  %-28s %s\n", sFile.c_str(), sWhat.c_str());
    }

    template <class T>
    void Save(const T& table, const std::string& sFile) {
        // T's Save takes a path and returns false on failure. Any failed write stops the build.
        if (!table.Save((m_output / sFile).string())) Fail((m_output / sFile).string() + ": cannot write");
    }

    // Words go in in source order, and several can end under one id, so callers look ids up with
    // Search rather than taking positions. bByteMode is passed on to CPDAT for the character
    // tables.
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
        // Search returns a negative id for a word the dictionary does not hold.
        const int32_t nId = dict.pDict->Search(sGbk.c_str());
        if (nId < 0) Reject(sWhere + ": the word is not in " + sDictName);
        return nId;
    }

    // A required file with only comments or blank lines counts as having no records and stops the
    // build.
    std::vector<SourceLine> ReadRequired(const fs::path& path) {
        std::vector<SourceLine> vLines = ReadSource(path, true);
        if (vLines.empty()) Fail(path.string() + ": this required source has no records");
        return vLines;
    }

    void CopyConfiguration() {
        // The text is kept in m_sConfig because BuildTagSet reads its TagSet key.
        const fs::path config = m_source / "Configure.xml";
        std::ifstream in(config, std::ios::binary);
        if (!in) Fail(config.string() + ": cannot open this required source file");
        std::ostringstream content;
        content << in.rdbuf();
        m_sConfig = content.str();
        // trunc replaces any older Configure.xml in OUTPUT_DIR.
        std::ofstream out(m_output / "Configure.xml", std::ios::binary | std::ios::trunc);
        out << m_sConfig;
        // The stream state is checked after the write, which covers both a failed open and a
        // failed write.
        if (!out) Fail((m_output / "Configure.xml").string() + ": cannot write");
        Wrote("Configure.xml", "copied");
        // The licences and credits of what the sources were made from travel
        // with the Data they are in.
        if (fs::exists(m_source / "NOTICE.txt")) {
            fs::copy_file(m_source / "NOTICE.txt", m_output / "NOTICE.txt",
                          fs::copy_options::overwrite_existing);
            Wrote("NOTICE.txt", "copied");
        }
    }

    void BuildTagSet() {
        std::string sTagSetFile;
        // TagSet must name a plain file, with no '/', so the map lands directly in OUTPUT_DIR.
        if (!tavro::FindConfigValue("TagSet", m_sConfig, &sTagSetFile) || sTagSetFile.empty() ||
            sTagSetFile.find('/') != std::string::npos)
            Fail((m_source / "Configure.xml").string() +
                 ": needs a TagSet key naming the tag map file, e.g. <TagSet>TAVRO.map</TagSet>");
        // One column per map file, each holding one entry per tag, in tag-code order.
        std::vector<std::string> vColumns[4];
        // The tag set defines every code, so any fault in it stops the build.
        for (const SourceLine& line : ReadRequired(m_source / "tagset.txt")) {
            if (line.vFields.empty() || line.vFields.size() > 4)
                Fail(line.sWhere + ": expected tag [first-level alternative alternative-first-level]");
            m_tags.Add(line.vFields[0], line.sWhere);
            // A missing or empty field falls back to the tag name, and column 0 is always the tag
            // name itself: "vn\tv" gives vn, v, vn, vn for the four maps.
            for (int i = 0; i < 4; ++i) {
                const std::string& sText =
                    i < static_cast<int>(line.vFields.size()) && !line.vFields[i].empty()
                        ? line.vFields[i] : line.vFields[0];
                vColumns[i].push_back(sText);
            }
        }
        // Column i goes to kFiles[i]: the TagSet file gets the tag names as they are, and the
        // other three get the alternatives.
        const std::string kFiles[4] = {sTagSetFile, "TAVRO_First.map", "PKU.map", "PKU_First.map"};
        for (int i = 0; i < 4; ++i) {
            CPOSmap map;
            map.Assign(vColumns[i]);
            Save(map, kFiles[i]);
            Wrote(kFiles[i], std::to_string(vColumns[i].size()) + " tags");
        }
    }

    void BuildCoreDictionary() {
        // Two passes. The dictionary is built from every accepted word first so that ids exist,
        // then frequencies and tags are summed by id. A line rejected in the second pass keeps its
        // word in CoreDict.pdat with nothing added to its counts.
        const std::vector<SourceLine> vLines = ReadRequired(m_source / "words.txt");
        const std::vector<AcceptedWord> vWords =
            AcceptWords(vLines, 2, 3, "word, frequency and optional tag:count list");
        m_core = BuildDictionary(GbkWords(vWords));
        // Frequencies stay int64 while summing and are clamped only when handed to the unigram
        // table.
        std::vector<int64_t> vFrequency(static_cast<size_t>(m_core.nWords), 0);
        std::vector<TagCounts> vTags(static_cast<size_t>(m_core.nWords));
        int64_t nTotal = 0;
        ForEachLine(vWords, [&](const AcceptedWord& word) {
            const SourceLine& line = *word.pLine;
            // Words that differ only in ASCII case share one id, as do
            // repeated lines: their counts add up.
            const int32_t nId = IdOf(m_core, word.sGbk, line.sWhere, "the core dictionary");
            // Count and tags are both parsed before any total is touched, so a rejected line
            // changes nothing.
            const int64_t nFrequency = ParseCount(line.vFields[1], line.sWhere);
            TagCounts vLineTags;
            if (line.vFields.size() > 2) vLineTags = ParseTagCounts(line.vFields[2], m_tags, line.sWhere);
            // Lines "x\t10\tn:4" and "x\t5\tn:1 v:2" leave x with frequency 15 and tags n:5, v:2.
            vFrequency[nId] += nFrequency;
            nTotal += nFrequency;
            MergeTagCounts(&vTags[nId], vLineTags);
        });
        Save(*m_core.pDict, "CoreDict.pdat");
        Wrote("CoreDict.pdat", std::to_string(m_core.nWords) + " words");

        CUnigram unigram;
        std::vector<int32_t> vValues;
        for (int64_t nValue : vFrequency) vValues.push_back(Clamp32(nValue));
        // The total is the sum of all accepted frequencies, clamped once at the end.
        unigram.Assign(m_core.nWords, Clamp32(nTotal), vValues);
        Save(unigram, "CoreDict.unig");
        Wrote("CoreDict.unig", "total frequency " + std::to_string(nTotal));

        CPOS pos;
        // Assign takes one tag:count list per core id, in id order.
        if (!pos.Assign(vTags)) Fail("cannot assemble the pos table");
        Save(pos, "CoreDict.pos");
        Wrote("CoreDict.pos", std::to_string(m_tags.Size()) + " tags");
        // Needs the tag lists by id as well as the accepted words, so it runs inside this step.
        BuildSuffixTags(vWords, vTags);
    }

    // CoreDict.sfx: for each double-byte character that is a core word, how
    // many core words of two or three characters end in it, by their main
    // tag (the one with the highest count; the earliest listed on a tie). A
    // word the tagger has no entry for is mostly such a compound, and its
    // last character tells its class far better than one default tag does.
    // Words count once each, whatever their frequency: unknown words are
    // rare words, whose classes the word types show better than the tokens.
    // Longer words are mostly idioms and set phrases, whose last character
    // says little about a new word's class.
    void BuildSuffixTags(const std::vector<AcceptedWord>& vWords, const std::vector<TagCounts>& vTags) {
        // vByLast[id of the last character] counts, per main-tag code, the words ending in that
        // character. std::map keeps the codes sorted.
        std::vector<std::map<uint8_t, int32_t>> vByLast(static_cast<size_t>(m_core.nWords));
        std::vector<bool> vCounted(static_cast<size_t>(m_core.nWords), false);
        for (const AcceptedWord& word : vWords) {
            const std::string& sGbk = word.sGbk;
            size_t nLast = 0, nSymbols = 0;
            // Walks GBK symbols: a byte of 0x80 or more with a byte after it starts a two-byte
            // symbol, and anything else is one byte. A six-byte word of three double-byte
            // characters ends with nLast 4 and nSymbols 3.
            for (size_t i = 0; i < sGbk.size(); ++nSymbols) {
                nLast = i;
                i += static_cast<unsigned char>(sGbk[i]) >= 0x80 && i + 1 < sGbk.size() ? 2 : 1;
            }
            // Needs two or three symbols and a two-byte last symbol. "ab" followed by one
            // double-byte character also passes, since only the last symbol must be double-byte.
            if (nSymbols < 2 || nSymbols > 3 || sGbk.size() - nLast != 2) continue;
            // The length-bounded Search looks up the whole word and, below, its last two bytes
            // alone. A word whose last character is not itself a core word is left out.
            const int32_t nId = m_core.pDict->Search(sGbk.c_str(), sGbk.size());
            const int32_t nLastId = m_core.pDict->Search(sGbk.c_str() + nLast, 2);
            // Repeated lines share an id; each word counts once.
            if (nId < 0 || nLastId < 0 || vCounted[static_cast<size_t>(nId)]) continue;
            vCounted[static_cast<size_t>(nId)] = true;
            const TagCounts& vWordTags = vTags[static_cast<size_t>(nId)];
            if (vWordTags.empty()) continue;
            // Strict > keeps the earliest entry on a tie: n:3 v:3 gives n.
            auto main = vWordTags.begin();
            for (auto it = vWordTags.begin(); it != vWordTags.end(); ++it)
                if (it->second > main->second) main = it;
            ++vByLast[static_cast<size_t>(nLastId)][main->first];
        }
        // The table ends at the last id with entries; the loader answers
        // "no entries" for the ids past it.
        size_t nIds = vByLast.size();
        while (nIds > 0 && vByLast[nIds - 1].empty()) --nIds;
        // One entry per id up to the last id with words; ids in between with no words get an empty
        // list.
        std::vector<TagCounts> vSuffixTags(nIds);
        size_t nCharacters = 0;
        for (size_t nId = 0; nId < nIds; ++nId) {
            for (const auto& item : vByLast[nId]) vSuffixTags[nId].push_back(item);
            // Counts last characters with at least one word, only for the message.
            nCharacters += vByLast[nId].empty() ? 0 : 1;
        }
        CPOS suffixes;
        if (!suffixes.Assign(vSuffixTags)) Fail("cannot assemble the last-character tag table");
        Save(suffixes, "CoreDict.sfx");
        Wrote("CoreDict.sfx", std::to_string(nCharacters) + " last characters");
    }

    void BuildBigrams() {
        // One (first id, second id, count) per accepted line. Lines are not merged here; repeats
        // reach CBigram::Assign as separate triples.
        std::vector<std::tuple<int32_t, int32_t, int32_t>> vTriples;
        ForEachLine(ReadSource(m_source / "bigrams.txt", true), [&](const SourceLine& line) {
            RequireFields(line, 3, 3, "word, word and count");
            // Both words must already be core words; either one missing rejects the line.
            const int32_t nFirst = IdOf(m_core, Gbk(line.vFields[0], line.sWhere), line.sWhere,
                                        "the core dictionary");
            const int32_t nSecond = IdOf(m_core, Gbk(line.vFields[1], line.sWhere), line.sWhere,
                                         "the core dictionary");
            vTriples.emplace_back(nFirst, nSecond, Clamp32(ParseCount(line.vFields[2], line.sWhere)));
        });
        // Taken before the move, which leaves vTriples in an unspecified state.
        const size_t nPairs = vTriples.size();
        CBigram bigram;
        bigram.Assign(std::move(vTriples), m_core.nWords);
        Save(bigram, "BiWord.big");
        Wrote("BiWord.big", std::to_string(nPairs) + " pair lines");
    }

    // TAVRO.wctx from the optional word-context.txt (tavro-train writes it
    // from a tagged corpus); without that source no file is written, and
    // the tagger scores every step by tag statistics.
    void BuildWordContext() {
        // Optional: a missing file, or one with only comments, reads as no lines.
        const std::vector<SourceLine> vLines = ReadSource(m_source / "word-context.txt", false);
        const fs::path output = m_output / "TAVRO.wctx";
        if (vLines.empty()) {
            // A Data directory rebuilt in place must not keep an old one.
            std::error_code error;
            // The error_code overload makes a missing old file no error.
            fs::remove(output, error);
            return;
        }
        // Per-tag totals from the two-field lines, indexed by tag code.
        std::vector<int32_t> vTotals(m_tags.Size(), 0);
        std::vector<tavro::WordContextCell> vCells;
        ForEachLine(vLines, [&](const SourceLine& line) {
            // The range check comes first; three or four fields pass it and then fail the
            // five-field check below.
            RequireFields(line, 2, 5, "tag and count, or word, before or after, tag, tag and count");
            if (line.vFields.size() == 2) {
                const uint8_t nTag = m_tags.Code(line.vFields[0], line.sWhere);
                // Repeated total lines for one tag add up, clamped.
                vTotals[nTag] = Clamp32(int64_t(vTotals[nTag]) + ParseCount(line.vFields[1], line.sWhere));
                return;
            }
            RequireFields(line, 5, 5, "word, before or after, tag, tag and count");
            const std::string& sKind = line.vFields[1];
            if (sKind != "before" && sKind != "after")
                Reject(line.sWhere + ": expected before or after, not '" + sKind + "'");
            // Zero-initialised, so any field not set below starts at 0.
            tavro::WordContextCell cell = {};
            cell.nWordId = IdOf(m_core, Gbk(line.vFields[0], line.sWhere), line.sWhere, "the core dictionary");
            cell.nKind = sKind == "before" ? tavro::CWordContext::kBefore : tavro::CWordContext::kAfter;
            cell.nTag = m_tags.Code(line.vFields[2], line.sWhere);
            cell.nOtherTag = m_tags.Code(line.vFields[3], line.sWhere);
            cell.nCount = Clamp32(ParseCount(line.vFields[4], line.sWhere));
            vCells.push_back(cell);
        });
        // Counted before the move, for the message.
        const size_t nCells = vCells.size();
        tavro::CWordContext context;
        if (!context.Assign(vTotals, std::move(vCells))) Fail("cannot assemble the word context table");
        Save(context, "TAVRO.wctx");
        Wrote("TAVRO.wctx", std::to_string(context.WordCount()) + " words, " + std::to_string(nCells) + " cells");
    }

    // Shared by TAVRO.ctx and nr.ctx with different code sets: names fixes both the matrix size
    // and the code of each name.
    void BuildContext(const char* sSource, const CCodeNames& names, const char* sFile) {
        const size_t nTags = names.Size();
        std::vector<std::vector<int32_t>> vTrans(nTags, std::vector<int32_t>(nTags, 0));
        // -1 marks a tag with no frequency line of its own.
        std::vector<int64_t> vFrequency(nTags, -1);
        ForEachLine(ReadSource(m_source / sSource, true), [&](const SourceLine& line) {
            RequireFields(line, 2, 3, "tag and count, or tag, tag and count");
            const uint8_t nFirst = names.Code(line.vFields[0], line.sWhere);
            if (line.vFields.size() == 2) {
                // A second frequency line for the same tag replaces the first rather than adding
                // to it.
                vFrequency[nFirst] = ParseCount(line.vFields[1], line.sWhere);
            } else {
                const uint8_t nSecond = names.Code(line.vFields[1], line.sWhere);
                const int64_t nCount = ParseCount(line.vFields[2], line.sWhere);
                // Transition counts for one pair of codes add up, clamped.
                vTrans[nFirst][nSecond] = Clamp32(int64_t(vTrans[nFirst][nSecond]) + nCount);
            }
        });
        std::vector<int32_t> vTagFrequency;
        int64_t nTotal = 0;
        for (size_t a = 0; a < nTags; ++a) {
            int64_t nFrequency = vFrequency[a];
            // Without its own line, a tag's frequency is its row sum: a tag with only "a\tb\t3"
            // and "a\tc\t4" gets 7.
            if (nFrequency < 0) {
                nFrequency = 0;
                for (int32_t nCount : vTrans[a]) nFrequency += nCount;
            }
            vTagFrequency.push_back(Clamp32(nFrequency));
            // nTotal adds the unclamped frequencies and is clamped once for Assign.
            nTotal += nFrequency;
        }
        CContextStat context;
        if (!context.Assign(vTagFrequency, vTrans, Clamp32(nTotal))) Fail("cannot assemble the context table");
        Save(context, sFile);
        Wrote(sFile, std::to_string(nTags) + " tags, total " + std::to_string(nTotal));
    }

    void BuildRoles() {
        // The roles are the automaton's symbols: any fault stops the build.
        for (const SourceLine& line : ReadRequired(m_source / "roles.txt")) {
            // Exactly one field. Anything else stops the build, since the roles are the
            // automaton's symbols.
            if (line.vFields.size() != 1) Fail(line.sWhere + ": expected one role name");
            m_roles.Add(line.vFields[0], line.sWhere);
        }
        // Role lists per core id. A word may have several lines, which are merged role by role.
        std::vector<TagCounts> vRoles(static_cast<size_t>(m_core.nWords));
        ForEachLine(ReadSource(m_source / "roles-by-word.txt", true), [&](const SourceLine& line) {
            RequireFields(line, 2, 2, "word and role:count list");
            const int32_t nId = IdOf(m_core, Gbk(line.vFields[0], line.sWhere), line.sWhere,
                                     "the core dictionary");
            MergeTagCounts(&vRoles[nId], ParseTagCounts(line.vFields[1], m_roles, line.sWhere));
        });
        CPOS roles;
        if (!roles.Assign(vRoles)) Fail("cannot assemble the roles table");
        Save(roles, "nr.role");
        Wrote("nr.role", std::to_string(m_roles.Size()) + " roles");
    }

    void BuildNameAutomaton() {
        std::map<int32_t, int32_t> mOutput;   // declared state -> output tag, -1 = not accepting
        std::vector<std::tuple<int32_t, uint8_t, int32_t>> vMoves;
        // One past the highest state number seen anywhere, whether declared or used in a move.
        int32_t nStates = 0;
        // States go through ParseCount, so they are whole numbers from 0 to 99999; anything larger
        // rejects the line.
        auto ParseState = [&](const std::string& sText, const std::string& sWhere) {
            const int64_t nState = ParseCount(sText, sWhere);
            if (nState >= 100000) Reject(sWhere + ": state numbers stop at 99999");
            return static_cast<int32_t>(nState);
        };
        ForEachLine(ReadSource(m_source / "names.fsa.txt", true), [&](const SourceLine& raw) {
            // Fields are split again on spaces, so tabs and spaces both separate words in this
            // file.
            std::vector<std::string> vWords;
            for (const std::string& sField : raw.vFields)
                for (const std::string& sWord : Split(sField, ' '))
                    if (!sWord.empty()) vWords.push_back(sWord);
            if (!vWords.empty() && vWords[0] == "state") {
                // "state Q" declares a non-accepting state, and "state Q accept TAG" makes Q
                // accepting with the tag's code as its output. A later declaration of the same Q
                // replaces the earlier one.
                if (vWords.size() == 2) {
                    const int32_t nState = ParseState(vWords[1], raw.sWhere);
                    mOutput[nState] = -1;
                    nStates = std::max(nStates, nState + 1);
                } else if (vWords.size() == 4 && vWords[2] == "accept") {
                    const int32_t nState = ParseState(vWords[1], raw.sWhere);
                    mOutput[nState] = m_tags.Code(vWords[3], raw.sWhere);
                    nStates = std::max(nStates, nState + 1);
                } else {
                    Reject(raw.sWhere + ": expected 'state Q' or 'state Q accept TAG'");
                }
            } else if (vWords.size() == 3) {
                const int32_t nFrom = ParseState(vWords[0], raw.sWhere);
                const uint8_t nRole = m_roles.Code(vWords[1], raw.sWhere);
                const int32_t nTo = ParseState(vWords[2], raw.sWhere);
                // A second move from the same state on the same role overwrites the first when the
                // table is filled below.
                vMoves.emplace_back(nFrom, nRole, nTo);
                nStates = std::max({nStates, nFrom + 1, nTo + 1});
            } else {
                Reject(raw.sWhere + ": expected 'FROM ROLE TO'");
            }
        });
        const int32_t nSymbols = static_cast<int32_t>(m_roles.Size());
        // Undeclared states are non-accepting with output 0, and cells with no move hold -1.
        std::vector<int32_t> vAccept(nStates, 0), vOutput(nStates, 0);
        // Row-major: the move from state q on role r sits at q * nSymbols + r. With 4 roles, state
        // 2 on role 3 is cell 11.
        std::vector<int32_t> vNext(size_t(nStates) * size_t(nSymbols), -1);
        for (const auto& state : mOutput) {
            // An output of -1 becomes accept 0 and output 0.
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

    // Requires "U+" and at least one more character. stoul must consume the rest in full as hex,
    // and the value must be at most 0x10FFFF.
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

    // Standard UTF-8 encoding by range: 0xE9 becomes C3 A9, since 0xE9 >> 6 is 3 and 0xE9 & 0x3F
    // is 0x29.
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
        ForEachLine(ReadRequired(m_source / "charset.txt"), [&](const SourceLine& line) {
            // Ranges are inclusive and limited to 0x10001 code points: "U+41..U+5A" covers 26.
            RequireFields(line, 2, 2, "U+XXXX[..U+YYYY] and class");
            const std::string& sRange = line.vFields[0];
            // Without "..", both ends parse from the whole field, giving a range of one code
            // point.
            const size_t nDots = sRange.find("..");
            uint32_t nFirst = 0, nLast = 0;
            if (!ParseCodePoint(sRange.substr(0, nDots), &nFirst) ||
                !ParseCodePoint(nDots == std::string::npos ? sRange : sRange.substr(nDots + 2), &nLast) ||
                nLast < nFirst || nLast - nFirst > 0x10000)
                Reject(line.sWhere + ": expected U+XXXX or U+XXXX..U+YYYY");
            const int64_t nClass = ParseCount(line.vFields[1], line.sWhere);
            // ParseCount already rejects negatives, so classes run from 0 to 255.
            if (nClass > 255) Reject(line.sWhere + ": classes are 0 to 255");
            for (uint32_t nCodePoint = nFirst; nCodePoint <= nLast; ++nCodePoint) {
                std::string sGbk;
                // Code points with no GBK form do not occur in GBK text.
                if (nCodePoint == 0 || !m_toGbk.Convert(Utf8(nCodePoint), &sGbk)) continue;
                uint32_t nSymbol;
                // A symbol's number is its single byte, or lead * 256 + trail for two bytes: bytes
                // 0x81 0x40 give 33088.
                if (sGbk.size() == 1) {
                    nSymbol = static_cast<uint8_t>(sGbk[0]);
                } else if (sGbk.size() == 2) {
                    nSymbol = static_cast<uint8_t>(sGbk[0]) * 256u + static_cast<uint8_t>(sGbk[1]);
                } else {
                    // Converted forms of any other length are not classed.
                    continue;
                }
                charset.SetClass(nSymbol, static_cast<uint8_t>(nClass));
                // Counts every symbol set, so a symbol covered by two lines is counted twice.
                ++nAssigned;
            }
        });
        Save(charset, "charset.type");
        Wrote("charset.type", std::to_string(nAssigned) + " symbols classed");
    }

    // A dictionary of words only (no companion file).
    void BuildWordSet(const char* sSource, const char* sFile, bool bRequired) {
        // Uses ReadSource rather than ReadRequired, so a file with only comments still builds and
        // saves an empty dictionary.
        const std::vector<SourceLine> vLines = ReadSource(m_source / sSource, bRequired);
        Dictionary dict = BuildDictionary(GbkWords(AcceptWords(vLines, 1, 1, "one word")));
        Save(*dict.pDict, sFile);
        Wrote(sFile, std::to_string(dict.nWords) + " words");
    }

    // word <TAB> [frequency <TAB>] tag:count ... -> dictionary and tag table.
    Dictionary BuildTaggedWords(const fs::path& source, const std::string& sDictFile,
                                const std::string& sPosFile, size_t nTagField,
                                std::vector<int64_t>* pvFrequency,
                                std::vector<AcceptedWord>* pvAccepted = nullptr) {
        // The lines are kept in m_vKeptSources, a deque whose elements stay in place as more are
        // added, because AcceptedWord pointers into them may go back to the caller through
        // pvAccepted.
        const std::vector<SourceLine>& vLines = m_vKeptSources.emplace_back(ReadSource(source, true));
        std::vector<AcceptedWord> vWords =
            AcceptWords(vLines, nTagField, nTagField + 1, "word, [frequency,] tag:count list");
        Dictionary dict = BuildDictionary(GbkWords(vWords));
        std::vector<TagCounts> vTags(static_cast<size_t>(dict.nWords));
        if (pvFrequency != nullptr) pvFrequency->assign(static_cast<size_t>(dict.nWords), 0);
        ForEachLine(vWords, [&](const AcceptedWord& word) {
            const SourceLine& line = *word.pLine;
            const int32_t nId = IdOf(dict, word.sGbk, line.sWhere, sDictFile.c_str());
            int64_t nFrequency = 0;
            // Only the shape with a frequency field reads one; with nTagField 1 every word counts
            // 0.
            if (nTagField > 1) nFrequency = ParseCount(line.vFields[1], line.sWhere);
            TagCounts vLineTags;
            if (line.vFields.size() > nTagField)
                vLineTags = ParseTagCounts(line.vFields[nTagField], m_tags, line.sWhere);
            if (pvFrequency != nullptr) (*pvFrequency)[nId] += nFrequency;
            MergeTagCounts(&vTags[nId], vLineTags);
        });
        Save(*dict.pDict, sDictFile);
        Wrote(sDictFile, std::to_string(dict.nWords) + " words");
        CPOS pos;
        if (!pos.Assign(vTags)) Fail("cannot assemble the pos table");
        Save(pos, sPosFile);
        Wrote(sPosFile, "tags of " + std::to_string(dict.nWords) + " words");
        // Moved out last, because the line pass above still reads vWords.
        if (pvAccepted != nullptr) *pvAccepted = std::move(vWords);
        return dict;
    }

    void BuildEnglish() {
        std::vector<int64_t> vFrequency;
        std::vector<AcceptedWord> vAccepted;
        const fs::path english = m_source / "english";
        // English words are converted to GBK like every other word and held to the same byte
        // limit.
        Dictionary words = BuildTaggedWords(english / "words.txt", "English/English.pdat",
                                            "English/English.pos", 2, &vFrequency, &vAccepted);
        // The English word list gives each id its spelling as first listed.
        CWordList spellings;
        spellings.BeginBuild();
        // Keeps the first accepted spelling of each id; later spellings with the same id are left
        // out.
        std::set<int32_t> vSeen;
        for (const AcceptedWord& word : vAccepted) {
            const int32_t nId = words.pDict->Search(word.sGbk.c_str());
            if (nId >= 0 && vSeen.insert(nId).second) spellings.AddText(nId, word.sGbk.c_str());
        }
        spellings.EndBuild(words.nWords);
        Save(spellings, "English/English.wordlist");
        Wrote("English/English.wordlist", std::to_string(words.nWords) + " spellings");

        CUnigram unigram;
        std::vector<int32_t> vValues;
        int64_t nTotal = 0;
        // Summed in int64 and clamped once, as for the core unigram.
        for (int64_t nValue : vFrequency) {
            vValues.push_back(Clamp32(nValue));
            nTotal += nValue;
        }
        unigram.Assign(words.nWords, Clamp32(nTotal), vValues);
        Save(unigram, "English/English.ung");
        Wrote("English/English.ung", "total frequency " + std::to_string(nTotal));

        std::vector<std::vector<int32_t>> vRegular(static_cast<size_t>(words.nWords));
        ForEachLine(ReadSource(english / "irregular.txt", true), [&](const SourceLine& line) {
            RequireFields(line, 2, 2, "irregular form and regular form");
            const int32_t nFrom = IdOf(words, Gbk(line.vFields[0], line.sWhere), line.sWhere,
                                       "english/words.txt");
            const int32_t nTo = IdOf(words, Gbk(line.vFields[1], line.sWhere), line.sWhere,
                                     "english/words.txt");
            // Only the first regular form listed for an irregular form is kept.
            if (vRegular[nFrom].empty()) vRegular[nFrom].push_back(nTo);
        });
        CIDMaps irregular;
        irregular.Assign(vRegular);
        Save(irregular, "English/Irrel2regular.map");
        Wrote("English/Irrel2regular.map", "irregular forms");

        // names.txt holds a word and an optional tag list with no frequency, and its ids are not
        // needed afterwards.
        BuildTaggedWords(english / "names.txt", "English/ne.pdat", "English/ne.pos", 1, nullptr);
    }

    void BuildOptionalDictionaries() {
        // Optional: without userdict.txt records, UserDict.pdat is not written, and one already in
        // OUTPUT_DIR stays as it is.
        const std::vector<SourceLine> vUser = ReadSource(m_source / "userdict.txt", false);
        if (!vUser.empty()) {
            CTrie trie;
            size_t nAdded = 0;
            ForEachLine(vUser, [&](const SourceLine& line) {
                RequireFields(line, 1, 2, "word and optional tag");
                // The trie takes "word tag" lines in GBK, so the word is converted, and any tag is
                // appended after one space as it was given.
                std::string sLine = GbkWord(line);
                if (line.vFields.size() > 1) sLine += " " + line.vFields[1];
                trie.AddLine(sLine.c_str());
                ++nAdded;
            });
            // Saved only when at least one line was accepted.
            if (nAdded > 0) {
                Save(trie, "UserDict.pdat");
                Wrote("UserDict.pdat", std::to_string(nAdded) + " lines");
            }
        }

        const std::vector<SourceLine> vField = ReadSource(m_source / "fielddict.txt", false);
        // Exactly two fields, the word and its tag, which is stored as text rather than as a tag
        // code.
        const std::vector<AcceptedWord> vFieldWords = AcceptWords(vField, 2, 2, "word and tag");
        if (!vFieldWords.empty()) {
            Dictionary field = BuildDictionary(GbkWords(vFieldWords));
            CWordList tags;
            tags.BeginBuild();
            for (const AcceptedWord& word : vFieldWords)
                tags.AddText(field.pDict->Search(word.sGbk.c_str()), word.pLine->vFields[1].c_str());
            tags.EndBuild(field.nWords);
            Save(*field.pDict, "FieldDict.pdat");
            Save(tags, "FieldDict.pos");
            Wrote("FieldDict.pdat", std::to_string(field.nWords) + " words, with FieldDict.pos");
        }

        // Checked first because BuildTaggedWords reads its source as required.
        if (fs::exists(m_source / "grandict.txt"))
            BuildTaggedWords(m_source / "grandict.txt", "GranDict.pdat", "GranDict.pos", 1, nullptr);

        const std::vector<SourceLine> vSentiment = ReadSource(m_source / "sentiment.txt", false);
        const std::vector<AcceptedWord> vSentimentWords =
            AcceptWords(vSentiment, 2, 2, "word and weight");
        if (!vSentimentWords.empty()) {
            Dictionary dict = BuildDictionary(GbkWords(vSentimentWords));
            std::vector<int32_t> vWeights(static_cast<size_t>(dict.nWords), 0);
            ForEachLine(vSentimentWords, [&](const AcceptedWord& word) {
                const int32_t nId = IdOf(dict, word.sGbk, word.pLine->sWhere, "sentiment.pdat");
                // Weights may be negative. A later line for the same word replaces the earlier
                // weight.
                vWeights[nId] = Clamp32(ParseCount(word.pLine->vFields[1], word.pLine->sWhere, true));
            });
            CUnigram weights;
            // The total given is 0, because these values are weights, not frequencies.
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
        // Byte mode is passed on for these tables of raw encoded units.
        table.dict = BuildDictionary(vUnits, true);
        CWordList texts;
        texts.BeginBuild();
        for (const std::string& sUnit : vUnits) {
            const int32_t nId = table.dict.pDict->Search(sUnit.c_str());
            // A unit is recorded only when its id is not below the count recorded so far, so a
            // repeated unit, whose id was already seen, is recorded once.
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
        // One converter per map, going from one character set to the other through Unicode.
        CConverter convert(sToCharset, sFromCharset);
        std::vector<std::vector<int32_t>> vTargets(from.vUnits.size());
        size_t nMapped = 0;
        for (size_t nId = 0; nId < from.vUnits.size(); ++nId) {
            std::string sConverted;
            // A character with no form in the target set, or whose form is not in the target
            // table, keeps an empty list.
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
        // Every pair is tried through iconv and kept only if it converts to non-empty UTF-8, so
        // the result holds exactly the pairs the system's converter accepts.
        CConverter toUtf8("UTF-8", sCharset);
        std::vector<std::string> vUnits;
        // Leads run from 0x81 to 0xFE, and trails from nTrailFirst to 0xFE without 0x7F. For GBK
        // from 0x40 that is 126 leads times 190 trails, 23940 pairs tried.
        for (int nLead = 0x81; nLead <= 0xFE; ++nLead) {
            for (int nTrail = nTrailFirst; nTrail <= 0xFE; ++nTrail) {
                // With bSkipLowTrails, trails 0x7F to 0xA0 are skipped as well.
                if (nTrail == 0x7F || (bSkipLowTrails && nTrail > 0x7E && nTrail < 0xA1)) continue;
                const std::string sUnit{static_cast<char>(nLead), static_cast<char>(nTrail)};
                std::string sUtf8;
                if (toUtf8.Convert(sUnit, &sUtf8) && !sUtf8.empty()) vUnits.push_back(sUnit);
            }
        }
        return vUnits;
    }

    void BuildEncodingTables() {
        // vUtf8 lines up with vGbk: entry i is the UTF-8 form of GBK character i.
        const std::vector<std::string> vGbk = DoubleByteCharacters("GBK", 0x40, false);
        std::vector<std::string> vUtf8;
        {
            CConverter toUtf8("UTF-8", "GBK");
            for (const std::string& sUnit : vGbk) {
                std::string sUtf8;
                // Each unit already converted once in DoubleByteCharacters, so the result is not
                // checked again.
                toUtf8.Convert(sUnit, &sUtf8);
                vUtf8.push_back(sUtf8);
            }
        }
        // UTF-8 callers.
        const CharacterTable gbka = WriteCharacterTable(vGbk, "GBKA");
        const CharacterTable utf8 = WriteCharacterTable(vUtf8, "UTF8");
        // Maps are written both ways: UTF-8 ids to GBKA ids, and back.
        WriteCharacterMap(utf8, "UTF-8", gbka, "GBK", "UTF2GBKA.map");
        WriteCharacterMap(gbka, "GBK", utf8, "UTF-8", "GBKA2UTF.map");
        // BIG5 callers. Their GBK side holds the same characters as the one
        // just written, so its files are copies rather than a second build.
        for (const char* sExtension : {".pdat", ".wordlist"})
            fs::copy_file(m_output / (std::string("GBKA") + sExtension),
                          m_output / (std::string("GBK") + sExtension),
                          fs::copy_options::overwrite_existing);
        // GBK.pdat and GBK.wordlist were copied just above from the GBKA files.
        Wrote("GBK.pdat", "same characters as GBKA.pdat, with .wordlist");
        // BIG5 is scanned with trails 0x7F to 0xA0 skipped.
        const CharacterTable big5 = WriteCharacterTable(DoubleByteCharacters("BIG5", 0x40, true), "BIG5");
        WriteCharacterMap(big5, "BIG5", gbka, "GBK", "BIG2GBK.map");
        WriteCharacterMap(gbka, "GBK", big5, "BIG5", "GBK2BIG.map");
        // Receives GBKA as the GBK side and vUtf8 as the UTF-8 forms in GBK code order.
        BuildTraditionalTables(gbka, vUtf8);
    }

    // Callers writing traditional characters, in GBK (GBKC) or in UTF-8
    // (FTU8). Their text is analysed in simplified form: the map into GBK
    // takes each character to its simplified form, and the map out gives a
    // GBK character's traditional forms first. variants.txt (optional) has
    // "character TAB simplified form TAB traditional forms" in UTF-8; without
    // it both encodings convert every character to itself.
    void BuildTraditionalTables(const CharacterTable& gbk, const std::vector<std::string>& vUtf8) {
        std::map<std::string, std::string> mSimplified;
        std::map<std::string, std::vector<std::string>> mTraditional;
        // RequireFields runs outside ForEachLine here, so a line with the wrong field count ends
        // the build instead of being skipped.
        for (const SourceLine& line : ReadSource(m_source / "variants.txt", false)) {
            RequireFields(line, 3, 3, "character, simplified form, traditional forms");
            const std::string& sCharacter = line.vFields[0];
            // An empty second field leaves the character without a simplified form. The
            // traditional forms are split on spaces.
            if (!line.vFields[1].empty()) mSimplified[sCharacter] = line.vFields[1];
            for (const std::string& sForm : Split(line.vFields[2], ' '))
                if (!sForm.empty()) mTraditional[sCharacter].push_back(sForm);
        }
        CConverter toGbk("GBK", "UTF-8");
        CConverter toUtf8("UTF-8", "GBK");
        // -1 for text with no GBK form or not in the GBK table.
        auto GbkId = [&](const std::string& sUtf8) -> int32_t {
            std::string sGbk;
            if (!toGbk.Convert(sUtf8, &sGbk) || sGbk.empty()) return -1;
            return gbk.dict.pDict->Search(sGbk.c_str());
        };

        // The FTU8 side: every GBK character in UTF-8, then the traditional
        // forms GBK lacks.
        std::vector<std::string> vFtu8Units = vUtf8;
        // seen starts with the UTF-8 form of every GBK character, so only traditional forms that
        // GBK lacks are appended, each once.
        std::set<std::string> seen(vUtf8.begin(), vUtf8.end());
        for (const auto& [sCharacter, vForms] : mTraditional)
            for (const std::string& sForm : vForms)
                if (seen.insert(sForm).second) vFtu8Units.push_back(sForm);
        // FTU8 ids are looked up by their UTF-8 text below.
        const CharacterTable ftu8 = WriteCharacterTable(vFtu8Units, "FTU8");
        // GBKC shares the GBK table's characters: its files are copies of GBK.pdat and
        // GBK.wordlist, which are themselves copies of the GBKA files.
        for (const char* sExtension : {".pdat", ".wordlist"})
            fs::copy_file(m_output / (std::string("GBK") + sExtension),
                          m_output / (std::string("GBKC") + sExtension),
                          fs::copy_options::overwrite_existing);
        Wrote("GBKC.pdat", "same characters as GBK.pdat, with .wordlist");

        const size_t nCount = gbk.vUnits.size();
        std::vector<std::vector<int32_t>> vIntoGbk(nCount), vOutOfGbk(nCount), vToFtu8(nCount);
        size_t nSimplified = 0, nTraditional = 0;
        for (size_t nId = 0; nId < nCount; ++nId) {
            const int32_t nSelf = static_cast<int32_t>(nId);
            std::string sUtf8;
            toUtf8.Convert(gbk.vUnits[nId], &sUtf8);
            const auto simplified = mSimplified.find(sUtf8);
            // GBKC2GBK takes a character to its simplified form when that form has a GBK id, and
            // otherwise to itself.
            int32_t nInto = simplified != mSimplified.end() ? GbkId(simplified->second) : -1;
            if (nInto >= 0 && nInto != nSelf) ++nSimplified;
            vIntoGbk[nId].push_back(nInto >= 0 ? nInto : nSelf);

            // With a line "A\t\tB C", where B has no GBK form and C does, GBK2GBKC takes A to C,
            // and GBK2FTU8 lists B, C, then A.
            const auto traditional = mTraditional.find(sUtf8);
            int32_t nOut = nSelf;
            std::vector<int32_t>& vForms = vToFtu8[nId];
            if (traditional != mTraditional.end()) {
                for (const std::string& sForm : traditional->second) {
                    const int32_t nGbkForm = GbkId(sForm);
                    // Only the first form that has a GBK id and differs from the character itself
                    // is used for GBK2GBKC.
                    if (nOut == nSelf && nGbkForm >= 0 && sForm != sUtf8) nOut = nGbkForm;
                    const int32_t nForm = ftu8.dict.pDict->Search(sForm.c_str());
                    if (nForm >= 0 && std::find(vForms.begin(), vForms.end(), nForm) == vForms.end())
                        vForms.push_back(nForm);
                }
                // Counts characters with a traditional entry, whether or not any of their forms
                // was found.
                ++nTraditional;
            }
            vOutOfGbk[nId].push_back(nOut);
            // The character's own FTU8 id goes last, unless one of its traditional forms already
            // named it.
            const int32_t nOwn = ftu8.dict.pDict->Search(sUtf8.c_str());
            if (nOwn >= 0 && std::find(vForms.begin(), vForms.end(), nOwn) == vForms.end())
                vForms.push_back(nOwn);
        }
        // Each map holds one target list per GBK id, in id order.
        for (auto [pTargets, sFile] :
             {std::pair{&vIntoGbk, "GBKC2GBK.map"}, std::pair{&vOutOfGbk, "GBK2GBKC.map"},
              std::pair{&vToFtu8, "GBK2FTU8.map"}}) {
            CIDMaps map;
            map.Assign(*pTargets);
            Save(map, sFile);
        }
        Wrote("GBKC2GBK.map", std::to_string(nSimplified) + " traditional characters simplified");
        Wrote("GBK2FTU8.map", std::to_string(nTraditional) + " characters with traditional forms, "
                                  "with GBK2GBKC.map");
    }

    fs::path m_source;
    fs::path m_output;
    BuildOptions m_options;
    BuildReport* m_pReport;
    CConverter m_toGbk;
    std::deque<std::vector<SourceLine>> m_vKeptSources;   // lines that accepted words point into
    std::string m_sConfig;
    // m_tags is filled by BuildTagSet and m_roles by BuildRoles, and each name's code is its
    // position in its file.
    CCodeNames m_tags{"tag"};
    CCodeNames m_roles{"role"};
    // Set by BuildCoreDictionary; every later step that looks up core words uses its ids.
    Dictionary m_core;
};

}  // namespace

// pReport receives every skipped line and must not be null. psError is written only when the build
// fails, and files written before a failure stay in OUTPUT_DIR.
bool BuildData(const std::string& sSourceDir, const std::string& sOutputDir,
               const BuildOptions& options, BuildReport* pReport, std::string* psError) {
    try {
        // The constructor can throw too, when the system has no UTF-8 to GBK converter.
        CBuilder builder(sSourceDir, sOutputDir, options, pReport);
        builder.Run();
        return true;
    } catch (const CBuildError& error) {
        *psError = error.what();
    } catch (const std::exception& error) {
        *psError = std::string("cannot build the Data directory: ") + error.what();
    }
    // Reached only after a caught exception. Errors other than CBuildError, such as filesystem
    // errors, get the "cannot build" prefix.
    return false;
}

}  // namespace tavro_tools
