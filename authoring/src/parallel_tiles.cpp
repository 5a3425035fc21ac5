// inOrderOnWorkers: a pool of threads filling a window of items ahead of the caller.
#include "parallel_tiles.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace authoring {

namespace {

// The cores this process may run on (a taskset or a container's CPU set
// gives fewer than the machine has); the machine's when that cannot be read.
size_t usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return size_t(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

size_t authoringWorkers(size_t count) {
    size_t n = usableCores();
    if (const char* cap = std::getenv("PX_AUTHORING_THREADS")) {
        const long v = std::strtol(cap, nullptr, 10);
        if (v >= 1) n = std::min(n, size_t(v));
    }
    return std::max<size_t>(1, std::min(n, count));
}

Status inOrderOnWorkers(size_t count, size_t workers, size_t itemBytes, size_t budget,
                        const std::function<Status(size_t)>& make, const std::function<Status(size_t)>& take) {
    // Items [taken, taken + window) may be in work or done: about one a
    // worker, as many as the memory for prepared items holds.
    const size_t window = std::clamp(budget / std::max<size_t>(itemBytes, 1), size_t(2), workers + 2);
    workers = std::min(workers, window);
    if (workers <= 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i) {
            Status s = make(i);
            if (s.ok()) s = take(i);
            if (!s.ok()) return s;
        }
        return {};
    }
    std::mutex lock;
    std::condition_variable changed;
    size_t next = 0, taken = 0;
    bool stop = false;
    std::vector<char> done(window, 0);
    std::vector<Status> results(window);

    auto work = [&] {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            changed.wait(held, [&] { return stop || next >= count || next < taken + window; });
            if (stop || next >= count) return;
            const size_t i = next++;
            held.unlock();
            Status s;
            try {
                s = make(i);
            } catch (const std::bad_alloc&) {
                s = {kMfMemFull, "there is not enough memory to prepare a picture"};
            }
            held.lock();
            results[i % window] = std::move(s);
            done[i % window] = 1;
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(workers);
    for (size_t k = 0; k < workers; ++k) pool.emplace_back(work);

    Status failure;
    for (size_t i = 0; i < count && failure.ok(); ++i) {
        {
            std::unique_lock<std::mutex> held(lock);
            changed.wait(held, [&] { return done[i % window] != 0; });
            failure = std::move(results[i % window]);
        }
        if (failure.ok()) {
            try {
                failure = take(i);
            } catch (const std::bad_alloc&) {
                failure = {kMfMemFull, "there is not enough memory to store a picture"};
            }
        }
        std::lock_guard<std::mutex> held(lock);
        done[i % window] = 0;
        results[i % window] = {};
        ++taken;
        if (!failure.ok()) stop = true;
        changed.notify_all();
    }
    for (std::thread& t : pool) t.join();
    return failure;
}

}  // namespace authoring
