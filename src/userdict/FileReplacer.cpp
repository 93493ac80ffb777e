#include "userdict/FileReplacer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace tavro {
namespace {

// Forces the file's bytes (or a directory's entries) to the disk, so that
// after a power failure a renamed file holds what was written, not nothing.
bool FlushToDisk(const std::string& sPath) {
    const int hFile = ::open(sPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (hFile < 0) return false;
    int nResult;
    do {
        nResult = ::fsync(hFile);
    } while (nResult != 0 && errno == EINTR);
    ::close(hFile);
    return nResult == 0;
}

std::string FolderOf(const std::string& sPath) {
    const size_t nSlash = sPath.find_last_of('/');
    if (nSlash == std::string::npos) return ".";
    return nSlash == 0 ? "/" : sPath.substr(0, nSlash);
}

// unlink, unlike std::remove, never takes away a directory.
void UnlinkFile(const std::string& sPath) { ::unlink(sPath.c_str()); }

}  // namespace

CFileReplacer::~CFileReplacer() { RemoveTemporaryFiles(); }

void CFileReplacer::Add(const std::string& sFinalPath, Writer writer) {
    m_vFiles.push_back(PendingFile{sFinalPath, std::move(writer), false});
}

bool CFileReplacer::Commit(std::string* psFailedPath) {
    auto fail = [&](const PendingFile& file) {
        if (psFailedPath != nullptr) *psFailedPath = file.sFinalPath;
        RemoveTemporaryFiles();
        return false;
    };
    for (PendingFile& file : m_vFiles) {
        const std::string sTemporary = TemporaryPath(file.sFinalPath);
        // A file left by an earlier crash is stale: never rename it in.
        UnlinkFile(sTemporary);
        file.bTemporaryExists = true;
        if (!file.writer || !file.writer(sTemporary) || !FlushToDisk(sTemporary)) return fail(file);
    }
    for (PendingFile& file : m_vFiles) {
        if (std::rename(TemporaryPath(file.sFinalPath).c_str(), file.sFinalPath.c_str()) != 0)
            return fail(file);
        file.bTemporaryExists = false;
    }
    // The renames are safe on disk only once the directory is; a failure
    // here cannot be undone and the new files are in place, so it is not
    // reported.
    if (!m_vFiles.empty()) FlushToDisk(FolderOf(m_vFiles.front().sFinalPath));
    m_vFiles.clear();
    return true;
}

void CFileReplacer::RemoveTemporaryFiles() {
    for (PendingFile& file : m_vFiles) {
        if (file.bTemporaryExists) UnlinkFile(TemporaryPath(file.sFinalPath));
        file.bTemporaryExists = false;
    }
    m_vFiles.clear();
}

}  // namespace tavro
