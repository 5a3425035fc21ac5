// pxflatten [options] IN... DIR: every IN flattened into DIR/<name of IN> with
// the same settings, past refusals and failures, with a summary at the end.
#pragma once

#include <string>
#include <vector>

#include "flatten_movie.h"

class PluginSession;

namespace pxhost {

// True when the last of paths names the batch form's directory: it ends with
// '/' or is an existing directory.
bool isBatchDirectory(const std::string& path);

// The file name an input is written under in the directory ("" when it has none).
std::string batchOutputName(const std::string& input);

// Flattens inputs into dir; the instance's settings are restored before each
// movie. Returns the exit status: 0 when all were flattened, 1 when any
// failed, 3 when the others were refused, 128 + signal when interrupted.
int flattenBatch(const std::vector<std::string>& inputs, const std::string& dir, const FlattenRun& run,
                 PluginSession& session);

}  // namespace pxhost
