// Alias records: "MVAL", big-endian u32 version 1, big-endian u32 length n,
// then n bytes of an absolute path.
#include "movara/alias.h"

#include <cstring>

namespace movara {
namespace {
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 12;

uint32_t readBigEndian(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
}  // namespace

std::vector<uint8_t> makeAliasRecord(const std::string& absolutePath) {
    std::vector<uint8_t> record = {'M', 'V', 'A', 'L'};
    auto put = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) record.push_back(uint8_t(v >> shift));
    };
    put(kVersion);
    put(uint32_t(absolutePath.size()));
    record.insert(record.end(), absolutePath.begin(), absolutePath.end());
    return record;
}

std::optional<std::string> parseAliasRecord(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kHeaderSize || std::memcmp(data, "MVAL", 4) != 0) return std::nullopt;
    if (readBigEndian(data + 4) != kVersion) return std::nullopt;
    uint32_t n = readBigEndian(data + 8);
    if (n == 0 || n != size - kHeaderSize) return std::nullopt;
    std::string path(reinterpret_cast<const char*>(data) + kHeaderSize, n);
    if (path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace movara
