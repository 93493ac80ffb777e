// Loads fuzzer bytes as a tag-set map (.map), then turns codes into texts
// and texts taken from the input back into codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "segment/POSmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    tavro::CPOSmap map;
    if (!map.Load(tavro_fuzz::WriteInput(pData, nSize))) return 0;
    if (map.Count() > 255) std::abort();
    for (int nCode = 0; nCode < 256; ++nCode) {
        const char* sText = map.GetText(static_cast<uint8_t>(nCode));
        if (std::strlen(sText) > tavro::CPOSmap::kMaxTagBytes) std::abort();
        if (nCode < map.Count() && map.Find(sText) > nCode) std::abort();
    }
    const std::string sProbe(reinterpret_cast<const char*>(pData), nSize < 12 ? nSize : 12);
    map.Find(sProbe.c_str());
    return 0;
}
