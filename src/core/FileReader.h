#pragma once
// Reads a whole file into memory. One reader may serve several threads: a
// switch to another file waits until reads in progress are done, and each
// read seeks and reads under the reader's lock. Repeated reads of the same
// path reuse the open file.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/Platform.h"

namespace tavro {

class CFileReader {
public:
    // Larger files (2 GiB or more) are refused: sizes are kept in 32 bits.
    static constexpr int64_t kMaxFileBytes = INT32_MAX;

    CFileReader() = default;
    virtual ~CFileReader();
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;

    // Puts the file's bytes into *psContent and returns how many were read.
    // Returns 0 with *psContent empty when the file cannot be opened, is too
    // large or is empty; a failure to open or to size the file is logged.
    int32_t Read(const std::string& sPath, std::string* psContent);

    // How many times a file was opened; lets tests see that a repeated read
    // of one path reuses the open file.
    int OpenCount() const { return m_nOpenCount; }

private:
    std::string m_sFileName;            // path of the open file; empty at first
    std::FILE* m_fpFileRead = nullptr;  // the open file, or none
    CMutex m_hLock;                     // guards opening and reading
    std::atomic<int> m_nReaders{0};     // reads in progress
    std::atomic<bool> m_bOpening{false};
    int64_t m_nSize = 0;                // size of the open file in bytes
    int m_nOpenCount = 0;
};

}  // namespace tavro
