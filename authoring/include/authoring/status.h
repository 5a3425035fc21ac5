// The floor of the authoring library: byte strings, and the framework's
// Status (a result code and, on failure, a sentence saying what went wrong)
// that every call returns.
#pragma once

#include <cstdint>
#include <vector>

#include "movara/status.h"

namespace authoring {

using Bytes = std::vector<uint8_t>;

// A result code and, on failure, a sentence saying what went wrong: the
// framework's Status, the one failure record of every part.
using Status = movara::Status;

}  // namespace authoring
