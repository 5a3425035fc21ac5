// Internal helpers of the memory area for other framework areas.
#pragma once

#include <cstdint>
#include <string>

#include "movara/types.h"

namespace movara::memory {
// True when h is a live handle made by mf_new_handle.
bool isHandle(MfHandle h);
// A new handle holding a copy of size bytes (null and mf_memory_error set on failure).
MfHandle newHandleFromBytes(const void* data, int32_t size);
// True while h is locked (state flag 0x80).
bool isLocked(MfHandle h);
}  // namespace movara::memory
