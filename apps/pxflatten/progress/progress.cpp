#include "progress/progress.h"

#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/clock.h"
#include "progress/progress_line.h"

namespace pxhost {
namespace {

// The plug-in hands back a 32-bit reference value, too small for a pointer on
// this platform, so the state of the one export in progress lives here.
struct ProgressState {
    ProgressSetup setup;
    bool lineShown = false;
    double shown = 0;   // the highest fraction shown: the display never goes back
    int lastStep = -1;  // the percentage last shown
    double start = 0;
};
ProgressState gState;

volatile sig_atomic_t gSignal = 0;
char gCleanupPath[4096];
struct sigaction gPreviousInt, gPreviousTerm;
bool gHandlersInstalled = false;

struct sigaction gPreviousAlarm;

// Leaves nothing behind and stops now; only async-signal-safe calls.
[[noreturn]] void stopAtOnce(int signo) {
    if (gCleanupPath[0] != '\0') unlink(gCleanupPath);
    const char* text = signo == SIGINT ? "pxflatten: interrupted by SIGINT; stopped at once, nothing more was written\n"
                       : signo == SIGTERM
                           ? "pxflatten: interrupted by SIGTERM; stopped at once, nothing more was written\n"
                           : "pxflatten: interrupted; stopped at once, nothing more was written\n";
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
    _exit(128 + signo);
}

// The first signal asks the export to stop; whatever it is busy with, the
// run ends within a second of it.
constexpr unsigned kStopGraceSeconds = 1;

void onAlarm(int) { stopAtOnce(gSignal != 0 ? int(gSignal) : SIGTERM); }

void onSignal(int signo) {
    // Second signal: the user insists.
    if (gSignal != 0) stopAtOnce(signo);
    gSignal = signo;
    alarm(kStopGraceSeconds);
}

void eraseLine() {
    if (!gState.lineShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    gState.lineShown = false;
}

// Shows the fraction when its percentage (per mille for a batch worker) has changed.
void show(bool force) {
    const double t = monotonicSeconds();
    const int step = int(gState.shown * (gState.setup.pipeFd >= 0 ? 1000 : 100));
    if (!force && step == gState.lastStep) return;
    gState.lastStep = step;
    if (gState.setup.pipeFd >= 0) {
        ProgressRecord record{gState.setup.slot, float(gState.shown)};
        ssize_t ignored = write(gState.setup.pipeFd, &record, sizeof record);
        (void)ignored;
        return;
    }
    if (!gState.setup.draw) return;
    ProgressFigures f;
    f.fraction = gState.shown;
    f.totalBytes = gState.setup.totalBytes;
    f.doneBytes = uint64_t(double(f.totalBytes) * gState.shown);
    f.seconds = t - gState.start;
    f.label = gState.setup.label;
    std::string line = progressLine(f, terminalWidth());
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    gState.lineShown = true;
}

}  // namespace

void beginProgress(const ProgressSetup& setup) {
    gState = ProgressState{};
    gState.setup = setup;
    gState.start = monotonicSeconds();
}

void endProgress() { eraseLine(); }

void verboseStep(const std::string& text) {
    if (!gState.setup.verbose) return;
    eraseLine();
    std::fprintf(stderr, "pxflatten: %s\n", text.c_str());
}

int16_t progressCallback(MfMovie, int16_t message, int16_t, MfFixed fraction, int32_t) {
    if (message == 2) {
        verboseStep("the plug-in has written the movie");
        eraseLine();
        return 0;
    }
    if (message == 0) verboseStep("the plug-in is laying out the movie");
    if (gSignal != 0) return kMfUserCanceled;
    const MfFixed clamped = fraction < 0 ? 0 : fraction > 0x10000 ? 0x10000 : fraction;
    const double value = double(clamped) / 65536.0;
    if (value > gState.shown) {
        gState.shown = value;
        show(value >= 1.0);
    } else if (message == 0) {
        show(true);
    }
    return 0;
}

void setInterruptCleanupPath(const char* path) {
    // Written before the signal can need it; the handler only reads it.
    gCleanupPath[0] = '\0';
    if (path != nullptr && std::strlen(path) < sizeof gCleanupPath) {
        std::memcpy(gCleanupPath + 1, path + 1, std::strlen(path));
        gCleanupPath[0] = path[0];
    }
}

void installInterruptHandlers() {
    gSignal = 0;
    gCleanupPath[0] = '\0';
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &gPreviousInt);
    sigaction(SIGTERM, &action, &gPreviousTerm);
    action.sa_handler = onAlarm;
    sigaction(SIGALRM, &action, &gPreviousAlarm);
    gHandlersInstalled = true;
}

void removeInterruptHandlers() {
    if (!gHandlersInstalled) return;
    alarm(0);
    sigaction(SIGINT, &gPreviousInt, nullptr);
    sigaction(SIGTERM, &gPreviousTerm, nullptr);
    sigaction(SIGALRM, &gPreviousAlarm, nullptr);
    gHandlersInstalled = false;
    gCleanupPath[0] = '\0';
}

int interruptSignal() { return gSignal; }

}  // namespace pxhost
