#pragma once
// Reading and writing the library's binary data files. Every format is
// little-endian, made of signed 32-bit integers and raw byte blocks, with no
// magic number: the file's length is the only check, so loaders read the
// whole file first and prove that its counts describe the bytes present
// before they allocate anything.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace tavro {

// The largest data file that CFileBytes reads, so also the largest that a
// writer may produce: every size in the formats is a signed 32-bit value.
constexpr uint64_t kMaxDataFileBytes = INT32_MAX;

// The whole content of one file.
class CFileBytes {
public:
    // False when the file cannot be opened or read, or is 2 GiB or larger.
    bool ReadAll(const std::string& sPath);
    const uint8_t* Data() const { return m_vBytes.data(); }
    size_t Size() const { return m_vBytes.size(); }

private:
    std::vector<uint8_t> m_vBytes;
};

// A cursor over bytes in memory that never reads past the end: every read
// reports whether the bytes were there.
class CByteReader {
public:
    CByteReader(const uint8_t* pData, size_t nSize) : m_pData(pData), m_nSize(nSize) {}
    explicit CByteReader(const CFileBytes& file) : CByteReader(file.Data(), file.Size()) {}

    bool ReadInt32(int32_t* pnValue);
    bool ReadUInt8(uint8_t* pnValue);
    bool ReadBytes(void* pDest, size_t nBytes);   // nothing copied when short
    // Copies as many whole items of nItemBytes as are left, at most nItems;
    // returns how many were copied.
    size_t ReadItems(void* pDest, size_t nItemBytes, size_t nItems);
    bool Skip(size_t nBytes);

    size_t Position() const { return m_nPosition; }
    size_t Remaining() const { return m_nSize - m_nPosition; }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPosition = 0;
};

// Reads up to nCount items of a table whose count came from the file, over
// the format's fill value. It never allocates more items than the remaining
// bytes could describe, so a huge count in a short file costs nothing; the
// items the file lacks keep the fill. False only when memory runs out.
template <class T>
bool ReadFilledArray(CByteReader& in, uint64_t nCount, const T& fill, std::vector<T>* pvItems) {
    const size_t nHeld = static_cast<size_t>(std::min<uint64_t>(nCount, in.Remaining() / sizeof(T)));
    try {
        pvItems->assign(nHeld, fill);
    } catch (const std::bad_alloc&) {
        return false;
    }
    in.ReadItems(pvItems->data(), sizeof(T), nHeld);
    return true;
}

// Builds a file in memory, then writes it in one go.
class CByteWriter {
public:
    void AppendInt32(int32_t nValue);
    void AppendUInt8(uint8_t nValue);
    void AppendBytes(const void* pData, size_t nBytes);
    const std::vector<uint8_t>& Bytes() const { return m_vBytes; }
    // False when the file cannot be created or fully written.
    bool WriteTo(const std::string& sPath) const;

private:
    std::vector<uint8_t> m_vBytes;
};

// Writes the nCount items of a table of which vHeld holds the first ones
// (a table loaded from a short file); the rest are written as the fill.
template <class T>
void AppendFilledArray(CByteWriter& out, const std::vector<T>& vHeld, uint64_t nCount, const T& fill) {
    out.AppendBytes(vHeld.data(), vHeld.size() * sizeof(T));
    for (uint64_t i = vHeld.size(); i < nCount; ++i) out.AppendBytes(&fill, sizeof(T));
}

// Logs "<sReason><sPath>" as an error and returns false, so that a loader
// can say why a file was refused in one line.
bool FailLoad(const char* sReason, const std::string& sPath);

}  // namespace tavro
