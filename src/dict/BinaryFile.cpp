/*
 * Whole files are read, walked with bounds-checked reads, and built in memory before being
 * written. ReadAll loads a regular file no larger than kMaxDataFileBytes into one byte vector.
 * CByteReader reads from those bytes, and every read is checked against Remaining, so a short file
 * gives partial data rather than a read past the end. CByteWriter gathers the bytes and writes
 * them with a single fwrite.
 */
#include "dict/BinaryFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/Log.h"

namespace tavro {
namespace {

// The deleter closes the file on every early return of ReadAll and WriteTo.
struct FileCloser {
    void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Values are copied to and from the file as they lie in memory, which is
// right only on little-endian machines.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "data files are little-endian");

}  // namespace

bool CFileBytes::ReadAll(const std::string& sPath) {
    // Cleared first, so a failed read leaves an empty buffer rather than the previous file's
    // bytes.
    m_vBytes.clear();
    FilePtr fp(std::fopen(sPath.c_str(), "rb"));
    if (!fp) return false;
    struct stat status;
    // Only regular files are accepted, since st_size gives their content length.
    if (fstat(fileno(fp.get()), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<uint64_t>(status.st_size) > kMaxDataFileBytes)
        return false;
    m_vBytes.resize(static_cast<size_t>(status.st_size));
    const size_t nRead = std::fread(m_vBytes.data(), 1, m_vBytes.size(), fp.get());
    // Shrinks to what fread delivered, in case the file got shorter after fstat; ferror tells a
    // read error apart from a short file.
    m_vBytes.resize(nRead);
    return !std::ferror(fp.get());
}

bool CByteReader::ReadInt32(int32_t* pnValue) { return ReadBytes(pnValue, sizeof(int32_t)); }

bool CByteReader::ReadUInt8(uint8_t* pnValue) { return ReadBytes(pnValue, 1); }

bool CByteReader::ReadBytes(void* pDest, size_t nBytes) {
    if (nBytes > Remaining()) return false;
    // The guard skips memcpy for zero bytes, where an empty vector's data pointer may be null.
    if (nBytes > 0) std::memcpy(pDest, m_pData + m_nPosition, nBytes);
    m_nPosition += nBytes;
    return true;
}

size_t CByteReader::ReadItems(void* pDest, size_t nItemBytes, size_t nItems) {
    // A zero item size would divide by zero below.
    if (nItemBytes == 0) return 0;
    // With 10 bytes left, 4-byte items and nItems 5, two items (8 bytes) are copied and 2 bytes
    // stay unread.
    const size_t nCopied = std::min(nItems, Remaining() / nItemBytes);
    ReadBytes(pDest, nCopied * nItemBytes);
    return nCopied;
}

bool CByteReader::Skip(size_t nBytes) {
    if (nBytes > Remaining()) return false;
    m_nPosition += nBytes;
    return true;
}

void CByteWriter::AppendInt32(int32_t nValue) { AppendBytes(&nValue, sizeof(nValue)); }

void CByteWriter::AppendUInt8(uint8_t nValue) { m_vBytes.push_back(nValue); }

void CByteWriter::AppendBytes(const void* pData, size_t nBytes) {
    const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
    m_vBytes.insert(m_vBytes.end(), pBytes, pBytes + nBytes);
}

bool CByteWriter::WriteTo(const std::string& sPath) const {
    FilePtr fp(std::fopen(sPath.c_str(), "wb"));
    if (!fp) return false;
    if (!m_vBytes.empty() && std::fwrite(m_vBytes.data(), 1, m_vBytes.size(), fp.get()) != m_vBytes.size())
        return false;
    // The file is released so the deleter does not close it twice, and fclose's result catches
    // buffered writes that failed.
    return std::fclose(fp.release()) == 0;
}

bool FailLoad(const char* sReason, const std::string& sPath) {
    WriteError(sReason + sPath);
    return false;
}

}  // namespace tavro
