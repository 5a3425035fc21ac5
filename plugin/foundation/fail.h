// Failure signalling: a failing step throws its result code as a 32-bit signed
// integer; one handler at the boundary of an export catches it.
#pragma once

#include <cstdint>

// Throws code (16-bit) widened with its sign to 32 bits. Does not return.
[[noreturn]] void fail(int16_t code);

// Throws code when it is nonzero.
inline void failIf(int32_t code) {
    if (code != 0) fail(int16_t(code));
}
