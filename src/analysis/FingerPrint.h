#pragma once
// The fingerprint's spelling of a text (CMainSystem::TextFingerPrint).
#include <cstddef>
#include <string>

namespace tavro {

// The GBK text with its blanks and marks spelled one way: blanks dropped
// except one space between two Latin letters or digits, an ASCII mark
// right after a Chinese character written full-width (, . : ; ! ? ( )),
// corner quotes written as curly ones.
// Two texts that differ only there get the same spelling.
std::string CanonicalFingerPrintText(const char* sGbk, size_t nBytes);

}  // namespace tavro
