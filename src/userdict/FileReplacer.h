#pragma once
// Replaces a set of files in the data directory so that no reader, and no
// later start-up, ever finds one of them half-written or a new one beside
// an old partner: each new file is first written under a temporary name
// beside its final one ("<name>.tmp") and flushed to the disk; only when
// every file of the set was written are they renamed over the old ones, and
// the directory is flushed.
//
// A failure while writing (a full disk, a folder that refuses new files, a
// directory standing where the temporary file should go) leaves every old
// file untouched and removes the temporary files. The renames themselves
// need no space; should one still fail, the files renamed before it stay
// replaced and Commit reports the failure.
//
// Ownership: the replacer holds the writers until Commit; its destructor
// removes temporary files an unfinished Commit left. Not thread-safe: the
// user-dictionary calls that use it run alone.
#include <functional>
#include <string>
#include <vector>

namespace tavro {

class CFileReplacer {
public:
    // Writes the complete new content to the path it is given; false on any
    // failure.
    using Writer = std::function<bool(const std::string& sPath)>;

    CFileReplacer() = default;
    ~CFileReplacer();
    CFileReplacer(const CFileReplacer&) = delete;
    CFileReplacer& operator=(const CFileReplacer&) = delete;

    // Adds a file to the set, to be written by the writer.
    void Add(const std::string& sFinalPath, Writer writer);

    // Writes every file of the set under its temporary name, then renames
    // them into place in the order they were added. False when any step
    // failed; *psFailedPath (may be null) then names the final path of the
    // file that failed.
    bool Commit(std::string* psFailedPath);

    static std::string TemporaryPath(const std::string& sFinalPath) { return sFinalPath + ".tmp"; }

private:
    struct PendingFile {
        std::string sFinalPath;
        Writer writer;
        bool bTemporaryExists = false;
    };
    void RemoveTemporaryFiles();

    std::vector<PendingFile> m_vFiles;
};

}  // namespace tavro
