// One movie flattened: the phases of flatten_job.h run in order, and the
// first refusal ends the movie with its sentence, or the movie ends
// flattened (or already laid out for streaming) with its summary.
#include "flatten/flatten_movie.h"

#include <unistd.h>

#include <cstdio>

#include "common/clock.h"
#include "common/refusal.h"
#include "flatten/flatten_job.h"
#include "flatten/movie_summary.h"
#include "inspect/kind_names.h"
#include "progress/progress.h"

namespace pxhost {
namespace {

// kFailed, and any value that is not one of the enumerators, reaches the last return, so an
// unexpected kind is reported as a failure.
MovieOutcome::Kind outcomeKind(Refusal::Kind kind) {
    switch (kind) {
        case Refusal::kRefused:
            return MovieOutcome::kRefused;
        case Refusal::kInterrupted:
            return MovieOutcome::kInterrupted;
        case Refusal::kFailed:
            break;
    }
    return MovieOutcome::kFailed;
}

// How the movie's line is printed: a batch worker's lines are printed by the
// batch, between redraws of its progress line.
bool callerPrints(const FlattenRun& run) { return run.progress.pipeFd >= 0; }

// Starts from job.result, so the sizes and the movie kind learnt before the refusal still reach
// the caller. The sentence is always stored as the reason, but printed only when it is not empty
// and the caller does not print for itself.
MovieOutcome ended(FlattenJob& job, const Refusal& r, double start) {
    MovieOutcome result = job.result;
    result.kind = outcomeKind(r.kind);
    result.status = r.status;
    result.code = r.code;
    result.reason = r.sentence;
    result.seconds = monotonicSeconds() - start;
    if (!r.sentence.empty() && !callerPrints(job.run)) errorMessage(r.sentence);
    return result;
}

// An early success: OUT needs no export, and the note takes the place of a summary.
MovieOutcome alreadyFlattened(FlattenJob& job, const std::string& note, double start) {
    MovieOutcome result = job.result;
    result.kind = MovieOutcome::kAlreadyFlattened;
    result.status = kExitOk;
    result.reason = note;
    result.seconds = monotonicSeconds() - start;
    // When the movie goes to standard output the note must go to standard error, or its text would
    // be mixed into the movie's bytes.
    if (!callerPrints(job.run)) std::fprintf(job.toStdout ? stderr : stdout, "pxflatten: %s\n", note.c_str());
    std::fflush(stdout);
    return result;
}

// The order of the tests matters: a worker whose caller prints stays silent, a batch gets one line
// per movie, output to standard output is reported on standard error, and only a single movie
// written to a file gets the full summary.
MovieOutcome flattened(FlattenJob& job, double start) {
    MovieOutcome result = job.result;
    result.kind = MovieOutcome::kFlattened;
    result.status = kExitOk;
    result.seconds = monotonicSeconds() - start;
    if (callerPrints(job.run))
        ;
    else if (job.run.batch)
        std::printf("pxflatten: flattened %s into %s (%s)\n", job.in.c_str(), job.out.c_str(),
                    kindName(result.movieKind).c_str());
    else if (job.toStdout)
        std::fprintf(stderr, "pxflatten: wrote %s bytes to standard output\n", std::to_string(result.outBytes).c_str());
    else
        printFlattenSummary(job.out, job.in);
    std::fflush(stdout);
    return result;
}

}  // namespace

void errorMessage(const std::string& text) { std::fprintf(stderr, "pxflatten: %s\n", text.c_str()); }

const char* outcomeName(MovieOutcome::Kind kind) {
    switch (kind) {
        case MovieOutcome::kFlattened:
            return "flattened";
        case MovieOutcome::kAlreadyFlattened:
            return "already-flattened";
        case MovieOutcome::kRefused:
            return "refused";
        case MovieOutcome::kFailed:
            return "failed";
        case MovieOutcome::kInterrupted:
            return "interrupted";
    }
    return "failed";
}

// Phases run strictly in order, since later ones use what earlier ones left in the job. Every way
// out passes through ended, alreadyFlattened or flattened, which build the outcome as a copy
// before the job is destroyed.
MovieOutcome flattenMovie(const std::string& in, const std::string& out, const FlattenRun& run,
                          PluginSession& session) {
    // Taken before the checks, so the reported seconds cover the whole movie and not just the
    // export.
    const double start = monotonicSeconds();
    ProgressSetup steps;  // until the export starts: only the steps, when verbose
    steps.verbose = run.verbose;
    beginProgress(steps);
    // The job holds references to all four arguments, so it must not outlive this call. Its
    // destructor removes a temporary file that was not kept and then disposes the movie, on every
    // return below.
    FlattenJob job(in, out, run, session);
    using Phase = Refused (*)(FlattenJob&);
    for (Phase phase : {checkInput, checkOutput, openMovie, askThePlugin})
        if (Refused r = phase(job)) return ended(job, *r, start);
    // alreadyLaidOut takes a second argument and so cannot join the phase lists. It has two ways
    // to stop the run: a refusal, or a note that means the work is already done.
    std::string note;
    if (Refused r = alreadyLaidOut(job, &note)) return ended(job, *r, start);
    if (!note.empty()) return alreadyFlattened(job, note, start);
    // Reached only with an empty note, so no temporary file is made for a movie that needs no
    // flattening.
    for (Phase phase : {checkDataReferences, checkPreviewImage, makeTempFile, exportMovie, deliverOutput})
        if (Refused r = phase(job)) return ended(job, *r, start);
    return flattened(job, start);
}

}  // namespace pxhost
