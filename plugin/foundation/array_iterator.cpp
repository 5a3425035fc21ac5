/*
 * Tracks a place in an array as two 1-based indexes, the current item and the one next() will
 * take. The array reports insertions and removals after changing its count, and the indexes are
 * moved to match. Negative states mark the end, a removed current item and a destroyed array.
 */
#include "foundation/array_iterator.h"

#include "foundation/dynamic_array.h"

ArrayIterator::ArrayIterator(DynamicArray& walked, int32_t start)
    : nextIterator(nullptr), array(&walked), current(kBeforeFirst), upcoming(kPastEnd) {
    walked.attachIterator(this);
    setPosition(start);
}

// A detached iterator's array is already gone, so it must not be touched.
ArrayIterator::~ArrayIterator() {
    if (current != kDetached) array->detachIterator(this);
}

void ArrayIterator::refreshUpcoming() {
    if (current == kPastEnd) {
        upcoming = kPastEnd;
    } else if (current != kDetached) {
        int32_t following = current + 1;
        upcoming = uint32_t(following) > uint32_t(array->itemCount) ? int32_t(kPastEnd) : following;
    }
}

void ArrayIterator::setPosition(int32_t index) {
    if (current == kDetached) return;
    // As unsigned, a negative index exceeds the count, so it lands past the end too; 0 stays
    // before the first item.
    if (index == -1 || uint32_t(index) > uint32_t(array->itemCount))
        current = kPastEnd;
    else
        current = index;
    refreshUpcoming();
}

bool ArrayIterator::currentItem(void* dest) {
    if (current <= 0) return false;  // before the first, past the end, removed or detached
    return array->getItem(current, dest);
}

bool ArrayIterator::next(void* dest) {
    if (current == kDetached) return false;
    current = upcoming;
    refreshUpcoming();
    return currentItem(dest);
}

void ArrayIterator::adjustForInsert(int32_t n, int32_t at) {
    if (current == kDetached) return;
    if (current == kRemoved) {
        if (at <= upcoming) upcoming += n;
        return;
    }
    // With current 3, inserting 2 items at 2 gives current 5 and upcoming 6.
    if (at <= current) current += n;  // stays on its item
    refreshUpcoming();
}

void ArrayIterator::adjustForRemove(int32_t n, int32_t at) {
    if (at > current) return;
    // With current 4, removing items 1 and 2 gives current 2.
    if (uint32_t(at + n) <= uint32_t(current)) {
        current -= n;  // the removed run lay wholly before the current item
        refreshUpcoming();
        return;
    }
    // The current item went: continue with the item that followed the run.
    upcoming = uint32_t(at) > uint32_t(array->itemCount) ? int32_t(kPastEnd) : at;
    current = kRemoved;
}

void ArrayIterator::detach() {
    current = kDetached;
    upcoming = kDetached;
}
