/*
 * Checks the ordering rules of the base comparator and of the one for 32-bit integers, then how
 * the two are created. Equality is tested beside ordering because it is derived from the virtual
 * compare, so an override changes both. The last tests separate new comparators, which the caller
 * deletes, from the shared defaults, which stay the same object on every call.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/comparator.h"

TEST(Comparator, ByteComparisonIsUnsignedThenBySize) {
    struct Case {
        std::vector<uint8_t> a, b;
        int32_t expected;
    };
    // The exact difference is expected, not just its sign: 0xFF against 2 gives 255 - 2 = 253, and
    // 0 against 0x80 gives 0 - 128 = -128.
    const Case cases[] = {
        {{1, 2}, {1, 2, 3}, -1},   // a prefix sorts first, by 2 - 3
        {{1, 0xFF}, {1, 2}, 253},  // bytes are unsigned
        {{1, 2, 3}, {1, 2}, 1},   {{7, 7}, {7, 7}, 0}, {{}, {}, 0}, {{0}, {0x80}, -128},
    };
    Comparator base;
    for (const Case& c : cases) {
        EXPECT_EQ(base.compare(c.a.data(), c.b.data(), uint32_t(c.a.size()), uint32_t(c.b.size())), c.expected);
        EXPECT_EQ(base.equal(c.a.data(), c.b.data(), uint32_t(c.a.size()), uint32_t(c.b.size())), c.expected == 0);
    }
    int32_t key = 0;
    EXPECT_EQ(base.compareToKey(cases[0].a.data(), 2, &key), 1);  // the base class matches no key
    EXPECT_FALSE(base.matchesKey(cases[0].a.data(), 2, &key));
}

TEST(Comparator, LongComparatorSigns) {
    struct Case {
        int32_t a, b;
        int sign;
    };
    // The extreme pairs rule out a plain 32-bit subtraction: 0x7FFFFFFF minus -1 does not fit and
    // would wrap to a negative number, although the first value is larger.
    const Case cases[] = {{5, 7, -1}, {0x7FFFFFFF, -1, 1}, {-1, 0x7FFFFFFF, -1}, {INT32_MIN, 0, -1}, {3, 3, 0}};
    LongComparator longs;
    for (const Case& c : cases) {
        int32_t r = longs.compare(&c.a, &c.b, 4, 4);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
        EXPECT_EQ(longs.equal(&c.a, &c.b, 4, 4), c.sign == 0);
    }
}

namespace {
// Compares only the first byte, so items with different bytes can be equal.
class FirstByteComparator : public Comparator {
public:
    int32_t compare(const void* a, const void* b, uint32_t, uint32_t) override {
        return int32_t(*static_cast<const uint8_t*>(a)) - int32_t(*static_cast<const uint8_t*>(b));
    }
};
}  // namespace

TEST(Comparator, EqualGoesThroughTheVirtualCompare) {
    FirstByteComparator first;
    // The first bytes agree, so the override yields 1 - 1 = 0 and equal is true; the base
    // comparator goes on to 2 against 9 and finds a difference.
    const uint8_t a[] = {1, 2}, b[] = {1, 9};
    EXPECT_TRUE(first.equal(a, b, 2, 2));
    Comparator* made = first.newDefault();  // always a base comparator
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->equal(a, b, 2, 2));
    EXPECT_EQ(dynamic_cast<LongComparator*>(made), nullptr);
    delete made;
    // The temporary is gone after this statement, but the comparator it made lives on until the
    // delete below.
    Comparator* fromLong = LongComparator().newDefault();
    EXPECT_EQ(dynamic_cast<LongComparator*>(fromLong), nullptr);
    delete fromLong;
}

TEST(Comparator, SharedDefaultsAreMadeOnce) {
    Comparator* base = defaultComparator();
    Comparator* longs = defaultLongComparator();
    ASSERT_NE(base, nullptr);
    ASSERT_NE(longs, nullptr);
    EXPECT_EQ(defaultComparator(), base);
    EXPECT_EQ(defaultLongComparator(), longs);
    EXPECT_NE(dynamic_cast<LongComparator*>(longs), nullptr);
    EXPECT_EQ(dynamic_cast<LongComparator*>(base), nullptr);
}
