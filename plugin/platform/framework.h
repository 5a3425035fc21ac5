// The framework operations as the plug-in calls them.
//
// Each mf_ function of the operations list packs the addresses of its
// arguments, runs the pending resolution of the framework's entry points and
// calls theMovaraDispatcher with the operation's selector. While the framework
// has not been found, operations that return a result code return -2095 and
// all others return zero.
#pragma once

#include <type_traits>

#include "movara/types.h"
#include "platform/resolver.h"

namespace platform {

enum Fallback { MF_CODE, MF_ZERO };

template <uint32_t Selector, Fallback F, typename Signature>
struct Operation;

template <uint32_t Selector, Fallback F, typename R, typename... A>
struct Operation<Selector, F, R(A...)> {
    static R fallbackResult() {
        if constexpr (std::is_void_v<R>) {
            return;
        } else if constexpr (F == MF_CODE) {
            return R(kMfEntryPointNotFound);
        } else {
            return R{};
        }
    }

    static R call(A... a) {
        void* args[sizeof...(A) + 1] = {const_cast<void*>(static_cast<const void*>(&a))...};
        if constexpr (std::is_void_v<R>) {
            dispatch(Selector, args, nullptr);
        } else {
            R result{};
            if (dispatch(Selector, args, &result) != 0) return fallbackResult();
            return result;
        }
    }
};

}  // namespace platform

#define MF_OP(selector, name, signature, fallback) \
    inline constexpr auto& name = platform::Operation<selector, platform::fallback, signature>::call;
#include "movara/operations.h"
