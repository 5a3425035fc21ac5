// The component's one container: fixed-size items, 1-based, in one relocatable
// block of the framework, with optional sorted order and iterators that
// survive insertions and removals.
#pragma once

#include <cstdint>

#include "movara/types.h"

class Comparator;
class ArrayIterator;

constexpr int32_t kLastIndex = 0x7FFFFFFF;  // the last item, or the place after it

class DynamicArray {
public:
    // comparator null: a shared default, not owned (LongComparator for 4-byte items).
    DynamicArray(uint32_t itemSize, Comparator* comparator, bool keepSorted);
    virtual ~DynamicArray();
    DynamicArray(const DynamicArray&) = delete;
    DynamicArray& operator=(const DynamicArray&) = delete;

    virtual uint32_t getItemSize(int32_t index);
    virtual bool getItemBytes(int32_t index, void* dest, uint32_t& size);
    virtual bool getItem(int32_t index, void* dest);
    virtual int32_t search(const void* data, uint32_t size);
    virtual int32_t append(const void* data, uint32_t size);
    virtual int32_t insert(int32_t n, int32_t at, const void* data, uint32_t size);
    virtual void remove(int32_t n, int32_t at);
    virtual int32_t replace(int32_t n, int32_t at, const void* data, uint32_t size);
    virtual void swap(int32_t a, int32_t b);
    virtual void move(int32_t from, int32_t to);
    virtual void removeMatching(const void* data, uint32_t size);
    virtual void* itemPointer(int32_t index);
    virtual void reserve(int32_t n);
    virtual void sort();
    virtual int32_t findKey(const void* key);
    virtual int32_t insertionIndex(const void* data, uint32_t size);
    virtual int32_t locateKey(const void* key);
    virtual void readItem(int32_t index, void* dest);
    virtual void writeItem(int32_t index, const void* src, uint32_t size);
    virtual void setCapacity(int32_t ignored, uint32_t bytes);
    virtual void adjustCount(int32_t deltaItems, int32_t deltaBytes);
    virtual void shiftItems(int32_t first, int32_t last, int32_t deltaItems, int32_t deltaBytes);
    virtual void fillItems(int32_t n, int32_t at, const void* data, uint32_t size);
    virtual void swapItems(int32_t a, int32_t b, void* temp);
    virtual void moveItem(int32_t from, int32_t to, void* temp);
    virtual void copyItem(int32_t from, int32_t to);
    virtual uint32_t sizeAt(int32_t index);
    virtual uint32_t bytesBetween(int32_t first, int32_t last);

    bool isValidIndex(int32_t& index) const;
    // The sort for a comparator with a key (Comparator::sortKey).
    void sortByKey(int64_t (*keyOf)(const void* item));
    void setComparator(Comparator* comparator, bool owns);
    void lock();
    void unlock();

    // Iterator registry (used by ArrayIterator).
    void attachIterator(ArrayIterator* iterator);
    void detachIterator(ArrayIterator* iterator);
    void notifyInserted(int32_t n, int32_t at);
    void notifyRemoved(int32_t n, int32_t at);

    uint32_t itemSize;
    int32_t itemCount;
    uint32_t usedBytes;
    uint32_t capacityBytes;
    MfHandle block;
    int32_t lockCount;
    ArrayIterator* iterators;
    Comparator* comparator;
    uint8_t ownsComparator;
    uint8_t sorted;
    uint8_t keepSorted;
};
