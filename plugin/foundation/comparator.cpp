/*
 * Supplies the orderings that arrays sort and search by: plain byte order, and signed order for
 * 4-byte integers. The shared instances serve arrays that were given no comparator of their own.
 */
#include "foundation/comparator.h"

#include <cstring>
#include <new>

int32_t Comparator::compare(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) {
    auto* x = static_cast<const uint8_t*>(a);
    auto* y = static_cast<const uint8_t*>(b);
    uint32_t n = sizeA < sizeB ? sizeA : sizeB;
    for (uint32_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return int32_t(x[i]) - int32_t(y[i]);
    // With an equal common part the shorter item sorts first: sizes 2 and 3 wrap to 0xFFFFFFFF,
    // which reads as -1.
    return int32_t(sizeA - sizeB);
}

bool Comparator::equal(const void* a, const void* b, uint32_t sizeA, uint32_t sizeB) {
    return compare(a, b, sizeA, sizeB) == 0;
}

// The base class knows no keys: 1 means every item sorts after the key, so none matches until a
// subclass overrides this.
int32_t Comparator::compareToKey(const void*, uint32_t, const void*) { return 1; }

bool Comparator::matchesKey(const void* item, uint32_t size, const void* key) {
    return compareToKey(item, size, key) == 0;
}

Comparator* Comparator::newDefault() { return new (std::nothrow) Comparator(); }

namespace {
// Copying the bytes avoids needing an aligned pointer.
int32_t readLong(const void* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
}  // namespace

int32_t LongComparator::compare(const void* a, const void* b, uint32_t, uint32_t) {
    int32_t x = readLong(a), y = readLong(b);
    // Comparing instead of subtracting avoids overflow between values far apart.
    return x < y ? -1 : x > y ? 1 : 0;
}

bool LongComparator::equal(const void* a, const void* b, uint32_t, uint32_t) { return readLong(a) == readLong(b); }

// Made on first use and never deleted; a failed allocation is tried again next time.
Comparator* defaultComparator() {
    static Comparator* shared = nullptr;
    if (shared == nullptr) shared = new (std::nothrow) Comparator();
    return shared;
}

Comparator* defaultLongComparator() {
    static Comparator* shared = nullptr;
    if (shared == nullptr) shared = new (std::nothrow) LongComparator();
    return shared;
}
