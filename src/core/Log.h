#pragma once
// The log writer and the last error message.
//
// Every failure inside the library becomes a message: it is kept as the last
// error message and appended, time-stamped, to the day's log file in the data
// directory ("YYYYMMDD.err" for errors, "YYYYMMDD.log" for ordinary entries).
// Each entry opens, appends and closes its file, so any thread may write.
// With logging switched off (g_bLog false) messages are dropped.
#include <string>

namespace tavro {

// Writes one entry. sDirectory names the folder of the log file; null means
// the data directory (or the working directory before any initialisation).
// Never fails to its caller: an unwritable folder sends the entry to
// standard output instead.
void WriteLog(std::string sMessage, const char* sDirectory, bool bError);

inline void WriteError(std::string sMessage, const char* sDirectory = nullptr) {
    WriteLog(std::move(sMessage), sDirectory, true);
}

// Stores a message as the last error without writing any file; initialisation
// uses it so that its own failures are readable even with logging off.
void SetLastErrorMsg(const std::string& sMessage);

// The last error message. The pointer stays readable while the library is
// loaded: texts handed out are never freed or changed, so a reader racing a
// writer sees the old or the new text, never freed memory.
const char* GetLastErrorMsg();

}  // namespace tavro
