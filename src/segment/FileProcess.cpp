#include "segment/FileProcess.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Log.h"

namespace tavro {
namespace {

struct FileCloser {
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A regular file opened for reading; null for a missing file, a directory
// or anything else that is no file of text.
FilePtr OpenSource(const char* sPath) {
    struct stat info;
    if (sPath == nullptr || sPath[0] == '\0' || ::stat(sPath, &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    return FilePtr(std::fopen(sPath, "rb"));
}

void LogOpenFailure(const char* sPath) {
    WriteError("Error read file");
    WriteError(sPath != nullptr ? sPath : "");
}

int64_t ThreadCpuMicroseconds() {
    timespec now;
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Reads a file in large blocks and hands out pieces: up to and including a
// line feed, at most kFilePieceBytes bytes, ending on a character boundary
// unless the line ends there.
class CPieceReader {
public:
    CPieceReader(std::FILE* pFile, int nEncoding, size_t nPieceBytes = kFilePieceBytes)
        : m_pFile(pFile), m_nEncoding(nEncoding), m_nPieceBytes(nPieceBytes) {}

    // The next piece, NUL-terminated in *psPiece; false at the end.
    bool Next(std::string* psPiece) {
        if (!Fill()) return false;
        const char* pStart = m_vBuffer.data() + m_nPos;
        const size_t nAvailable = std::min(m_nEnd - m_nPos, m_nPieceBytes);
        const void* pFeed = std::memchr(pStart, '\n', nAvailable);
        size_t nLength = nAvailable;
        if (pFeed != nullptr) {
            nLength = static_cast<size_t>(static_cast<const char*>(pFeed) - pStart) + 1;
        } else if (nAvailable == m_nPieceBytes) {
            nLength = CharacterBoundary(pStart, nAvailable, m_nEncoding);
        }
        psPiece->assign(pStart, nLength);
        m_nPos += nLength;
        return true;
    }

private:
    // Keeps at least one whole piece (or the rest of the file) buffered.
    bool Fill() {
        if (m_nEnd - m_nPos >= m_nPieceBytes || m_bEof) return m_nPos < m_nEnd;
        std::memmove(m_vBuffer.data(), m_vBuffer.data() + m_nPos, m_nEnd - m_nPos);
        m_nEnd -= m_nPos;
        m_nPos = 0;
        while (m_nEnd < m_vBuffer.size() && !m_bEof) {
            const size_t nRead = std::fread(m_vBuffer.data() + m_nEnd, 1, m_vBuffer.size() - m_nEnd, m_pFile);
            m_nEnd += nRead;
            if (nRead == 0) m_bEof = true;
        }
        return m_nPos < m_nEnd;
    }

    std::FILE* m_pFile;
    int m_nEncoding;
    size_t m_nPieceBytes;   // at most kMaxPieceBytes
    std::vector<char> m_vBuffer = std::vector<char>(1 << 16);
    size_t m_nPos = 0;
    size_t m_nEnd = 0;
    bool m_bEof = false;
};

}  // namespace

size_t CharacterBoundary(const char* p, size_t nBytes, int nEncoding) {
    if (nBytes == 0) return 0;
    const auto* q = reinterpret_cast<const unsigned char*>(p);
    size_t nBoundary = nBytes;
    if (nEncoding == 1 || nEncoding == 4) {
        // The last byte that is no continuation byte starts the last
        // character; hold it back when its sequence is cut short.
        size_t nLead = nBytes;
        for (size_t i = nBytes; i > 0 && nBytes - i < 4; --i) {
            if ((q[i - 1] & 0xC0) != 0x80) {
                nLead = i - 1;
                break;
            }
        }
        if (nLead < nBytes) {
            const unsigned c = q[nLead];
            const size_t nNeeded = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
            if (nLead + nNeeded > nBytes) nBoundary = nLead;
        }
    } else {
        // Double-byte encodings: pair the bytes from the start, so that a
        // trail byte of 0x80 or above is not taken for a lead byte.
        size_t i = 0;
        while (i < nBytes) i += q[i] >= 0x81 && q[i] <= 0xFE ? 2 : 1;
        if (i > nBytes) nBoundary = nBytes - 1;
    }
    return nBoundary > 0 ? nBoundary : nBytes;
}

bool ReadFilePieces(const char* sPath, size_t nPieceBytes, int nEncoding,
                    const std::function<bool(const std::string&)>& fPiece) {
    FilePtr pSource = OpenSource(sPath);
    if (!pSource) return false;
    CPieceReader reader(pSource.get(), nEncoding, std::min(std::max<size_t>(nPieceBytes, 4), kMaxPieceBytes));
    std::string sPiece;
    while (reader.Next(&sPiece)) {
        if (!fPiece(sPiece)) break;
    }
    return !std::ferror(pSource.get());
}

double ProcessFile(const char* sSourceFile, const char* sResultFile, int nEncoding,
                   const std::function<const char*(const char*)>& fProcess) {
    FilePtr pSource = OpenSource(sSourceFile);
    if (!pSource) {
        LogOpenFailure(sSourceFile);
        return 0.0;
    }
    FilePtr pResult(sResultFile != nullptr && sResultFile[0] != '\0' ? std::fopen(sResultFile, "wb") : nullptr);
    if (!pResult) {
        LogOpenFailure(sResultFile);
        return 0.0;
    }
    CPieceReader reader(pSource.get(), nEncoding);
    std::string sPiece;
    int64_t nMicroseconds = 0;
    int nPieces = 0;
    bool bWriteFailed = false;
    while (reader.Next(&sPiece)) {
        // A NUL byte would end the piece for the processing call; it is
        // copied through and the rest of the piece processed after it.
        size_t nStart = 0;
        while (nStart < sPiece.size()) {
            const size_t nNul = std::min(sPiece.find('\0', nStart), sPiece.size());
            if (nNul > nStart) {
                const std::string sPart = sPiece.substr(nStart, nNul - nStart);
                const int64_t nBefore = ThreadCpuMicroseconds();
                const char* sResult = fProcess(sPart.c_str());
                nMicroseconds += ThreadCpuMicroseconds() - nBefore;
                if (sResult != nullptr && std::fputs(sResult, pResult.get()) == EOF) bWriteFailed = true;
            }
            if (nNul < sPiece.size() && std::fputc('\0', pResult.get()) == EOF) bWriteFailed = true;
            nStart = nNul + 1;
        }
        if (++nPieces % 1000 == 0) {
            std::printf("Line %d\r", nPieces);
            std::fflush(stdout);
        }
    }
    if (std::ferror(pSource.get())) {
        LogOpenFailure(sSourceFile);
        return 0.0;
    }
    if (std::fflush(pResult.get()) != 0) bWriteFailed = true;
    if (bWriteFailed) {
        // A full disk: the result file is incomplete, and the caller must
        // not take it for a finished one.
        WriteError("Error write file");
        WriteError(sResultFile);
        return 0.0;
    }
    struct stat info;
    if (::stat(sSourceFile, &info) != 0 || info.st_size <= 0) return 0.0;
    const float fSeconds = static_cast<float>(std::max<int64_t>(nMicroseconds, 1000)) / 1e6f;
    return static_cast<double>(info.st_size) / fSeconds / 1000.0;
}

}  // namespace tavro
