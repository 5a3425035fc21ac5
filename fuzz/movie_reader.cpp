// Fuzz target: the movie file reader and the first access to every sample.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "movara/host/movies.h"

// Writes the input to a scratch file, opens it as a movie and walks each track in track time,
// fetching the media bytes at each stop. The whole movie is then serialized into a handle. Input
// that cannot be written or opened ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = pxfuzz::scratchPath("movie.mov");
    if (!pxfuzz::writeFile(path, data, size)) return 0;

    MfMovie movie = nullptr;
    std::string detail;
    if (movara::openMovieFile(path, &movie, &detail) != 0) return 0;
    using namespace movara::ops;
    MfHandle bytes = mf_new_handle(0);
    MfHandle description = mf_new_handle(0);
    for (int32_t i = 1; i <= mf_get_movie_track_count(movie); ++i) {
        MfTrack track = mf_get_movie_track_by_index(movie, i);
        int32_t time = 0, next = 0, duration = 0;
        // A bounded walk of the track's samples, fetching each one's bytes.
        for (int steps = 0; steps < 64; ++steps) {
            // The first step searches from time 0 with flags 0xC001, later ones from the last time
            // found with 0x8001. A negative time, or one that does not advance, ends the walk
            // before the 64 steps are used up.
            mf_next_sample_time(track, steps ? 0x8001 : 0xC001, time, 0x10000, &next, &duration);
            if (next < 0 || (steps && next <= time)) break;
            int32_t mediaTime = mf_track_time_to_media_time(next, track);
            mf_get_media_sample(mf_get_track_media(track), bytes, 1 << 20, nullptr, mediaTime, nullptr, nullptr,
                                description, nullptr, 4, nullptr, nullptr);
            time = next;
        }
    }
    MfHandle resource = mf_new_handle(0);
    mf_serialize_movie_to_handle(movie, resource);
    mf_dispose_handle(resource);
    mf_dispose_handle(bytes);
    mf_dispose_handle(description);
    mf_dispose_movie(movie);
    return 0;
}
