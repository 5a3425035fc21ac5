// Big-endian fields in the bytes the framework hands out (sample data, user
// data, atom contents).
#pragma once

#include <cstdint>

namespace pxhost {

inline uint16_t bigEndian16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

inline uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline void putBigEndian16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline void putBigEndian32(uint8_t* p, uint32_t v) {
    putBigEndian16(p, uint16_t(v >> 16));
    putBigEndian16(p + 2, uint16_t(v));
}

}  // namespace pxhost
