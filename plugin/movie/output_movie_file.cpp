/*
 * Measures a movie resource by serializing the movie into a temporary handle, then creates the
 * output file positioned past the room kept for it. When a reserve proves too small, grownReserve
 * supplies the next one to try.
 */
#include "movie/output_movie_file.h"

#include "foundation/fail.h"
#include "movie/movie_object.h"
#include "platform/framework.h"

int32_t movieResourceSize(MovieObject& movieObject) {
    MfHandle h = mf_new_handle(0);
    if (h == nullptr) fail(kMfMemFull);
    int32_t size = 0;
    if (mf_serialize_movie_to_handle(movieObject.movie, h) == 0) size = mf_get_handle_size(h);
    mf_dispose_handle(h);
    // Checked after the handle is disposed, so that a failure does not leak it.
    failIf(mf_movie_error());
    return size;
}

int32_t reserveSizeForMovie(MovieObject& movieObject) {
    const int64_t s = movieResourceSize(movieObject);
    // Summed in 64 bits: a size of 1431655765 gives exactly INT32_MAX, the largest reserve
    // accepted.
    const int64_t reserve = s + s / 2;
    if (reserve > INT32_MAX) fail(kMfFileTooLarge);
    return int32_t(reserve);
}

int32_t grownReserve(int32_t reserve) {
    // At least one byte more, so that a tiny reserve cannot repeat forever.
    const int64_t grown = int64_t(reserve) + (reserve / 2 > 0 ? reserve / 2 : 1);
    if (grown > INT32_MAX) fail(kMfFileTooLarge);
    return int32_t(grown);
}

void createOutputMovieFile(int32_t reserve, MovieObject& destination, bool* created) {
    destination.create(mfFourCC("MVPL"), mfFourCC("MooV"), -1);
    if (created != nullptr) *created = true;
    destination.openDataFork(3);
    destination.setEndOfFile(reserve);
    destination.setPosition(reserve, 1);
}
