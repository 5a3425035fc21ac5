// One movie flattened through an open plug-in instance: the checks that refuse
// it, the temporary file, the export and the switch to OUT. Shared by the
// single-file form and the batch form of pxflatten.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "movara/types.h"
#include "progress/progress.h"
#include "session/flatten_settings.h"

class PluginSession;

namespace pxhost {

struct FlattenRun {
    SettingsChanges changes;
    bool quiet = false;
    bool verbose = false;
    bool noClobber = false;
    bool force = false;       // flatten also a movie already laid out for streaming
    bool wantPreview = true;  // the settings ask for a preview
    bool tours = true;        // the settings ask for tours (VR 2.0 movies of several nodes)
    bool batch = false;       // one line per movie instead of the full summary
    ProgressSetup progress;   // label and batch worker fields; draw is decided per movie
    // Called just before anything is written beside OUT (a batch makes OUT's
    // folders here, so that a refused movie leaves none); false with a sentence.
    std::function<bool(std::string* error)> prepareFolder;
};

struct MovieOutcome {
    enum Kind { kFlattened, kAlreadyFlattened, kRefused, kFailed, kInterrupted } kind = kFailed;
    int status = 0;  // the exit status of the single-file form
    MfFourCC movieKind = 0;
    int32_t code = 0;    // the result code of a refusal or failure
    std::string reason;  // the message, without "pxflatten: "
    uint64_t inBytes = 0, outBytes = 0;
    double seconds = 0;
};

// "pxflatten: <text>" on standard error.
void errorMessage(const std::string& text);

// "flattened", "already-flattened", "refused", "failed", "interrupted".
const char* outcomeName(MovieOutcome::Kind kind);

// Flattens in into out ("-": standard output) with the settings the instance
// holds. Prints its own messages; the interrupt handlers must be installed by the caller.
MovieOutcome flattenMovie(const std::string& in, const std::string& out, const FlattenRun& run, PluginSession& session);

}  // namespace pxhost
