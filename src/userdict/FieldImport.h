#pragma once
// Rebuilds the field dictionary (g_pFieldDict, FieldDict.pdat) and its tag
// list (g_pFieldDictPOS, FieldDict.pos) from a word list file, saves both
// into the data directory and puts them in use for the next processing call.
//
// The file is text in the caller's encoding, one entry per line: a word,
// then whitespace and a tag ("n" when missing); further tokens are ignored.
// A byte-order mark at the start of the file is skipped. Lines without a
// word are skipped. A line whose word the core dictionary already has with
// that first tag (compared ignoring ASCII case, in the tag set in use) is
// left out; one with another tag is imported and the change logged as
// "<word> <core tag>-><new tag>". With the tagger off there are no core tags
// and every line is imported. A word wrapped in double quotes is imported
// with its quotes.
//
// A bad line is logged with the file and its line number, counted, and
// skipped; the rest of the file is imported. Bad lines: a word or tag with a
// character that has no GBK form or with a NUL byte, or a tag of 40 bytes or
// more (it could not fit the 40-byte tag fields of the output).
//
// Everything is built into new objects; both files are written under
// temporary names and renamed only when both are written, and the new
// objects replace the old ones only then. Any failure leaves the previous
// field dictionary in memory and on disk.
//
// Thread safety: none. The host runs the import alone, with no processing
// call running. Expects an initialised library.
#include <cstdint>

namespace tavro {

struct FieldImportReport {
    int32_t nImported = 0;   // entries: lines imported, a repeated word once per line
    int32_t nBadLines = 0;   // lines refused and logged
    int32_t nCoreLines = 0;  // lines left out because the core dictionary has them
};

// Returns the number of entries imported, 0 on any failure (the file cannot
// be read: "Failed Open file " and the path are logged; a file cannot be
// written: "Cannot Save user dictionary  " and its path). A null path is a
// file that cannot be read. The path is opened as given and, when that
// fails and the caller's encoding is not GBK, in its GBK form. pReport, when
// not null, receives the counts of a successful import.
int32_t ImportFieldDictionary(const char* sPath, FieldImportReport* pReport);

}  // namespace tavro
