// The selector table of the component's entry point.
#pragma once

#include <cstdint>

// Handler field values that are not handlers: the table spells "no handler" as 0 or as -1.
constexpr intptr_t kNotImplemented = 0;
constexpr intptr_t kNotImplementedMinusOne = -1;
constexpr intptr_t kNothingToDo = -2;

// The result for a selector without a handler.
constexpr int32_t kSelectorNotImplemented = int32_t(0x80008002u);

struct SelectorEntry {
    intptr_t handler;  // an MfComponentFunction, or one of the values above
    uint32_t layout;   // parameter-layout word; 0 for none
};

// The entry of a selector, or null when the table has none.
const SelectorEntry* findSelectorEntry(int16_t selector);
// True when the selector has an entry whose handler field is neither 0 nor -1.
bool selectorImplemented(int16_t selector);
