// The batch driver: the batch is prepared (the preview image, the report it
// resumes from, DIR, the report, the settings every movie starts from), its
// movies chosen and planned (a movie that would overwrite another is refused
// here), run one after another or on workers, and summed up.
#include "batch/flatten_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>

#include "batch/batch_inputs.h"
#include "batch/batch_job.h"
#include "batch/batch_report.h"
#include "batch/batch_runs.h"
#include "common/messages.h"
#include "common/refusal.h"
#include "movara/framework.h"
#include "output/host_paths.h"
#include "output/output_folders.h"
#include "session/plugin_session.h"

namespace pxhost {
namespace {

// Owns the settings container every movie of the batch starts from.
struct SettingsSnapshot {
    MfAtomContainer handle = nullptr;
    ~SettingsSnapshot() {
        if (handle != nullptr) movara::ops::mf_dispose_atom_container(handle);
    }
};

struct FileId {
    dev_t dev;
    ino_t ino;
};

// What the batch sets up before its first movie.
struct BatchSetup {
    std::map<std::string, FinishedMovie> finishedBefore;  // from --resume
    BatchReport report;
    SettingsSnapshot settings;
    std::string base;  // DIR ending in '/'
};

Refusal usage(const std::string& sentence) { return refusal(Refusal::kRefused, kExitUsage, 0, sentence); }

Refused prepareBatch(const std::string& dir, const FlattenRun& run, const BatchOptions& options, PluginSession& session,
                     BatchSetup& setup) {
    const std::string& previewImage = run.changes.previewImage;
    // Checked once here, so that a missing image stops the batch before any movie.
    if (!previewImage.empty() && access(previewImage.c_str(), R_OK) != 0)
        return usage("cannot read the preview image " + previewImage + ": " + std::strerror(errno));
    std::string error;
    if (!options.resumePath.empty() && !readFinishedMovies(options.resumePath, setup.finishedBefore, &error))
        return usage(error);
    // The folder is made as `mkdir -p` would, before the report that may lie in it.
    if (!makeFolders(dir, &error)) return usage("cannot flatten into " + dir + ": " + error);
    if (!options.reportPath.empty() && !setup.report.open(options.reportPath, &error)) return usage(error);
    // The plug-in may change its settings while it exports; each movie starts
    // from the same container.
    const int32_t got = session.getSettings(&setup.settings.handle);
    if (got != 0 || setup.settings.handle == nullptr)
        return refusal(Refusal::kFailed, kExitFailure, got,
                       "cannot read the plug-in's settings: " + describeResultWithCode(got != 0 ? got : kMfNilHandle));
    setup.base = dir;
    while (setup.base.size() > 1 && setup.base.back() == '/') setup.base.pop_back();
    if (setup.base != "/") setup.base += '/';
    return {};
}

// The inputs expanded and sharded; a movie is left out when the report says it
// was flattened and its output is still the file the report describes (one
// whose output has gone is flattened again). *skipped counts those left out.
std::vector<BatchItem> chooseMovies(const std::vector<std::string>& inputs, const FlattenRun& run,
                                    const BatchOptions& options, const BatchSetup& setup, size_t* skipped) {
    std::vector<BatchItem> items =
        shardOf(expandInputs(inputs, options.recursive), options.shardIndex, options.shardCount);
    *skipped = 0;
    if (setup.finishedBefore.empty()) return items;
    std::vector<BatchItem> left;
    for (const BatchItem& item : items) {
        auto found = setup.finishedBefore.find(item.input);
        if (found == setup.finishedBefore.end()) found = setup.finishedBefore.find(absolutePath(item.input));
        if (found != setup.finishedBefore.end() && !item.output.empty() &&
            stillFinished(found->second, setup.base + item.output)) {
            ++*skipped;
            continue;
        }
        if (found != setup.finishedBefore.end() && run.verbose)
            errorMessage(item.input + " was flattened before, but " + setup.base + item.output +
                         " is no longer the file the report describes; flattening it again");
        left.push_back(item);
    }
    return left;
}

// The movies of the batch as they are on disk: which file each input is, and
// the bytes of them all.
struct InputFiles {
    std::vector<FileId> ids;
    std::vector<bool> exists;
    uint64_t totalBytes = 0;
};

InputFiles lookAtInputs(const std::vector<BatchItem>& items) {
    InputFiles files{std::vector<FileId>(items.size(), FileId{0, 0}), std::vector<bool>(items.size(), false), 0};
    for (size_t i = 0; i < items.size(); ++i) {
        struct stat st;
        if (stat(items[i].input.c_str(), &st) == 0) {
            files.ids[i] = FileId{st.st_dev, st.st_ino};
            files.exists[i] = true;
            if (S_ISREG(st.st_mode)) files.totalBytes += uint64_t(st.st_size);
        }
    }
    return files;
}

Refusal refused(int32_t code, const std::string& sentence) {
    return refusal(Refusal::kRefused, kExitRefused, code, sentence);
}

// Why a movie of the batch must not be started, if it must not: no name to write it
// under, a folder, an output that is itself or another input (a destination
// that is one of the inputs would destroy a movie still to be read), or a name
// another movie of the batch has already claimed.
Refused jobRefusal(const std::vector<BatchItem>& items, const InputFiles& files, size_t index, const Job& job,
                   const std::string& dir, std::map<std::string, size_t>& claimed) {
    const std::string& in = job.in;
    const std::string& name = job.relative;
    const std::string& out = job.out;
    if (name.empty())
        return refused(kMfBadDataFile, "cannot flatten " + in + ": it is not a movie file (not a regular file)");
    struct stat inStat;
    if (stat(in.c_str(), &inStat) == 0 && S_ISDIR(inStat.st_mode))
        return refused(kMfBadDataFile,
                       "cannot flatten " + in + ": it is a folder; give -r to flatten the movies in it");
    struct stat outStat;
    if (stat(out.c_str(), &outStat) == 0) {
        size_t victim = items.size();
        for (size_t i = 0; i < items.size() && victim == items.size(); ++i)
            if (files.exists[i] && files.ids[i].dev == outStat.st_dev && files.ids[i].ino == outStat.st_ino) victim = i;
        if (victim == index || (victim == items.size() && samePath(in, out)))
            return refused(kMfDuplicateFile,
                           "cannot flatten " + in + ": it would be written over itself as " + out +
                               ", and the movie to flatten is never overwritten; nothing was written");
        if (victim != items.size())
            return refused(kMfDuplicateFile,
                           "cannot flatten " + in + ": it would be written over " + out +
                               (items[victim].input != out ? " (" + items[victim].input + ")" : std::string()) +
                               ", another movie of this batch, which is never overwritten; nothing was written");
    }
    auto first = claimed.emplace(name, index);
    if (!first.second)
        return refused(kMfDuplicateFile, "cannot flatten " + in + ": another movie of this batch, " +
                                             items[first.first->second].input + ", has the same name " + name + " in " +
                                             dir + "; nothing was written");
    return {};
}

// The jobs to run; the movies refused here are recorded in the tally.
std::vector<Job> planJobs(const std::vector<BatchItem>& items, const InputFiles& files, const std::string& base,
                          const std::string& dir, Tally& tally) {
    std::vector<Job> jobs;
    std::map<std::string, size_t> claimed;  // output name -> the input that has it
    for (size_t index = 0; index < items.size(); ++index) {
        Job job{index, items[index].input, base + items[index].output, base, items[index].output};
        if (Refused r = jobRefusal(items, files, index, job, dir, claimed))
            tally.refuse(job, r->code, r->sentence);
        else
            jobs.push_back(job);
    }
    return jobs;
}

int runJobs(const std::vector<Job>& jobs, const FlattenRun& run, const BatchOptions& options, PluginSession& session,
            MfAtomContainer settings, Tally& tally) {
    int width = options.jobs > 0 ? options.jobs : int(sysconf(_SC_NPROCESSORS_ONLN));
    if (width < 1) width = 1;
    if (size_t(width) > jobs.size()) width = int(jobs.size() > 0 ? jobs.size() : 1);
    return width == 1 ? runSequential(jobs, run, session, settings, tally)
                      : runParallel(jobs, width, run, session, settings, tally);
}

// The summary lines, and the batch's exit status.
int summarise(const Tally& tally, size_t movies, size_t skipped, const BatchOptions& options, int interrupted) {
    std::fflush(stdout);
    const size_t done = size_t(tally.flattened + tally.already + tally.refused + tally.failed);
    if (interrupted > 0) {
        size_t left = movies - done;
        errorMessage(std::string("the batch was stopped by ") + (interrupted == SIGINT ? "SIGINT" : "SIGTERM") + "; " +
                     std::to_string(left) + " of " + std::to_string(movies) +
                     (movies == 1 ? " movie was" : " movies were") + " left undone");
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
    if (interrupted > 0) return 128 + interrupted;
    if (interrupted < 0) return kExitFailure;
    if (tally.failed > 0) return kExitFailure;
    if (tally.refused > 0) return kExitRefused;
    return kExitOk;
}

}  // namespace

bool isBatchDirectory(const std::string& path) {
    if (!path.empty() && path.back() == '/') return true;
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int flattenBatch(const std::vector<std::string>& inputs, const std::string& dir, const FlattenRun& run,
                 const BatchOptions& options, PluginSession& session) {
    BatchSetup setup;
    if (Refused r = prepareBatch(dir, run, options, session, setup)) {
        errorMessage(r->sentence);
        return r->status;
    }
    size_t skipped = 0;
    const std::vector<BatchItem> items = chooseMovies(inputs, run, options, setup, &skipped);
    const InputFiles files = lookAtInputs(items);
    Tally tally(items.size(), files.totalBytes, !run.quiet && isatty(STDERR_FILENO), setup.report);
    const std::vector<Job> jobs = planJobs(items, files, setup.base, dir, tally);
    const int interrupted = runJobs(jobs, run, options, session, setup.settings.handle, tally);
    return summarise(tally, items.size(), skipped, options, interrupted);
}

}  // namespace pxhost
