// Alias records: "MVAL", big-endian u32 version 1, big-endian u32 length n,
// then n bytes of an absolute path.
#include "movara/alias.h"

#include <cstring>
#include <utility>

#include "base/bytes.h"
#include "movara/big_endian.h"

namespace movara {
namespace {
// Builds and checks the byte record that stores an alias's target path, accepting no trailing or
// missing bytes.
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 12;
}  // namespace

std::vector<uint8_t> makeAliasRecord(const std::string& absolutePath) {
    base::Writer record;
    record.raw("MVAL", 4);
    record.u32(kVersion);
    record.u32(uint32_t(absolutePath.size()));
    record.raw(absolutePath.data(), absolutePath.size());
    return std::move(record.bytes());
}

std::optional<std::string> parseAliasRecord(const uint8_t* data, size_t size) {
    // The size test precedes the reads of the 12 header bytes.
    if (data == nullptr || size < kHeaderSize || std::memcmp(data, "MVAL", 4) != 0) return std::nullopt;
    if (readBigEndian32(data + 4) != kVersion) return std::nullopt;
    uint32_t n = readBigEndian32(data + 8);
    // For "/a/b" n is 4 and size must be exactly 16.
    if (n == 0 || n != size - kHeaderSize) return std::nullopt;
    std::string path(reinterpret_cast<const char*>(data) + kHeaderSize, n);
    // n is at least 1 here, so path[0] exists. An embedded NUL would cut the path short in C
    // calls.
    if (path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace movara
