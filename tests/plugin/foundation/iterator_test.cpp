/*
 * Checks that an ArrayIterator keeps its place while the array under it changes. An iterator holds
 * the index it stands on and the index it visits next, and the array keeps its iterators in a
 * linked list so that insertions, removals and its own destruction can adjust them. The tests step
 * to a known item, change the array, then compare the adjusted state and the items still to come.
 * Special values in place of an index mark a removed current item, a finished walk and an array
 * that no longer exists.
 */
#include <gtest/gtest.h>

#include <memory>

#include "array_helpers.h"

namespace {
// Walks to the end, returning what the iterator yields.
std::vector<int32_t> rest(ArrayIterator& it) {
    std::vector<int32_t> seen;
    int32_t v;
    while (it.next(&v)) seen.push_back(v);
    return seen;
}
}  // namespace

TEST(ArrayIterator, WalkFromTheFront) {
    DynamicArray array(4, nullptr, false);
    fill(array, {1, 2, 3});
    ArrayIterator it(array, 0);
    EXPECT_EQ(rest(it), (std::vector<int32_t>{1, 2, 3}));
    int32_t v;
    // Stepping again after the end keeps failing, and there is no current item left to read.
    EXPECT_FALSE(it.next(&v));
    EXPECT_FALSE(it.next(&v));
    EXPECT_FALSE(it.currentItem(&v));
}

TEST(ArrayIterator, StartPositions) {
    struct Case {
        int32_t start;
        std::vector<int32_t> seen;
    };
    // The start is the index stood on, so the first item returned is the one after it: 0 gives the
    // whole array and 1 begins with item 2. Negative starts, kLastIndex and indices past the end
    // give nothing.
    const Case cases[] = {{0, {1, 2, 3}}, {1, {2, 3}}, {3, {}}, {-1, {}}, {4, {}}, {-3, {}}, {kLastIndex, {}}};
    for (const Case& c : cases) {
        DynamicArray array(4, nullptr, false);
        fill(array, {1, 2, 3});
        ArrayIterator it(array, c.start);
        EXPECT_EQ(rest(it), c.seen) << c.start;
    }
}

// Changes made while the iterator stands on an item: what it visits afterwards.
TEST(ArrayIterator, ChangesDuringAWalk) {
    enum Op { kRemove, kInsert };
    // current is the expected index after the change, and seen is what the rest of the walk
    // returns.
    struct Case {
        const char* what;
        int32_t standOn;
        Op op;
        int32_t n, at;
        int32_t current;
        std::vector<int32_t> seen;
    };
    // Items keep their identity while their indices move. Standing on 3 and removing two items
    // from the front leaves it at index 1, with 4 and 5 to come. Two copies inserted at index 2
    // push the item stood on to 4; the copies lie behind it and are not visited. Items inserted
    // after it are.
    const Case cases[] = {
        {"remove the current item", 2, kRemove, 1, 2, ArrayIterator::kRemoved, {3, 4, 5}},
        {"remove it and all after", 3, kRemove, 3, 3, ArrayIterator::kRemoved, {}},
        {"remove a run across it", 3, kRemove, 3, 2, ArrayIterator::kRemoved, {5}},
        {"remove before it", 3, kRemove, 2, 1, 1, {4, 5}},
        {"remove after it", 2, kRemove, 2, 3, 2, {5}},
        {"insert right after it", 2, kInsert, 1, 3, 2, {99, 3, 4, 5}},
        {"insert at the front", 2, kInsert, 1, 1, 3, {3, 4, 5}},
        {"insert at its place", 2, kInsert, 2, 2, 4, {3, 4, 5}},
        {"insert at the end", 5, kInsert, 1, kLastIndex, 5, {99}},
    };
    for (const Case& c : cases) {
        DynamicArray array(4, nullptr, false);
        fill(array, {1, 2, 3, 4, 5});
        ArrayIterator it(array, 0);
        int32_t v = 0;
        for (int32_t i = 0; i < c.standOn; ++i) it.next(&v);
        // The values equal their original indices, so this confirms that the iterator stands where
        // the case says.
        ASSERT_EQ(v, c.standOn);
        int32_t p = 99;
        if (c.op == kRemove)
            array.remove(c.n, c.at);
        else
            array.insert(c.n, c.at, &p, 0);
        EXPECT_EQ(it.current, c.current) << c.what;
        EXPECT_EQ(rest(it), c.seen) << c.what;
    }
}

TEST(ArrayIterator, RemovingEveryItemInTurnVisitsEachOnce) {
    DynamicArray array(4, nullptr, false);
    fill(array, {1, 2, 3, 4});
    ArrayIterator it(array, 0);
    std::vector<int32_t> seen;
    int32_t v;
    while (it.next(&v)) {
        seen.push_back(v);
        // Once the current item is gone, the next one takes over its index, so each removal here
        // happens at index 1.
        array.remove(1, it.current);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(array.itemCount, 0);
}

TEST(ArrayIterator, EmptyArrayBeforeAndAfterTheEnd) {
    DynamicArray array(4, nullptr, false);
    ArrayIterator early(array, 0);
    int32_t p = 7;
    array.insert(1, kLastIndex, &p, 0);
    int32_t v = 0;
    // An iterator that has not stepped yet is still before the first item, so an array filled
    // later is walked normally. One that has already run off the end stays finished.
    EXPECT_TRUE(early.next(&v));  // inserted before the first step: visited
    EXPECT_EQ(v, 7);

    DynamicArray other(4, nullptr, false);
    ArrayIterator late(other, 0);
    EXPECT_FALSE(late.next(&v));  // past the end now
    other.insert(1, kLastIndex, &p, 0);
    EXPECT_FALSE(late.next(&v));
}

TEST(ArrayIterator, FurtherRemovalWhileOnARemovedItemStaysInside) {
    DynamicArray array(4, nullptr, false);
    fill(array, {1, 2, 3, 4, 5});
    ArrayIterator it(array, 0);
    int32_t v;
    it.next(&v);
    it.next(&v);
    array.remove(1, 2);  // on a removed item; upcoming is index 2 (item 3)
    // The array is now 3, 4, 5 and upcoming still says 2, which is item 4.
    array.remove(1, 1);  // before upcoming: upcoming does not move
    EXPECT_EQ(it.current, ArrayIterator::kRemoved);
    EXPECT_EQ(it.upcoming, 2);
    EXPECT_EQ(rest(it), (std::vector<int32_t>{4, 5}));  // item 3 is skipped, nothing read outside
    // With the array emptied, a new iterator goes past the end on its first step, and the refused
    // removal must not bring it back.
    array.remove(3, 1);
    ArrayIterator again(array, 0);
    again.next(&v);
    array.remove(1, 1);
    EXPECT_EQ(again.upcoming, ArrayIterator::kPastEnd);
    EXPECT_FALSE(again.next(&v));
}

TEST(ArrayIterator, SeveralIteratorsAndADestroyedArray) {
    auto array = std::make_unique<DynamicArray>(4, nullptr, false);
    fill(*array, {1, 2, 3});
    // Held by pointer so that it can be destroyed before the array and before the second iterator.
    auto first = std::make_unique<ArrayIterator>(*array, 0);
    ArrayIterator second(*array, 0);
    EXPECT_EQ(array->iterators, &second);  // most recent first
    EXPECT_EQ(second.nextIterator, first.get());
    first.reset();  // unlinks itself
    EXPECT_EQ(second.nextIterator, nullptr);
    int32_t v;
    ASSERT_TRUE(second.next(&v));
    // Destroying the array has to mark the iterators still linked to it, because they outlive it
    // here. From then on, stepping, reading and repositioning do nothing.
    array.reset();
    EXPECT_EQ(second.current, ArrayIterator::kDetached);
    EXPECT_EQ(second.upcoming, ArrayIterator::kDetached);
    EXPECT_FALSE(second.next(&v));
    EXPECT_FALSE(second.currentItem(&v));
    second.setPosition(1);
    EXPECT_EQ(second.current, ArrayIterator::kDetached);
}  // destroying the detached iterator leaves the freed array alone
