#pragma once
// Runs an export's body so that no exception reaches the caller: a failure
// inside becomes the export's failure value and a logged message.
#include <exception>
#include <new>
#include <string>

#include "core/Log.h"

namespace tavro {

template <class R, class F>
R Guarded(R failValue, F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        try { WriteError("Out of memory in an exported call"); } catch (...) {}
    } catch (const std::exception& e) {
        try { WriteError(std::string("Internal failure: ") + e.what()); } catch (...) {}
    } catch (...) {
        try { WriteError("Internal failure"); } catch (...) {}
    }
    return failValue;
}

template <class F>
void GuardedVoid(F&& body) noexcept {
    Guarded(0, [&] { body(); return 0; });
}

}  // namespace tavro
