// Walks a DynamicArray front to back; stays on the right item while the array
// changes under it.
#pragma once

#include <cstdint>

class DynamicArray;

class ArrayIterator {
public:
    enum : int32_t { kBeforeFirst = 0, kPastEnd = -2, kRemoved = -4, kDetached = -6 };

    ArrayIterator(DynamicArray& array, int32_t start);
    ~ArrayIterator();
    ArrayIterator(const ArrayIterator&) = delete;
    ArrayIterator& operator=(const ArrayIterator&) = delete;

    void setPosition(int32_t index);
    bool currentItem(void* dest);
    bool next(void* dest);
    void adjustForInsert(int32_t n, int32_t at);
    void adjustForRemove(int32_t n, int32_t at);
    void detach();  // the array was destroyed

    ArrayIterator* nextIterator;
    DynamicArray* array;
    int32_t current;
    int32_t upcoming;

private:
    void refreshUpcoming();
};
