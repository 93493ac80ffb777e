#pragma once
// The few operating-system services the library needs, behind one small
// layer: a process-local lock, a sleep, the working directory and local time.
#include <ctime>
#include <mutex>
#include <string>

namespace tavro {

using CMutex = std::mutex;
using CLock = std::lock_guard<std::mutex>;

constexpr char kPathSeparator = '/';

void SleepMilliseconds(unsigned nMilliseconds);

// The current working directory, however long; empty when it cannot be read.
std::string CurrentDirectory();

// Thread-safe conversion to local time.
std::tm LocalTime(std::time_t nTime);

// strftime into a std::string.
std::string FormatTime(const std::tm& tmLocal, const char* sFormat);

}  // namespace tavro
