// Work items made on every core and taken in order on the calling thread:
// the pictures of a movie are prepared ahead (decoded, rendered, cut) while
// the caller compresses and writes them one by one, so the output is the same
// bytes as a one-thread run whatever the number of workers.
#pragma once

#include <cstddef>
#include <functional>

#include "authoring/authoring.h"

namespace authoring {

// The workers a run of `count` items uses: one a core it may run on, at most `count`;
// PX_AUTHORING_THREADS, when set, caps it (1 runs everything on the caller).
size_t authoringWorkers(size_t count);

// Runs make(i) for i in 0..count on up to `workers` threads, at most
// workers + 2 items ahead of the caller (fewer where `budget` bytes would not
// hold them at itemBytes each, never fewer than 2), and take(i) on the calling
// thread in order of i once make(i) is done. The first failure (of make(i) or
// take(i), lowest i first) stops the run and is returned; no make(j) is
// started after it. make must only touch item i's state; take may use anything.
Status inOrderOnWorkers(size_t count, size_t workers, size_t itemBytes, size_t budget,
                        const std::function<Status(size_t)>& make, const std::function<Status(size_t)>& take);

}  // namespace authoring
