#pragma once
// The VST3 faces' guard: an exception must never unwind into the host's code, so each
// call that can throw runs its body through Guarded, which turns one into a result code.

#include <new>

#include "vst3/VstTypes.h"

namespace iplug {

template <typename F> Steinberg::tresult Guarded(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return Steinberg::kOutOfMemory;
    } catch (...) {
        return Steinberg::kInternalError;
    }
}

} // namespace iplug
