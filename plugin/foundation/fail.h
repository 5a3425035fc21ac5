// Failure signalling: a failing step throws a movara::Status holding its
// result code and, when the step knows why, a reason code and a detail for the
// export check to report (the export itself reports only the code). One
// handler at the boundary of an export or a check catches it.
#pragma once

#include <cstdint>

#include "movara/status.h"

using movara::Status;

// Throws code (16-bit) with no reason. Does not return.
[[noreturn]] void fail(int16_t code);

// Throws code when it is nonzero.
inline void failIf(int32_t code) {
    if (code != 0) fail(int16_t(code));
}

// Throws code with the reason and detail that say why.
[[noreturn]] void failBecause(int16_t code, int32_t reason, int32_t detail);

// Runs body and hands back the failure it throws as a value (ok when none),
// for a step whose failure the caller answers in its own way.
template <typename Body>
Status failureOf(Body body) {
    try {
        body();
        return Status{};
    } catch (const Status& failure) {
        return failure;
    }
}

// Runs body; a failure it throws without a reason gets reason and detail (a
// deeper step's own reason stands), and is thrown on.
template <typename Body>
auto becauseOf(int32_t reason, int32_t detail, Body body) -> decltype(body()) {
    try {
        return body();
    } catch (Status& failure) {
        if (failure.reason == 0) {
            failure.reason = reason;
            failure.detail = detail;
        }
        throw;
    }
}
