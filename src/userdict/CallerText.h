#pragma once
// Words, lines and tags handed to the user-dictionary calls arrive in the
// encoding chosen at initialisation; the dictionaries hold GBK only.
//
// A character without a GBK form travels through processing as a stand-in
// code that means something only within one converted text. A dictionary
// word holding one could never match the text it was meant for, so these
// helpers tell the caller when a conversion needed any.
//
// Thread safety: the converter is read-only after initialisation, so any
// thread may call these.
#include <string>
#include <string_view>

namespace tavro {

// Converts sText into GBK in *psGbk (a copy when the library runs in GBK).
// False when some character had no GBK form; *psGbk then holds stand-ins.
bool ConvertCallerText(std::string_view sText, std::string* psGbk);

}  // namespace tavro
