#include "flatten_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>

#include "commands.h"
#include "host_paths.h"
#include "messages.h"
#include "movara/framework.h"
#include "plugin_session.h"
#include "progress.h"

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

}  // namespace

bool isBatchDirectory(const std::string& path) {
    if (!path.empty() && path.back() == '/') return true;
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string batchOutputName(const std::string& input) {
    size_t end = input.find_last_not_of('/');
    if (end == std::string::npos) return "";
    size_t slash = input.rfind('/', end);
    std::string name = input.substr(slash == std::string::npos ? 0 : slash + 1,
                                    end - (slash == std::string::npos ? 0 : slash + 1) + 1);
    return name == "." || name == ".." ? "" : name;
}

int flattenBatch(const std::vector<std::string>& inputs, const std::string& dir, const FlattenRun& run,
                 PluginSession& session) {
    const std::string& previewImage = run.changes.previewImage;
    struct stat dirStat;
    if (stat(dir.c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) {
        errorMessage("cannot flatten into " + dir + ": it is not an existing directory");
        return kExitUsage;
    }
    // Checked once here, so that a missing image stops the batch before any movie.
    if (!previewImage.empty() && access(previewImage.c_str(), R_OK) != 0) {
        errorMessage("cannot read the preview image " + previewImage + ": " + std::strerror(errno));
        return kExitUsage;
    }
    // The plug-in may change its settings while it exports; each movie starts
    // from the same container.
    SettingsSnapshot snapshot;
    int32_t got = session.getSettings(&snapshot.handle);
    if (got != 0 || snapshot.handle == nullptr) {
        errorMessage("cannot read the plug-in's settings: " + describeResultWithCode(got != 0 ? got : kMfNilHandle));
        return kExitFailure;
    }

    // A destination that is one of the inputs would destroy a movie still to be read.
    std::vector<FileId> inputIds(inputs.size(), FileId{0, 0});
    std::vector<bool> inputExists(inputs.size(), false);
    for (size_t i = 0; i < inputs.size(); ++i) {
        struct stat st;
        if (stat(inputs[i].c_str(), &st) == 0) {
            inputIds[i] = FileId{st.st_dev, st.st_ino};
            inputExists[i] = true;
        }
    }
    std::string base = dir;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base != "/") base += '/';

    int flattened = 0, refused = 0, failed = 0;
    std::map<std::string, size_t> claimed;  // output name -> the input that has it
    auto refuse = [&](const std::string& text) {
        errorMessage(text);
        ++refused;
    };
    int interrupted = 0;
    for (size_t index = 0; index < inputs.size(); ++index) {
        if ((interrupted = interruptSignal()) != 0) break;
        const std::string& in = inputs[index];
        const std::string name = batchOutputName(in);
        if (name.empty()) {
            refuse("cannot flatten " + in + ": it is not a movie file (not a regular file)");
            continue;
        }
        const std::string out = base + name;
        struct stat outStat;
        if (stat(out.c_str(), &outStat) == 0) {
            size_t victim = inputs.size();
            for (size_t i = 0; i < inputs.size() && victim == inputs.size(); ++i)
                if (inputExists[i] && inputIds[i].dev == outStat.st_dev && inputIds[i].ino == outStat.st_ino)
                    victim = i;
            if (victim == index || (victim == inputs.size() && samePath(in, out))) {
                refuse("cannot flatten " + in + ": it would be written over itself as " + out +
                       ", and the movie to flatten is never overwritten; nothing was written");
                continue;
            }
            if (victim != inputs.size()) {
                refuse("cannot flatten " + in + ": it would be written over " + out +
                       (inputs[victim] != out ? " (" + inputs[victim] + ")" : std::string()) +
                       ", another movie of this batch, which is never overwritten; nothing was written");
                continue;
            }
        }
        auto first = claimed.emplace(name, index);
        if (!first.second) {
            refuse("cannot flatten " + in + ": another movie of this batch, " + inputs[first.first->second] +
                   ", has the same name " + name + " in " + dir + "; nothing was written");
            continue;
        }

        int32_t restored = session.setSettings(snapshot.handle);
        if (restored != 0) {
            errorMessage("cannot restore the settings for " + in + ": " + describeResultWithCode(restored));
            ++failed;
            continue;
        }
        MovieOutcome result = flattenMovie(in, out, run, session);
        switch (result.kind) {
            case MovieOutcome::kFlattened:
                ++flattened;
                break;
            case MovieOutcome::kRefused:
                ++refused;
                break;
            case MovieOutcome::kFailed:
                ++failed;
                break;
            case MovieOutcome::kInterrupted:
                interrupted = result.status - 128;
                break;
        }
        if (interrupted != 0) break;
    }

    std::fflush(stdout);
    if (interrupted != 0) {
        size_t left = inputs.size() - size_t(flattened + refused + failed);
        errorMessage(std::string("the batch was stopped by ") + (interrupted == SIGINT ? "SIGINT" : "SIGTERM") + "; " +
                     std::to_string(left) + " of " + std::to_string(inputs.size()) +
                     (inputs.size() == 1 ? " movie was" : " movies were") + " left undone");
    }
    std::printf("%d flattened, %d refused, %d failed\n", flattened, refused, failed);
    std::fflush(stdout);
    if (interrupted != 0) return 128 + interrupted;
    if (failed > 0) return kExitFailure;
    if (refused > 0) return kExitRefused;
    return kExitOk;
}

}  // namespace pxhost
