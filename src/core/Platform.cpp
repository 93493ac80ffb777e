#include "core/Platform.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace tavro {

void SleepMilliseconds(unsigned nMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
}

std::string CurrentDirectory() {
    // Paths have no fixed bound on Linux, so grow until getcwd fits.
    std::vector<char> buffer(1024);
    while (buffer.size() <= (1u << 20)) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
        if (errno != ERANGE) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return std::string();
}

std::tm LocalTime(std::time_t nTime) {
    std::tm tmLocal{};
    localtime_r(&nTime, &tmLocal);
    return tmLocal;
}

std::string FormatTime(const std::tm& tmLocal, const char* sFormat) {
    char buffer[64];
    size_t nBytes = std::strftime(buffer, sizeof(buffer), sFormat, &tmLocal);
    return std::string(buffer, nBytes);
}

}  // namespace tavro
