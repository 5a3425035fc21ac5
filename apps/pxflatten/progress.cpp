/*
 * Follows one export through the messages the plug-in sends to progressCallback, drawing a bar on
 * standard error and counting restarts. The signal handler only records the first signal in
 * gSignal; the callback sees it at its next open or update message and returns kMfUserCanceled.
 * Call beginProgress before each export, since the state is global.
 */
#include "progress.h"

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace pxhost {
namespace {

// The plug-in hands back a 32-bit reference value, too small for a pointer on
// this platform, so the state of the one export in progress lives here.
struct ProgressState {
    bool draw = false;
    bool barShown = false;
    // Differs from every real percentage, so that 0% is drawn too.
    int percent = -1;
    int attempts = 0;
    MfFixed lastFraction = 0;
};
ProgressState gState;

volatile sig_atomic_t gSignal = 0;
char gCleanupPath[4096];
struct sigaction gPreviousInt, gPreviousTerm;
bool gHandlersInstalled = false;

void onSignal(int signo) {
    if (gSignal != 0) {
        // Second signal: the user insists. Leave nothing behind and stop now.
        if (gCleanupPath[0] != '\0') unlink(gCleanupPath);
        // The shell's convention for death by signal: SIGINT, 2, gives 130.
        _exit(128 + signo);
    }
    gSignal = signo;
}

constexpr int kBarWidth = 40;

void drawBar(int percent) {
    char line[kBarWidth + 32];
    // Rounds down: 37% fills 37 * 40 / 100 = 14 of the 40 cells.
    int filled = percent * kBarWidth / 100;
    int n = std::snprintf(line, sizeof line, "\r[");
    for (int i = 0; i < kBarWidth; ++i) line[n++] = i < filled ? '#' : '.';
    std::snprintf(line + n, sizeof line - n, "] %3d%%", percent);
    std::fputs(line, stderr);
    std::fflush(stderr);
    gState.barShown = true;
}

void eraseBar() {
    if (!gState.barShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    gState.barShown = false;
}

}  // namespace

void beginProgress(bool draw) {
    gState = ProgressState{};
    gState.draw = draw;
}

int16_t progressCallback(MfMovie, int16_t message, int16_t, MfFixed fraction, int32_t) {
    // The closing message is answered with 0 even after a signal; the caller can still ask
    // interruptSignal.
    if (message == 2) {
        if (gState.draw) eraseBar();
        return 0;
    }
    if (message == 0) {
        gState.attempts = 1;
        gState.lastFraction = 0;
    } else if (message == 1) {
        // A fraction below the last one means the plug-in has started over: 0.5 followed by 0.1
        // adds an attempt, an equal fraction does not.
        if (fraction < gState.lastFraction) ++gState.attempts;
        gState.lastFraction = fraction;
    }
    if (gSignal != 0) return kMfUserCanceled;
    if (gState.draw) {
        // Fixed point with 0x10000 as 1.0: 0x8000 gives 32768 * 100 >> 16 = 50.
        MfFixed clamped = fraction < 0 ? 0 : fraction > 0x10000 ? 0x10000 : fraction;
        int percent = int((int64_t(clamped) * 100) >> 16);
        if (percent != gState.percent) {
            gState.percent = percent;
            drawBar(percent);
        }
    }
    return 0;
}

int reserveAttempts() { return gState.attempts; }

void setInterruptCleanupPath(const char* path) {
    // Written before the signal can need it; the handler only reads it.
    gCleanupPath[0] = '\0';
    // A path that does not fit with its terminator is not registered, rather than cut to a
    // different name.
    if (path != nullptr && std::strlen(path) < sizeof gCleanupPath) {
        // Counting from the second character, strlen(path) bytes include the terminator. The first
        // byte goes in last, since the handler takes a non-zero one to mean that a path is set.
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
    gHandlersInstalled = true;
}

void removeInterruptHandlers() {
    if (!gHandlersInstalled) return;
    sigaction(SIGINT, &gPreviousInt, nullptr);
    sigaction(SIGTERM, &gPreviousTerm, nullptr);
    gHandlersInstalled = false;
    gCleanupPath[0] = '\0';
}

// Still answers after removeInterruptHandlers, which leaves gSignal alone; the next install resets
// it.
int interruptSignal() { return gSignal; }

}  // namespace pxhost
