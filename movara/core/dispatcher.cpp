// The dispatch table of theMovaraDispatcher, built from the operations list.
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "movara/framework.h"
#include "movara/host/core.h"

namespace movara::ops {
// Weak references: an operation not linked into the framework leaves a null
// entry, which the dispatcher reports as an unknown selector. The completeness
// test checks that no entry is null.
#define MF_OP(selector, name, signature, fallback) __attribute__((weak)) name##_signature name;
#include "movara/operations.h"
}  // namespace movara::ops

namespace {

// Turns a selector and an array of argument pointers into a typed call of the matching operation.
// The operations list is expanded into kEntries, where each entry pairs a function address with
// the Invoker made for its signature. theMovaraDispatcher finds the entry through a table sorted
// on first use and lets the Invoker unpack the arguments.
template <typename Signature>
struct Invoker;

// Splits a signature into its result and argument types, so that one untyped call shape serves all
// operations.
template <typename R, typename... A>
struct Invoker<R(A...)> {
    using Function = R (*)(A...);

    static void call(void* impl, void* const* args, void* result) {
        run(reinterpret_cast<Function>(impl), args, result, std::index_sequence_for<A...>{});
    }

    // args[I] must point to a value of exactly the I-th parameter type. For a signature taking an
    // int16_t and a pointer, args[0] points to the int16_t and args[1] to the pointer variable.
    template <size_t... I>
    static void run(Function fn, void* const* args, void* result, std::index_sequence<I...>) {
        (void)args;
        // A void operation leaves result untouched, so it may be null there. Otherwise it must
        // point to storage for an R.
        if constexpr (std::is_void_v<R>) {
            (void)result;
            fn(*static_cast<A*>(args[I])...);
        } else {
            *static_cast<R*>(result) = fn(*static_cast<A*>(args[I])...);
        }
    }
};

// invoke and impl must come from the same list line: impl has lost its type, and invoke casts it
// back without a check.
struct Entry {
    uint32_t selector;
    void (*invoke)(void* impl, void* const* args, void* result);
    void* impl;
    const char* name;
};

const Entry kEntries[] = {
#define MF_OP(selector, name, signature, fallback) \
    {selector, &Invoker<signature>::call, reinterpret_cast<void*>(&movara::ops::name), #name},
#include "movara/operations.h"
};

constexpr size_t kEntryCount = sizeof(kEntries) / sizeof(kEntries[0]);

// Entries sorted by selector, for a binary search.
struct SortedTable {
    // Sorting pointers leaves kEntries itself in list order, the order in which missingOperations
    // reports.
    std::array<const Entry*, kEntryCount> entries{};
    SortedTable() {
        for (size_t i = 0; i < kEntryCount; ++i) entries[i] = &kEntries[i];
        std::sort(entries.begin(), entries.end(),
                  [](const Entry* a, const Entry* b) { return a->selector < b->selector; });
    }
    const Entry* find(uint32_t selector) const {
        auto it = std::lower_bound(entries.begin(), entries.end(), selector,
                                   [](const Entry* e, uint32_t s) { return e->selector < s; });
        // lower_bound stops at the first selector not below the one sought. With 10, 20 and 30 in
        // the table, 25 lands on 30, so equality must be tested too.
        if (it == entries.end() || (*it)->selector != selector) return nullptr;
        return *it;
    }
};

const SortedTable& table() {
    static const SortedTable sorted;
    return sorted;
}

}  // namespace

// The return value tells only whether a call was made. An operation's own error code goes to
// result, while 0 is returned.
extern "C" int32_t theMovaraDispatcher(uint32_t selector, void* const* args, void* result) {
    const Entry* entry = table().find(selector);
    if (entry == nullptr || entry->impl == nullptr) return kMfEntryPointNotFound;
    entry->invoke(entry->impl, args, result);
    return 0;
}

extern "C" uint32_t theMovaraDispatcherVersion(void) { return MF_DISPATCHER_VERSION; }

std::vector<const char*> movara::missingOperations() {
    std::vector<const char*> missing;
    for (const Entry& e : kEntries)
        if (e.impl == nullptr) missing.push_back(e.name);
    return missing;
}
