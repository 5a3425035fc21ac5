// Opening a movie of 100,000 samples and serialising its movie resource,
// beside `cp` of the same file: wall time and peak resident memory of each,
// measured in a child process so the figures do not mix.
//   bench_movie_open [samples]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "movara/host/movies.h"

using namespace movara::ops;

namespace {

struct Measure {
    double seconds;
    long peakKilobytes;
};

// Runs fn in a child; its time and the child's peak resident set.
Measure inChild(const std::function<int()>& fn) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child failed\n");
        std::exit(1);
    }
    return {seconds, usage.ru_maxrss};
}

// A video track whose samples (4 to 60 bytes) lie at shuffled offsets, one chunk each.
void buildMovie(const std::string& path, int samples) {
    MfMovie movie = nullptr;
    MfHandle dataRef = nullptr;
    if (movara::createMovieFile(path, &movie, &dataRef)) std::exit(1);
    MfTrack track = mf_new_movie_track(movie, 64 << 16, 64 << 16, 0);
    MfMedia media = mf_new_track_media(track, mfFourCC("vide"), 600, dataRef, mfFourCC("alis"));
    std::vector<uint8_t> desc(86, 0);
    desc[3] = 86;
    std::memcpy(desc.data() + 4, "raw ", 4);
    MfHandle d = mf_new_handle(86);
    std::memcpy(*d, desc.data(), 86);
    std::mt19937 random(7);
    std::vector<int32_t> sizes(static_cast<size_t>(samples));
    int64_t total = 0;
    for (auto& s : sizes) total += (s = int32_t(4 + random() % 57));
    MfHandle bytes = mf_new_handle(int32_t(total));
    std::memset(*bytes, 0x5A, size_t(total));
    if (mf_add_media_sample(media, bytes, 0, int32_t(total), 0, d, 1, 0, nullptr)) std::exit(1);
    // The references replace the one placeholder sample: a second media over the same bytes.
    media = mf_new_track_media(track, mfFourCC("vide"), 600, dataRef, mfFourCC("alis"));
    std::vector<int32_t> order(static_cast<size_t>(samples));
    std::vector<int32_t> offsets(static_cast<size_t>(samples));
    int64_t at = 16;
    for (int i = 0; i < samples; ++i) order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (int i : order) {
        offsets[size_t(i)] = int32_t(at);
        at += sizes[size_t(i)];
    }
    for (int i = 0; i < samples; ++i)
        if (mf_add_media_sample_reference(media, offsets[size_t(i)], sizes[size_t(i)], 20, d, 1, i % 30 ? 1 : 0,
                                          nullptr))
            std::exit(1);
    mf_insert_media_into_track(track, 0, 0, samples * 20, 0x10000);
    if (movara::finishMovieFile(movie)) std::exit(1);
    mf_dispose_movie(movie);
    mf_dispose_handle(dataRef);
    mf_dispose_handle(d);
    mf_dispose_handle(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::atoi(argv[1]) : 100000;
    char dir[] = "/tmp/bench_movie_open_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string path = std::string(dir) + "/movie.mov", copy = std::string(dir) + "/copy.mov";
    // Built in a child too, so the parent stays small and its pages do not count in the others' peaks.
    inChild([&] {
        buildMovie(path, samples);
        return 0;
    });
    movara::MovieFileLayout layout;
    movara::inspectMovieFile(path, &layout);

    Measure open = inChild([&] {
        MfMovie movie = nullptr;
        if (movara::openMovieFile(path, &movie)) return 1;
        MfHandle h = mf_new_handle(0);
        int err = mf_serialize_movie_to_handle(movie, h);
        mf_dispose_handle(h);
        mf_dispose_movie(movie);
        return err ? 1 : 0;
    });
    Measure cp = inChild([&] {
        execlp("cp", "cp", path.c_str(), copy.c_str(), (char*)nullptr);
        return 1;
    });
    std::printf("movie: %d samples, file %llu bytes, movie resource %llu bytes\n", samples,
                (unsigned long long)layout.fileSize, (unsigned long long)layout.moovSize);
    std::printf("open + serialise: %8.3f s  peak %7ld KiB\n", open.seconds, open.peakKilobytes);
    std::printf("cp of the file:   %8.3f s  peak %7ld KiB\n", cp.seconds, cp.peakKilobytes);
    unlink(path.c_str());
    unlink(copy.c_str());
    rmdir(dir);
    return 0;
}
