// The host's side of the component seam: a call of panovex/component_calls.def
// made with the parameters that list declares. The arguments are converted to
// the declared parameter types, so a call whose parameters change in the list
// no longer compiles here until it is changed to match, and the selector is
// never written out on this side.
#pragma once

#include <cstdint>

#include "movara/host/core.h"
#include "panovex/component_calls.h"

namespace pxhost {

template <typename Signature>
struct DeclaredCall;

template <typename... Parameters>
struct DeclaredCall<int32_t(Parameters...)> {
    static int32_t call(MfComponentInstance instance, int16_t selector, Parameters... values) {
        return movara::callComponent(instance, selector, {movara::componentSlot(values)...});
    }
};

// Calls Call (a type of panovex::calls) on an open instance; returns the component's result.
template <typename Call, typename... Arguments>
int32_t callPlugin(MfComponentInstance instance, Arguments&&... arguments) {
    return DeclaredCall<typename Call::Signature>::call(instance, Call::selector,
                                                        std::forward<Arguments>(arguments)...);
}

}  // namespace pxhost
