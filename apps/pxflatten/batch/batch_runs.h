// The two ways a batch runs its jobs: one after another in this process, or on
// worker processes (worker_pool.cpp). Both restore the settings container
// before each movie and record every outcome in the tally; both return the
// signal that interrupted them, 0 when none did (and the parallel run -1 when
// its progress pipe cannot be made).
#pragma once

#include <vector>

#include "batch/batch_job.h"
#include "movara/types.h"

class PluginSession;

namespace pxhost {

int runSequential(const std::vector<Job>& jobs, const FlattenRun& run, PluginSession& session, MfAtomContainer settings,
                  Tally& tally);

// Flattens the jobs on `width` worker processes started once, each inheriting
// the open plug-in; the movies a worker could not start go to the others, and
// what no worker could take is flattened here.
int runParallel(const std::vector<Job>& jobs, int width, const FlattenRun& run, PluginSession& session,
                MfAtomContainer settings, Tally& tally);

// A worker process: flattens the jobs whose indices arrive on `commands`, one
// after another, and answers each on `results`; ends when the commands end.
[[noreturn]] void workOn(const std::vector<Job>& jobs, int commands, int results, int progressFd, const FlattenRun& run,
                         PluginSession& session, MfAtomContainer settings);

}  // namespace pxhost
