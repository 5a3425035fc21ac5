/*
 * Keeps fixed-size items, numbered from 1, back to back in a resizable handle block, optionally in
 * comparator order. An insertion makes room, shifts the tail up and writes; a removal shifts the
 * tail down and then shrinks the block. Both tell the attached iterators last, once the count is
 * new. The sorted flag chooses between binary and linear search, so changes that may break the
 * order clear it. Searches hold a lock count, and while it is above zero append, insert and remove
 * do nothing.
 */
#include "foundation/dynamic_array.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/array_iterator.h"
#include "foundation/comparator.h"
#include "foundation/fail.h"
#include "foundation/handle_lock.h"
#include "foundation/temp_buffer.h"
#include "platform/framework.h"

namespace {

// Holds the array's lock for one search or walk.
class SearchLock {
public:
    explicit SearchLock(DynamicArray& a) : array(a) { array.lock(); }
    // Runs on early returns and when a comparator throws, so the count stays balanced.
    ~SearchLock() { array.unlock(); }

private:
    DynamicArray& array;
};

constexpr uint64_t kMaxBlockBytes = 0x7FFFFFFF;

// Binary search of items 1..count in order; orderAt(i) compares item i with
// the target. Returns the index found, or 0.
template <typename OrderAt>
int32_t binarySearch(int32_t count, OrderAt orderAt) {
    // A count of 0 skips the loop. Among equal items the first one probed wins, not the lowest:
    // for 5, 5, 5 the answer is 2.
    int32_t lo = 1, hi = count;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int32_t c = orderAt(mid);
        if (c == 0) return mid;
        if (c > 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return 0;
}

}  // namespace

DynamicArray::DynamicArray(uint32_t size, Comparator* ordering, bool keepInOrder)
    : itemSize(size),
      itemCount(0),
      usedBytes(0),
      capacityBytes(0),
      block(nullptr),
      lockCount(0),
      iterators(nullptr),
      comparator(ordering),
      ownsComparator(ordering != nullptr),
      sorted(1),
      keepSorted(keepInOrder) {
    // Without an ordering, 4-byte items compare as signed integers and other sizes byte by byte.
    // These defaults are shared, so ownsComparator stays false and the destructor leaves them
    // alone.
    if (comparator == nullptr) comparator = itemSize == 4 ? defaultLongComparator() : defaultComparator();
    // An array never runs without a comparator.
    if (comparator == nullptr) fail(kMfMemFull);
}

DynamicArray::~DynamicArray() {
    if (ownsComparator) delete comparator;
    if (block) mf_dispose_handle(block);
    // Iterators may outlive the array. Detaching makes their later calls return early instead of
    // reaching into it.
    for (ArrayIterator* it = iterators; it; it = it->nextIterator) it->detach();
}

uint32_t DynamicArray::getItemSize(int32_t) { return itemSize; }

bool DynamicArray::getItemBytes(int32_t index, void* dest, uint32_t& size) {
    if (!isValidIndex(index)) return false;
    // On entry size is the room in dest, on return the bytes copied; a smaller buffer gets a
    // truncated item.
    uint32_t n = sizeAt(index) < size ? sizeAt(index) : size;
    std::memmove(dest, itemPointer(index), n);
    size = n;
    return true;
}

bool DynamicArray::getItem(int32_t index, void* dest) {
    if (!isValidIndex(index)) return false;
    readItem(index, dest);
    return true;
}

int32_t DynamicArray::search(const void* data, uint32_t size) {
    if (itemCount == 0 || data == nullptr) return 0;
    if (size == 0) size = itemSize;
    SearchLock hold(*this);
    if (sorted)
        return binarySearch(itemCount,
                            [&](int32_t i) { return comparator->compare(itemPointer(i), data, sizeAt(i), size); });
    for (int32_t i = 1; i <= itemCount; ++i)
        if (comparator->equal(data, itemPointer(i), size, sizeAt(i))) return i;
    return 0;
}

int32_t DynamicArray::append(const void* data, uint32_t size) {
    // The given position does not matter here, since insert looks up the place itself when order
    // is kept.
    if (keepSorted) return insert(1, 0, data, size);
    if (lockCount > 0 || data == nullptr) return 0;
    if (size == 0 || size > itemSize) size = itemSize;
    int32_t index = itemCount + 1;
    sorted = 0;
    adjustCount(1, int32_t(size));
    writeItem(index, data, size);
    notifyInserted(1, index);
    return index;
}

// Inserts n copies of the same data before item at and returns the index of the first, or 0 when
// refused. With null data the new slots are left unwritten. Inserting 2 at 3 into 5 items moves
// items 3 to 5 up to 5 to 7.
int32_t DynamicArray::insert(int32_t n, int32_t at, const void* data, uint32_t size) {
    if (n <= 0 || lockCount > 0 || (keepSorted && data == nullptr)) return 0;
    if (size == 0 || size > itemSize) size = itemSize;
    if (keepSorted) {
        // insertionIndex can search only a sorted array, so the order is restored first.
        if (!sorted) sort();
        at = insertionIndex(data, size);
    }
    // As unsigned, negative positions also exceed the count and mean the end.
    if (uint32_t(at) > uint32_t(itemCount)) at = itemCount + 1;
    if (at == 0) at = 1;
    int32_t old = itemCount;
    // Room must exist before the tail moves up. This call may also move the block, so item
    // pointers taken earlier are no longer valid.
    adjustCount(n, int32_t(uint32_t(n) * size));
    if (at <= old && old > 0) shiftItems(at, old, n, 0);
    sorted = keepSorted;
    fillItems(n, at, data, size);
    notifyInserted(n, at);
    return at;
}

void DynamicArray::remove(int32_t n, int32_t at) {
    if (n <= 0 || lockCount > 0 || !isValidIndex(at)) return;
    // Clips the run to the tail: with 5 items, removing 4 at 4 removes 2.
    if (n > itemCount - at + 1) n = itemCount - at + 1;
    uint32_t bytes = bytesBetween(at, at + n - 1);
    // The tail moves down before the block shrinks, otherwise its last items would be cut off.
    if (at + n <= itemCount) shiftItems(at + n, itemCount, -n, 0);
    adjustCount(-n, -int32_t(bytes));
    notifyRemoved(n, at);
}

int32_t DynamicArray::replace(int32_t n, int32_t at, const void* data, uint32_t size) {
    if (n <= 0 || data == nullptr || !isValidIndex(at)) return 0;
    // The new data may sort elsewhere, so the returned index is where the order put it, which need
    // not be at.
    if (keepSorted) {
        remove(n, at);
        return insert(n, at, data, size);
    }
    if (size == 0 || size > itemSize) size = itemSize;
    // Computed in 64 bits because at + n could overflow for a large n.
    int64_t last = int64_t(at) + n - 1;
    if (last > itemCount) last = itemCount;
    for (int32_t i = at; i <= last; ++i) writeItem(i, data, size);
    sorted = 0;
    return at;
}

void DynamicArray::swap(int32_t a, int32_t b) {
    if (keepSorted || !isValidIndex(a) || !isValidIndex(b)) return;
    TempBuffer temp(int32_t(sizeAt(a)), true);
    swapItems(a, b, temp.data());
    sorted = 0;
}

// Iterators are not told about a move or a swap; they keep their index, not their item.
void DynamicArray::move(int32_t from, int32_t to) {
    if (keepSorted || !isValidIndex(from) || !isValidIndex(to) || from == to) return;
    TempBuffer temp(int32_t(sizeAt(from)), true);
    moveItem(from, to, temp.data());
    sorted = 0;
}

// Removes at most one item, the one search finds, even when several are equal.
void DynamicArray::removeMatching(const void* data, uint32_t size) {
    int32_t index = search(data, size);
    if (index != 0) remove(1, index);
}

// The handle is dereferenced anew on each call because the block can move. Do not keep the result
// across a call that resizes it, unless the block is locked and its size stays the same.
void* DynamicArray::itemPointer(int32_t index) { return *block + size_t(index - 1) * itemSize; }

void DynamicArray::reserve(int32_t n) {
    if (n <= 0) return;  // never below the items held
    uint64_t bytes = (uint64_t(itemCount) + uint64_t(n)) * itemSize;
    if (bytes > kMaxBlockBytes) fail(kMfMemFull);
    // Sets the room to exactly n further items, so a block with more spare than that gets smaller.
    setCapacity(0, uint32_t(bytes));
}

void DynamicArray::sort() {
    if (sorted || itemCount <= 1) {
        sorted = 1;
        return;
    }
    if (Comparator::KeyOf keyOf = comparator->sortKey()) {
        sortByKey(keyOf);
        return;
    }
    // Shell sort gaps: 100 items give a limit of 11, so h grows 1, 4, 13 and the passes use 13, 4
    // and 1. Below 18 items h stays 1, a plain insertion sort. The last pass must have gap 1 for
    // the result to be in order.
    int32_t h = 1;
    if (itemCount / 9 > 1)
        while (h < itemCount / 9) h = 3 * h + 1;
    TempBuffer temp(int32_t(itemSize), true);
    HandleLock pinned(block);
    for (; h > 0; h /= 3) {
        for (int32_t i = h + 1; i <= itemCount; ++i) {
            // The item is held aside because the shifts below overwrite its slot.
            readItem(i, temp.data());
            int32_t j = i - h;
            while (j > 0 && comparator->compare(temp.data(), itemPointer(j), itemSize, itemSize) < 0) {
                copyItem(j, j + h);
                j -= h;
            }
            writeItem(j + h, temp.data(), itemSize);
        }
    }
    sorted = 1;
}

void DynamicArray::sortByKey(int64_t (*keyOf)(const void* item)) {
    HandleLock pinned(block);
    // (key, position) pairs sorted as integers: equal keys keep their order.
    std::vector<std::pair<int64_t, int32_t>> keys(static_cast<size_t>(itemCount));
    for (int32_t i = 1; i <= itemCount; ++i) keys[size_t(i - 1)] = {keyOf(itemPointer(i)), i};
    // Lists often come in order already (samples listed by time).
    if (std::is_sorted(keys.begin(), keys.end())) {
        sorted = 1;
        return;
    }
    std::sort(keys.begin(), keys.end());
    // Item i goes to the place whose key names it: the permutation is
    // followed cycle by cycle in place, one item held aside per cycle.
    std::vector<bool> placed(keys.size(), false);
    std::vector<uint8_t> held(itemSize);
    // For items 30, 10, 20 the sorted positions are 2, 3, 1. Starting at place 1, 30 is held, 10
    // moves to place 1, 20 to place 2, and the held 30 closes the cycle at place 3. The placed
    // flags keep a finished cycle from being run again.
    for (size_t start = 0; start < keys.size(); ++start) {
        if (placed[start]) continue;
        std::memcpy(held.data(), itemPointer(int32_t(start) + 1), itemSize);
        size_t at = start;
        for (;;) {
            placed[at] = true;
            const size_t from = size_t(keys[at].second - 1);
            if (from == start) {
                std::memcpy(itemPointer(int32_t(at) + 1), held.data(), itemSize);
                break;
            }
            std::memcpy(itemPointer(int32_t(at) + 1), itemPointer(int32_t(from) + 1), itemSize);
            at = from;
        }
    }
    sorted = 1;
}

int32_t DynamicArray::findKey(const void* key) {
    if (itemCount == 0) return 0;
    SearchLock hold(*this);
    // Binary search holds only if compareToKey orders items the same way as the compare that
    // sorted them.
    if (sorted)
        return binarySearch(itemCount,
                            [&](int32_t i) { return comparator->compareToKey(itemPointer(i), sizeAt(i), key); });
    for (int32_t i = 1; i <= itemCount; ++i)
        if (comparator->matchesKey(itemPointer(i), sizeAt(i), key)) return i;
    return 0;
}

// Gives the index at which data keeps the order. An equal item yields its own index, so the new
// one goes in front of it. For 10, 20, 30 and new 25 the probes are item 2 (smaller) and item 3
// (larger), and the result is 3.
int32_t DynamicArray::insertionIndex(const void* data, uint32_t size) {
    if (!sorted || data == nullptr) return kLastIndex;
    if (itemCount == 0) return 1;
    if (size == 0) size = itemSize;
    SearchLock hold(*this);
    int32_t lo = 1, hi = itemCount, mid = 1, c = 0;
    while (lo <= hi) {
        mid = lo + (hi - lo) / 2;
        c = comparator->compare(itemPointer(mid), data, sizeAt(mid), size);
        if (c == 0) return mid;
        if (c > 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    // The last probe is next to the gap: if it sorted before data the place is just after it,
    // otherwise the place is its own.
    return c < 0 ? mid + 1 : mid;
}

// Works like insertionIndex but with a key. The result is a place, not proof of a match, and can
// be one past the last item.
int32_t DynamicArray::locateKey(const void* key) {
    if (!sorted) return kLastIndex;
    if (itemCount == 0) return 1;
    SearchLock hold(*this);
    int32_t lo = 1, hi = itemCount, mid = 1, c = 0;
    while (lo <= hi) {
        mid = lo + (hi - lo) / 2;
        c = comparator->compareToKey(itemPointer(mid), sizeAt(mid), key);
        if (c == 0) return mid;
        if (c > 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return c < 0 ? mid + 1 : mid;
}

void DynamicArray::readItem(int32_t index, void* dest) {
    if (itemSize == 4)
        std::memcpy(dest, itemPointer(index), 4);  // one 32-bit word
    else
        std::memmove(dest, itemPointer(index), sizeAt(index));
}

// A source shorter than the item leaves the remaining bytes of the slot as they were.
void DynamicArray::writeItem(int32_t index, const void* src, uint32_t size) {
    if (size > itemSize) size = itemSize;  // never past the item
    if (itemSize == 4 && size == 4)
        std::memcpy(itemPointer(index), src, 4);
    else
        std::memmove(itemPointer(index), src, size);
}

void DynamicArray::setCapacity(int32_t, uint32_t bytes) {
    if (bytes == capacityBytes) return;
    if (bytes > kMaxBlockBytes) fail(kMfMemFull);
    if (block == nullptr) {
        MfHandle made = mf_new_handle(int32_t(bytes));
        MfResult r = mf_memory_error();
        if (made == nullptr) fail(r != 0 ? r : int16_t(kMfMemFull));
        // A handle returned together with an error is released before failing, so it does not
        // leak.
        if (r != 0) {
            mf_dispose_handle(made);
            fail(r);
        }
        block = made;
    } else {
        mf_set_handle_size(block, int32_t(bytes));
        failIf(mf_memory_error());
    }
    // Recorded after the resize succeeded; a failure above leaves the old value, which adjustCount
    // relies on when it retries.
    capacityBytes = bytes;
}

// Changes the count and resizes the block to suit, without moving items. With 4-byte items and a
// full 40-byte block, adding one grows it to 80 bytes. With 40 bytes of room and 20 used, removing
// two leaves 32 and 12, so the spare stays 20.
void DynamicArray::adjustCount(int32_t deltaItems, int32_t) {
    int64_t newCount = int64_t(itemCount) + deltaItems;
    uint64_t newUsed = uint64_t(newCount < 0 ? 0 : newCount) * itemSize;
    if (newCount < 0 || newCount > 0x7FFFFFFF || newUsed > kMaxBlockBytes) fail(kMfMemFull);
    if (newUsed > capacityBytes) {
        // At least double the block; fall back to the exact size when that fails.
        uint64_t extra = uint64_t(uint32_t(deltaItems) * itemSize);
        // Growth is the larger of the bytes added and the present capacity, so the doubled size
        // always covers the new items.
        if (extra < capacityBytes) extra = capacityBytes;
        uint64_t doubled = uint64_t(capacityBytes) + extra;
        bool grown = false;
        if (doubled <= kMaxBlockBytes) {
            try {
                setCapacity(0, uint32_t(doubled));
                grown = true;
            } catch (int32_t) {
            }
        }
        if (!grown) setCapacity(0, uint32_t(newUsed));
    } else if (deltaItems < 0) {
        // Shrinks by exactly the bytes removed, keeping the spare room.
        setCapacity(0, uint32_t(capacityBytes + newUsed - usedBytes));
    }
    // Updated last, so a failed resize leaves the count and used bytes unchanged.
    itemCount = int32_t(newCount);
    usedBytes = uint32_t(newUsed);
}

void DynamicArray::shiftItems(int32_t first, int32_t last, int32_t deltaItems, int32_t) {
    // Source and target usually overlap, which memmove allows. The caller must already have room
    // at the target.
    std::memmove(itemPointer(first + deltaItems), itemPointer(first), bytesBetween(first, last));
}

void DynamicArray::fillItems(int32_t n, int32_t at, const void* data, uint32_t size) {
    if (data == nullptr) return;
    for (int32_t i = at; i < at + n; ++i) writeItem(i, data, size);
}

void DynamicArray::swapItems(int32_t a, int32_t b, void* temp) {
    readItem(a, temp);
    copyItem(b, a);
    writeItem(b, temp, sizeAt(a));
}

// Takes the item out, closes the gap towards the target and writes it there: moving 2 to 4 in A B
// C D gives A C D B.
void DynamicArray::moveItem(int32_t from, int32_t to, void* temp) {
    readItem(from, temp);
    if (from < to)
        shiftItems(from + 1, to, -1, 0);
    else
        shiftItems(to, from - 1, 1, 0);
    writeItem(to, temp, itemSize);
}

void DynamicArray::copyItem(int32_t from, int32_t to) { writeItem(to, itemPointer(from), itemSize); }

uint32_t DynamicArray::sizeAt(int32_t) { return itemSize; }

uint32_t DynamicArray::bytesBetween(int32_t first, int32_t last) { return uint32_t(last - first + 1) * itemSize; }

// Rewrites kLastIndex in the caller's variable to the real index, so callers can use it directly
// afterwards. In an empty array it becomes 0 and is rejected.
bool DynamicArray::isValidIndex(int32_t& index) const {
    if (index == kLastIndex) index = itemCount;
    return index >= 1 && index <= itemCount;
}

void DynamicArray::setComparator(Comparator* ordering, bool owns) {
    if (ordering == nullptr) return;
    // Passing the comparator already in use must not delete it; then just the ownership changes.
    if (ordering != comparator && ownsComparator) delete comparator;
    comparator = ordering;
    ownsComparator = owns;
    // The old order means nothing under a new comparator, but one item or none is in order under
    // any.
    if (itemCount > 1) sorted = 0;
    if (keepSorted) sort();
}

void DynamicArray::lock() {
    // Locks nest: the first one locks the handle and the last unlock releases it.
    if (lockCount++ == 0 && block) mf_lock_handle(block);
}

void DynamicArray::unlock() {
    if (lockCount == 0) return;
    if (--lockCount == 0 && block) mf_unlock_handle(block);
}

void DynamicArray::attachIterator(ArrayIterator* iterator) {
    iterator->nextIterator = iterators;
    iterators = iterator;
}

void DynamicArray::detachIterator(ArrayIterator* iterator) {
    // Walking the links rather than the nodes lets the head and later entries be unlinked alike.
    // An iterator not in the list changes nothing.
    for (ArrayIterator** link = &iterators; *link; link = &(*link)->nextIterator) {
        if (*link == iterator) {
            *link = iterator->nextIterator;
            iterator->nextIterator = nullptr;
            return;
        }
    }
}

// Call this after itemCount has changed, because iterators compare their positions with the new
// count.
void DynamicArray::notifyInserted(int32_t n, int32_t at) {
    for (ArrayIterator* it = iterators; it; it = it->nextIterator) it->adjustForInsert(n, at);
}

void DynamicArray::notifyRemoved(int32_t n, int32_t at) {
    for (ArrayIterator* it = iterators; it; it = it->nextIterator) it->adjustForRemove(n, at);
}
