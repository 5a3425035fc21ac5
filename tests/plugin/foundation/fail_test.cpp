// Failures as the plug-in carries them: a thrown Status whose reason the
// deepest step that knows it names, and which a caller may take as a value.
#include <gtest/gtest.h>

#include <new>

#include "foundation/fail.h"

namespace {

Status thrownBy(void (*step)()) {
    try {
        step();
    } catch (const Status& failure) {
        return failure;
    }
    return Status{};
}

}  // namespace

TEST(Failures, TheDeepestReasonStands) {
    struct Case {
        const char* name;
        void (*step)();
        MfResult code;
        int32_t reason, detail;
    };
    const Case cases[] = {
        {"no reason", [] { fail(kMfInvalidMovie); }, kMfInvalidMovie, 0, 0},
        {"a reason where it fails", [] { failBecause(kMfInvalidMovie, 51, 40); }, kMfInvalidMovie, 51, 40},
        {"a reason from the step around it", [] { becauseOf(32, 7, [] { failIf(kMfMemFull); }); }, kMfMemFull, 32, 7},
        {"the inner reason over the outer",
         [] { becauseOf(32, 7, [] { becauseOf(50, 3, [] { failBecause(kMfInvalidMovie, 55, 12); }); }); },
         kMfInvalidMovie, 55, 12},
        {"the nearer of two outer reasons",
         [] { becauseOf(32, 7, [] { becauseOf(50, 3, [] { fail(kMfFileTooLarge); }); }); }, kMfFileTooLarge, 50, 3},
        {"nothing thrown for a zero code", [] { failIf(0); }, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Status s = thrownBy(c.step);
        EXPECT_EQ(s.code, c.code);
        EXPECT_EQ(s.reason, c.reason);
        EXPECT_EQ(s.detail, c.detail);
    }
}

TEST(Failures, FailureOfHandsTheFailureBackAndLetsOtherExceptionsThrough) {
    int32_t ran = 0;
    EXPECT_TRUE(failureOf([&] { ++ran; }).ok());
    const Status s = failureOf([] { failBecause(kMfInvalidMovie, 72, 5); });
    EXPECT_EQ(s.code, kMfInvalidMovie);
    EXPECT_EQ(s.reason, 72);
    EXPECT_EQ(s.detail, 5);
    EXPECT_EQ(ran, 1);
    // Only failures are answered; an allocation failure still ends the export as one.
    EXPECT_THROW(failureOf([] { throw std::bad_alloc(); }), std::bad_alloc);
}
