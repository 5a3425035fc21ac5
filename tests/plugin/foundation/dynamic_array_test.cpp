/*
 * Exercises DynamicArray, a growable list of fixed-size items kept in one handle block and
 * numbered from 1. The tests load an array, apply one operation and compare the whole contents
 * afterwards, so an item displaced by accident shows up as well as a wrong result. Three pieces of
 * shared state run through them: the comparator that gives the order, the sorted flag that decides
 * how searches behave, and the lock count that blocks insertion and removal. Two local comparators
 * watch a sort from inside: one records which items it is asked about, the other offers a sort key
 * and counts comparisons.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "array_helpers.h"

TEST(DynamicArray, ConstructionPicksTheSharedDefaults) {
    // The item size picks the comparator when none is passed: 4 bytes gets the long one, 6 bytes
    // the general one. Both are shared objects, hence ownsComparator stays false.
    DynamicArray longs(4, nullptr, false);
    EXPECT_EQ(longs.comparator, defaultLongComparator());
    EXPECT_FALSE(longs.ownsComparator);
    // An array without items counts as sorted, and it has no block until something is inserted.
    EXPECT_TRUE(longs.sorted);
    EXPECT_EQ(longs.block, nullptr);
    DynamicArray bytes(6, nullptr, false);
    EXPECT_EQ(bytes.comparator, defaultComparator());
}

TEST(DynamicArray, GrowthAtLeastDoublesAndRemovalShrinksByTheBytesRemoved) {
    DynamicArray array(4, nullptr, false);
    // The capacity doubles, or stays if the items still fit: the third item needs 12 bytes and
    // turns 8 into 16, the fourth fills those 16, the fifth needs 20 and gets 32, and the ninth
    // needs 36 and gets 64.
    const uint32_t capacities[] = {4, 8, 16, 16, 32, 32, 32, 32, 64};
    int32_t v = 0;
    for (uint32_t expected : capacities) {
        array.insert(1, kLastIndex, &v, 0);
        EXPECT_EQ(array.capacityBytes, expected) << "after " << array.itemCount << " items";
        // capacityBytes has to match the real size of the handle, while usedBytes counts only the
        // items.
        EXPECT_EQ(movara::ops::mf_get_handle_size(array.block), int32_t(expected));
        EXPECT_EQ(array.usedBytes, uint32_t(array.itemCount) * 4);
    }
    DynamicArray three(4, nullptr, false);
    fill(three, {1, 2, 3});
    ASSERT_EQ(three.capacityBytes, 16u);
    // Removal takes the removed bytes off the capacity instead of trimming to the items left: 16 -
    // 4 = 12, although two items use only 8.
    three.remove(1, 2);
    EXPECT_EQ(three.capacityBytes, 12u);
    EXPECT_EQ(itemsOf(three), (std::vector<int32_t>{1, 3}));
    three.remove(2, 1);
    EXPECT_EQ(three.itemCount, 0);
    EXPECT_NE(three.block, nullptr);  // kept until destruction
}

TEST(DynamicArray, InsertPositions) {
    struct Case {
        int32_t at;
        int32_t index;
        std::vector<int32_t> items;
    };
    // With three items, 0 means the front, while a negative index, kLastIndex and an index past
    // the end all append. The returned index is where the item really went, so -5 and 5 both
    // report 4.
    const Case cases[] = {
        {kLastIndex, 4, {10, 20, 30, 99}}, {0, 1, {99, 10, 20, 30}}, {-5, 4, {10, 20, 30, 99}},
        {2, 2, {10, 99, 20, 30}},          {4, 4, {10, 20, 30, 99}}, {5, 4, {10, 20, 30, 99}},
    };
    for (const Case& c : cases) {
        DynamicArray array(4, nullptr, false);
        fill(array, {10, 20, 30});
        int32_t p = 99;
        EXPECT_EQ(array.insert(1, c.at, &p, 0), c.index) << c.at;
        EXPECT_EQ(itemsOf(array), c.items) << c.at;
        // The flag is false even where the result 10, 20, 30, 99 happens to be in order: a
        // positional insert makes no promise about order.
        EXPECT_FALSE(array.sorted);
    }
    DynamicArray empty(4, nullptr, false);
    int32_t p = 7;
    EXPECT_EQ(empty.insert(1, kLastIndex, &p, 0), 1);
    EXPECT_EQ(empty.insert(0, 1, &p, 0), 0);  // nothing to insert
    // All the copies come from the one value at p, and the result is the index of the first copy.
    // The append below therefore lands at 5, after four sevens.
    EXPECT_EQ(empty.insert(3, 1, &p, 0), 1);  // n copies
    EXPECT_EQ(itemsOf(empty), (std::vector<int32_t>{7, 7, 7, 7}));
    EXPECT_EQ(empty.append(&p, 0), 5);
}

TEST(DynamicArray, RemoveRanges) {
    struct Case {
        int32_t n, at;
        std::vector<int32_t> items;
    };
    // The count comes first, then the index. A run that starts inside the array is cut at its end:
    // 5 items from index 3 of 4 removes two. A start outside the array, or a count below 1,
    // changes nothing.
    const Case cases[] = {
        {5, 3, {1, 2}},  // cut to the items there are
        {1, kLastIndex, {1, 2, 3}},
        {2, 1, {3, 4}},
        {1, 2, {1, 3, 4}},
        {0, 1, {1, 2, 3, 4}},  // refused: nothing, no index, beyond the end
        {1, 0, {1, 2, 3, 4}},
        {1, 5, {1, 2, 3, 4}},
        {-1, 1, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        DynamicArray array(4, nullptr, false);
        fill(array, {1, 2, 3, 4});
        array.remove(c.n, c.at);
        EXPECT_EQ(itemsOf(array), c.items) << c.n << " at " << c.at;
    }
}

TEST(DynamicArray, LockedArrayRefusesChangesOfCountOnly) {
    DynamicArray array(4, nullptr, false);
    fill(array, {1, 2, 3});
    array.lock();
    // Locks nest, so the second call needs its own unlock. The 0x80 bit of the handle state shows
    // whether the block itself is locked.
    array.lock();
    EXPECT_EQ(movara::ops::mf_get_handle_state(array.block) & 0x80, 0x80);
    int32_t p = 9;
    // A result of 0 means that nothing was inserted; real indices begin at 1.
    EXPECT_EQ(array.insert(1, 1, &p, 0), 0);
    EXPECT_EQ(array.append(&p, 0), 0);
    array.remove(1, 1);
    EXPECT_EQ(itemsOf(array), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(array.replace(1, 2, &p, 0), 2);  // replace does not look at the lock
    array.unlock();
    EXPECT_EQ(movara::ops::mf_get_handle_state(array.block) & 0x80, 0x80);  // still nested once
    array.unlock();
    EXPECT_EQ(movara::ops::mf_get_handle_state(array.block) & 0x80, 0);
    EXPECT_EQ(itemsOf(array), (std::vector<int32_t>{1, 9, 3}));
}

TEST(DynamicArray, GetItemReplaceSwapMove) {
    DynamicArray array(4, nullptr, false);
    int32_t v = 0;
    // Reading the last item of an empty array fails rather than giving index 0.
    EXPECT_FALSE(array.getItem(kLastIndex, &v));
    fill(array, {1, 2, 3, 4, 5});
    EXPECT_TRUE(array.getItem(kLastIndex, &v));
    EXPECT_EQ(v, 5);
    EXPECT_FALSE(array.getItem(6, &v));
    EXPECT_FALSE(array.getItem(0, &v));

    struct Case {
        const char* op;
        int32_t a, b;
        std::vector<int32_t> items;
    };
    // For move, b is the index the item ends up at: moving 1 to 4 gives 2, 3, 4, 1, 5. For
    // replace, a is the index and b the count, so 4 and 9 overwrites just items 4 and 5, and a
    // start at 6 does nothing.
    const Case cases[] = {
        {"swap", 1, 5, {5, 2, 3, 4, 1}},    {"swap", 2, kLastIndex, {1, 5, 3, 4, 2}},
        {"swap", 0, 2, {1, 2, 3, 4, 5}},    {"move", 1, 4, {2, 3, 4, 1, 5}},
        {"move", 5, 2, {1, 5, 2, 3, 4}},    {"move", 3, 3, {1, 2, 3, 4, 5}},
        {"replace", 2, 3, {1, 0, 0, 0, 5}}, {"replace", 4, 9, {1, 2, 3, 0, 0}},
        {"replace", 6, 1, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        DynamicArray a(4, nullptr, false);
        fill(a, {1, 2, 3, 4, 5});
        int32_t zero = 0;
        std::string op = c.op;
        if (op == "swap")
            a.swap(c.a, c.b);
        else if (op == "move")
            a.move(c.a, c.b);
        else
            a.replace(c.b, c.a, &zero, 0);
        EXPECT_EQ(itemsOf(a), c.items) << op << " " << c.a << " " << c.b;
    }
}

TEST(DynamicArray, ItemsLargerThanAWord) {
    struct Item {
        char text[6];
    };
    // Six-byte items cannot be handled as one 32-bit value, so these calls have to work on bytes.
    DynamicArray array(sizeof(Item), nullptr, false);
    Item a = {"abcde"}, b = {"fghij"};
    // A length of 0 stands for the full item size, as the complete "abcde" read back after the
    // swap shows.
    array.append(&a, 0);
    array.append(&b, 3);  // copies only three bytes of the item
    Item out{};
    // size goes in as the room available and comes back as the bytes copied: 4 of the item's 6.
    uint32_t size = 4;
    ASSERT_TRUE(array.getItemBytes(1, &out, size));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(out.text, 4), "abcd");
    EXPECT_EQ(array.search(&a, 0), 1);
    array.swap(1, 2);
    ASSERT_TRUE(array.getItem(2, &out));
    EXPECT_STREQ(out.text, "abcde");
}

namespace {
// Records the index of the array item each comparison looks at.
class RecordingComparator : public LongComparator {
public:
    // Holds a reference to the caller's pointer variable, not a copy of the pointer, so that
    // variable has to outlive the comparator.
    explicit RecordingComparator(DynamicArray*& owner) : array(owner) {}
    int32_t compare(const void* a, const void* b, uint32_t sa, uint32_t sb) override {
        // b must point into the array's block. Its distance from the block start, divided by the
        // item size 4, is the zero-based position: 12 bytes in is item 4. The block address is
        // read afresh for each comparison.
        indices.push_back(int32_t((static_cast<const char*>(b) - *array->block) / 4) + 1);
        return LongComparator::compare(a, b, sa, sb);
    }
    DynamicArray*& array;
    std::vector<int32_t> indices;
};
}  // namespace

TEST(DynamicArray, ShellSortGaps) {
    struct Case {
        int32_t count;
        std::vector<int32_t> gaps;
    };
    // The expected gaps fit a first gap grown from 1 by h = 3h + 1 while h is below count / 9. 17
    // / 9 is 1, so only gap 1 is used, and 18 / 9 is 2, which allows 4. Likewise 360 / 9 = 40
    // stops at 40, while 369 / 9 = 41 goes on to 121.
    const Case cases[] = {
        {2, {1}}, {17, {1}}, {18, {4, 1}}, {100, {13, 4, 1}}, {360, {40, 13, 4, 1}}, {369, {121, 40, 13, 4, 1}}};
    for (const Case& c : cases) {
        // Declared before the array so that it is destroyed after it; the recorder that the array
        // owns refers to this variable.
        DynamicArray* owner = nullptr;
        DynamicArray array(4, nullptr, false);
        owner = &array;
        for (int32_t i = 1; i <= c.count; ++i) array.insert(1, kLastIndex, &i, 0);
        auto* recorder = new RecordingComparator(owner);
        array.setComparator(recorder, true);
        // The flag is still false although the values 1 to count are in order; only the sort below
        // sets it.
        EXPECT_FALSE(array.sorted);
        array.sort();
        // Items already in order: one comparison per item of each pass, with item
        // i - h; a pass with gap h compares items 1 .. count - h.
        std::vector<int32_t> gaps;
        const auto& seen = recorder->indices;
        for (size_t k = 0; k < seen.size(); ++k)
            if (seen[k] == 1) gaps.push_back(0);
        size_t pass = 0;
        for (size_t k = 0; k < seen.size(); ++k) {
            // Index 1 marks the start of a pass. Later entries of the pass overwrite its slot,
            // which leaves the last index, count - h. With 18 items and gap 4 that is 14, and 18 -
            // 14 gives the gap back.
            if (k > 0 && seen[k] == 1) ++pass;
            gaps[pass] = c.count - seen[k];
        }
        EXPECT_EQ(gaps, c.gaps) << c.count;
        EXPECT_TRUE(array.sorted);
    }
}

TEST(DynamicArray, SortOrdersAnyInput) {
    DynamicArray array(4, nullptr, false);
    std::vector<int32_t> values;
    uint32_t x = 12345;
    for (int i = 0; i < 250; ++i) {
        x = x * 1103515245u + 12345u;
        // Shifting leaves 24 bits, so the values run from -4194304 to 12582911 and both signs
        // occur. The fixed seed and wrapping unsigned arithmetic repeat the same input on each
        // run.
        values.push_back(int32_t(x >> 8) - (1 << 22));
    }
    // The two extremes catch a comparison done by subtraction, since their difference does not fit
    // in 32 bits.
    values.push_back(INT32_MIN);
    values.push_back(INT32_MAX);
    fill(array, values);
    array.sorted = 0;
    array.sort();
    std::sort(values.begin(), values.end());
    EXPECT_EQ(itemsOf(array), values);
}

namespace {
// Orders 8-byte items by their upper 32 bits through a key; the lower 32 bits
// tell equal keys apart. Counts the comparisons made through compare.
class KeyedComparator : public Comparator {
public:
    int32_t compare(const void* a, const void* b, uint32_t, uint32_t) override {
        ++comparisons;
        const int64_t x = keyOf(a), y = keyOf(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    KeyOf sortKey() const override { return &keyOf; }
    static int64_t keyOf(const void* item) {
        uint64_t v;
        std::memcpy(&v, item, 8);
        // The cast to int32_t brings the sign back before widening, so a key of -4 sorts before 0
        // and not after the positive keys.
        return int64_t(int32_t(v >> 32));
    }
    int comparisons = 0;
};
}  // namespace

// A comparator with a key sorts by the key alone, without a call per
// comparison, keeping equal keys in the order they had (every permutation
// cycle, ties, already sorted input).
TEST(DynamicArray, KeyedSortIsStableAndCallsNoComparison) {
    const std::vector<std::vector<int32_t>> cases = {
        {3, 1, 2}, {5, 5, 5, 1, 1}, {1, 2, 3, 4}, {4, 3, 2, 1}, {7}, {2, 1, 2, 1, 2, 1, 9, -4, 0, -4}};
    std::vector<int32_t> big;
    uint32_t x = 99;
    // Remainders give keys from -150 to 149, so 5000 items share at most 300 keys and ties are
    // certain.
    for (int i = 0; i < 5000; ++i) big.push_back(int32_t((x = x * 1103515245u + 12345u) >> 20) % 300 - 150);
    std::vector<std::vector<int32_t>> all = cases;
    all.push_back(big);
    for (const auto& keys : all) {
        DynamicArray array(8, nullptr, false);
        auto* comparator = new KeyedComparator;
        array.setComparator(comparator, true);
        std::vector<uint64_t> items;
        for (size_t i = 0; i < keys.size(); ++i) {
            // The key passes through uint32_t first, as a negative one would otherwise spread its
            // sign over the upper half in a less obvious way. The low half holds the original
            // position: key -4 at position 7 becomes 0xFFFFFFFC00000007.
            const uint64_t item = (uint64_t(uint32_t(keys[i])) << 32) | uint32_t(i);
            items.push_back(item);
            array.append(&item, 8);
        }
        array.sort();
        // std::stable_sort on the same key is the reference. Since the positions are part of the
        // compared values, two tied items in the wrong order make the vectors differ.
        std::stable_sort(items.begin(), items.end(), [](uint64_t a, uint64_t b) {
            return KeyedComparator::keyOf(&a) < KeyedComparator::keyOf(&b);
        });
        std::vector<uint64_t> sorted(size_t(array.itemCount));
        for (int32_t i = 1; i <= array.itemCount; ++i) array.getItem(i, &sorted[size_t(i - 1)]);
        EXPECT_EQ(sorted, items) << keys.size() << " items";
        EXPECT_EQ(comparator->comparisons, 0);
        EXPECT_TRUE(array.sorted);
    }
}

TEST(DynamicArray, SearchesAndInsertionIndex) {
    DynamicArray array(4, nullptr, false);
    auto* counting = new ValueComparator();
    array.setComparator(counting, true);
    int32_t key = 5;
    EXPECT_EQ(array.search(&key, 0), 0);
    EXPECT_EQ(array.findKey(&key), 0);
    EXPECT_EQ(counting->calls, 0);  // an empty array asks nothing
    EXPECT_EQ(array.insertionIndex(&key, 0), 1);

    fill(array, {30, 5, 20, 5, 10});
    EXPECT_EQ(array.findKey(&key), 2);  // unsorted: the first from the front
    EXPECT_EQ(array.search(&key, 0), 2);
    // Without a sorted order there is no proper place to report, so both index queries answer
    // kLastIndex, which means append when passed to insert.
    EXPECT_EQ(array.insertionIndex(&key, 0), kLastIndex);
    EXPECT_EQ(array.locateKey(&key), kLastIndex);
    array.sort();
    EXPECT_EQ(itemsOf(array), (std::vector<int32_t>{5, 5, 10, 20, 30}));
    int32_t found = array.findKey(&key);
    // Once sorted, a search may stop at either of the two fives, so the test accepts both.
    EXPECT_TRUE(found == 1 || found == 2);
    struct Case {
        int32_t value;
        int32_t index;
    };
    // A value present gives its own index, an absent one the index of the first larger item: 15
    // belongs before 20, at 4. A value above them all gives count + 1, here 6.
    for (Case c : {Case{1, 1}, Case{10, 3}, Case{15, 4}, Case{30, 5}, Case{31, 6}}) {
        EXPECT_EQ(array.insertionIndex(&c.value, 0), c.index) << c.value;
        EXPECT_EQ(array.locateKey(&c.value), c.index) << c.value;
    }
    int32_t absent = 11;
    EXPECT_EQ(array.search(&absent, 0), 0);
    // Removing a value that is absent leaves the array as it was, so only 20 is gone afterwards.
    array.removeMatching(&absent, 0);
    int32_t twenty = 20;
    array.removeMatching(&twenty, 0);
    EXPECT_EQ(itemsOf(array), (std::vector<int32_t>{5, 5, 10, 30}));
    EXPECT_EQ(array.lockCount, 0);  // searches release their lock

    // The base comparators match no key.
    DynamicArray plain(4, nullptr, false);
    fill(plain, {1, 2});
    int32_t one = 1;
    EXPECT_EQ(plain.findKey(&one), 0);
}

TEST(DynamicArray, KeepSortedInsertsInOrderAndRefusesReordering) {
    DynamicArray array(4, nullptr, true);
    fill(array, {30, 10, 20, 10});
    EXPECT_EQ(itemsOf(array), (std::vector<int32_t>{10, 10, 20, 30}));
    int32_t v = 15;
    // The place follows from the value: 15 goes after the two tens, at index 3.
    EXPECT_EQ(array.append(&v, 0), 3);
    EXPECT_EQ(array.insert(1, 1, nullptr, 0), 0);  // needs data to find its place
    // Both calls are ignored, since moving items by index would break the order.
    array.swap(1, 5);
    array.move(1, 5);
    int32_t big = 40;
    // Taking out the first 10 leaves 10, 15, 20, 30, so 40 goes in at index 5 and not at the index
    // that was passed.
    EXPECT_EQ(array.replace(1, 1, &big, 0), 5);  // removed, then inserted in order
    EXPECT_EQ(itemsOf(array), (std::vector<int32_t>{10, 15, 20, 30, 40}));
    EXPECT_TRUE(array.sorted);
}
