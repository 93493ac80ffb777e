#include "core/FileReader.h"

#include <strings.h>
#include <sys/stat.h>

#include "core/Log.h"

namespace tavro {

CFileReader::~CFileReader() {
    if (m_fpFileRead != nullptr) std::fclose(m_fpFileRead);
}

int32_t CFileReader::Read(const std::string& sPath, std::string* psContent) {
    psContent->clear();
    while (m_bOpening.load()) SleepMilliseconds(2);

    bool bSamePath;
    {
        CLock lock(m_hLock);
        bSamePath = strcasecmp(sPath.c_str(), m_sFileName.c_str()) == 0;
    }
    if (!bSamePath) {
        while (m_nReaders.load() > 0) SleepMilliseconds(2);
        CLock lock(m_hLock);
        if (m_fpFileRead != nullptr) std::fclose(m_fpFileRead);
        m_bOpening = true;
        m_fpFileRead = std::fopen(sPath.c_str(), "rb");
        if (m_fpFileRead == nullptr) {
            m_bOpening = false;
            WriteError("open file failed with");
            WriteError(sPath);
            return 0;
        }
        // No stdio buffer: every read seeks and takes the whole file in one
        // go, and a buffer kept from the last read would hand back bytes the
        // file no longer holds once it has changed.
        std::setvbuf(m_fpFileRead, nullptr, _IONBF, 0);
        ++m_nOpenCount;
        struct stat status;
        if (fstat(fileno(m_fpFileRead), &status) != 0) {
            WriteError("_fstat( _fileno(m_fpFileRead) failed");
            WriteError(sPath);
            m_nSize = 0;
        } else {
            m_nSize = status.st_size;
        }
        m_sFileName = sPath;
        m_bOpening = false;
    }

    CLock lock(m_hLock);
    if (m_fpFileRead == nullptr || m_nSize <= 0) return 0;
    if (m_nSize > kMaxFileBytes) {
        WriteError("File too large to read (2 GiB or more): " + sPath);
        return 0;
    }
    ++m_nReaders;
    psContent->resize(static_cast<size_t>(m_nSize));
    std::fseek(m_fpFileRead, 0, SEEK_SET);
    // A file that shrank since it was sized yields only what is there.
    size_t nRead = std::fread(&(*psContent)[0], 1, psContent->size(), m_fpFileRead);
    psContent->resize(nRead);
    --m_nReaders;
    return static_cast<int32_t>(nRead);
}

}  // namespace tavro
