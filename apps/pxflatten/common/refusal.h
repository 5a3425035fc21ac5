// How a command of pxflatten ends when it does not go ahead: the exit status
// it maps to, and the one record a phase of a longer command returns, which
// carries the result code and the sentence to the one place that prints it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// Exit statuses shared by the commands.
enum ExitStatus { kExitOk = 0, kExitFailure = 1, kExitUsage = 2, kExitRefused = 3, kExitCancelled = 4 };

namespace pxhost {

// A phase's refusal: what kind of end it is, the exit status, the result code
// and the sentence (without "pxflatten: ").
struct Refusal {
    enum Kind { kRefused, kFailed, kInterrupted } kind = kFailed;
    int status = kExitFailure;
    int32_t code = 0;
    std::string sentence;
};

// What a phase returns: nothing when it passed, else its refusal.
using Refused = std::optional<Refusal>;

inline Refusal refusal(Refusal::Kind kind, int status, int32_t code, std::string sentence) {
    return Refusal{kind, status, code, std::move(sentence)};
}

}  // namespace pxhost
