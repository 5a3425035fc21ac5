// Fixed-point helpers and text comparison.
#include <gtest/gtest.h>

#include <string>

#include "movara/framework.h"

using namespace movara::ops;

namespace {
// Builds the length-prefixed text that mf_strings_equal takes: byte 0 holds the length and the
// characters follow without a closing zero, so "ete" becomes 3, 'e', 't', 'e'. The length has to
// fit in that one byte, so s may hold at most 255 bytes; 256 would be stored as 0.
std::basic_string<uint8_t> pstr(const std::string& s) {
    std::basic_string<uint8_t> out(1, uint8_t(s.size()));
    out.append(s.begin(), s.end());
    return out;
}
}  // namespace

TEST(Math, FixedPoint) {
    // The value is the integer divided by 65536: 0x18000 is 98304, which gives 1.5. Both results
    // are exact in a double, so no tolerance is needed.
    EXPECT_EQ(mf_fixed_to_double(0x18000), 1.5);
    EXPECT_EQ(mf_fixed_to_double(-0x8000), -0.5);
    EXPECT_EQ(mf_int_to_fixed(320), 320 << 16);
    EXPECT_EQ(mf_int_to_fixed(-2), -0x20000);
    EXPECT_EQ(mf_int_to_fixed(0x10000), INT32_MAX);  // saturates instead of wrapping
    struct Case {
        int32_t count, total;
        MfFixed expected;
    };
    // The expected value is count * 65536 / total without its fraction: 1/3 gives 21845.33, kept
    // as 0x5555. INT32_MAX over 1 does not fit and stops at INT32_MAX.
    const Case cases[] = {
        {1, 2, 0x8000},
        {3, 3, 0x10000},
        {0, 5, 0},
        {1, 3, 0x5555},
        {5, 0, 0},
        {0, 0, 0},  // no total: no fraction
        {INT32_MAX, 1, INT32_MAX},
        {-1, 4, -0x4000},
    };
    for (const Case& c : cases) EXPECT_EQ(mf_ratio_as_fixed(c.count, c.total), c.expected) << c.count << "/" << c.total;
}

TEST(Math, FormatDecimal) {
    struct Case {
        int32_t value;
        const char* text;
    };
    // INT32_MIN has no positive counterpart in 32 bits, so a formatter that simply negates its
    // input would fail on it.
    const Case cases[] = {{0, "0"}, {256, "256"}, {-42, "-42"}, {INT32_MIN, "-2147483648"}};
    for (const Case& c : cases) {
        // Room for the length byte and the longest text it can describe, 255 characters.
        uint8_t text[256] = {};
        mf_format_decimal(c.value, text);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), c.text);
    }
}

TEST(Math, StringsEqual) {
    struct Case {
        std::string a, b;
        bool caseSensitive, diacritics, equal;
    };
    const Case cases[] = {
        {"pano.JPG", "pano.jpg", false, false, true},
        {"pano.JPG", "pano.jpg", true, false, false},
        {"caf\xC3\xA9", "CAFE", false, false, true},  // UTF-8 accent ignored
        {"caf\xC3\xA9", "cafe", false, true, false},
        {"cafe\xCC\x81", "caf\xC3\xA9", false, false, true},  // decomposed accent
        {"\xC9t\xE9", "ete", false, false, true},             // Latin-1 bytes
        {"abc", "abcd", false, false, false},
        {"", "", true, true, true},
    };
    for (const Case& c : cases) {
        auto a = pstr(c.a), b = pstr(c.b);
        EXPECT_EQ(mf_strings_equal(a.data(), b.data(), c.caseSensitive, c.diacritics) != 0, c.equal)
            << c.a << " vs " << c.b;
    }
}
