#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/Globals.h"

namespace tavro_fuzz {

const std::string& WriteInput(const uint8_t* pData, size_t nSize) {
    static const std::string sPath = [] {
        // Loaders log why they refuse a file; keep that out of the run.
        tavro::g_bLog = false;
        const char* sTmp = std::getenv("TMPDIR");
        return std::string(sTmp != nullptr && *sTmp ? sTmp : "/tmp") + "/tavro-fuzz-" +
               std::to_string(getpid());
    }();
    std::FILE* fp = std::fopen(sPath.c_str(), "wb");
    if (fp == nullptr) std::abort();
    if (nSize > 0 && std::fwrite(pData, 1, nSize, fp) != nSize) std::abort();
    std::fclose(fp);
    return sPath;
}

}  // namespace tavro_fuzz
