#pragma once
// Shared by the fuzz targets: hands the fuzzer's bytes to a loader as a file.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavro_fuzz {

// Writes the bytes to one temporary file per process and returns its path.
const std::string& WriteInput(const uint8_t* pData, size_t nSize);

}  // namespace tavro_fuzz
