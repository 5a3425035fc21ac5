// Alias records: how the framework names a file in a data reference.
//
// An alias record is "MVAL", a big-endian u32 version (1), a big-endian u32
// byte count n, then n bytes of an absolute path (no terminator). When a movie
// resource is written into the file an alias names, the data reference is
// stored as a self-reference instead, so the written file stands on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "movara/framework.h"

namespace movara {
MOVARA_API std::vector<uint8_t> makeAliasRecord(const std::string& absolutePath);
// The path an alias record names, or nothing when the bytes are not one.
MOVARA_API std::optional<std::string> parseAliasRecord(const uint8_t* data, size_t size);
}  // namespace movara
