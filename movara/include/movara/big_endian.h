// Big-endian numbers in byte buffers: files, sample data, descriptions, atom
// containers and records all store their numbers most significant byte first.
// Header-only, shared by the framework, the plug-in and the host: the one
// place for the byte order of every stored number (fourcc_text.h beside it
// spells codes out).
#pragma once

#include <cstdint>

inline uint16_t readBigEndian16(const void* bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    return uint16_t((p[0] << 8) | p[1]);
}

inline uint32_t readBigEndian32(const void* bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline uint64_t readBigEndian64(const void* bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    return (uint64_t(readBigEndian32(p)) << 32) | readBigEndian32(p + 4);
}

inline void writeBigEndian16(void* bytes, uint16_t value) {
    uint8_t* p = static_cast<uint8_t*>(bytes);
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}

inline void writeBigEndian32(void* bytes, uint32_t value) {
    uint8_t* p = static_cast<uint8_t*>(bytes);
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

inline void writeBigEndian64(void* bytes, uint64_t value) {
    uint8_t* p = static_cast<uint8_t*>(bytes);
    writeBigEndian32(p, uint32_t(value >> 32));
    writeBigEndian32(p + 4, uint32_t(value));
}
