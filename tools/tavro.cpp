// tavro: the command-line face of the library. Run `tavro --help` for the
// whole usage text (kUsage below).
//
// The library is started in the caller's encoding and converts each line
// itself, losing nothing: a character that has no GBK form, or a byte that
// is not valid in the encoding, comes out unchanged as a word of its own.
// Only what the library cannot take at all is cut out of a line here and
// passed through as a word tagged "x": NUL bytes (the library reads
// NUL-terminated text) and, in UTF-8, a byte-order mark at the start of a
// line (the library drops that one).
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "TAVRO.h"

namespace {

const char kUsage[] =
    "usage: tavro [-d DIR] [--encoding utf-8|gbk|big5] [--tags] [--format text|tsv|json]\n"
    "             [--user-dict FILE]... [-o OUT] [FILE...]\n"
    "       tavro keywords [OPTIONS] [-n N] [--weights] [--each-line] [FILE...]\n"
    "       tavro newwords [OPTIONS] [-n N] [--weights] [--each-line] [--batch] [--progress]\n"
    "                      [FILE|DIR...]\n"
    "       tavro fingerprint [OPTIONS] [--each-line] [FILE...]\n"
    "       tavro --status | --version | --help\n"
    "\n"
    "Segments each line of the FILEs (standard input when there is none, or for \"-\")\n"
    "into words and writes the result to standard output.\n"
    "\n"
    "  -d DIR        folder that holds the Data directory. Default: the folder above\n"
    "                the one holding this executable, when it has a Data directory\n"
    "                (build/ when run as build/tools/tavro), or PREFIX/share/tavro for\n"
    "                an installed PREFIX/bin/tavro; else the current directory.\n"
    "  --encoding E  encoding of the input and of the output: utf-8 (default), gbk, big5.\n"
    "                Characters without a GBK form and invalid bytes come out\n"
    "                unchanged, each as a word of its own.\n"
    "  --tags, -t    text format: follow every word with its tag.\n"
    "  --user-dict FILE  words to add to the user dictionary for this run (nothing\n"
    "                is saved): one \"word [tag]\" per line (tag n when missing), in\n"
    "                the --encoding of the input; blank lines and lines starting\n"
    "                with # are skipped. Bad lines are reported on standard error\n"
    "                with their line numbers and skipped. May be given more than once.\n"
    "  -o, --output OUT  write the result to the file OUT instead of standard\n"
    "                output. It is written under a temporary name beside OUT and\n"
    "                renamed to OUT only when everything was written, so a failed\n"
    "                run never leaves half a result in OUT.\n"
    "  --format F    text (default): the library's text output, one line per input line;\n"
    "                tsv:  one word per line, word<TAB>tag<TAB>start<TAB>length, each\n"
    "                      input line's words followed by an empty line; a TAB, CR\n"
    "                      or backslash in a word is written \\t, \\r or \\\\;\n"
    "                json: one object per word per line,\n"
    "                      {\"word\":..,\"tag\":..,\"start\":..,\"length\":..,\"line\":..};\n"
    "                      words are UTF-8 whatever the encoding.\n"
    "                start and length count bytes of the input line in its own encoding;\n"
    "                line counts from 1 across all inputs.\n"
    "\n"
    "Text analysis (docs/ANALYSIS.md); OPTIONS are -d, --encoding, --user-dict and -o:\n"
    "  keywords      the keywords of each input, best first, one per line.\n"
    "  newwords      the new words of the input, best first, one per line: words the\n"
    "                dictionaries do not know that keep occurring together. One file\n"
    "                (or standard input) is read on its own; several inputs, a\n"
    "                directory (read recursively) or --batch make one batch of all\n"
    "                their files; a file that cannot be read is skipped with a message.\n"
    "  fingerprint   value<TAB>input for each input: a 32-bit number, the hash of the\n"
    "                input's best keywords.\n"
    "  -n, --limit N at most N words (default: 10 keywords, every new word).\n"
    "  -w, --weights write word<TAB>tag<TAB>score instead of the word alone.\n"
    "  --each-line   each input line is a text of its own: every output line starts\n"
    "                with the input line's number (from 1 across all inputs) and a TAB;\n"
    "                fingerprint writes one value per input line, nothing else.\n"
    "  --batch       newwords: one batch even for a single file.\n"
    "  --progress    newwords batch: report files and MB read on standard error, also\n"
    "                when it is no terminal (it is shown on a terminal anyway).\n"
    "  With several FILEs, keywords start every line with the file name and a TAB.\n"
    "\n"
    "  --status      what each call answers before the library is initialised\n"
    "  --version     the library's version\n"
    "  --help, -h    this text\n"
    "\n"
    "Exit status: 0 done; 1 no Data directory, failed initialisation, unreadable\n"
    "input or user dictionary, or failed output; 2 bad arguments; 3 newwords batch\n"
    "written, but some inputs were skipped or the word limit was reached. Progress goes\n"
    "to standard error every few MB when standard error is a terminal.\n";

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitPartial = 3;

enum class Encoding { kUtf8, kGbk, kBig5 };
enum class Format { kText, kTsv, kJson };
enum class Command { kSegment, kKeywords, kNewWords, kFingerprint };

struct Options {
    std::string sDirectory;
    bool bDirectoryGiven = false;
    Encoding eEncoding = Encoding::kUtf8;
    Format eFormat = Format::kText;
    bool bTagged = false;
    std::vector<std::string> vUserDicts;
    std::vector<std::string> vFiles;
    std::string sOutput;   // "" = standard output
    // Text analysis.
    Command eCommand = Command::kSegment;
    int nLimit = -2;       // -2: the command's default
    bool bWeights = false;
    bool bEachLine = false;
    bool bBatch = false;
    bool bProgress = false;
};

int UsageError(const std::string& sMessage) {
    std::fprintf(stderr, "tavro: %s\nTry 'tavro --help'.\n", sMessage.c_str());
    return kExitUsage;
}

int PrintStatus() {
    int nCount = -1;
    const result_t* pRecords = TAVRO_ParagraphProcessA("x", &nCount, true);
    std::printf("TAVRO %s\n", TAVRO_VERSION);
    std::printf("not initialised:\n");
    std::printf("  TAVRO_ParagraphProcess      -> \"%s\"\n", TAVRO_ParagraphProcess("x", 1));
    std::printf("  TAVRO_ParagraphProcessA     -> %s, count %d\n", pRecords ? "records" : "NULL",
                nCount);
    std::printf("  TAVRO_IsWord                -> %s\n", TAVRO_IsWord("x") ? "true" : "false");
    std::printf("  TAVRO_GetUniProb            -> %g\n", TAVRO_GetUniProb("x"));
    std::printf("  TAVRO_FingerPrint           -> %u\n", TAVRO_FingerPrint("x"));
    std::printf("  TAVRO_NWI_Complete          -> %s\n", TAVRO_NWI_Complete() ? "true" : "false");
    std::printf("  GetActiveInstance           -> %s\n", GetActiveInstance() ? "object" : "NULL");
    std::printf("  TAVRO_Exit                  -> %s\n", TAVRO_Exit() ? "true" : "false");
    return 0;
}

bool IsDirectory(const std::string& sPath) {
    struct stat info;
    return ::stat(sPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ParentOf(const std::string& sPath) {
    const size_t nSlash = sPath.find_last_of('/');
    if (nSlash == std::string::npos) return ".";
    if (nSlash == 0) return "/";
    return sPath.substr(0, nSlash);
}

// The build puts the executable in <build>/tools and the default Data in
// <build>/Data; an install puts them in <prefix>/bin and
// <prefix>/share/tavro/Data. Either way the tool finds its Data from
// anywhere.
std::string DefaultDirectory() {
    char sExe[4096];
    const ssize_t nLength = ::readlink("/proc/self/exe", sExe, sizeof(sExe) - 1);
    if (nLength > 0) {
        sExe[nLength] = '\0';
        const std::string sParent = ParentOf(ParentOf(sExe));
        if (IsDirectory(sParent + "/Data")) return sParent;
        if (IsDirectory(sParent + "/share/tavro/Data")) return sParent + "/share/tavro";
    }
    return "";
}

// Takes "--name VALUE" or "--name=VALUE"; false when it is not this option.
bool TakeValue(const char* sName, int argc, char** argv, int* pnIndex, std::string* psValue,
               bool* pbMissing) {
    const char* sArg = argv[*pnIndex];
    const size_t nName = std::strlen(sName);
    if (std::strncmp(sArg, sName, nName) != 0) return false;
    if (sArg[nName] == '=') {
        *psValue = sArg + nName + 1;
        return true;
    }
    if (sArg[nName] != '\0') return false;
    if (*pnIndex + 1 >= argc) {
        *pbMissing = true;
        return true;
    }
    *psValue = argv[++*pnIndex];
    return true;
}

std::string Lower(std::string sText) {
    for (char& c : sText) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return sText;
}

// Returns -1 when the arguments are fine and the tool should run, else the
// exit status (0 after --help, --version or --status).
int ParseArguments(int argc, char** argv, Options* pOptions) {
    bool bOptionsEnded = false;
    // The command is the first argument that is neither an option nor an
    // option's value (tavro -d DIR keywords FILE); a file of that name is
    // given as ./keywords.
    int nCommandIndex = 0;
    for (int i = 1; i < argc && nCommandIndex == 0; ++i) {
        const std::string sArg = argv[i];
        if (sArg == "--") break;
        if (sArg == "-d" || sArg == "--dir" || sArg == "--encoding" || sArg == "-o" || sArg == "--output" ||
            sArg == "--user-dict" || sArg == "--format" || sArg == "-n" || sArg == "--limit") {
            ++i;
            continue;
        }
        if (sArg.empty() || sArg[0] == '-') continue;
        if (sArg == "keywords") {
            pOptions->eCommand = Command::kKeywords;
        } else if (sArg == "newwords") {
            pOptions->eCommand = Command::kNewWords;
        } else if (sArg == "fingerprint") {
            pOptions->eCommand = Command::kFingerprint;
        }
        nCommandIndex = pOptions->eCommand != Command::kSegment ? i : -1;
    }
    const bool bAnalysis = pOptions->eCommand != Command::kSegment;
    for (int i = 1; i < argc; ++i) {
        if (i == nCommandIndex) continue;
        const char* sArg = argv[i];
        std::string sValue;
        bool bMissing = false;
        if (bOptionsEnded || sArg[0] != '-' || std::strcmp(sArg, "-") == 0) {
            pOptions->vFiles.push_back(sArg);
        } else if (std::strcmp(sArg, "--") == 0) {
            bOptionsEnded = true;
        } else if (std::strcmp(sArg, "--version") == 0) {
            std::printf("TAVRO %s\n", TAVRO_VERSION);
            return 0;
        } else if (std::strcmp(sArg, "--status") == 0) {
            return PrintStatus();
        } else if (std::strcmp(sArg, "-h") == 0 || std::strcmp(sArg, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!bAnalysis && (std::strcmp(sArg, "-t") == 0 || std::strcmp(sArg, "--tags") == 0)) {
            pOptions->bTagged = true;
        } else if (bAnalysis && pOptions->eCommand != Command::kFingerprint &&
                   (TakeValue("-n", argc, argv, &i, &sValue, &bMissing) ||
                    TakeValue("--limit", argc, argv, &i, &sValue, &bMissing))) {
            char* pEnd = nullptr;
            errno = 0;
            const long nLimit = bMissing ? -1 : std::strtol(sValue.c_str(), &pEnd, 10);
            if (bMissing || sValue.empty() || *pEnd != '\0' || errno != 0 || nLimit < 0 || nLimit > INT32_MAX)
                return UsageError("option --limit needs a number from 0 up");
            pOptions->nLimit = static_cast<int>(nLimit);
        } else if (bAnalysis && pOptions->eCommand != Command::kFingerprint &&
                   (std::strcmp(sArg, "-w") == 0 || std::strcmp(sArg, "--weights") == 0)) {
            pOptions->bWeights = true;
        } else if (bAnalysis && std::strcmp(sArg, "--each-line") == 0) {
            pOptions->bEachLine = true;
        } else if (pOptions->eCommand == Command::kNewWords && std::strcmp(sArg, "--batch") == 0) {
            pOptions->bBatch = true;
        } else if (pOptions->eCommand == Command::kNewWords && std::strcmp(sArg, "--progress") == 0) {
            pOptions->bProgress = true;
        } else if (TakeValue("-d", argc, argv, &i, &sValue, &bMissing) ||
                   TakeValue("--dir", argc, argv, &i, &sValue, &bMissing)) {
            if (bMissing) return UsageError("option -d needs a folder");
            if (sValue.empty()) return UsageError("option -d needs a folder, not an empty name");
            pOptions->sDirectory = sValue;
            pOptions->bDirectoryGiven = true;
        } else if (TakeValue("--encoding", argc, argv, &i, &sValue, &bMissing)) {
            if (bMissing) return UsageError("option --encoding needs utf-8, gbk or big5");
            const std::string sName = Lower(sValue);
            if (sName == "utf-8" || sName == "utf8") {
                pOptions->eEncoding = Encoding::kUtf8;
            } else if (sName == "gbk" || sName == "cp936") {
                pOptions->eEncoding = Encoding::kGbk;
            } else if (sName == "big5") {
                pOptions->eEncoding = Encoding::kBig5;
            } else {
                return UsageError("unknown encoding '" + sValue + "' (use utf-8, gbk or big5)");
            }
        } else if (TakeValue("--output", argc, argv, &i, &sValue, &bMissing) ||
                   TakeValue("-o", argc, argv, &i, &sValue, &bMissing)) {
            if (bMissing || sValue.empty()) return UsageError("option --output needs a file");
            pOptions->sOutput = sValue;
        } else if (TakeValue("--user-dict", argc, argv, &i, &sValue, &bMissing)) {
            if (bMissing || sValue.empty()) return UsageError("option --user-dict needs a file");
            pOptions->vUserDicts.push_back(sValue);
        } else if (!bAnalysis && TakeValue("--format", argc, argv, &i, &sValue, &bMissing)) {
            if (bMissing) return UsageError("option --format needs text, tsv or json");
            if (sValue == "text") {
                pOptions->eFormat = Format::kText;
            } else if (sValue == "tsv") {
                pOptions->eFormat = Format::kTsv;
            } else if (sValue == "json") {
                pOptions->eFormat = Format::kJson;
            } else {
                return UsageError("unknown format '" + sValue + "' (use text, tsv or json)");
            }
        } else {
            return UsageError(std::string("unknown option '") + sArg + "'");
        }
    }
    if (pOptions->bEachLine && pOptions->bBatch) return UsageError("--each-line and --batch do not go together");
    return -1;
}

// The value of <Key>value</Key> in Configure.xml, found the way the library
// finds it (first "Key>" up to the next "</Key"); the fallback when absent.
std::string ConfigValue(const std::string& sConfig, const std::string& sKey,
                        const std::string& sFallback) {
    const size_t nStart = sConfig.find(sKey + ">");
    if (nStart == std::string::npos) return sFallback;
    const size_t nValue = nStart + sKey.size() + 1;
    const size_t nEnd = sConfig.find("</" + sKey, nValue);
    if (nEnd == std::string::npos) return sFallback;
    return sConfig.substr(nValue, nEnd - nValue);
}

std::string ReadWholeFile(const std::string& sPath) {
    std::string sText;
    std::FILE* fp = std::fopen(sPath.c_str(), "rb");
    if (fp == nullptr) return sText;
    char buffer[4096];
    size_t nRead;
    while ((nRead = std::fread(buffer, 1, sizeof(buffer), fp)) > 0) sText.append(buffer, nRead);
    std::fclose(fp);
    return sText;
}

// One iconv descriptor; converts whole strings, and a byte it cannot convert
// is handed to the caller's fallback.
class CIconv {
public:
    CIconv(const char* sTo, const char* sFrom) : m_cd(::iconv_open(sTo, sFrom)) {}
    ~CIconv() {
        if (Ok()) ::iconv_close(m_cd);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;
    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole of [pText, pText + nLength); false when any of it
    // fails, leaving *psOut partly filled.
    bool Convert(const char* pText, size_t nLength, std::string* psOut) {
        return Run(pText, nLength, psOut, [](char*&, size_t&) { return false; });
    }

    // Like Convert, but each byte that does not convert is replaced by
    // sReplacement (or copied as it is when sReplacement is null) and the
    // conversion goes on after it.
    void ConvertLossless(const char* pText, size_t nLength, std::string* psOut,
                         const char* sReplacement) {
        Run(pText, nLength, psOut, [&](char*& pIn, size_t& nIn) {
            if (nIn == 0) return true;
            if (sReplacement != nullptr) {
                psOut->append(sReplacement);
            } else {
                psOut->push_back(*pIn);
            }
            ++pIn;
            --nIn;
            return true;
        });
    }

private:
    // Converts until the input is used up. At a byte that does not convert,
    // onFail(pIn, nIn) decides: false stops with false; true goes on, after
    // it has stepped over what it handled.
    template <class F>
    bool Run(const char* pText, size_t nLength, std::string* psOut, F&& onFail) {
        ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* pIn = const_cast<char*>(pText);
        size_t nIn = nLength;
        while (nIn > 0) {
            char buffer[1024];
            char* pOut = buffer;
            size_t nOut = sizeof(buffer);
            const size_t nDone = ::iconv(m_cd, &pIn, &nIn, &pOut, &nOut);
            psOut->append(buffer, static_cast<size_t>(pOut - buffer));
            if (nDone == static_cast<size_t>(-1) && errno != E2BIG) {
                if (!onFail(pIn, nIn)) return false;
                ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return true;
    }

    iconv_t m_cd;
};

// A stretch of the caller's line: either text the library takes, or one
// character or byte that passes through as it is.
struct Piece {
    bool bPassThrough = false;
    size_t nStart = 0;    // caller's byte offset
    size_t nLength = 0;   // caller's bytes
    std::string sText;    // the library's text (not for pass-through pieces)
};

// Cuts a caller's line into pieces. Under GBK the library is given only
// valid GBK characters: a byte that starts none passes through. Under the
// other encodings the library converts, and only NUL bytes and a line's
// leading UTF-8 byte-order mark pass through.
class CLineSplitter {
public:
    explicit CLineSplitter(Encoding eEncoding) : m_eEncoding(eEncoding) {}

    // Fills *pvPieces (reused between lines) and returns how many it holds.
    size_t Split(const std::string& sLine, std::vector<Piece>* pvPieces) {
        m_pvPieces = pvPieces;
        m_nPieces = 0;
        m_nRunStart = kNoRun;
        m_pLine = &sLine;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(sLine.data());
        const size_t nLength = sLine.size();
        size_t i = 0;
        if (m_eEncoding == Encoding::kUtf8 && sLine.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            PassThrough(0, 3);
            i = 3;
        }
        if (m_eEncoding != Encoding::kGbk) {
            // Runs between NUL bytes.
            while (i < nLength) {
                const void* pNul = std::memchr(p + i, 0, nLength - i);
                const size_t nNul = pNul != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(pNul) - p) : nLength;
                if (nNul > i) {
                    m_nRunStart = i;
                    CloseRun(nNul);
                }
                if (nNul < nLength) PassThrough(nNul, 1);
                i = nNul + 1;
            }
            return m_nPieces;
        }
        while (i < nLength) {
            size_t nChar = 1;
            if (!IsGbk(p + i, nLength - i, &nChar)) {
                PassThrough(i, nChar);
            } else if (m_nRunStart == kNoRun) {
                m_nRunStart = i;
            }
            i += nChar;
        }
        CloseRun(nLength);
        return m_nPieces;
    }

private:
    static constexpr size_t kNoRun = static_cast<size_t>(-1);

    Piece& NextPiece() {
        if (m_nPieces == m_pvPieces->size()) m_pvPieces->emplace_back();
        return (*m_pvPieces)[m_nPieces++];
    }

    void PassThrough(size_t nStart, size_t nLength) {
        CloseRun(nStart);
        Piece& piece = NextPiece();
        piece.bPassThrough = true;
        piece.nStart = nStart;
        piece.nLength = nLength;
        piece.sText.clear();
    }

    // Ends the run of library text that began at m_nRunStart, if any.
    void CloseRun(size_t nEnd) {
        if (m_nRunStart == kNoRun) return;
        Piece& piece = NextPiece();
        piece.bPassThrough = false;
        piece.nStart = m_nRunStart;
        piece.nLength = nEnd - m_nRunStart;
        piece.sText.assign(*m_pLine, m_nRunStart, piece.nLength);
        m_nRunStart = kNoRun;
    }

    // True when p starts a GBK character (one byte: a non-NUL ASCII byte);
    // *pnChar gets its length, or 1 for a byte that starts none.
    static bool IsGbk(const unsigned char* p, size_t nLeft, size_t* pnChar) {
        const unsigned char c = p[0];
        *pnChar = 1;
        if (c < 0x80) return c != 0;
        if (c == 0x80 || c == 0xFF || nLeft < 2) return false;
        const unsigned char t = p[1];
        if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
        *pnChar = 2;
        return true;
    }

    Encoding m_eEncoding;
    const std::string* m_pLine = nullptr;
    std::vector<Piece>* m_pvPieces = nullptr;
    size_t m_nPieces = 0;
    size_t m_nRunStart = kNoRun;   // where the open run of library text began
};

// True when [p, p + nLength) is well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsUtf8(const char* pText, size_t nLength) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pText);
    for (size_t i = 0; i < nLength;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t nChar;
        unsigned char lo = 0x80, hi = 0xBF;   // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            nChar = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            nChar = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            nChar = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (nLength - i < nChar || p[i + 1] < lo || p[i + 1] > hi) return false;
        for (size_t k = 2; k < nChar; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += nChar;
    }
    return true;
}

void AppendNumber(std::string* psOut, long long nValue) {
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof(buffer), "%lld", nValue);
    psOut->append(buffer, static_cast<size_t>(n));
}

// A word may hold a TAB (or CR) only written as \t (\r), so a backslash is
// written as \\. In GBK and BIG5 the second byte of a character may be the
// backslash's byte, so two-byte characters are copied whole.
void AppendTsvField(std::string* psOut, const char* pText, size_t nLength, bool bDoubleByte) {
    for (size_t i = 0; i < nLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(pText[i]);
        if (bDoubleByte && c >= 0x81 && c <= 0xFE && i + 1 < nLength &&
            static_cast<unsigned char>(pText[i + 1]) >= 0x40) {
            psOut->append(pText + i, 2);
            ++i;
            continue;
        }
        switch (c) {
            case '\t': psOut->append("\\t"); break;
            case '\r': psOut->append("\\r"); break;
            case '\\': psOut->append("\\\\"); break;
            default: psOut->push_back(pText[i]);
        }
    }
}

// Appends a JSON string literal of UTF-8 text.
void AppendJsonString(std::string* psOut, const std::string& sText) {
    psOut->push_back('"');
    for (const char ch : sText) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': psOut->append("\\\""); break;
            case '\\': psOut->append("\\\\"); break;
            case '\n': psOut->append("\\n"); break;
            case '\r': psOut->append("\\r"); break;
            case '\t': psOut->append("\\t"); break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
                    psOut->append(buffer);
                } else {
                    psOut->push_back(ch);
                }
        }
    }
    psOut->push_back('"');
}

class CSegmenter {
public:
    // pWorker: the instance that segments (borrowed).
    CSegmenter(const Options& options, CTAVRO* pWorker, const std::string& sPOSDelimiter,
               const std::string& sWordBoundary)
        : m_options(options),
          m_pWorker(pWorker),
          m_sPOSDelimiter(sPOSDelimiter),
          m_sSeparator(sWordBoundary.empty() ? std::string(" ") : sWordBoundary),
          m_splitter(options.eEncoding),
          m_toUtf8("UTF-8", options.eEncoding == Encoding::kBig5  ? "BIG5"
                            : options.eEncoding == Encoding::kGbk ? "GBK"
                                                                  : "UTF-8") {}

    bool Ok() const { return m_toUtf8.Ok(); }

    // Segments one line (without its line end) into *psOut.
    void Line(const std::string& sLine, long long nLineNumber, std::string* psOut) {
        const size_t nPieces = m_splitter.Split(sLine, &m_vPieces);
        switch (m_options.eFormat) {
            case Format::kText: Text(sLine, nPieces, psOut); break;
            case Format::kTsv:
            case Format::kJson: Records(sLine, nPieces, nLineNumber, psOut); break;
        }
    }

private:
    // Pieces are segmented apart, so a separator goes between them: the
    // blanks the library itself ends its text with (Configure.xml's word
    // boundary until it has shown any), also after a passed-through word
    // once the library's words on this line end that way.
    void Text(const std::string& sLine, size_t nPieces, std::string* psOut) {
        const int nTagged = m_options.bTagged ? 1 : 0;
        bool bLibraryTrails = false;
        const size_t nLineStart = psOut->size();   // the line is written in place
        for (size_t k = 0; k < nPieces; ++k) {
            const Piece& piece = m_vPieces[k];
            if (psOut->size() > nLineStart && psOut->back() != ' ') *psOut += m_sSeparator;
            if (piece.bPassThrough) {
                psOut->append(sLine, piece.nStart, piece.nLength);
                if (m_options.bTagged) {
                    *psOut += m_sPOSDelimiter;
                    psOut->push_back('x');
                }
                if (bLibraryTrails) *psOut += m_sSeparator;
                continue;
            }
            const char* sResult = m_pWorker->ParagraphProcess(piece.sText.c_str(), nTagged);
            const size_t nResult = std::strlen(sResult);
            psOut->append(sResult, nResult);
            size_t nBlanks = 0;
            while (nBlanks < nResult && sResult[nResult - 1 - nBlanks] == ' ') ++nBlanks;
            bLibraryTrails = nBlanks > 0;
            if (bLibraryTrails && nBlanks < nResult) m_sSeparator.assign(nBlanks, ' ');
        }
        psOut->push_back('\n');
    }

    void Records(const std::string& sLine, size_t nPieces, long long nLineNumber,
                 std::string* psOut) {
        for (size_t k = 0; k < nPieces; ++k) {
            const Piece& piece = m_vPieces[k];
            if (piece.bPassThrough) {
                Word(sLine, piece.nStart, piece.nLength, "x", nLineNumber, psOut);
                continue;
            }
            int nCount = 0;
            const result_t* pRecords = m_pWorker->ParagraphProcessA(piece.sText.c_str(), &nCount, true);
            if (pRecords == nullptr) nCount = 0;
            // Offsets count bytes of the text given, the caller's own.
            const size_t nText = piece.sText.size();
            for (int r = 0; r < nCount; ++r) {
                const result_t& record = pRecords[r];
                if (record.start < 0 || record.length <= 0) continue;
                const size_t nBegin = std::min(static_cast<size_t>(record.start), nText);
                const size_t nEnd = std::min(nBegin + static_cast<size_t>(record.length), nText);
                if (nEnd <= nBegin) continue;
                const size_t nStart = piece.nStart + nBegin;
                const size_t nStop = piece.nStart + nEnd;
                char sTag[sizeof(record.pos_text) + 1];
                std::memcpy(sTag, record.pos_text, sizeof(record.pos_text));
                sTag[sizeof(record.pos_text)] = '\0';
                Word(sLine, nStart, nStop - nStart, sTag, nLineNumber, psOut);
            }
        }
        if (m_options.eFormat == Format::kTsv) psOut->push_back('\n');
    }

    void Word(const std::string& sLine, size_t nStart, size_t nLength, const char* sTag,
              long long nLineNumber, std::string* psOut) {
        if (m_options.eFormat == Format::kTsv) {
            AppendTsvField(psOut, sLine.data() + nStart, nLength,
                           m_options.eEncoding != Encoding::kUtf8);
            psOut->push_back('\t');
            psOut->append(sTag);
            psOut->push_back('\t');
            AppendNumber(psOut, static_cast<long long>(nStart));
            psOut->push_back('\t');
            AppendNumber(psOut, static_cast<long long>(nLength));
            psOut->push_back('\n');
            return;
        }
        m_sWord.clear();
        // JSON text must be UTF-8: a byte that is not (an invalid one comes
        // as a word of its own) is written as U+FFFD.
        if (m_options.eEncoding == Encoding::kUtf8 && IsUtf8(sLine.data() + nStart, nLength)) {
            m_sWord.assign(sLine, nStart, nLength);
        } else {
            m_toUtf8.ConvertLossless(sLine.data() + nStart, nLength, &m_sWord, "\xEF\xBF\xBD");
        }
        psOut->append("{\"word\":");
        AppendJsonString(psOut, m_sWord);
        psOut->append(",\"tag\":");
        AppendJsonString(psOut, sTag);
        psOut->append(",\"start\":");
        AppendNumber(psOut, static_cast<long long>(nStart));
        psOut->append(",\"length\":");
        AppendNumber(psOut, static_cast<long long>(nLength));
        psOut->append(",\"line\":");
        AppendNumber(psOut, nLineNumber);
        psOut->append("}\n");
    }

    const Options& m_options;
    CTAVRO* m_pWorker;
    std::string m_sPOSDelimiter;
    std::string m_sSeparator;   // between separately segmented pieces
    CLineSplitter m_splitter;
    CIconv m_toUtf8;   // caller's words to UTF-8 for JSON
    std::vector<Piece> m_vPieces;
    std::string m_sWord;
};

// Reports the amount read every few MB, only to a person watching.
class CProgress {
public:
    CProgress() : m_bOn(::isatty(STDERR_FILENO) == 1) {}
    void Add(size_t nBytes) {
        m_nBytes += nBytes;
        if (m_bOn && m_nBytes >= m_nNext) {
            std::fprintf(stderr, "\rtavro: %llu MB read", static_cast<unsigned long long>(m_nBytes >> 20));
            m_nNext = m_nBytes + kStep;
            m_bShown = true;
        }
    }
    void Finish() {
        if (m_bShown) {
            std::fprintf(stderr, "\rtavro: %.1f MB read, done\n",
                         static_cast<double>(m_nBytes) / (1 << 20));
        }
    }

private:
    static constexpr unsigned long long kStep = 4ull << 20;
    bool m_bOn;
    bool m_bShown = false;
    unsigned long long m_nBytes = 0;
    unsigned long long m_nNext = kStep;
};

// Adds the words of a --user-dict file through the library's own call. Each
// word and tag is converted to GBK here only to find what the library would
// refuse; a bad line is reported with its number and skipped. False when the file cannot be
// read.
bool AddUserWords(const std::string& sPath, Encoding eEncoding) {
    std::FILE* fp = std::fopen(sPath.c_str(), "rb");
    if (fp == nullptr) {
        std::fprintf(stderr, "tavro: cannot read user dictionary '%s': %s\n", sPath.c_str(),
                     std::strerror(errno));
        return false;
    }
    CIconv toGbk("GBK", eEncoding == Encoding::kBig5 ? "BIG5" : "UTF-8");
    auto report = [&](long long nLine, const char* sReason) {
        std::fprintf(stderr, "tavro: %s:%lld: %s; line skipped\n", sPath.c_str(), nLine, sReason);
    };
    char* pLine = nullptr;
    size_t nCapacity = 0;
    ssize_t nRead;
    long long nLine = 0;
    while ((nRead = ::getline(&pLine, &nCapacity, fp)) >= 0) {
        std::string sLine(pLine, static_cast<size_t>(nRead));
        if (++nLine == 1 && eEncoding == Encoding::kUtf8 && sLine.compare(0, 3, "\xEF\xBB\xBF") == 0)
            sLine.erase(0, 3);
        std::vector<std::string> vFields;
        auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        for (size_t i = 0; i < sLine.size();) {
            while (i < sLine.size() && isBlank(sLine[i])) ++i;
            const size_t nStart = i;
            while (i < sLine.size() && !isBlank(sLine[i])) ++i;
            if (i > nStart) vFields.emplace_back(sLine, nStart, i - nStart);
        }
        if (vFields.empty() || vFields[0][0] == '#') continue;
        if (vFields.size() > 2) {
            report(nLine, "expected a word and at most one tag");
            continue;
        }
        if (sLine.find('\0') != std::string::npos) {
            report(nLine, "the line holds a NUL byte");
            continue;
        }
        // The library's word and tag in GBK.
        std::string vGbk[2];
        bool bConverted = true;
        for (size_t k = 0; k < vFields.size() && bConverted; ++k) {
            if (eEncoding == Encoding::kGbk) {
                vGbk[k] = vFields[k];
            } else {
                bConverted = toGbk.Ok() && toGbk.Convert(vFields[k].data(), vFields[k].size(), &vGbk[k]);
            }
        }
        if (!bConverted) {
            report(nLine, "a character that is not valid in the input encoding or has no GBK form");
            continue;
        }
        // The library answers 1 both for a new word and for a line it
        // refuses, so its limits are checked here.
        if (vGbk[1].size() >= 40) {
            report(nLine, "the tag is longer than 39 bytes");
            continue;
        }
        const std::string sEntry = vGbk[1].empty() ? vGbk[0] : vGbk[0] + " " + vGbk[1];
        if (sEntry.size() >= 1024) {
            report(nLine, "the line is longer than 1023 bytes in GBK");
            continue;
        }
        // The library takes the caller's encoding; the GBK form only showed
        // what it would refuse.
        const std::string sWord = vFields.size() == 1 ? vFields[0] : vFields[0] + " " + vFields[1];
        if (TAVRO_AddUserWord(sWord.c_str()) <= 0) report(nLine, "the library refused the word");
    }
    const bool bReadError = std::ferror(fp) != 0;
    std::free(pLine);
    std::fclose(fp);
    if (bReadError) {
        std::fprintf(stderr, "tavro: cannot read user dictionary '%s': %s\n", sPath.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

bool WriteOut(const std::string& sText) {
    return sText.empty() || std::fwrite(sText.data(), 1, sText.size(), stdout) == sText.size();
}

// Calls fLine(line, number, bytes read) for every line of every input,
// line ends cut (bNulAsBlank: NUL bytes made blanks, for calls that take a
// C string). Stops when fLine returns false (the output failed). False,
// with a message, when an input cannot be read.
template <class F>
bool ForEachLine(const Options& options, bool bNulAsBlank, F&& fLine) {
    char* pLine = nullptr;
    size_t nCapacity = 0;
    long long nLineNumber = 0;
    bool bOk = true;
    bool bStopped = false;
    std::string sLine;
    for (const std::string& sFile : options.vFiles) {
        const bool bStdin = sFile == "-";
        std::FILE* fp = bStdin ? stdin : std::fopen(sFile.c_str(), "rb");
        if (fp == nullptr) {
            std::fprintf(stderr, "tavro: cannot read '%s': %s\n", sFile.c_str(), std::strerror(errno));
            bOk = false;
            break;
        }
        ssize_t nRead;
        while ((nRead = ::getline(&pLine, &nCapacity, fp)) >= 0) {
            size_t nLength = static_cast<size_t>(nRead);
            if (nLength > 0 && pLine[nLength - 1] == '\n') --nLength;
            if (nLength > 0 && pLine[nLength - 1] == '\r') --nLength;
            sLine.assign(pLine, nLength);
            if (bNulAsBlank) std::replace(sLine.begin(), sLine.end(), '\0', ' ');
            if (!fLine(sLine, ++nLineNumber, static_cast<size_t>(nRead))) {
                bStopped = true;
                break;
            }
        }
        const bool bReadError = std::ferror(fp) != 0;
        if (!bStdin) std::fclose(fp);
        if (bReadError) {
            std::fprintf(stderr, "tavro: cannot read '%s': %s\n", bStdin ? "standard input" : sFile.c_str(),
                         std::strerror(errno));
            bOk = false;
            break;
        }
        if (bStopped) break;
    }
    std::free(pLine);
    return bOk;
}

// Segments every input into standard output; returns the exit status.
int SegmentFiles(const Options& options, CSegmenter& segmenter) {
    int nStatus = 0;
    static char outBuffer[1 << 16];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof(outBuffer));
    CProgress progress;
    std::string sOut;
    const bool bRead = ForEachLine(options, false, [&](const std::string& sLine, long long nLine, size_t nBytes) {
        progress.Add(nBytes);
        sOut.clear();
        segmenter.Line(sLine, nLine, &sOut);
        return WriteOut(sOut);
    });
    if (!bRead) nStatus = kExitFailure;
    progress.Finish();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tavro: cannot write the output: %s\n", std::strerror(errno));
        nStatus = kExitFailure;
    }
    return nStatus;
}

// The --output file: standard output goes to a temporary file beside it,
// which Commit renames into place; otherwise the temporary file is removed.
class COutputFile {
public:
    ~COutputFile() {
        if (!m_sTemporary.empty()) ::unlink(m_sTemporary.c_str());
    }
    // False, with a message, when the temporary file cannot be made.
    bool Open(const std::string& sPath) {
        if (IsDirectory(sPath)) {
            std::fprintf(stderr, "tavro: cannot write '%s': it is a directory\n", sPath.c_str());
            return false;
        }
        std::string sTemplate = sPath + ".tmp-XXXXXX";
        const int nFd = ::mkstemp(&sTemplate[0]);
        if (nFd < 0) {
            std::fprintf(stderr, "tavro: cannot write '%s': %s\n", sPath.c_str(), std::strerror(errno));
            return false;
        }
        ::fchmod(nFd, 0644);
        std::fflush(stdout);
        const bool bRedirected = ::dup2(nFd, STDOUT_FILENO) >= 0;
        ::close(nFd);
        m_sTemporary = sTemplate;
        m_sPath = sPath;
        if (!bRedirected) std::fprintf(stderr, "tavro: cannot write '%s': %s\n", sPath.c_str(), std::strerror(errno));
        return bRedirected;
    }
    // Call after standard output was flushed without error.
    bool Commit() {
        if (::fsync(STDOUT_FILENO) != 0 || ::rename(m_sTemporary.c_str(), m_sPath.c_str()) != 0) {
            std::fprintf(stderr, "tavro: cannot write '%s': %s\n", m_sPath.c_str(), std::strerror(errno));
            return false;
        }
        m_sTemporary.clear();
        return true;
    }

private:
    std::string m_sTemporary;
    std::string m_sPath;
};

// --- Text analysis commands.

// One entry of a keyword or new-word result.
struct ListEntry {
    std::string sWord;
    std::string sTag;
    std::string sScore;
};

// A score as the library writes it: an optional minus, digits, a point and
// two digits.
bool IsScore(const std::string& sText) {
    size_t i = sText.size() > 0 && sText[0] == '-' ? 1 : 0;
    const size_t nDigits = i;
    while (i < sText.size() && sText[i] >= '0' && sText[i] <= '9') ++i;
    if (i == nDigits || i + 3 != sText.size() || sText[i] != '.') return false;
    return sText[i + 1] >= '0' && sText[i + 1] <= '9' && sText[i + 2] >= '0' && sText[i + 2] <= '9';
}

// "word/tag/score" into its parts; false when it does not end that way.
bool SplitEntry(const std::string& sEntry, ListEntry* pEntry) {
    const size_t nScore = sEntry.rfind('/');
    if (nScore == std::string::npos || nScore == 0 || !IsScore(sEntry.substr(nScore + 1))) return false;
    const size_t nTag = sEntry.rfind('/', nScore - 1);
    if (nTag == std::string::npos || nTag == 0) return false;
    pEntry->sWord = sEntry.substr(0, nTag);
    pEntry->sTag = sEntry.substr(nTag + 1, nScore - nTag - 1);
    pEntry->sScore = sEntry.substr(nScore + 1);
    return true;
}

// The entries of a result asked for with weights: "word/tag/score#...". A
// word may hold "#" or "/" itself, so an entry ends at the first "#" that
// follows a whole "/tag/score" (no encoding the tool takes has "#" or "/"
// inside a character). What the library writes when it ranked nothing (one
// word without "#") is no entry.
std::vector<ListEntry> ParseList(const char* sResult) {
    std::vector<ListEntry> vEntries;
    const std::string sText = sResult != nullptr ? sResult : "";
    size_t nStart = 0;
    for (size_t nHash = sText.find('#'); nHash != std::string::npos; nHash = sText.find('#', nHash + 1)) {
        ListEntry entry;
        if (!SplitEntry(sText.substr(nStart, nHash - nStart), &entry)) continue;
        vEntries.push_back(std::move(entry));
        nStart = nHash + 1;
    }
    return vEntries;
}

void AppendEntries(const std::vector<ListEntry>& vEntries, size_t nMax, const std::string& sPrefix,
                   bool bWeights, std::string* psOut) {
    for (size_t i = 0; i < vEntries.size() && i < nMax; ++i) {
        *psOut += sPrefix;
        *psOut += vEntries[i].sWord;
        if (bWeights) {
            *psOut += '\t';
            *psOut += vEntries[i].sTag;
            *psOut += '\t';
            *psOut += vEntries[i].sScore;
        }
        psOut->push_back('\n');
    }
}

// A whole input in memory; NUL bytes (which would end the text for the
// library) become line feeds. False when it cannot be read.
bool ReadInput(const std::string& sFile, std::string* psText) {
    const bool bStdin = sFile == "-";
    std::FILE* fp = bStdin ? stdin : std::fopen(sFile.c_str(), "rb");
    if (fp == nullptr) return false;
    psText->clear();
    char buffer[1 << 16];
    size_t nRead;
    while ((nRead = std::fread(buffer, 1, sizeof(buffer), fp)) > 0) psText->append(buffer, nRead);
    const bool bError = std::ferror(fp) != 0;
    if (!bStdin) std::fclose(fp);
    std::replace(psText->begin(), psText->end(), '\0', '\n');
    return !bError;
}

// While it lives, the library's own progress text ("Line N" on standard
// output, during file calls) goes to standard error when that is a terminal,
// and nowhere otherwise, so standard output holds only results.
class CLibraryOutputAside {
public:
    CLibraryOutputAside() {
        std::fflush(stdout);
        m_nSaved = ::dup(STDOUT_FILENO);
        const int nTarget = ::isatty(STDERR_FILENO) == 1 ? ::dup(STDERR_FILENO) : ::open("/dev/null", O_WRONLY);
        if (m_nSaved >= 0 && nTarget >= 0) ::dup2(nTarget, STDOUT_FILENO);
        if (nTarget >= 0) ::close(nTarget);
    }
    ~CLibraryOutputAside() {
        std::fflush(stdout);
        if (m_nSaved < 0) return;
        ::dup2(m_nSaved, STDOUT_FILENO);
        ::close(m_nSaved);
        if (::isatty(STDERR_FILENO) == 1) std::fputc('\n', stderr);
    }
    CLibraryOutputAside(const CLibraryOutputAside&) = delete;
    CLibraryOutputAside& operator=(const CLibraryOutputAside&) = delete;

private:
    int m_nSaved = -1;
};

// The library refuses words past its limit of 30 000 000 and says so in
// its last error message (in GBK: 处理的词总数...).
bool LimitReported(const char* sBefore) {
    const char* sNow = TAVRO_GetLastErrorMsg();
    return sNow != sBefore && std::strncmp(sNow, "\xB4\xA6\xC0\xED\xB5\xC4\xB4\xCA\xD7\xDC\xCA\xFD", 12) == 0;
}

void ReportLimit(const std::string& sFile) {
    std::fprintf(stderr,
                 "tavro: '%s' holds more words than the library counts (30000000); the rest was not counted\n",
                 sFile.c_str());
}

// Keywords or new words of each input: the worker's own calls, so nothing
// is kept for later (and nothing is appended to the new-word log).
int ListWords(const Options& options, CTAVRO& worker, bool bKeywords) {
    const int nLimit = options.nLimit != -2 ? options.nLimit : bKeywords ? 10 : -1;
    const size_t nMax = nLimit < 0 ? SIZE_MAX : static_cast<size_t>(nLimit);
    std::string sOut;
    int nStatus = 0;
    if (options.bEachLine) {
        const bool bRead = ForEachLine(options, true, [&](const std::string& sLine, long long nLine, size_t) {
            const char* sResult = bKeywords ? worker.GetKeyWords(sLine.c_str(), nLimit, true)
                                            : worker.GetNewWords(sLine.c_str(), nLimit, true);
            sOut.clear();
            AppendEntries(ParseList(sResult), nMax, std::to_string(nLine) + "\t", options.bWeights, &sOut);
            return WriteOut(sOut);
        });
        return bRead ? 0 : kExitFailure;
    }
    for (const std::string& sFile : options.vFiles) {
        const char* sBefore = TAVRO_GetLastErrorMsg();
        std::string sResult;
        if (sFile == "-") {
            std::string sText;
            if (!ReadInput(sFile, &sText)) {
                std::fprintf(stderr, "tavro: cannot read standard input: %s\n", std::strerror(errno));
                return kExitFailure;
            }
            const char* sList = bKeywords ? worker.GetKeyWords(sText.c_str(), nLimit, true)
                                          : worker.GetNewWords(sText.c_str(), nLimit, true);
            sResult = sList != nullptr ? sList : "";
        } else {
            CLibraryOutputAside aside;
            const char* sList = bKeywords ? worker.GetFileKeyWords(sFile.c_str(), nLimit, true)
                                          : worker.GetFileNewWords(sFile.c_str(), nLimit, true);
            sResult = sList != nullptr ? sList : "";
        }
        if (LimitReported(sBefore)) {
            ReportLimit(sFile);
            nStatus = kExitPartial;
        }
        sOut.clear();
        const std::string sPrefix = options.vFiles.size() > 1 ? sFile + "\t" : "";
        AppendEntries(ParseList(sResult.c_str()), nMax, sPrefix, options.bWeights, &sOut);
        if (!WriteOut(sOut)) break;
    }
    return nStatus;
}

// The files of the inputs: a directory gives every file below it, sorted
// by path; an entry that is no readable file is reported and skipped.
void CollectFiles(const std::string& sInput, std::vector<std::string>* pvFiles, int* pnSkipped) {
    if (sInput == "-") {
        pvFiles->push_back(sInput);
        return;
    }
    struct stat info;
    if (::stat(sInput.c_str(), &info) != 0) {
        std::fprintf(stderr, "tavro: skipped '%s': %s\n", sInput.c_str(), std::strerror(errno));
        ++*pnSkipped;
        return;
    }
    if (S_ISREG(info.st_mode)) {
        pvFiles->push_back(sInput);
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "tavro: skipped '%s': not a regular file\n", sInput.c_str());
        ++*pnSkipped;
        return;
    }
    DIR* pDir = ::opendir(sInput.c_str());
    if (pDir == nullptr) {
        std::fprintf(stderr, "tavro: skipped '%s': %s\n", sInput.c_str(), std::strerror(errno));
        ++*pnSkipped;
        return;
    }
    std::vector<std::string> vNames;
    while (const dirent* pEntry = ::readdir(pDir)) {
        const std::string sName = pEntry->d_name;
        if (sName != "." && sName != "..") vNames.push_back(sName);
    }
    ::closedir(pDir);
    std::sort(vNames.begin(), vNames.end());
    const std::string sBase = sInput.back() == '/' ? sInput : sInput + "/";
    for (const std::string& sName : vNames) CollectFiles(sBase + sName, pvFiles, pnSkipped);
}

// New words over one batch of every file of the inputs.
int BatchNewWords(const Options& options) {
    std::vector<std::string> vFiles;
    int nSkipped = 0;
    for (const std::string& sInput : options.vFiles) CollectFiles(sInput, &vFiles, &nSkipped);
    const bool bProgress = options.bProgress || ::isatty(STDERR_FILENO) == 1;
    unsigned long long nBytes = 0;
    bool bLimit = false;
    TAVRO_NWI_Start();
    for (size_t i = 0; i < vFiles.size() && !bLimit; ++i) {
        const std::string& sFile = vFiles[i];
        int nAdded;
        if (sFile == "-") {
            std::string sText;
            nAdded = ReadInput(sFile, &sText) ? 1 : 0;
            if (nAdded == 1 && !sText.empty()) {
                const char* sBefore = TAVRO_GetLastErrorMsg();
                TAVRO_NWI_AddMem(sText.c_str());
                if (LimitReported(sBefore)) nAdded = -1;
            }
            nBytes += sText.size();
        } else {
            struct stat info;
            if (::stat(sFile.c_str(), &info) == 0) nBytes += static_cast<unsigned long long>(info.st_size);
            nAdded = TAVRO_NWI_AddFile(sFile.c_str());
        }
        if (nAdded == 0) {
            std::fprintf(stderr, "%stavro: skipped '%s': %s\n", bProgress ? "\n" : "",
                         sFile == "-" ? "standard input" : sFile.c_str(), "cannot be read");
            ++nSkipped;
        } else if (nAdded < 0) {
            if (bProgress) std::fputc('\n', stderr);
            ReportLimit(sFile);
            if (i + 1 < vFiles.size())
                std::fprintf(stderr, "tavro: %zu more files were not read\n", vFiles.size() - i - 1);
            bLimit = true;
        }
        if (bProgress) {
            std::fprintf(stderr, "\rtavro: %zu/%zu files, %.1f MB", i + 1, vFiles.size(),
                         static_cast<double>(nBytes) / (1 << 20));
            std::fflush(stderr);
        }
    }
    if (bProgress) std::fprintf(stderr, "%s\n", vFiles.empty() ? "tavro: no files" : ", done");
    const int nLimit = options.nLimit != -2 ? options.nLimit : -1;
    std::string sOut;
    AppendEntries(ParseList(TAVRO_NWI_GetResult(true)), nLimit < 0 ? SIZE_MAX : static_cast<size_t>(nLimit), "",
                  options.bWeights, &sOut);
    WriteOut(sOut);
    if (vFiles.empty() && nSkipped > 0) return kExitFailure;
    return nSkipped > 0 || bLimit ? kExitPartial : 0;
}

int Fingerprints(const Options& options) {
    std::string sOut;
    if (options.bEachLine) {
        const bool bRead = ForEachLine(options, true, [&](const std::string& sLine, long long, size_t) {
            sOut = std::to_string(TAVRO_FingerPrint(sLine.c_str())) + "\n";
            return WriteOut(sOut);
        });
        return bRead ? 0 : kExitFailure;
    }
    for (const std::string& sFile : options.vFiles) {
        std::string sText;
        if (!ReadInput(sFile, &sText)) {
            std::fprintf(stderr, "tavro: cannot read '%s': %s\n", sFile == "-" ? "standard input" : sFile.c_str(),
                         std::strerror(errno));
            return kExitFailure;
        }
        sOut = std::to_string(TAVRO_FingerPrint(sText.c_str())) + "\t" + sFile + "\n";
        if (!WriteOut(sOut)) break;
    }
    return 0;
}

int RunAnalysis(const Options& options) {
    int nStatus = 0;
    const bool bBatch = options.eCommand == Command::kNewWords && !options.bEachLine &&
                        (options.bBatch || options.vFiles.size() > 1 || IsDirectory(options.vFiles[0]));
    if (options.eCommand == Command::kFingerprint) {
        nStatus = Fingerprints(options);
    } else if (bBatch) {
        nStatus = BatchNewWords(options);
    } else {
        CTAVRO worker;   // goes before TAVRO_Exit
        nStatus = ListWords(options, worker, options.eCommand == Command::kKeywords);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tavro: cannot write the output: %s\n", std::strerror(errno));
        nStatus = kExitFailure;
    }
    return nStatus;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int nParsed = ParseArguments(argc, argv, &options);
    if (nParsed >= 0) return nParsed;
    if (options.vFiles.empty()) options.vFiles.push_back("-");

    // Every input is checked before any output, so a typing error in the
    // last name does not leave half a result behind.
    for (const std::string& sFile : options.vUserDicts) {
        std::FILE* fp = IsDirectory(sFile) ? nullptr : std::fopen(sFile.c_str(), "rb");
        if (fp == nullptr) {
            std::fprintf(stderr, "tavro: cannot read user dictionary '%s': %s\n", sFile.c_str(),
                         IsDirectory(sFile) ? "it is a directory" : std::strerror(errno));
            return kExitFailure;
        }
        std::fclose(fp);
    }
    // A batch of new words skips what it cannot read instead.
    const bool bSkipsUnreadable = options.eCommand == Command::kNewWords && !options.bEachLine &&
                                  (options.bBatch || options.vFiles.size() > 1 || IsDirectory(options.vFiles[0]));
    for (const std::string& sFile : options.vFiles) {
        if (sFile == "-" || bSkipsUnreadable) continue;
        if (IsDirectory(sFile)) {
            std::fprintf(stderr, "tavro: cannot read '%s': it is a directory\n", sFile.c_str());
            return kExitFailure;
        }
        std::FILE* fp = std::fopen(sFile.c_str(), "rb");
        if (fp == nullptr) {
            std::fprintf(stderr, "tavro: cannot read '%s': %s\n", sFile.c_str(), std::strerror(errno));
            return kExitFailure;
        }
        std::fclose(fp);
    }

    if (!options.bDirectoryGiven) options.sDirectory = DefaultDirectory();
    const std::string sShownDirectory = options.sDirectory.empty() ? "." : options.sDirectory;
    const std::string sData = sShownDirectory + "/Data";
    if (!IsDirectory(sData)) {
        std::fprintf(stderr,
                     "tavro: no Data directory at '%s'.\n"
                     "  Build the default one with 'cmake --build build' (it makes build/Data),\n"
                     "  then run build/tools/tavro or pass '-d build'; or name the folder that\n"
                     "  holds a Data directory with -d DIR.\n",
                     sData.c_str());
        return kExitFailure;
    }

    // Without its tables the library would read every character of UTF-8 or
    // BIG5 text as one it cannot convert: a Data directory built with
    // --no-encoding-tables serves GBK text only.
    if (options.eEncoding != Encoding::kGbk) {
        const bool bUtf8 = options.eEncoding == Encoding::kUtf8;
        for (const char* sTable : {bUtf8 ? "UTF2GBKA.map" : "BIG2GBK.map", bUtf8 ? "GBKA2UTF.map" : "GBK2BIG.map"}) {
            std::FILE* fp = std::fopen((sData + "/" + sTable).c_str(), "rb");
            if (fp != nullptr) {
                std::fclose(fp);
                continue;
            }
            std::fprintf(stderr,
                         "tavro: the Data directory at '%s' has no %s tables (%s is missing).\n"
                         "  Build it again without --no-encoding-tables, or give GBK text with --encoding gbk.\n",
                         sData.c_str(), bUtf8 ? "UTF-8" : "BIG5", sTable);
            return kExitFailure;
        }
    }

    const std::string sConfig = ReadWholeFile(sData + "/Configure.xml");
    const std::string sPOSDelimiter = ConfigValue(sConfig, "POSDelimiter", "/");
    const std::string sWordBoundary = ConfigValue(sConfig, "WordBoundary", "  ");

    // The library converts from and to the caller's encoding (see the top).
    const int nEncoding = options.eEncoding == Encoding::kUtf8 ? 1 : options.eEncoding == Encoding::kBig5 ? 2 : 0;
    if (TAVRO_Init(options.sDirectory.c_str(), nEncoding, nullptr) != 1) {
        std::fprintf(stderr, "tavro: cannot initialise from '%s': %s\n", sData.c_str(),
                     TAVRO_GetLastErrorMsg());
        return kExitFailure;
    }

    for (const std::string& sFile : options.vUserDicts) {
        if (!AddUserWords(sFile, options.eEncoding)) {
            TAVRO_Exit();
            return kExitFailure;
        }
    }

    COutputFile output;
    if (!options.sOutput.empty() && !output.Open(options.sOutput)) {
        TAVRO_Exit();
        return kExitFailure;
    }

    int nStatus = 0;
    if (options.eCommand != Command::kSegment) {
        nStatus = RunAnalysis(options);
    } else {
        // An instance of our own: the pooled calls would copy every result
        // into a buffer that stays valid for later calls, which one line
        // after another never needs. It goes before TAVRO_Exit.
        CTAVRO worker;
        CSegmenter segmenter(options, &worker, sPOSDelimiter, sWordBoundary);
        if (!segmenter.Ok()) {
            std::fprintf(stderr, "tavro: the system's iconv cannot convert %s to UTF-8\n",
                         options.eEncoding == Encoding::kBig5 ? "BIG5" : options.eEncoding == Encoding::kGbk ? "GBK" : "UTF-8");
            nStatus = kExitFailure;
        } else {
            nStatus = SegmentFiles(options, segmenter);
        }
    }
    TAVRO_Exit();
    if (nStatus == 0 && !options.sOutput.empty() && !output.Commit()) nStatus = kExitFailure;
    return nStatus;
}
