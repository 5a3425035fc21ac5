#include "foundation/fail.h"

namespace {

thread_local FailureNote note;
thread_local bool noted = false;

}  // namespace

void fail(int16_t code) { throw int32_t(code); }

void failBecause(int16_t code, int32_t reason, int32_t detail) {
    noteFailureReason(reason, detail);
    fail(code);
}

void noteFailureReason(int32_t reason, int32_t detail) {
    if (noted) return;
    note = FailureNote{reason, detail};
    noted = true;
}

FailureNote failureNote() { return noted ? note : FailureNote{}; }

void clearFailureNote() {
    note = FailureNote{};
    noted = false;
}
