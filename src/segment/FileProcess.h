#pragma once
// Segmenting a whole file into another, one line at a time. The file is
// streamed: a piece is one line, or at most 4095 bytes of a longer one, so
// memory stays bounded whatever the file's size. A long line is never cut
// inside a character of the caller's encoding.
#include <cstddef>
#include <functional>
#include <string>

namespace tavro {

constexpr size_t kFilePieceBytes = 4095;

// The length of the longest prefix of p[0, nBytes) that ends on a character
// boundary of the encoding (0 GBK, 1 UTF-8, 2 BIG5, 3 GBKC, 4 FTU8): a
// trailing lead byte, or a UTF-8 sequence whose last bytes are missing, is
// left for the next piece. Never 0 for a non-empty text, so a caller always
// makes progress (a run of bytes that are no characters goes as it is).
size_t CharacterBoundary(const char* p, size_t nBytes, int nEncoding);

// The longest piece ReadFilePieces hands out.
constexpr size_t kMaxPieceBytes = 1 << 15;

// Hands the pieces of a regular file to fPiece in order, as file processing
// cuts them but at most nPieceBytes long (at most kMaxPieceBytes): a line
// with its line feed, or a part of a longer line that ends on a character
// boundary. A piece may hold NUL bytes. fPiece returns false to stop. False
// when the file cannot be opened or read (a missing file, a directory).
bool ReadFilePieces(const char* sPath, size_t nPieceBytes, int nEncoding,
                    const std::function<bool(const std::string&)>& fPiece);

// Reads sSourceFile piece by piece, hands each piece to fProcess (which
// returns the text to write, or null to write nothing) and writes the
// results to sResultFile. Returns thousands of bytes of input per second of
// the time spent in fProcess (thread CPU time, at least one millisecond),
// 0.0 for an empty file or when a file cannot be opened; "Error read file"
// and the path are logged then. Prints "Line N\r" to standard output after
// every 1000th piece.
double ProcessFile(const char* sSourceFile, const char* sResultFile, int nEncoding,
                   const std::function<const char*(const char*)>& fProcess);

}  // namespace tavro
