// The host's progress callback: a progress bar on standard error, the count of
// reserve attempts, and the interruption by SIGINT or SIGTERM.
#pragma once

#include <cstdint>

#include "movara/types.h"

namespace pxhost {

// Resets the state for one export. draw: show a bar on standard error.
void beginProgress(bool draw);

// The callback handed to the plug-in (selector 0x84). Returns -128 to the open
// and update messages once an interrupting signal has arrived.
int16_t progressCallback(MfMovie movie, int16_t message, int16_t operation, MfFixed fraction, int32_t refCon);

// Attempts of the plug-in's reserve loop seen in the last export: each attempt
// after the first sends its preparatory steps again from a lower fraction.
int reserveAttempts();

// Catches SIGINT and SIGTERM: the first one makes the callback refuse; a second
// one removes the cleanup path (when set) and ends the process at once.
void installInterruptHandlers();
void setInterruptCleanupPath(const char* path);  // null: none
void removeInterruptHandlers();

// The signal that interrupted the export, or 0.
int interruptSignal();

}  // namespace pxhost
