// The seam between a host and the component: each call of
// panovex/component_calls.def as a type that holds its selector, its
// parameters and its layout word. The plug-in builds its dispatch table from
// these types and checks its handlers against them; a host calls through them
// (see apps/pxflatten/session/plugin_calls.h), so both sides compile from one
// declaration and a changed parameter list changes both.
#pragma once

#include <cstdint>
#include <type_traits>

#include "movara/types.h"

namespace panovex {

// The host's progress callback, as the component calls it during an export.
typedef int16_t (*MovieProgressProc)(MfMovie movie, int16_t message, int16_t operation, MfFixed fraction,
                                     int32_t refCon);

// Size code of a value in a layout word: pointers, references and 32-bit
// values count as 4 bytes (3), 16-bit values as 2 (2), bytes as 1 (1).
template <typename T>
constexpr uint32_t layoutSizeCode() {
    if constexpr (std::is_pointer_v<T>)
        return 3;
    else if constexpr (sizeof(T) == 1)
        return 1;
    else if constexpr (sizeof(T) == 2)
        return 2;
    else
        return 3;
}

// The layout word of a handler's signature, the storage first.
template <typename Signature>
struct LayoutWord;

template <typename R, typename... A>
struct LayoutWord<R(A...)> {
    static constexpr uint32_t value() {
        uint32_t word = layoutSizeCode<R>() << 4;
        uint32_t shift = 6;
        ((word |= layoutSizeCode<A>() << shift, shift += 2), ...);
        return word;
    }
};

// The same signature with the instance storage in front, as the handler sees it.
template <typename Storage, typename Signature>
struct WithStorage;

template <typename Storage, typename R, typename... A>
struct WithStorage<Storage, R(A...)> {
    using type = R(Storage*, A...);
};

namespace calls {

#define PX_CALL(number, name, handler, parameters, layout, note)                             \
    struct name {                                                                            \
        static constexpr int16_t selector = number;                                          \
        using Signature = int32_t parameters;                                                \
        static constexpr uint32_t layoutWord = layout;                                       \
        static constexpr const char* ownership = note;                                       \
        static_assert(LayoutWord<WithStorage<void, Signature>::type>::value() == layoutWord, \
                      "the layout word of " #name " does not match its parameters");         \
    };
#include "panovex/component_calls.def"

}  // namespace calls
}  // namespace panovex
