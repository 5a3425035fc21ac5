/*
 * Gives each input an output under one folder and flattens the movies, either one by one in this
 * process or on forked workers. flattenBatch first settles what can stop the whole batch, then
 * turns away inputs that cannot have an output of their own, and hands the rest as jobs to
 * runSequential or runParallel. Workers receive positions in the job list through a pipe and
 * answer with a WireOutcome followed by its message. In both forms the parent's Tally counts and
 * reports the outcomes, and the exit status is derived from it. Each movie starts from the same
 * settings snapshot, restored just before it.
 */
#include "flatten_batch.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "batch_folders.h"
#include "batch_inputs.h"
#include "batch_report.h"
#include "commands.h"
#include "host_paths.h"
#include "messages.h"
#include "movara/framework.h"
#include "movie_reasons.h"
#include "plugin_session.h"
#include "progress.h"
#include "progress_line.h"

namespace pxhost {
namespace {

// Owns the settings container every movie of the batch starts from.
struct SettingsSnapshot {
    // Filled by getSettings in flattenBatch. The run functions only borrow it, so the snapshot
    // must outlive them.
    MfAtomContainer handle = nullptr;
    ~SettingsSnapshot() {
        if (handle != nullptr) movara::ops::mf_dispose_atom_container(handle);
    }
};

// Both fields are needed to identify a file, since inode numbers repeat from one file system to
// the next.
struct FileId {
    dev_t dev;
    ino_t ino;
};

// Monotonic, so that setting the system clock does not disturb elapsed times. Only differences
// between two calls mean anything.
double now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Gives 0 for anything missing or not a regular file, in line with the batch total, which also
// adds up regular files only.
uint64_t sizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
}

// The outcome of a movie that a worker process flattened, as it sends it back.
struct WireOutcome {
    // Sent as raw memory. That works because both ends are the same program, split by fork, and so
    // agree on layout and byte order.
    int32_t kind, status, code;
    uint32_t movieKind;
    uint64_t inBytes, outBytes;
    double seconds;
    // The number of message bytes that follow this structure on the pipe.
    uint32_t reasonSize;
};

void sendOutcome(int fd, const MovieOutcome& o) {
    WireOutcome w{int32_t(o.kind), o.status,   o.code,    o.movieKind,
                  o.inBytes,       o.outBytes, o.seconds, uint32_t(o.reason.size())};
    std::string bytes(reinterpret_cast<const char*>(&w), sizeof w);
    bytes += o.reason;
    // A pipe may take only part of the bytes, so the rest is sent in further turns.
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

// Reads exactly n bytes; false at the end of the stream or on an error.
bool readExact(int fd, void* into, size_t n) {
    char* p = static_cast<char*>(into);
    for (size_t done = 0; done < n;) {
        ssize_t got = read(fd, p + done, n - done);
        // A signal does not end the wait. A worker idle in this read therefore leaves only when
        // its command pipe is closed, which the parent does on an interrupt.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

// One outcome of the worker's stream of them; false when the worker sent none.
bool receiveOutcome(int fd, MovieOutcome& o) {
    // Reads the fixed part first, because it tells how long the message is. The caller's outcome
    // is touched only after both parts have arrived, so a stream cut off midway leaves it
    // unchanged.
    WireOutcome w;
    if (!readExact(fd, &w, sizeof w)) return false;
    std::string reason(w.reasonSize, '\0');
    if (w.reasonSize > 0 && !readExact(fd, &reason[0], reason.size())) return false;
    o.kind = MovieOutcome::Kind(w.kind);
    o.status = w.status;
    o.code = w.code;
    o.movieKind = w.movieKind;
    o.inBytes = w.inBytes;
    o.outBytes = w.outBytes;
    o.seconds = w.seconds;
    o.reason = std::move(reason);
    return true;
}

// The index counts in the work list, refused inputs included, so it can differ from the position
// in the job list: if input 1 of four is refused, jobs[1].index is 2. Commands and worker queues
// carry positions; progress slots and the map of active movies use the index.
struct Job {
    size_t index;  // into the work list
    std::string in, out;
    std::string base, relative;  // out is base + relative; base ends in '/'
};

// Flattens one job with `one`, the batch's run with its progress fields: the
// job's folders are made only when it is about to be written, and those it
// made are removed again, when empty, if it was not written.
MovieOutcome flattenJob(const Job& job, FlattenRun one, PluginSession& session) {
    // Filled through the callback while flattenMovie runs, so it must live until that call
    // returns. The run is taken by value, which keeps this callback out of the batch's own copy.
    std::vector<std::string> made;
    one.prepareFolder = [&job, &made](std::string* error) {
        return makeParentFolders(job.base, job.relative, error, &made);
    };
    MovieOutcome o = flattenMovie(job.in, job.out, one, session);
    // Also applies to a movie that was already laid out, as nothing is written for it either.
    if (o.kind != MovieOutcome::kFlattened) removeEmptyFolders(made);
    return o;
}

// The running tally, the report and the combined progress line of a batch.
class Tally {
public:
    // The total includes inputs refused before any flattening, since those are recorded here too.
    // The report is held by reference and must outlive the tally.
    Tally(size_t total, uint64_t totalBytes, bool draw, BatchReport& report)
        : total_(total), totalBytes_(totalBytes), draw_(draw), report_(report), start_(now()) {}

    // A movie's outcome; with print, also its line (a worker's, which leaves printing to the batch).
    void record(const Job& job, const MovieOutcome& o, bool print = false) {
        // The progress line has no line break, so text printed without clearing it first would
        // land on top of it.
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
        // Counts the whole input whatever the outcome, so that refused and failed movies also move
        // the bar towards its end.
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
            // Both run functions keep interrupted movies from being recorded, so these stay among
            // the ones the batch says were left undone.
            case MovieOutcome::kInterrupted:
                break;
        }
    }
    // For inputs turned away before a job exists for them. The message is printed here and record
    // is called without print, so it appears once.
    void refuse(const Job& job, int32_t code, const std::string& text) {
        errorMessage(text);
        MovieOutcome o;
        o.kind = MovieOutcome::kRefused;
        o.status = kExitRefused;
        o.code = code;
        o.reason = text;
        o.inBytes = sizeOf(job.in);
        record(job, o);
    }
    size_t finished() const { return finished_; }

    // The combined line: what is done of the whole batch, and the movies in work.
    void show(const std::map<int32_t, std::pair<double, uint64_t>>& active, const std::string& latest, bool force) {
        if (!draw_) return;
        const double t = now();
        // The parallel loop calls this at every turn, however many progress records arrive; this
        // holds redrawing to ten times a second unless forced.
        if (!force && t - lastDraw_ < 0.1) return;
        lastDraw_ = t;
        ProgressFigures f;
        f.totalBytes = totalBytes_;
        f.doneBytes = doneBytes_;
        // Adds the finished share of each movie in work: 600 bytes done plus a 400-byte movie at
        // 0.5 makes 800, which is 0.8 of a total of 1,000.
        for (const auto& a : active) f.doneBytes += uint64_t(a.second.first * double(a.second.second));
        // When the inputs add up to no bytes, the share of finished movies is used, which avoids a
        // division by zero.
        f.fraction = totalBytes_ > 0 ? double(f.doneBytes) / double(totalBytes_) : double(finished_) / double(total_);
        f.seconds = t - start_;
        // Movies in work count as reached: with 3 finished and 2 active out of 10 the label starts
        // "5 of 10".
        f.label = std::to_string(finished_ + active.size()) + " of " + std::to_string(total_) + ": " + latest;
        std::fprintf(stderr, "\r%s\033[K", progressLine(f, terminalWidth()).c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    // Does nothing unless a line is showing, so no escape sequence reaches a standard error that
    // is not a terminal.
    void erase() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

    int flattened = 0, already = 0, refused = 0, failed = 0;
    std::vector<std::string> refusedNames, failedNames;

private:
    size_t total_;
    uint64_t totalBytes_, doneBytes_ = 0;
    bool draw_;
    BatchReport& report_;
    double start_, lastDraw_ = -1;
    size_t finished_ = 0;
    bool shown_ = false;
};

// Flattens the jobs one after another in this process.
int runSequential(const std::vector<Job>& jobs, const FlattenRun& run, PluginSession& session, MfAtomContainer settings,
                  Tally& tally) {
    for (size_t k = 0; k < jobs.size(); ++k) {
        // Catches a signal that arrived between two movies. The return value is the signal number,
        // or 0 when the list was worked through.
        if (interruptSignal() != 0) return interruptSignal();
        const Job& job = jobs[k];
        // Needed before each movie, because the export of the previous one may have changed the
        // plug-in's settings.
        int32_t restored = session.setSettings(settings);
        if (restored != 0) {
            // A new outcome already has the kind kFailed, so only code, status and reason are set.
            // The batch then goes on with the next movie.
            MovieOutcome o;
            o.code = restored;
            o.status = kExitFailure;
            o.reason = "cannot restore the settings for " + job.in + ": " + describeResultWithCode(restored);
            errorMessage(o.reason);
            tally.record(job, o);
            continue;
        }
        FlattenRun one = run;
        one.progress.label =
            std::to_string(tally.finished() + 1) + " of " + std::to_string(jobs.size()) + ": " + job.in;
        MovieOutcome o = flattenJob(job, one, session);
        // An interrupted movie has the status 128 plus the signal, so 130 gives back 2, SIGINT. It
        // is not recorded.
        if (o.kind == MovieOutcome::kInterrupted) return o.status - 128;
        tally.record(job, o);
    }
    return 0;
}

// A worker process: flattens the jobs whose indices arrive on `commands`, one
// after another, and answers each on `results`; ends when the commands end.
[[noreturn]] void workOn(const std::vector<Job>& jobs, int commands, int results, int progressFd, const FlattenRun& run,
                         PluginSession& session, MfAtomContainer settings) {
    uint32_t k = 0;
    // Only a position needs to be sent, because the fork gave the worker its own copy of the job
    // list. The loop ends when the parent closes the command pipe.
    while (readExact(commands, &k, sizeof k)) {
        if (k >= jobs.size()) break;
        const Job& job = jobs[k];
        MovieOutcome o;
        // A signal that came between movies is answered like one during a movie, so the parent
        // learns of it from the outcome.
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
            // Sends progress to the shared pipe instead of the terminal; the slot tells the parent
            // which movie a record belongs to.
            one.progress.pipeFd = progressFd;
            one.progress.slot = int32_t(job.index);
            o = flattenJob(job, one, session);
        }
        // Flushed before the answer goes out, so that what the worker printed for this movie comes
        // before the line the parent prints on receiving it.
        std::fflush(stdout);
        std::fflush(stderr);
        sendOutcome(results, o);
        if (o.kind == MovieOutcome::kInterrupted) _exit(o.status);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Leaves without running the destructors and exit handlers copied from the parent, whose
    // clean-up is the parent's business. Stream buffers are not written out this way either, hence
    // the flushes above.
    _exit(0);
}

// Flattens the jobs on `width` worker processes started once, each inheriting
// the open plug-in; each holds the movie in work and the next ones, so no
// worker waits for this process between movies. Outcomes come back on a pipe
// a worker, progress on one shared pipe.
int runParallel(const std::vector<Job>& jobs, int width, const FlattenRun& run, PluginSession& session,
                MfAtomContainer settings, Tally& tally) {
    constexpr size_t kAhead = 3;  // movies a worker holds: the one in work and two to come
    int progressPipe[2];
    // The value -1 is neither success nor a signal number; flattenBatch turns it into the failure
    // status.
    if (pipe(progressPipe) != 0) return -1;
    // Entries stay in the vector after their process has ended, with pid -1, so positions in it
    // remain valid. A descriptor of -1 means closed.
    struct Worker {
        pid_t pid = -1;
        int commands = -1, results = -1;
        std::deque<size_t> queued;  // job indices sent, in order; the first is in work
    };
    std::vector<Worker> workers;
    // Positions in the job list that no worker holds at the moment.
    std::deque<size_t> pending;
    for (size_t k = 0; k < jobs.size(); ++k) pending.push_back(k);
    std::map<int32_t, std::pair<double, uint64_t>> active;  // job index -> fraction, bytes
    int interrupted = 0;
    bool forwarded = false;
    std::string latest;
    std::string spawnError;
    const time_t started = time(nullptr) - 1;  // what a lost worker left is this batch's

    auto spawn = [&]() -> bool {
        int commandPipe[2], resultPipe[2];
        if (pipe(commandPipe) != 0) {
            spawnError = std::strerror(errno);
            return false;
        }
        if (pipe(resultPipe) != 0) {
            spawnError = std::strerror(errno);
            close(commandPipe[0]);
            close(commandPipe[1]);
            return false;
        }
        // Text still buffered at the fork would be copied into the child and printed twice.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            // Only its own pipes: another worker's commands must end when this process closes them.
            for (const Worker& w : workers) {
                if (w.commands >= 0) close(w.commands);
                if (w.results >= 0) close(w.results);
            }
            close(progressPipe[0]);
            // If the worker kept the writing end of its own command pipe, it would never see the
            // end of its commands and would wait forever.
            close(commandPipe[1]);
            close(resultPipe[0]);
            // Does not return, so the code below runs in the parent only.
            workOn(jobs, commandPipe[0], resultPipe[1], progressPipe[1], run, session, settings);
        }
        close(commandPipe[0]);
        // The worker must hold the only writing end, or its death would not show as the end of the
        // result stream.
        close(resultPipe[1]);
        if (pid < 0) {
            spawnError = std::strerror(errno);
            close(commandPipe[1]);
            close(resultPipe[0]);
            return false;
        }
        Worker w;
        w.pid = pid;
        w.commands = commandPipe[1];
        w.results = resultPipe[0];
        // May move the vector's elements, so spawn is called only where no reference to a Worker
        // is held.
        workers.push_back(std::move(w));
        return true;
    };
    // A worker does not announce that it begins a movie. As it works in the order of its queue,
    // the front entry is taken to be in work as soon as it gets there.
    auto startShown = [&](const Worker& w) {
        if (w.queued.empty()) return;
        const Job& job = jobs[w.queued.front()];
        active[int32_t(job.index)] = {0.0, sizeOf(job.in)};
        latest = job.in;
    };
    // The end of the stream tells a worker to finish what it was already sent and then leave.
    // Setting -1 makes a second call harmless.
    auto closeCommands = [](Worker& w) {
        if (w.commands >= 0) close(w.commands);
        w.commands = -1;
    };

    // A write to a worker that has ended must fail, not end this process.
    struct sigaction ignore {
    }, previousPipe{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previousPipe);
    // Stops at the first worker that cannot be started; the batch goes on with those it has.
    for (int k = 0; k < width && spawn(); ++k) {
    }
    // Each turn passes on an interrupt, replaces lost workers, tops up the queues and then waits
    // for answers. The loop ends when no live worker is left, also after an interrupt, so that
    // every child has been waited for.
    while (true) {
        if (interrupted == 0) interrupted = interruptSignal();
        if (interrupted != 0 && !forwarded) {
            // Workers share the terminal's signals, but one sent to this process alone reaches them here.
            for (Worker& w : workers) {
                if (w.pid > 0) kill(w.pid, interrupted);
                closeCommands(w);
            }
            forwarded = true;
        }
        // A worker lost to a crash is replaced while movies are left.
        size_t live = 0;
        for (const Worker& w : workers) live += w.pid > 0;
        while (interrupted == 0 && !pending.empty() && live < size_t(width) && spawn()) ++live;
        if (interrupted == 0) {
            for (Worker& w : workers) {
                if (w.pid <= 0 || w.commands < 0) continue;
                // With ten jobs and two workers the first turn sends 0, 1, 2 to one and 3, 4, 5 to
                // the other; 6 to 9 wait here for whichever answers first.
                while (w.queued.size() < kAhead && !pending.empty()) {
                    const uint32_t k = uint32_t(pending.front());
                    // The position leaves the pending list only after a complete write, so one
                    // that could not be sent is still there for another worker.
                    if (write(w.commands, &k, sizeof k) != ssize_t(sizeof k)) {
                        closeCommands(w);
                        break;
                    }
                    pending.pop_front();
                    w.queued.push_back(k);
                    if (w.queued.size() == 1) startShown(w);
                }
                if (pending.empty()) closeCommands(w);  // it ends after the movies it holds
            }
        }
        // Entry 0 is the progress pipe and the live workers follow, so polled entry p belongs to
        // workers[owner[p - 1]].
        std::vector<struct pollfd> polled{{progressPipe[0], POLLIN, 0}};
        std::vector<size_t> owner;
        for (size_t i = 0; i < workers.size(); ++i)
            if (workers[i].pid > 0) {
                polled.push_back({workers[i].results, POLLIN, 0});
                owner.push_back(i);
            }
        // Reached when the work is done, but also when no worker could be started; the pending
        // list tells the two apart after the loop.
        if (owner.empty()) break;
        // Waits 100 milliseconds at most, so that an interrupt is noticed and the line redrawn
        // even when nothing arrives.
        if (poll(polled.data(), nfds_t(polled.size()), 100) > 0) {
            if (polled[0].revents & POLLIN) {
                ProgressRecord records[64];
                ssize_t n = read(progressPipe[0], records, sizeof records);
                for (ssize_t i = 0; n > 0 && i < n / ssize_t(sizeof(ProgressRecord)); ++i) {
                    // A record can arrive after its movie's outcome, as the two travel on
                    // different pipes. Its slot is then no longer active and it is dropped. The
                    // fraction only ever rises, so the bar does not jump back.
                    auto it = active.find(records[i].slot);
                    if (it != active.end() && records[i].fraction > it->second.first)
                        it->second.first = records[i].fraction;
                }
            }
            for (size_t p = 1; p < polled.size(); ++p) {
                if (!(polled[p].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                Worker& w = workers[owner[p - 1]];
                MovieOutcome o;
                // Answers come in the order the jobs were sent, so this one belongs to the front
                // of the queue. Outcomes still in the pipe of a worker that has ended are read
                // first; only then does the read fail. A worker that holds nothing owes no answer,
                // so any event from it means that it has ended.
                if (!w.queued.empty() && receiveOutcome(w.results, o)) {
                    const Job& job = jobs[w.queued.front()];
                    w.queued.pop_front();
                    active.erase(int32_t(job.index));
                    if (o.kind == MovieOutcome::kInterrupted) {
                        // Keeps the first signal seen. The status normally holds 128 plus the
                        // signal; SIGINT is assumed if it does not.
                        if (interrupted == 0) interrupted = o.status > 128 ? o.status - 128 : SIGINT;
                    } else {
                        tally.record(job, o, true);
                        tally.show(active, latest, true);
                    }
                    startShown(w);
                    continue;
                }
                // The worker has ended: the movie in work gets its answer, the
                // ones it held but never started go to the others.
                int status = 0;
                closeCommands(w);
                close(w.results);
                w.results = -1;
                // Collects the child's exit status, without which it would stay behind as a
                // zombie; a signal during the wait only repeats it.
                while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
                }
                w.pid = -1;
                // The normal end of a worker that has answered everything it was sent.
                if (w.queued.empty()) continue;
                const Job& job = jobs[w.queued.front()];
                w.queued.pop_front();
                active.erase(int32_t(job.index));
                o = MovieOutcome{};
                o.kind = MovieOutcome::kFailed;
                o.code = kMfIOErr;
                o.status = kExitFailure;
                o.reason = "the worker for " + job.in + " ended without an answer";
                if (WIFSIGNALED(status)) {
                    const int signo = WTERMSIG(status);
                    o.reason += " (signal " + std::to_string(signo) + ")";
                    // A worker killed by one of these signals counts as an interrupt of the whole
                    // batch, not as a failure of its movie.
                    if (signo == SIGINT || signo == SIGTERM) o.kind = MovieOutcome::kInterrupted;
                }
                if (o.kind == MovieOutcome::kInterrupted) {
                    if (interrupted == 0) interrupted = WTERMSIG(status);
                } else {
                    errorMessage(o.reason);
                    tally.record(job, o);
                }
                // A worker that died could not remove its own temporary file. The start time
                // limits this to files made during this batch.
                removeTempFilesBeside(job.out, started);
                // Goes backwards so that the order is kept: with 4, 5 held and 6, 7 pending,
                // pushing 5 and then 4 gives 4, 5, 6, 7. The movie that was in work is not tried
                // again.
                for (auto k = w.queued.rbegin(); k != w.queued.rend(); ++k) pending.push_front(*k);
                w.queued.clear();
            }
        }
        tally.show(active, latest, false);
    }
    tally.erase();
    close(progressPipe[0]);
    close(progressPipe[1]);
    sigaction(SIGPIPE, &previousPipe, nullptr);
    if (interrupted != 0) return interrupted;
    // No worker could be started (or kept): the movies left are flattened here.
    if (!pending.empty()) {
        if (!spawnError.empty() && run.verbose)
            errorMessage("cannot start a worker (" + spawnError + "); flattening the rest one at a time");
        // The pending list holds positions, while runSequential takes jobs, so the remaining ones
        // are copied out in order.
        std::vector<Job> left;
        for (size_t k : pending) left.push_back(jobs[k]);
        return runSequential(left, run, session, settings, tally);
    }
    return 0;
}

}  // namespace

bool isBatchDirectory(const std::string& path) {
    // A trailing slash is enough on its own, so a folder that does not exist yet can be named as
    // the destination.
    if (!path.empty() && path.back() == '/') return true;
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string batchOutputName(const std::string& input) {
    // Trailing slashes are ignored: in "clips/a.mov//" the last other character is at 10 and the
    // slash before it at 5, so 5 characters from 6 on give "a.mov". An empty path or one of
    // slashes alone has no name.
    size_t end = input.find_last_not_of('/');
    if (end == std::string::npos) return "";
    size_t slash = input.rfind('/', end);
    std::string name = input.substr(slash == std::string::npos ? 0 : slash + 1,
                                    end - (slash == std::string::npos ? 0 : slash + 1) + 1);
    // Neither can name a file inside the output folder, so both give the empty name.
    return name == "." || name == ".." ? "" : name;
}

int flattenBatch(const std::vector<std::string>& inputs, const std::string& dir, const FlattenRun& run,
                 const BatchOptions& options, PluginSession& session) {
    const std::string& previewImage = run.changes.previewImage;
    // Checked once here, so that a missing image stops the batch before any movie.
    if (!previewImage.empty() && access(previewImage.c_str(), R_OK) != 0) {
        errorMessage("cannot read the preview image " + previewImage + ": " + std::strerror(errno));
        return kExitUsage;
    }
    std::map<std::string, FinishedMovie> finishedBefore;
    std::string error;
    // The earlier report is read in full before the new one is opened below, as both options can
    // name the same path.
    if (!options.resumePath.empty() && !readFinishedMovies(options.resumePath, finishedBefore, &error)) {
        errorMessage(error);
        return kExitUsage;
    }
    // The folder is made as `mkdir -p` would, before the report that may lie in it.
    if (!makeFolders(dir, &error)) {
        errorMessage("cannot flatten into " + dir + ": " + error);
        return kExitUsage;
    }
    BatchReport report;
    if (!options.reportPath.empty() && !report.open(options.reportPath, &error)) {
        errorMessage(error);
        return kExitUsage;
    }
    // The plug-in may change its settings while it exports; each movie starts
    // from the same container.
    SettingsSnapshot snapshot;
    int32_t got = session.getSettings(&snapshot.handle);
    // A call that succeeds but delivers no container is an error too and is shown as kMfNilHandle,
    // since its own code would read as success.
    if (got != 0 || snapshot.handle == nullptr) {
        errorMessage("cannot read the plug-in's settings: " + describeResultWithCode(got != 0 ? got : kMfNilHandle));
        return kExitFailure;
    }

    std::string base = dir;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base != "/") base += '/';

    std::vector<BatchItem> items =
        shardOf(expandInputs(inputs, options.recursive), options.shardIndex, options.shardCount);
    // A movie is done when the report says it was flattened and its output is
    // still the file the report describes; one whose output has gone is flattened again.
    size_t skipped = 0;
    if (!finishedBefore.empty()) {
        std::vector<BatchItem> left;
        for (const BatchItem& item : items) {
            // Looks for the input as it was typed, then by its absolute path, so that a batch
            // started from another folder can still find its entries.
            auto found = finishedBefore.find(item.input);
            if (found == finishedBefore.end()) found = finishedBefore.find(absolutePath(item.input));
            if (found != finishedBefore.end() && !item.output.empty() &&
                stillFinished(found->second, base + item.output)) {
                // Skipped movies leave the work list altogether, so the totals, the progress and
                // the count of movies left undone cover only the rest.
                ++skipped;
                continue;
            }
            if (found != finishedBefore.end() && run.verbose)
                errorMessage(item.input + " was flattened before, but " + base + item.output +
                             " is no longer the file the report describes; flattening it again");
            left.push_back(item);
        }
        items.swap(left);
    }

    // A destination that is one of the inputs would destroy a movie still to be read.
    std::vector<FileId> inputIds(items.size(), FileId{0, 0});
    // Says whether the identity at the same position is real; the zeros of an unreadable input
    // must not be compared with a file.
    std::vector<bool> inputExists(items.size(), false);
    uint64_t totalBytes = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        struct stat st;
        if (stat(items[i].input.c_str(), &st) == 0) {
            inputIds[i] = FileId{st.st_dev, st.st_ino};
            inputExists[i] = true;
            if (S_ISREG(st.st_mode)) totalBytes += uint64_t(st.st_size);
        }
    }
    const bool draw = !run.quiet && isatty(STDERR_FILENO);
    Tally tally(items.size(), totalBytes, draw, report);
    std::vector<Job> jobs;
    std::map<std::string, size_t> claimed;  // output name -> the input that has it
    for (size_t index = 0; index < items.size(); ++index) {
        const std::string& in = items[index].input;
        const std::string& name = items[index].output;
        Job job{index, in, base + name, base, name};
        // Without a name the output path would be the folder itself, so this is settled before any
        // test on the output.
        if (name.empty()) {
            tally.refuse(job, kMfBadDataFile, "cannot flatten " + in + ": it is not a movie file (not a regular file)");
            continue;
        }
        struct stat inStat;
        if (stat(in.c_str(), &inStat) == 0 && S_ISDIR(inStat.st_mode)) {
            tally.refuse(job, kMfBadDataFile,
                         "cannot flatten " + in + ": it is a folder; give -r to flatten the movies in it");
            continue;
        }
        const std::string& out = job.out;
        struct stat outStat;
        // Only an output that exists can be one of the inputs, so the search through all of them
        // is limited to that case.
        if (stat(out.c_str(), &outStat) == 0) {
            size_t victim = items.size();
            for (size_t i = 0; i < items.size() && victim == items.size(); ++i)
                if (inputExists[i] && inputIds[i].dev == outStat.st_dev && inputIds[i].ino == outStat.st_ino)
                    victim = i;
            // With the folder out, the input out/x.mov finds itself and is refused here, while
            // a/x.mov, which would also become out/x.mov, finds the other input and is refused
            // below. The path comparison covers the case where no identity matched.
            if (victim == index || (victim == items.size() && samePath(in, out))) {
                tally.refuse(job, kMfDuplicateFile,
                             "cannot flatten " + in + ": it would be written over itself as " + out +
                                 ", and the movie to flatten is never overwritten; nothing was written");
                continue;
            }
            if (victim != items.size()) {
                tally.refuse(job, kMfDuplicateFile,
                             "cannot flatten " + in + ": it would be written over " + out +
                                 (items[victim].input != out ? " (" + items[victim].input + ")" : std::string()) +
                                 ", another movie of this batch, which is never overwritten; nothing was written");
                continue;
            }
        }
        // The first input to claim a name keeps it, as emplace does not replace an entry. Claiming
        // comes after the other refusals, so an input turned away above does not block the name
        // for a later one.
        auto first = claimed.emplace(name, index);
        if (!first.second) {
            tally.refuse(job, kMfDuplicateFile,
                         "cannot flatten " + in + ": another movie of this batch, " + items[first.first->second].input +
                             ", has the same name " + name + " in " + dir + "; nothing was written");
            continue;
        }
        jobs.push_back(job);
    }

    // Without a given number there is one worker per processor online. An unknown count becomes 1,
    // and three jobs on eight processors get three workers; a width of 1 runs in this process
    // without forking.
    int width = options.jobs > 0 ? options.jobs : int(sysconf(_SC_NPROCESSORS_ONLN));
    if (width < 1) width = 1;
    if (size_t(width) > jobs.size()) width = int(jobs.size() > 0 ? jobs.size() : 1);
    const int interrupted = width == 1 ? runSequential(jobs, run, session, snapshot.handle, tally)
                                       : runParallel(jobs, width, run, session, snapshot.handle, tally);

    std::fflush(stdout);
    const size_t done = size_t(tally.flattened + tally.already + tally.refused + tally.failed);
    if (interrupted > 0) {
        // Interrupted and unstarted movies are in none of the four counts: of 10 movies with 5
        // flattened and 2 refused, 3 are left undone.
        size_t left = items.size() - done;
        errorMessage(std::string("the batch was stopped by ") + (interrupted == SIGINT ? "SIGINT" : "SIGTERM") + "; " +
                     std::to_string(left) + " of " + std::to_string(items.size()) +
                     (items.size() == 1 ? " movie was" : " movies were") + " left undone");
    }
    std::printf("%d flattened, %d refused, %d failed", tally.flattened, tally.refused, tally.failed);
    if (tally.already > 0) std::printf(", %d already laid out for streaming", tally.already);
    if (skipped > 0) std::printf(", %zu skipped as done in %s", skipped, options.resumePath.c_str());
    std::printf("\n");
    auto list = [](const char* what, const std::vector<std::string>& names) {
        if (names.empty()) return;
        std::printf("%s:", what);
        for (const std::string& n : names) std::printf(" %s", n.c_str());
        std::printf("\n");
    };
    list("refused", tally.refusedNames);
    list("failed", tally.failedNames);
    std::fflush(stdout);
    // The order sets the priority: a signal first, as 128 plus its number, then failures, then
    // refusals. One failed movie thus outweighs many refused ones.
    if (interrupted > 0) return 128 + interrupted;
    if (interrupted < 0) return kExitFailure;
    if (tally.failed > 0) return kExitFailure;
    if (tally.refused > 0) return kExitRefused;
    return kExitOk;
}

}  // namespace pxhost
