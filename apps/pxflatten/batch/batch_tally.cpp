// The batch's tally: counts and names by outcome, each outcome appended to
// the report as it comes, and the one progress line of the whole batch.
#include <sys/stat.h>

#include <cstdio>

#include "batch/batch_job.h"
#include "common/clock.h"
#include "common/refusal.h"
#include "inspect/kind_names.h"
#include "progress/progress.h"
#include "progress/progress_line.h"

namespace pxhost {

// Folders, devices and unreadable paths count as 0 bytes, so they add nothing to the progress
// figures.
uint64_t sizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
}

Tally::Tally(size_t total, uint64_t totalBytes, bool draw, BatchReport& report)
    : total_(total), totalBytes_(totalBytes), draw_(draw), report_(report), start_(monotonicSeconds()) {}

// The progress line is erased first, so that printed text does not land on the end of it. Failures
// and refusals go through errorMessage, the other outcomes to stdout.
void Tally::record(const Job& job, const MovieOutcome& o, bool print) {
    erase();
    if (print) {
        if (o.kind == MovieOutcome::kFlattened)
            std::printf("pxflatten: flattened %s into %s (%s)\n", job.in.c_str(), job.out.c_str(),
                        kindName(o.movieKind).c_str());
        else if (o.kind == MovieOutcome::kAlreadyFlattened)
            std::printf("pxflatten: %s\n", o.reason.c_str());
        else if (!o.reason.empty())
            errorMessage(o.reason);
        std::fflush(stdout);
    }
    // From here the movie's bytes count as done; the caller must drop it from the active map, or
    // show would count it twice.
    doneBytes_ += o.inBytes;
    ++finished_;
    report_.write(job.in, job.out, o);
    switch (o.kind) {
        case MovieOutcome::kFlattened:
            ++flattened;
            break;
        case MovieOutcome::kAlreadyFlattened:
            ++already;
            break;
        case MovieOutcome::kRefused:
            ++refused;
            refusedNames.push_back(job.in);
            break;
        case MovieOutcome::kFailed:
            ++failed;
            failedNames.push_back(job.in);
            break;
        // Added to none of the four counts, so the summary, which subtracts them from the total,
        // reports the movie as left undone.
        case MovieOutcome::kInterrupted:
            break;
    }
}

// The sentence is printed here, so record is called without print to avoid repeating it.
void Tally::refuse(const Job& job, int32_t code, const std::string& text) {
    errorMessage(text);
    MovieOutcome o;
    o.kind = MovieOutcome::kRefused;
    o.status = kExitRefused;
    o.code = code;
    o.reason = text;
    o.inBytes = sizeOf(job.in);
    record(job, o);
}

void Tally::show(const std::map<int32_t, std::pair<double, uint64_t>>& active, const std::string& latest, bool force) {
    if (!draw_) return;
    const double t = monotonicSeconds();
    // Draws at most about ten times a second unless forced; lastDraw_ starts at -1 so that the
    // first call passes.
    if (!force && t - lastDraw_ < 0.1) return;
    lastDraw_ = t;
    ProgressFigures f;
    f.totalBytes = totalBytes_;
    f.doneBytes = doneBytes_;
    // Movies in work add their finished share: with 400 bytes done, 1000 in total and one 200-byte
    // movie at 0.5, the figure is 500 and the fraction 0.5.
    for (const auto& a : active) f.doneBytes += uint64_t(a.second.first * double(a.second.second));
    // Falls back to counting movies when no input has a size.
    f.fraction = totalBytes_ > 0 ? double(f.doneBytes) / double(totalBytes_) : double(finished_) / double(total_);
    f.seconds = t - start_;
    f.label = std::to_string(finished_ + active.size()) + " of " + std::to_string(total_) + ": " + latest;
    // The carriage return redraws in place, and the escape sequence clears what a longer previous
    // line left behind.
    std::fprintf(stderr, "\r%s\033[K", progressLine(f, terminalWidth()).c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Tally::erase() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace pxhost
