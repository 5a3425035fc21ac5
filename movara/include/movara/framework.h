// The framework's side of the operations list: every mf_ operation as a C++
// function in movara::ops. Hosts and the framework's own code call them
// directly; the plug-in reaches them only through theMovaraDispatcher.
#pragma once

#include "movara/dispatcher_version.h"
#include "movara/types.h"

#define MOVARA_API __attribute__((visibility("default")))

namespace movara::ops {
#define MF_OP(selector, name, signature, fallback) \
    using name##_signature = signature;            \
    MOVARA_API name##_signature name;
#include "movara/operations.h"
}  // namespace movara::ops

extern "C" {
// Runs operation `selector` with args[i] pointing at the i-th argument and
// `result` at storage for the return value. Returns 0 when it ran, -2095 for
// an unknown selector. Called on the caller's thread.
MOVARA_API int32_t theMovaraDispatcher(uint32_t selector, void* const* args, void* result);
// The version of the operations list this dispatcher runs (MF_DISPATCHER_VERSION).
MOVARA_API uint32_t theMovaraDispatcherVersion(void);
// Calls a component handler with the instance storage and the parameter block.
MOVARA_API int32_t _CallComponentFunctionWithStorage(void* storage, const MfComponentParams* params,
                                                     MfComponentFunction handler);
// Calls a component instance with a parameter block (the framework fills in the storage).
MOVARA_API int32_t _CallComponent(MfComponentInstance instance, const MfComponentParams* params);
}
