// The batch's jobs in this process, one after another, and the loop of a
// worker process.
#include "batch/batch_runs.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "batch/outcome_wire.h"
#include "common/messages.h"
#include "common/refusal.h"
#include "output/output_folders.h"
#include "progress/progress.h"
#include "session/plugin_session.h"

namespace pxhost {
namespace {

// Flattens one job with `one`, the batch's run with its progress fields: the
// job's folders are made only when it is about to be written, and those it
// made are removed again, when empty, if it was not written.
MovieOutcome flattenJob(const Job& job, FlattenRun one, PluginSession& session) {
    // Filled by the callback while flattenMovie runs, so it must outlive that call. It stays empty
    // when the movie is refused before its folders are needed, and then nothing is removed.
    std::vector<std::string> made;
    one.prepareFolder = [&job, &made](std::string* error) {
        return makeParentFolders(job.base, job.relative, error, &made);
    };
    MovieOutcome o = flattenMovie(job.in, job.out, one, session);
    if (o.kind != MovieOutcome::kFlattened) removeEmptyFolders(made);
    return o;
}

}  // namespace

// Stops at the first interruption and returns the signal number; a movie that fails or is refused
// is recorded and the loop goes on.
int runSequential(const std::vector<Job>& jobs, const FlattenRun& run, PluginSession& session, MfAtomContainer settings,
                  Tally& tally) {
    for (size_t k = 0; k < jobs.size(); ++k) {
        if (interruptSignal() != 0) return interruptSignal();
        const Job& job = jobs[k];
        // Restored before every movie because the plug-in may change its settings during an
        // export. If that fails, this movie is recorded with the error and the next one tries
        // again.
        int32_t restored = session.setSettings(settings);
        if (restored != 0) {
            MovieOutcome o;
            o.code = restored;
            o.status = kExitFailure;
            o.reason = "cannot restore the settings for " + job.in + ": " + describeResultWithCode(restored);
            errorMessage(o.reason);
            tally.record(job, o);
            continue;
        }
        // A fresh copy for each movie keeps its label and folder callback out of the shared run.
        FlattenRun one = run;
        one.progress.label =
            std::to_string(tally.finished() + 1) + " of " + std::to_string(jobs.size()) + ": " + job.in;
        MovieOutcome o = flattenJob(job, one, session);
        // The status of an interrupted movie is 128 plus the signal, so 130 gives back 2. The
        // movie is not recorded, which lets the summary count it as left undone.
        if (o.kind == MovieOutcome::kInterrupted) return o.status - 128;
        tally.record(job, o);
    }
    return 0;
}

// Each index read gets one outcome in reply, even when the settings cannot be restored or a signal
// has arrived. Messages for outcomes made here are left to the process that receives them.
[[noreturn]] void workOn(const std::vector<Job>& jobs, int commands, int results, int progressFd, const FlattenRun& run,
                         PluginSession& session, MfAtomContainer settings) {
    uint32_t k = 0;
    // The loop ends when the other side closes the pipe, since readExact then returns false.
    while (readExact(commands, &k, sizeof k)) {
        if (k >= jobs.size()) break;
        const Job& job = jobs[k];
        MovieOutcome o;
        if (int signo = interruptSignal()) {
            o.kind = MovieOutcome::kInterrupted;
            o.status = 128 + signo;
            o.code = kMfUserCanceled;
        } else if (int32_t restored = session.setSettings(settings); restored != 0) {
            o.code = restored;
            o.status = kExitFailure;
            o.reason = "cannot restore the settings for " + job.in + ": " + describeResultWithCode(restored);
        } else {
            FlattenRun one = run;
            one.progress.pipeFd = progressFd;
            // k is a position in jobs, whereas job.index is the position in the full work list. If
            // the first movie was refused in planning, jobs[0] has index 1.
            one.progress.slot = int32_t(job.index);
            o = flattenJob(job, one, session);
        }
        // Flushed before the outcome is sent, so the worker's own output comes out before the
        // batch reacts to the result.
        std::fflush(stdout);
        std::fflush(stderr);
        sendOutcome(results, o);
        if (o.kind == MovieOutcome::kInterrupted) _exit(o.status);
    }
    // _exit does not flush stdio buffers, and it skips the exit handlers and static destructors
    // inherited from the parent.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

}  // namespace pxhost
