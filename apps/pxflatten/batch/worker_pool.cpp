// The batch on worker processes: `width` workers are started once, each
// inheriting the open plug-in, and each holds the movie in work and the next
// ones, so no worker waits for this process between movies. Outcomes come
// back on a pipe per worker, progress on one shared pipe. A worker lost to a
// crash is replaced while movies are left; its movie in work gets an answer
// and the ones it held go to the others.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>

#include "batch/batch_runs.h"
#include "batch/outcome_wire.h"
#include "common/refusal.h"
#include "output/host_paths.h"
#include "progress/progress.h"

namespace pxhost {
namespace {

constexpr size_t kAhead = 3;  // movies a worker holds: the one in work and two to come

struct Worker {
    pid_t pid = -1;
    int commands = -1, results = -1;
    std::deque<size_t> queued;  // job indices sent, in order; the first is in work
};

class WorkerPool {
public:
    WorkerPool(const std::vector<Job>& jobs, int width, const FlattenRun& run, PluginSession& session,
               MfAtomContainer settings, Tally& tally, const int progressPipe[2])
        : jobs_(jobs),
          width_(width),
          run_(run),
          session_(session),
          settings_(settings),
          tally_(tally),
          progressRead_(progressPipe[0]),
          progressWrite_(progressPipe[1]) {
        for (size_t k = 0; k < jobs.size(); ++k) pending_.push_back(k);
    }

    // Runs until every worker has ended; returns the interrupting signal or 0.
    int run() {
        for (int k = 0; k < width_ && spawn(); ++k) {
        }
        while (true) {
            if (interrupted_ == 0) interrupted_ = interruptSignal();
            if (interrupted_ != 0 && !forwarded_) forwardInterrupt();
            replaceLostWorkers();
            if (interrupted_ == 0) feedWorkers();
            if (!waitForWorkers()) break;
            tally_.show(active_, latest_, false);
        }
        tally_.erase();
        return interrupted_;
    }

    const std::deque<size_t>& pending() const { return pending_; }
    const std::string& spawnError() const { return spawnError_; }

private:
    bool spawn();
    void forwardInterrupt();
    void replaceLostWorkers();
    void feedWorkers();
    bool waitForWorkers();
    void readProgress();
    void collect(Worker& w);
    void workerEnded(Worker& w);

    void startShown(const Worker& w) {
        if (w.queued.empty()) return;
        const Job& job = jobs_[w.queued.front()];
        active_[int32_t(job.index)] = {0.0, sizeOf(job.in)};
        latest_ = job.in;
    }
    static void closeCommands(Worker& w) {
        if (w.commands >= 0) close(w.commands);
        w.commands = -1;
    }

    const std::vector<Job>& jobs_;
    const int width_;
    const FlattenRun& run_;
    PluginSession& session_;
    MfAtomContainer settings_;
    Tally& tally_;
    const int progressRead_, progressWrite_;
    std::vector<Worker> workers_;
    std::deque<size_t> pending_;
    std::map<int32_t, std::pair<double, uint64_t>> active_;  // job index -> fraction, bytes
    int interrupted_ = 0;
    bool forwarded_ = false;
    std::string latest_;
    std::string spawnError_;
    const time_t started_ = time(nullptr) - 1;  // what a lost worker left is this batch's
};

bool WorkerPool::spawn() {
    int commandPipe[2], resultPipe[2];
    if (pipe(commandPipe) != 0) {
        spawnError_ = std::strerror(errno);
        return false;
    }
    if (pipe(resultPipe) != 0) {
        spawnError_ = std::strerror(errno);
        close(commandPipe[0]);
        close(commandPipe[1]);
        return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only its own pipes: another worker's commands must end when this process closes them.
        for (const Worker& w : workers_) {
            if (w.commands >= 0) close(w.commands);
            if (w.results >= 0) close(w.results);
        }
        close(progressRead_);
        close(commandPipe[1]);
        close(resultPipe[0]);
        workOn(jobs_, commandPipe[0], resultPipe[1], progressWrite_, run_, session_, settings_);
    }
    close(commandPipe[0]);
    close(resultPipe[1]);
    if (pid < 0) {
        spawnError_ = std::strerror(errno);
        close(commandPipe[1]);
        close(resultPipe[0]);
        return false;
    }
    Worker w;
    w.pid = pid;
    w.commands = commandPipe[1];
    w.results = resultPipe[0];
    workers_.push_back(std::move(w));
    return true;
}

// Workers share the terminal's signals, but one sent to this process alone reaches them here.
void WorkerPool::forwardInterrupt() {
    for (Worker& w : workers_) {
        if (w.pid > 0) kill(w.pid, interrupted_);
        closeCommands(w);
    }
    forwarded_ = true;
}

void WorkerPool::replaceLostWorkers() {
    size_t live = 0;
    for (const Worker& w : workers_) live += w.pid > 0;
    while (interrupted_ == 0 && !pending_.empty() && live < size_t(width_) && spawn()) ++live;
}

void WorkerPool::feedWorkers() {
    for (Worker& w : workers_) {
        if (w.pid <= 0 || w.commands < 0) continue;
        while (w.queued.size() < kAhead && !pending_.empty()) {
            const uint32_t k = uint32_t(pending_.front());
            if (write(w.commands, &k, sizeof k) != ssize_t(sizeof k)) {
                closeCommands(w);
                break;
            }
            pending_.pop_front();
            w.queued.push_back(k);
            if (w.queued.size() == 1) startShown(w);
        }
        if (pending_.empty()) closeCommands(w);  // it ends after the movies it holds
    }
}

// Waits up to 100 ms for progress and outcomes and takes them; false when no worker is left.
bool WorkerPool::waitForWorkers() {
    std::vector<struct pollfd> polled{{progressRead_, POLLIN, 0}};
    std::vector<size_t> owner;
    for (size_t i = 0; i < workers_.size(); ++i)
        if (workers_[i].pid > 0) {
            polled.push_back({workers_[i].results, POLLIN, 0});
            owner.push_back(i);
        }
    if (owner.empty()) return false;
    if (poll(polled.data(), nfds_t(polled.size()), 100) <= 0) return true;
    if (polled[0].revents & POLLIN) readProgress();
    for (size_t p = 1; p < polled.size(); ++p)
        if (polled[p].revents & (POLLIN | POLLHUP | POLLERR)) collect(workers_[owner[p - 1]]);
    return true;
}

void WorkerPool::readProgress() {
    ProgressRecord records[64];
    const ssize_t n = read(progressRead_, records, sizeof records);
    for (ssize_t i = 0; n > 0 && i < n / ssize_t(sizeof(ProgressRecord)); ++i) {
        auto it = active_.find(records[i].slot);
        if (it != active_.end() && records[i].fraction > it->second.first) it->second.first = records[i].fraction;
    }
}

// A worker's next outcome, or its end.
void WorkerPool::collect(Worker& w) {
    MovieOutcome o;
    if (w.queued.empty() || !receiveOutcome(w.results, o)) return workerEnded(w);
    const Job& job = jobs_[w.queued.front()];
    w.queued.pop_front();
    active_.erase(int32_t(job.index));
    if (o.kind == MovieOutcome::kInterrupted) {
        if (interrupted_ == 0) interrupted_ = o.status > 128 ? o.status - 128 : SIGINT;
    } else {
        tally_.record(job, o, true);
        tally_.show(active_, latest_, true);
    }
    startShown(w);
}

// The worker has ended: the movie in work gets its answer, the ones it held
// but never started go to the others.
void WorkerPool::workerEnded(Worker& w) {
    int status = 0;
    closeCommands(w);
    close(w.results);
    w.results = -1;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    w.pid = -1;
    if (w.queued.empty()) return;
    const Job& job = jobs_[w.queued.front()];
    w.queued.pop_front();
    active_.erase(int32_t(job.index));
    MovieOutcome o;
    o.kind = MovieOutcome::kFailed;
    o.code = kMfIOErr;
    o.status = kExitFailure;
    o.reason = "the worker for " + job.in + " ended without an answer";
    if (WIFSIGNALED(status)) {
        const int signo = WTERMSIG(status);
        o.reason += " (signal " + std::to_string(signo) + ")";
        if (signo == SIGINT || signo == SIGTERM) o.kind = MovieOutcome::kInterrupted;
    }
    if (o.kind == MovieOutcome::kInterrupted) {
        if (interrupted_ == 0) interrupted_ = WTERMSIG(status);
    } else {
        errorMessage(o.reason);
        tally_.record(job, o);
    }
    removeTempFilesBeside(job.out, started_);
    for (auto k = w.queued.rbegin(); k != w.queued.rend(); ++k) pending_.push_front(*k);
    w.queued.clear();
}

}  // namespace

int runParallel(const std::vector<Job>& jobs, int width, const FlattenRun& run, PluginSession& session,
                MfAtomContainer settings, Tally& tally) {
    int progressPipe[2];
    if (pipe(progressPipe) != 0) return -1;
    // A write to a worker that has ended must fail, not end this process.
    struct sigaction ignore {
    }, previousPipe{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previousPipe);
    WorkerPool pool(jobs, width, run, session, settings, tally, progressPipe);
    const int interrupted = pool.run();
    close(progressPipe[0]);
    close(progressPipe[1]);
    sigaction(SIGPIPE, &previousPipe, nullptr);
    if (interrupted != 0) return interrupted;
    // No worker could be started (or kept): the movies left are flattened here.
    if (pool.pending().empty()) return 0;
    if (!pool.spawnError().empty() && run.verbose)
        errorMessage("cannot start a worker (" + pool.spawnError() + "); flattening the rest one at a time");
    std::vector<Job> left;
    for (size_t k : pool.pending()) left.push_back(jobs[k]);
    return runSequential(left, run, session, settings, tally);
}

}  // namespace pxhost
