// The monotonic clock the host times with: durations, rates and redraw intervals.
#pragma once

#include <time.h>

namespace pxhost {

inline double monotonicSeconds() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace pxhost
