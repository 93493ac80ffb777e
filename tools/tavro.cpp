// tavro: the command-line face of the library. Run `tavro --help` for the
// whole usage text (kUsage below).
//
// The library is started with GBK (encoding 0) and the tool converts every
// line itself: the caller's text goes through iconv character by character
// (cached, so each distinct character costs one iconv call per run), and a
// per-byte table remembers where each GBK byte came from, so that record
// offsets can be given back in bytes of the caller's own line. A character
// that has no GBK form, or a byte that is not valid in the caller's encoding,
// is never handed to the library: the line is cut around it, the pieces on
// either side are segmented on their own, and it comes out unchanged as a
// word of its own with the tag "x".
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TAVRO.h"

namespace {

const char kUsage[] =
    "usage: tavro [-d DIR] [--encoding utf-8|gbk|big5] [--tags] [--format text|tsv|json]\n"
    "             [--user-dict FILE]... [FILE...]\n"
    "       tavro --status | --version | --help\n"
    "\n"
    "Segments each line of the FILEs (standard input when there is none, or for \"-\")\n"
    "into words and writes the result to standard output.\n"
    "\n"
    "  -d DIR        folder that holds the Data directory. Default: the folder above\n"
    "                the one holding this executable, when it has a Data directory\n"
    "                (build/ when run as build/tools/tavro); else the current directory.\n"
    "  --encoding E  encoding of the input and of the output: utf-8 (default), gbk, big5.\n"
    "                Characters without a GBK form and invalid bytes are passed through\n"
    "                unchanged, each as a word of its own tagged x.\n"
    "  --tags, -t    text format: follow every word with its tag.\n"
    "  --user-dict FILE  words to add to the user dictionary for this run (nothing\n"
    "                is saved): one \"word [tag]\" per line (tag n when missing), in\n"
    "                the --encoding of the input; blank lines and lines starting\n"
    "                with # are skipped. Bad lines are reported on standard error\n"
    "                with their line numbers and skipped. May be given more than once.\n"
    "  --format F    text (default): the library's text output, one line per input line;\n"
    "                tsv:  one word per line, word<TAB>tag<TAB>start<TAB>length, each\n"
    "                      input line's words followed by an empty line; a TAB, CR\n"
    "                      or backslash in a word is written \\t, \\r or \\\\;\n"
    "                json: one object per word per line,\n"
    "                      {\"word\":..,\"tag\":..,\"start\":..,\"length\":..,\"line\":..};\n"
    "                      words are UTF-8 whatever the encoding.\n"
    "                start and length count bytes of the input line in its own encoding;\n"
    "                line counts from 1 across all inputs.\n"
    "  --status      what each call answers before the library is initialised\n"
    "  --version     the library's version\n"
    "  --help, -h    this text\n"
    "\n"
    "Exit status: 0 done; 1 no Data directory, failed initialisation, unreadable\n"
    "input or user dictionary, or failed output; 2 bad arguments. Progress goes to standard error every\n"
    "few MB when standard error is a terminal.\n";

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

enum class Encoding { kUtf8, kGbk, kBig5 };
enum class Format { kText, kTsv, kJson };

struct Options {
    std::string sDirectory;
    bool bDirectoryGiven = false;
    Encoding eEncoding = Encoding::kUtf8;
    Format eFormat = Format::kText;
    bool bTagged = false;
    std::vector<std::string> vUserDicts;
    std::vector<std::string> vFiles;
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
// <build>/Data, so a freshly built tool finds its Data from anywhere.
std::string DefaultDirectory() {
    char sExe[4096];
    const ssize_t nLength = ::readlink("/proc/self/exe", sExe, sizeof(sExe) - 1);
    if (nLength > 0) {
        sExe[nLength] = '\0';
        const std::string sParent = ParentOf(ParentOf(sExe));
        if (IsDirectory(sParent + "/Data")) return sParent;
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
    for (int i = 1; i < argc; ++i) {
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
        } else if (std::strcmp(sArg, "-t") == 0 || std::strcmp(sArg, "--tags") == 0) {
            pOptions->bTagged = true;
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
        } else if (TakeValue("--user-dict", argc, argv, &i, &sValue, &bMissing)) {
            if (bMissing || sValue.empty()) return UsageError("option --user-dict needs a file");
            pOptions->vUserDicts.push_back(sValue);
        } else if (TakeValue("--format", argc, argv, &i, &sValue, &bMissing)) {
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

// A stretch of the caller's line: either text the library can take (held in
// GBK, with the caller's offset of every GBK byte) or one character or byte
// that passes through as it is.
struct Piece {
    bool bPassThrough = false;
    size_t nStart = 0;               // caller's byte offset
    size_t nLength = 0;              // caller's bytes
    std::string sGbk;                // library text (not pass-through pieces)
    std::vector<uint32_t> vOffset;   // caller's offset of each GBK byte, plus the end
                                     // (kept only when the splitter is asked to)
};

// Cuts a caller's line into pieces. The GBK form of each character is looked
// up once through iconv and then kept: UTF-8 characters by code point (only
// the Basic Multilingual Plane has GBK forms), BIG5 by their two bytes.
class CLineSplitter {
public:
    // bKeepOffsets: fill each piece's vOffset (records need it; text does not).
    CLineSplitter(Encoding eEncoding, bool bKeepOffsets)
        : m_eEncoding(eEncoding),
          m_bKeepOffsets(bKeepOffsets),
          m_toGbk("GBK", eEncoding == Encoding::kBig5 ? "BIG5" : "UTF-8"),
          m_vCache(eEncoding == Encoding::kGbk ? 0 : 65536, kUnknown) {}

    bool Ok() const { return m_eEncoding == Encoding::kGbk || m_toGbk.Ok(); }

    // Fills *pvPieces (reused between lines) and returns how many it holds.
    size_t Split(const std::string& sLine, std::vector<Piece>* pvPieces) {
        m_pvPieces = pvPieces;
        m_nPieces = 0;
        m_pRun = nullptr;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(sLine.data());
        const size_t nLength = sLine.size();
        size_t i = 0;
        while (i < nLength) {
            size_t nChar = 1;
            uint32_t nGbk = kNone;
            switch (m_eEncoding) {
                case Encoding::kUtf8: nGbk = FromUtf8(p + i, nLength - i, &nChar); break;
                case Encoding::kBig5: nGbk = FromBig5(p + i, nLength - i, &nChar); break;
                case Encoding::kGbk: nGbk = FromGbk(p + i, nLength - i, &nChar); break;
            }
            if (nGbk == kNone) {
                CloseRun(i);
                Piece& piece = NextPiece();
                piece.bPassThrough = true;
                piece.nStart = i;
                piece.nLength = nChar;
            } else {
                if (m_pRun == nullptr) {
                    m_pRun = &NextPiece();
                    m_pRun->bPassThrough = false;
                    m_pRun->nStart = i;
                }
                const int nBytes = static_cast<int>(nGbk >> 16);
                if (nBytes == 2) m_pRun->sGbk.push_back(static_cast<char>((nGbk >> 8) & 0xFF));
                m_pRun->sGbk.push_back(static_cast<char>(nGbk & 0xFF));
                if (m_bKeepOffsets)
                    for (int k = 0; k < nBytes; ++k) m_pRun->vOffset.push_back(static_cast<uint32_t>(i));
            }
            i += nChar;
        }
        CloseRun(nLength);
        return m_nPieces;
    }

private:
    // Cache values: kUnknown not looked up yet, kNone no GBK form, else
    // (byte count << 16) | GBK bytes.
    static constexpr uint32_t kUnknown = 0xFFFFFFFFu;
    static constexpr uint32_t kNone = 0xFFFFFFFEu;

    Piece& NextPiece() {
        if (m_nPieces == m_pvPieces->size()) m_pvPieces->emplace_back();
        Piece& piece = (*m_pvPieces)[m_nPieces++];
        piece.sGbk.clear();
        piece.vOffset.clear();
        return piece;
    }

    void CloseRun(size_t nEnd) {
        if (m_pRun == nullptr) return;
        m_pRun->nLength = nEnd - m_pRun->nStart;
        if (m_bKeepOffsets) m_pRun->vOffset.push_back(static_cast<uint32_t>(nEnd));
        m_pRun = nullptr;
    }

    uint32_t LookUp(const unsigned char* p, size_t nChar) {
        std::string sOut;
        if (!m_toGbk.Convert(reinterpret_cast<const char*>(p), nChar, &sOut)) return kNone;
        const unsigned char* q = reinterpret_cast<const unsigned char*>(sOut.data());
        if (sOut.size() == 1 && q[0] != 0) return (1u << 16) | q[0];
        if (sOut.size() == 2) return (2u << 16) | (static_cast<uint32_t>(q[0]) << 8) | q[1];
        return kNone;
    }

    uint32_t FromUtf8(const unsigned char* p, size_t nLeft, size_t* pnChar) {
        const unsigned char c = p[0];
        *pnChar = 1;
        if (c < 0x80) return c == 0 ? kNone : ((1u << 16) | c);
        size_t nChar;
        uint32_t nCode;
        unsigned char lo = 0x80, hi = 0xBF;   // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            nChar = 2;
            nCode = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            nChar = 3;
            nCode = c & 0x0F;
            if (c == 0xE0) lo = 0xA0;   // overlong
            if (c == 0xED) hi = 0x9F;   // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            nChar = 4;
            nCode = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return kNone;
        }
        if (nLeft < nChar || p[1] < lo || p[1] > hi) return kNone;
        for (size_t k = 1; k < nChar; ++k) {
            if ((p[k] & 0xC0) != 0x80) return kNone;
            nCode = (nCode << 6) | (p[k] & 0x3F);
        }
        *pnChar = nChar;
        if (nCode >= 0x10000) return kNone;
        uint32_t& nCached = m_vCache[nCode];
        if (nCached == kUnknown) nCached = LookUp(p, nChar);
        return nCached;
    }

    uint32_t FromBig5(const unsigned char* p, size_t nLeft, size_t* pnChar) {
        const unsigned char c = p[0];
        *pnChar = 1;
        if (c < 0x80) return c == 0 ? kNone : ((1u << 16) | c);
        if (c == 0x80 || c == 0xFF || nLeft < 2) return kNone;
        const unsigned char t = p[1];
        if (!((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE))) return kNone;
        *pnChar = 2;
        uint32_t& nCached = m_vCache[(static_cast<uint32_t>(c) << 8) | t];
        if (nCached == kUnknown) nCached = LookUp(p, 2);
        return nCached;
    }

    static uint32_t FromGbk(const unsigned char* p, size_t nLeft, size_t* pnChar) {
        const unsigned char c = p[0];
        *pnChar = 1;
        if (c < 0x80) return c == 0 ? kNone : ((1u << 16) | c);
        if (c == 0x80 || c == 0xFF || nLeft < 2) return kNone;
        const unsigned char t = p[1];
        if (t < 0x40 || t == 0x7F || t == 0xFF) return kNone;
        *pnChar = 2;
        return (2u << 16) | (static_cast<uint32_t>(c) << 8) | t;
    }

    Encoding m_eEncoding;
    bool m_bKeepOffsets;
    CIconv m_toGbk;
    std::vector<uint32_t> m_vCache;
    std::vector<Piece>* m_pvPieces = nullptr;
    size_t m_nPieces = 0;
    Piece* m_pRun = nullptr;
};

// The library's GBK output back in the caller's encoding. The result of
// each distinct two-byte character is looked up once through iconv and then
// kept, as CLineSplitter does the other way: converting every line through
// iconv took 6 % of the tool's time. The kept results are used only where
// they give exactly what iconv gives on the whole text: ASCII bytes that
// iconv copies unchanged, and two-byte characters whose lead byte alone is
// an incomplete character. A text with any other byte goes through iconv
// whole.
class COutputConverter {
public:
    explicit COutputConverter(const char* sTo) : m_fromGbk(sTo, "GBK"), m_vCache(65536, kUnknown) {
        m_bAsciiSame = m_fromGbk.Ok();
        for (int c = 1; c < 0x80 && m_bAsciiSame; ++c) {
            const char cByte = static_cast<char>(c);
            std::string sOut;
            m_bAsciiSame = m_fromGbk.Convert(&cByte, 1, &sOut) && sOut.size() == 1 && sOut[0] == cByte;
        }
    }

    bool Ok() const { return m_fromGbk.Ok(); }

    // Appends the conversion of [pText, pText + nLength) to *psOut; bytes
    // that do not convert are copied as they are.
    void Append(const char* pText, size_t nLength, std::string* psOut) {
        const size_t nOldSize = psOut->size();
        if (m_bAsciiSame && AppendKept(reinterpret_cast<const unsigned char*>(pText), nLength, psOut)) return;
        psOut->resize(nOldSize);
        m_fromGbk.ConvertLossless(pText, nLength, psOut, nullptr);
    }

private:
    // Cache values: kUnknown not looked up yet, kWhole not kept, else
    // (byte count << 24) | up to three bytes, the first in the lowest. Four
    // bytes an entry keep the characters of a text within few cache lines.
    static constexpr uint32_t kUnknown = 0;
    static constexpr uint32_t kWhole = 0xFF000000u;

    // False, with *psOut partly filled, at the first byte the kept results
    // cannot answer.
    // The bytes are written straight into room made beforehand: at most
    // three for every two, one for every one.
    bool AppendKept(const unsigned char* p, size_t nLength, std::string* psOut) {
        const size_t nOldSize = psOut->size();
        psOut->resize(nOldSize + nLength + nLength / 2);
        char* pOut = &(*psOut)[nOldSize];
        char* const pBegin = pOut;
        for (size_t i = 0; i < nLength;) {
            if (p[i] < 0x80) {
                *pOut++ = static_cast<char>(p[i++]);
                continue;
            }
            if (i + 1 >= nLength) return false;
            uint32_t& nEntry = m_vCache[(static_cast<size_t>(p[i]) << 8) | p[i + 1]];
            if (nEntry == kUnknown) nEntry = LookUp(reinterpret_cast<const char*>(p + i));
            if (nEntry == kWhole) return false;
            pOut[0] = static_cast<char>(nEntry & 0xFF);
            pOut[1] = static_cast<char>((nEntry >> 8) & 0xFF);
            pOut[2] = static_cast<char>((nEntry >> 16) & 0xFF);
            pOut += nEntry >> 24;
            i += 2;
        }
        psOut->resize(nOldSize + static_cast<size_t>(pOut - pBegin));
        return true;
    }

    uint32_t LookUp(const char* pPair) {
        std::string sOut;
        // A lead byte that converts, or fails, on its own is not the start
        // of a two-byte character for iconv.
        if (m_fromGbk.Convert(pPair, 1, &sOut)) return kWhole;
        sOut.clear();
        if (!m_fromGbk.Convert(pPair, 2, &sOut) || sOut.empty() || sOut.size() > 3) return kWhole;
        uint32_t nEntry = static_cast<uint32_t>(sOut.size()) << 24;
        for (size_t k = 0; k < sOut.size(); ++k) nEntry |= uint32_t{static_cast<unsigned char>(sOut[k])} << (8 * k);
        return nEntry;
    }

    CIconv m_fromGbk;
    std::vector<uint32_t> m_vCache;   // by GBK pair, lead * 256 + trail
    bool m_bAsciiSame = false;
};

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
          m_splitter(options.eEncoding, options.eFormat != Format::kText),
          m_fromGbk(options.eEncoding == Encoding::kBig5 ? "BIG5" : "UTF-8"),
          m_toUtf8("UTF-8", options.eEncoding == Encoding::kBig5 ? "BIG5" : "GBK") {}

    bool Ok() const { return m_splitter.Ok() && m_fromGbk.Ok() && m_toUtf8.Ok(); }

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
            const char* sResult = m_pWorker->ParagraphProcess(piece.sGbk.c_str(), nTagged);
            const size_t nResult = std::strlen(sResult);
            if (m_options.eEncoding == Encoding::kGbk) {
                psOut->append(sResult, nResult);
            } else {
                m_fromGbk.Append(sResult, nResult, psOut);
            }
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
            const result_t* pRecords = m_pWorker->ParagraphProcessA(piece.sGbk.c_str(), &nCount, true);
            if (pRecords == nullptr) nCount = 0;
            const size_t nGbk = piece.sGbk.size();
            for (int r = 0; r < nCount; ++r) {
                const result_t& record = pRecords[r];
                if (record.start < 0 || record.length <= 0) continue;
                size_t nBegin = std::min(static_cast<size_t>(record.start), nGbk);
                size_t nEnd = std::min(nBegin + static_cast<size_t>(record.length), nGbk);
                // An end inside a two-byte character moves to its end.
                while (nEnd > 0 && nEnd < nGbk && piece.vOffset[nEnd] == piece.vOffset[nEnd - 1]) {
                    ++nEnd;
                }
                const size_t nStart = piece.vOffset[nBegin];
                const size_t nStop = piece.vOffset[nEnd];
                if (nStop <= nStart) continue;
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
        if (m_options.eEncoding == Encoding::kUtf8) {
            // Only invalid bytes are not UTF-8 already; they pass through
            // alone, and JSON text must be UTF-8.
            const unsigned char c = static_cast<unsigned char>(sLine[nStart]);
            if (nLength == 1 && c >= 0x80) {
                m_sWord = "\xEF\xBF\xBD";
            } else {
                m_sWord.assign(sLine, nStart, nLength);
            }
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
    COutputConverter m_fromGbk;   // library output back to the caller's encoding
    CIconv m_toUtf8;    // caller's words to UTF-8 for JSON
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

// Adds the words of a --user-dict file through the library's own call. The
// library runs in GBK, so each word and tag is converted here; a bad line
// is reported with its number and skipped. False when the file cannot be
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
        if (TAVRO_AddUserWord(sEntry.c_str()) <= 0) report(nLine, "the library refused the word");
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

// Segments every input into standard output; returns the exit status.
int SegmentFiles(const Options& options, CSegmenter& segmenter) {
    int nStatus = 0;
    static char outBuffer[1 << 16];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof(outBuffer));
    CProgress progress;
    std::string sLine;
    std::string sOut;
    char* pLine = nullptr;
    size_t nCapacity = 0;
    long long nLineNumber = 0;
    for (const std::string& sFile : options.vFiles) {
        const bool bStdin = sFile == "-";
        std::FILE* fp = bStdin ? stdin : std::fopen(sFile.c_str(), "rb");
        if (fp == nullptr) {
            std::fprintf(stderr, "tavro: cannot read '%s': %s\n", sFile.c_str(), std::strerror(errno));
            nStatus = kExitFailure;
            break;
        }
        ssize_t nRead;
        while ((nRead = ::getline(&pLine, &nCapacity, fp)) >= 0) {
            progress.Add(static_cast<size_t>(nRead));
            size_t nLength = static_cast<size_t>(nRead);
            if (nLength > 0 && pLine[nLength - 1] == '\n') --nLength;
            if (nLength > 0 && pLine[nLength - 1] == '\r') --nLength;
            sLine.assign(pLine, nLength);
            sOut.clear();
            segmenter.Line(sLine, ++nLineNumber, &sOut);
            if (!WriteOut(sOut)) break;
        }
        const bool bReadError = std::ferror(fp) != 0;
        if (!bStdin) std::fclose(fp);
        if (bReadError) {
            std::fprintf(stderr, "tavro: cannot read '%s': %s\n",
                         bStdin ? "standard input" : sFile.c_str(), std::strerror(errno));
            nStatus = kExitFailure;
            break;
        }
        if (std::ferror(stdout)) break;
    }
    std::free(pLine);
    progress.Finish();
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
    for (const std::string& sFile : options.vFiles) {
        if (sFile == "-") continue;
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

    const std::string sConfig = ReadWholeFile(sData + "/Configure.xml");
    const std::string sPOSDelimiter = ConfigValue(sConfig, "POSDelimiter", "/");
    const std::string sWordBoundary = ConfigValue(sConfig, "WordBoundary", "  ");

    // GBK on the library's side: the tool does the conversion (see the top).
    if (TAVRO_Init(options.sDirectory.c_str(), 0, nullptr) != 1) {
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

    int nStatus = 0;
    {
        // An instance of our own: the pooled calls would copy every result
        // into a buffer that stays valid for later calls, which one line
        // after another never needs. It goes before TAVRO_Exit.
        CTAVRO worker;
        CSegmenter segmenter(options, &worker, sPOSDelimiter, sWordBoundary);
        if (!segmenter.Ok()) {
            std::fprintf(stderr, "tavro: the system's iconv cannot convert between GBK and %s\n",
                         options.eEncoding == Encoding::kBig5 ? "BIG5" : "UTF-8");
            nStatus = kExitFailure;
        } else {
            nStatus = SegmentFiles(options, segmenter);
        }
    }
    TAVRO_Exit();
    return nStatus;
}
