// Small helpers for the array and iterator tests.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/array_iterator.h"
#include "foundation/comparator.h"
#include "foundation/dynamic_array.h"
#include "movara/framework.h"

inline std::vector<int32_t> itemsOf(DynamicArray& array) {
    std::vector<int32_t> items;
    for (int32_t i = 1; i <= array.itemCount; ++i) {
        int32_t v = 0;
        array.getItem(i, &v);
        items.push_back(v);
    }
    return items;
}

inline void fill(DynamicArray& array, const std::vector<int32_t>& values) {
    for (int32_t v : values) array.insert(1, kLastIndex, &v, 0);
}

// Orders 4-byte items by value and matches a key equal to the value; counts its calls.
class ValueComparator : public LongComparator {
public:
    int32_t compareToKey(const void* item, uint32_t, const void* key) override {
        ++calls;
        int32_t a = *static_cast<const int32_t*>(item), b = *static_cast<const int32_t*>(key);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    int32_t compare(const void* a, const void* b, uint32_t sa, uint32_t sb) override {
        ++calls;
        return LongComparator::compare(a, b, sa, sb);
    }
    int calls = 0;
};
