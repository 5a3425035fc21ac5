// Run-time resolution of the framework's three entry points.
#pragma once

#include "movara/types.h"

namespace platform {

// Calls theMovaraDispatcher after running the pending resolution; returns
// -2095 while the framework has not been found.
int32_t dispatch(uint32_t selector, void* const* args, void* result);

// Calls _CallComponentFunctionWithStorage after running the pending resolution.
int32_t callComponentFunctionWithStorage(void* storage, const MfComponentParams* params, MfComponentFunction handler);

// True once all three entry points have been found (resolution is then over).
bool frameworkResolved();

}  // namespace platform
