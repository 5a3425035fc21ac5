// Failure signalling: a failing step throws its result code as a 32-bit signed
// integer; one handler at the boundary of an export catches it. A step that
// knows why it fails notes a reason code and a detail first, for the export
// check to report (the export itself reports only the code).
#pragma once

#include <cstdint>

// Throws code (16-bit) widened with its sign to 32 bits. Does not return.
[[noreturn]] void fail(int16_t code);

// Throws code when it is nonzero.
inline void failIf(int32_t code) {
    if (code != 0) fail(int16_t(code));
}

// Why the current thread's last failure happened; reason 0 when no step said.
struct FailureNote {
    int32_t reason = 0;
    int32_t detail = 0;
};
// Notes the reason and detail, then throws code.
[[noreturn]] void failBecause(int16_t code, int32_t reason, int32_t detail);
// Notes a reason for a failure a lower step is about to throw (the first note stands).
void noteFailureReason(int32_t reason, int32_t detail);
// The note since the last clearFailureNote.
FailureNote failureNote();
void clearFailureNote();

// Runs body; a code it throws gets reason and detail noted unless a deeper
// step noted its own, and is thrown on.
template <typename Body>
auto becauseOf(int32_t reason, int32_t detail, Body body) -> decltype(body()) {
    try {
        return body();
    } catch (int32_t) {
        noteFailureReason(reason, detail);
        throw;
    }
}
