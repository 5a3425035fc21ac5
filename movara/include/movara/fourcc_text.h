// FourCC codes as text: the four characters, most significant byte first.
// Header-only, shared by the framework, the plug-in and the host (see
// big_endian.h for the numbers themselves).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// What becomes of a code with a byte outside printable ASCII: each such byte
// is shown as '?', or the whole code as 0xXXXXXXXX.
enum class FourCCUnprintable { question, hex };

inline std::string fourCCText(uint32_t code, FourCCUnprintable unprintable = FourCCUnprintable::question) {
    std::string text;
    bool printable = true;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        printable = printable && c >= 0x20 && c < 0x7F;
        text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    if (!printable && unprintable == FourCCUnprintable::hex) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", unsigned(code));
        text = hex;
    }
    return text;
}
