#pragma once
// The pool of CTAVRO objects that GetActiveInstance hands out. It grows with
// the number of callers active at the same moment and never shrinks until
// shutdown; free objects are handed out oldest first. The pool lock guards
// the list and the state fields of every CTAVRO.
#include <cstddef>

#include "core/Platform.h"

namespace tavro {

extern CMutex g_hPoolMutex;

// Frees every pooled object without releasing its instance (the instance
// table goes as a whole) and clears its entry; the list keeps the cleared
// entries, which later scans skip.
void ReleasePooledObjects();

// Number of entries in the pool list, cleared ones included.
size_t PoolListSize();

}  // namespace tavro
