// The component's entry point and selector table.
//
// The table has four groups: selectors -6..-1, and three groups of up to 128
// selectors chosen by selector / 128. Each entry holds a handler and the
// handler's parameter-layout word. The entries come from the declared list of
// the component's calls (panovex/component_calls.def), which a host's calls
// are expanded from as well; each handler's signature is checked against its
// declared parameters at compile time. Handlers are called through the
// framework's _CallComponentFunctionWithStorage, each behind an adapter that
// checks the parameter block's size and unpacks its 8-byte slots.
#include <cstring>
#include <type_traits>
#include <utility>

#include "component/dispatch_table.h"
#include "component/handlers.h"
#include "component/validation.h"
#include "panovex/component_calls.h"
#include "platform/resolver.h"

namespace {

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
template <typename... A, int32_t (*Handler)(InstanceState*, A...)>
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
        return Handler(static_cast<InstanceState*>(storage), fromSlot<A>(slots[I])...);
    }
};

// One table entry for a declared call; its handler must take the declared parameters.
template <typename Call, auto Handler>
SelectorEntry handlerEntry() {
    using Expected = std::add_pointer_t<typename panovex::WithStorage<InstanceState, typename Call::Signature>::type>;
    static_assert(std::is_same_v<decltype(Handler), Expected>, "the handler does not take the declared parameters");
    return {reinterpret_cast<intptr_t>(&Adapter<Handler>::call), Call::layoutWord};
}

// The table's extent: the negative selectors from -6, then by selector / 128
// groups of 1, 18 and 2 entries. A call declared outside it does not compile.
constexpr int32_t kNegativeCount = 6;
constexpr int32_t kGroupCounts[] = {1, 18, 2};
constexpr int32_t kGroupCount = int32_t(sizeof kGroupCounts / sizeof kGroupCounts[0]);

constexpr bool fitsTable(int16_t selector) {
    if (selector < 0) return selector >= -kNegativeCount;
    return selector / 128 < kGroupCount && selector % 128 < kGroupCounts[selector / 128];
}

struct SelectorTable {
    SelectorEntry negative[kNegativeCount];
    SelectorEntry group0[kGroupCounts[0]], group1[kGroupCounts[1]], group2[kGroupCounts[2]];

    // The entry of a selector that fits the table.
    const SelectorEntry* at(int16_t selector) const {
        if (selector < 0) return &negative[selector + kNegativeCount];
        const SelectorEntry* groups[kGroupCount] = {group0, group1, group2};
        return &groups[selector / 128][selector % 128];
    }
    SelectorEntry* at(int16_t selector) { return const_cast<SelectorEntry*>(std::as_const(*this).at(selector)); }
};

const SelectorTable& selectorTable() {
    static const SelectorTable table = [] {
        SelectorTable t{};  // every entry without a handler: kNotImplemented, layout 0
#define PX_CALL(number, name, handler, parameters, layout, note)                               \
    static_assert(fitsTable(panovex::calls::name::selector), #name " lies outside the table"); \
    *t.at(panovex::calls::name::selector) = handlerEntry<panovex::calls::name, &handler>();
#include "panovex/component_calls.def"
        return t;
    }();
    return table;
}

}  // namespace

const SelectorEntry* findSelectorEntry(int16_t selector) {
    if (!fitsTable(selector)) return nullptr;
    return selectorTable().at(selector);
}

bool selectorImplemented(int16_t selector) {
    const SelectorEntry* entry = findSelectorEntry(selector);
    return entry && entry->handler != kNotImplemented && entry->handler != kNotImplementedMinusOne;
}

extern "C" __attribute__((visibility("default"))) int32_t PanovexFlattenerComponentDispatch(
    const MfComponentParams* params, void* storage) {
    const SelectorEntry* entry = findSelectorEntry(params->what);
    if (entry == nullptr || entry->handler == kNotImplemented || entry->handler == kNotImplementedMinusOne)
        return kSelectorNotImplemented;
    if (entry->handler == kNothingToDo) return 0;
    if (entry->layout == 0) return kSelectorNotImplemented;
    return platform::callComponentFunctionWithStorage(storage, params,
                                                      reinterpret_cast<MfComponentFunction>(entry->handler));
}
