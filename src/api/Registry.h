#pragma once
// The returned-buffer registry: owns every text or record array that a plain
// export hands to its caller, so callers never free anything. It keeps up to
// 10000 buffers; a registering call that finds more first frees the oldest
// 5000. A returned buffer therefore stays valid until at least 5000 later
// results have been registered, and never past TAVRO_Exit.
//
// Every operation is one hold of the table lock: trimming reads the count,
// frees and erases in a single step, so two threads can never both trim the
// same buffers.
//
// A trim also spares a buffer whose receiving thread has not registered
// anything since (and is still alive): a caller that was descheduled right
// after its call returned must still find its result when it runs again,
// however many results other threads produced meanwhile. Such a buffer goes
// at the first trim after its thread's next result. With one calling thread
// every older buffer qualifies, so a trim frees exactly the oldest 5000.
#include <cstddef>

#include "TAVRO.h"

namespace tavro {

constexpr size_t kRegistryLimit = 10000;   // buffers kept before a trim
constexpr size_t kRegistryTrim = 5000;     // oldest buffers freed by a trim

// Frees the oldest kRegistryTrim buffers when more than kRegistryLimit are
// registered (skipping those spared above).
void TrimReturnedBuffers();

// Copies a NUL-terminated text (null counts as empty) into a new registered
// buffer. Throws std::bad_alloc when the copy cannot be made.
const char* RegisterText(const char* sText);

// Copies nCount records (at least one record is allocated, so an empty
// result is a valid pointer). Throws std::bad_alloc when the copy cannot be
// made or its size does not fit.
const result_t* RegisterRecords(const result_t* pRecords, int nCount);

// Frees every registered buffer (TAVRO_Exit).
void FreeReturnedBuffers();

size_t ReturnedBufferCount();
bool IsReturnedBuffer(const void* pBuffer);   // still registered (for tests)

// The library-owned empty string: never registered, never freed.
const char* EmptyText();

}  // namespace tavro
