// The host's progress callback: one line on standard error (or, in a batch
// worker, records sent to the batch's display) and the interruption by SIGINT or SIGTERM.
#pragma once

#include <cstdint>
#include <string>

#include "movara/types.h"

namespace pxhost {

struct ProgressSetup {
    bool draw = false;        // draw the line on standard error
    int pipeFd = -1;          // batch worker: send ProgressRecords here instead
    int32_t slot = 0;         // batch worker: which movie of the batch
    bool verbose = false;     // print the steps on standard error
    std::string label;        // the file name, "k of n" in a batch
    uint64_t totalBytes = 0;  // what the export is expected to write
};

// What a batch worker tells the batch's display; small enough to be written atomically.
struct ProgressRecord {
    int32_t slot;
    float fraction;
};

void beginProgress(const ProgressSetup& setup);
// Removes the line, if one is shown.
void endProgress();

// The callback handed to the plug-in (the SetProgressProc call). Returns -128 to the open
// and update messages once an interrupting signal has arrived. The fraction it
// shows never goes back, also when the plug-in retries with a larger reserve.
int16_t progressCallback(MfMovie movie, int16_t message, int16_t operation, MfFixed fraction, int32_t refCon);

// "pxflatten: <text>" on standard error when verbose.
void verboseStep(const std::string& text);

// Catches SIGINT and SIGTERM: the first one makes the callback refuse; a second
// one, or a second passing after the first, removes the cleanup path (when
// set) and ends the process at once.
void installInterruptHandlers();
void setInterruptCleanupPath(const char* path);  // null: none
void removeInterruptHandlers();

// The signal that interrupted the export, or 0.
int interruptSignal();

}  // namespace pxhost
