// One movie flattened through an open plug-in instance: the checks that refuse
// it, the temporary file beside OUT, the export and the rename. Shared by the
// single-file form and the batch form of pxflatten.
#pragma once

#include <string>

#include "flatten_settings.h"
#include "movara/types.h"

class PluginSession;

namespace pxhost {

struct FlattenRun {
    SettingsChanges changes;
    bool quiet = false;
    bool batch = false;  // one line per movie instead of the full summary
};

struct MovieOutcome {
    enum Kind { kFlattened, kRefused, kFailed, kInterrupted } kind = kFailed;
    int status = 0;  // the exit status of the single-file form
    MfFourCC movieKind = 0;
};

// "pxflatten: <text>" on standard error.
void errorMessage(const std::string& text);

// Flattens in into out with the settings the instance holds. Prints its own
// messages; the interrupt handlers must be installed by the caller.
MovieOutcome flattenMovie(const std::string& in, const std::string& out, const FlattenRun& run, PluginSession& session);

}  // namespace pxhost
