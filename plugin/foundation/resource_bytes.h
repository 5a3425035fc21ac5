// Compile-time byte images of the component's resources.
#pragma once

#include <cstddef>
#include <cstdint>

// A big-endian 32-bit or 16-bit value as bytes inside a brace initialiser.
#define PX_BE32(v) uint8_t(uint32_t(v) >> 24), uint8_t(uint32_t(v) >> 16), uint8_t(uint32_t(v) >> 8), uint8_t(v)
#define PX_BE16(v) uint8_t(uint16_t(v) >> 8), uint8_t(v)
#define PX_FOURCC(s) uint8_t(s[0]), uint8_t(s[1]), uint8_t(s[2]), uint8_t(s[3])

// A length-prefixed string: one length byte, then the text.
template <size_t N>
struct LengthPrefixed {
    static_assert(N >= 1 && N <= 256, "at most 255 characters");
    uint8_t bytes[N];
    constexpr LengthPrefixed(const char (&text)[N]) : bytes() {
        bytes[0] = uint8_t(N - 1);
        for (size_t i = 0; i + 1 < N; ++i) bytes[i + 1] = uint8_t(text[i]);
    }
};

// Plain text without its terminator.
template <size_t N>
struct PlainText {
    uint8_t bytes[N - 1];
    constexpr PlainText(const char (&text)[N]) : bytes() {
        for (size_t i = 0; i + 1 < N; ++i) bytes[i] = uint8_t(text[i]);
    }
};
