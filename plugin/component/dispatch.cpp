// The component's entry point and selector table.
//
// The table has four groups: selectors -6..-1, and three groups of up to 128
// selectors chosen by selector / 128. Each entry holds a handler and the
// handler's parameter-layout word: bits 4-5 the size code of the result, then
// from bit 6 two bits per parameter in call order, the instance storage first
// (3 = 4 bytes, 2 = 2 bytes). The words are checked against the handlers'
// signatures at compile time. Handlers are called through the framework's
// _CallComponentFunctionWithStorage, each behind an adapter that checks the
// parameter block's size and unpacks its 8-byte slots.
#include <cstring>
#include <type_traits>
#include <utility>

#include "component/dispatch_table.h"
#include "component/handlers.h"
#include "component/validation.h"
#include "panovex/export_check.h"
#include "platform/resolver.h"

namespace {

// Size code of a value in the layout word: pointers, references and 32-bit
// values count as 4 bytes (3), 16-bit values as 2 (2), bytes as 1 (1).
template <typename T>
constexpr uint32_t sizeCode() {
    if constexpr (std::is_pointer_v<T>)
        return 3;
    else if constexpr (sizeof(T) == 1)
        return 1;
    else if constexpr (sizeof(T) == 2)
        return 2;
    else
        return 3;
}

template <typename Signature>
struct Layout;

template <typename R, typename... A>
struct Layout<R (*)(A...)> {
    static constexpr uint32_t word() {
        uint32_t value = sizeCode<R>() << 4;
        uint32_t shift = 6;
        ((value |= sizeCode<A>() << shift, shift += 2), ...);
        return value;
    }
    static constexpr size_t parameterCount = sizeof...(A) - 1;  // after the storage
};

template <typename T>
T fromSlot(uint64_t slot) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(uintptr_t(slot));
    else
        return T(slot);
}

template <auto Handler>
struct Adapter;

// Checks that the block holds exactly one slot per parameter, then calls the
// handler with the storage and the unpacked slots.
template <typename... A, int32_t (*Handler)(FlattenerGlobals*, A...)>
struct Adapter<Handler> {
    static int32_t call(void* storage, const MfComponentParams* params) {
        return unpack(storage, params, std::index_sequence_for<A...>{});
    }
    template <size_t... I>
    static int32_t unpack(void* storage, const MfComponentParams* params, std::index_sequence<I...>) {
        if (params == nullptr || params->paramSize != 8 * sizeof...(A)) return kMfParamErr;
        const auto* bytes = reinterpret_cast<const uint8_t*>(params) + offsetof(MfComponentParams, slots);
        uint64_t slots[sizeof...(A) + 1] = {};
        std::memcpy(slots, bytes, 8 * sizeof...(A));
        (void)slots;
        return Handler(static_cast<FlattenerGlobals*>(storage), fromSlot<A>(slots[I])...);
    }
};

template <auto Handler>
constexpr uint32_t layoutOf = Layout<decltype(Handler)>::word();

// One table entry for a handler; its layout word must match the handler's signature.
template <auto Handler, uint32_t Word>
SelectorEntry handlerEntry() {
    static_assert(layoutOf<Handler> == Word, "layout word does not match the handler's signature");
    return {reinterpret_cast<intptr_t>(&Adapter<Handler>::call), Word};
}
#define PX_HANDLER(fn, word) handlerEntry<&fn, word>()
#define PX_NONE \
    SelectorEntry { kNotImplemented, 0 }

const SelectorEntry kNegativeGroup[] = {
    PX_NONE,                                // -6
    PX_NONE,                                // -5
    PX_HANDLER(componentVersion, 0x000F0),  // -4
    PX_HANDLER(componentCanDo, 0x002F0),    // -3
    PX_HANDLER(componentClose, 0x003F0),    // -2
    PX_HANDLER(componentOpen, 0x003F0),     // -1
};

const SelectorEntry kGroup0[] = {
    PX_NONE,  // 0
};

const SelectorEntry kGroup1[] = {
    PX_NONE,                                        // 0x80
    PX_HANDLER(exportToFile, 0x3FFF0),              // 0x81
    PX_NONE,                                        // 0x82
    PX_NONE,                                        // 0x83
    PX_HANDLER(setProgressProc, 0x00FF0),           // 0x84
    PX_NONE,                                        // 0x85
    PX_HANDLER(runSettingsDialog, 0x3FFF0),         // 0x86
    PX_NONE,                                        // 0x87
    PX_HANDLER(doNothingWithSixValues, 0xFFFF0),    // 0x88
    PX_NONE,                                        // 0x89
    PX_NONE,                                        // 0x8A
    PX_HANDLER(validateMovie, 0x03FF0),             // 0x8B
    PX_HANDLER(getSettingsAsContainer, 0x003F0),    // 0x8C
    PX_HANDLER(setSettingsFromContainer, 0x003F0),  // 0x8D
    PX_HANDLER(getFileNameExtension, 0x003F0),      // 0x8E
    PX_NONE,                                        // 0x8F
    PX_HANDLER(getSourceMediaType, 0x003F0),        // 0x90
    PX_HANDLER(checkMovieExport, 0x03FF0),          // 0x91, panovex::kExportCheckSelector
};

const SelectorEntry kGroup2[] = {
    PX_NONE,  // 0x100
    PX_NONE,  // 0x101
};

struct Group {
    const SelectorEntry* entries;
    int32_t count;
};

const Group kGroups[] = {
    {kGroup0, int32_t(sizeof kGroup0 / sizeof kGroup0[0])},
    {kGroup1, int32_t(sizeof kGroup1 / sizeof kGroup1[0])},
    {kGroup2, int32_t(sizeof kGroup2 / sizeof kGroup2[0])},
};

static_assert(sizeof kNegativeGroup / sizeof kNegativeGroup[0] == 6, "six entries for -6..-1");
static_assert(sizeof kGroup1 / sizeof kGroup1[0] == 18, "eighteen entries for 0x80..0x91");
static_assert(panovex::kExportCheckSelector == 0x91, "the export check's entry");

}  // namespace

const SelectorEntry* findSelectorEntry(int16_t selector) {
    if (selector < 0) return selector >= -6 ? &kNegativeGroup[selector + 6] : nullptr;
    int32_t group = selector / 128;
    if (group >= int32_t(sizeof kGroups / sizeof kGroups[0])) return nullptr;
    int32_t index = selector % 128;
    if (index >= kGroups[group].count) return nullptr;
    return &kGroups[group].entries[index];
}

bool selectorImplemented(int16_t selector) {
    const SelectorEntry* entry = findSelectorEntry(selector);
    return entry && entry->handler != kNotImplemented && entry->handler != kNotImplementedToo;
}

extern "C" __attribute__((visibility("default"))) int32_t PanovexFlattenerComponentDispatch(
    const MfComponentParams* params, void* storage) {
    const SelectorEntry* entry = findSelectorEntry(params->what);
    if (entry == nullptr || entry->handler == kNotImplemented || entry->handler == kNotImplementedToo)
        return kSelectorNotImplemented;
    if (entry->handler == kNothingToDo) return 0;
    if (entry->layout == 0) return kSelectorNotImplemented;
    return platform::callComponentFunctionWithStorage(storage, params,
                                                      reinterpret_cast<MfComponentFunction>(entry->handler));
}
