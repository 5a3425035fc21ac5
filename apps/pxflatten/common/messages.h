// Sentences for result codes, and the exit status each failure maps to.
#pragma once

#include <cstdint>
#include <string>

namespace pxhost {

// What a result code means, as a sentence fragment ("the disk is full").
std::string describeResult(int32_t code);

// "<sentence> (<code>)": the form every error message of pxflatten ends with.
std::string describeResultWithCode(int32_t code);

// The exit status of an export that ended with code (0 for 0).
int exitStatusForResult(int32_t code);

// A four-character code as text: printable characters as they are, else hex.
std::string fourCCText(uint32_t code);

}  // namespace pxhost
