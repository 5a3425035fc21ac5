// Fixed-point helpers and text comparison.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "movara/framework.h"

namespace {

MfFixed saturate(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return MfFixed(value);
}

// Base letters of the Latin-1 letters U+00C0..U+00FF; 0 keeps the character.
const char kLatinBase[64 + 1] =
    "AAAAAAACEEEEIIII"    // C0..CF
    "DNOOOOO\0OUUUUYTs"   // D0..DF (D7 multiplication sign, DE thorn, DF sharp s)
    "aaaaaaaceeeeiiii"    // E0..EF
    "dnooooo\0ouuuuyty";  // F0..FF (F7 division sign, FE thorn)

// Decodes a length-prefixed string into code points: UTF-8 when the bytes are
// valid UTF-8, else one code point per byte (Latin-1).
std::u32string decode(const uint8_t* s) {
    std::u32string out;
    if (s == nullptr) return out;
    size_t n = s[0];
    const uint8_t* p = s + 1;
    bool utf8 = true;
    for (size_t i = 0; i < n && utf8;) {
        uint8_t c = p[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > n) {
            utf8 = false;
            break;
        }
        char32_t cp = len == 1 ? c : char32_t(c & (0xFF >> (len + 1)));
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) utf8 = false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        out.push_back(cp);
        i += len;
    }
    if (!utf8) out.assign(p, p + n);
    return out;
}

char32_t fold(char32_t c, bool caseSensitive, bool diacriticsSensitive) {
    if (!diacriticsSensitive && c >= 0xC0 && c <= 0xFF && kLatinBase[c - 0xC0] != '\0')
        c = char32_t(uint8_t(kLatinBase[c - 0xC0]));
    if (!caseSensitive) {
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        else if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
            c += 0x20;
    }
    return c;
}

}  // namespace

namespace movara::ops {

double mf_fixed_to_double(MfFixed value) { return double(value) / 65536.0; }

MfFixed mf_int_to_fixed(int32_t value) { return saturate(int64_t(value) * 65536); }

// count / total in 16.16; a total of 0 gives 0 and results beyond the range saturate.
MfFixed mf_ratio_as_fixed(int32_t numerator, int32_t denominator) {
    if (denominator == 0) return 0;
    return saturate(int64_t(numerator) * 65536 / denominator);
}

void mf_format_decimal(int32_t value, uint8_t* text) {
    if (text == nullptr) return;
    char buffer[16];
    int n = std::snprintf(buffer, sizeof buffer, "%d", int(value));
    text[0] = uint8_t(n);
    std::memcpy(text + 1, buffer, size_t(n));
}

uint8_t mf_strings_equal(const uint8_t* a, const uint8_t* b, uint8_t caseSensitive, uint8_t diacriticsSensitive) {
    auto normalise = [&](const uint8_t* s) {
        std::u32string folded;
        for (char32_t c : decode(s)) {
            // Combining marks (decomposed accents) vanish when diacritics do not count.
            if (!diacriticsSensitive && c >= 0x300 && c <= 0x36F) continue;
            folded.push_back(fold(c, caseSensitive, diacriticsSensitive));
        }
        return folded;
    };
    return normalise(a) == normalise(b) ? 1 : 0;
}

}  // namespace movara::ops
