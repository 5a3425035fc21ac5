// pxflatten [options] IN... DIR: every IN flattened into DIR/<name of IN> with
// the same settings, past refusals and failures, with a summary at the end;
// folders walked with -r, several movies at once with --jobs, a JSON-lines
// report, resumption from one, and shards of the inputs for several machines.
#pragma once

#include <string>
#include <vector>

#include "flatten/flatten_movie.h"

class PluginSession;

namespace pxhost {

struct BatchOptions {
    bool recursive = false;
    int jobs = 0;  // 0: the number of cores
    std::string reportPath, resumePath;
    int shardIndex = 1, shardCount = 1;  // 1-based K of N
};

// True when the last of paths names the batch form's directory: it ends with
// '/' or is an existing directory.
bool isBatchDirectory(const std::string& path);

// Flattens inputs into dir; the instance's settings are restored before each
// movie. Returns the exit status: 128 + signal when interrupted, else 1 when
// any failed, else 3 when any was refused, else 0.
int flattenBatch(const std::vector<std::string>& inputs, const std::string& dir, const FlattenRun& run,
                 const BatchOptions& options, PluginSession& session);

}  // namespace pxhost
