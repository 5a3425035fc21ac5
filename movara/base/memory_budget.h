// Whether a large block can be had before asking for it: the bytes are
// checked against the process's address-space and data limits and the
// machine's physical memory, so an image that cannot fit is refused with a
// result code instead of failing (or being killed) while it is filled.
#pragma once

#include <cstdint>

namespace movara::base {

// True when a block of `bytes` fits the limits above.
bool blockFits(uint64_t bytes);

}  // namespace movara::base
