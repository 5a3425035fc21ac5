// Ordering objects for DynamicArray items. They hold no data.
#pragma once

#include <cstdint>

class Comparator {
public:
    virtual ~Comparator() = default;
    // Negative, 0 or positive as item a sorts before, with or after item b.
    virtual int32_t compare(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB);
    virtual bool equal(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB);
    // Negative, 0 or positive as the item sorts before, at or after the key.
    virtual int32_t compareToKey(const void* item, uint32_t size, const void* key);
    virtual bool matchesKey(const void* item, uint32_t size, const void* key);
    virtual Comparator* newDefault();

    // An ordering by one integer key of each item, or null. When given, an
    // array sorts by the keys read once per item with a typed sort (ties keep
    // their order) instead of a virtual call per comparison; compare must
    // agree with it.
    using KeyOf = int64_t (*)(const void* item);
    virtual KeyOf sortKey() const { return nullptr; }
};

// Compares 4-byte signed integers.
class LongComparator : public Comparator {
public:
    int32_t compare(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) override;
    bool equal(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) override;
};

// Shared defaults, made on first use and kept for the life of the module; null
// when they cannot be allocated (the next call tries again).
Comparator* defaultComparator();
Comparator* defaultLongComparator();
