// The largest movies the framework reads. Each limit is checked before the
// memory it bounds is allocated; a movie past one fails with
// kMfLimitExceeded and a reason naming the limit.
#pragma once

#include <cstdint>

namespace movara::movies {

// A 'moov' atom as stored in the file, and a 'cmov' once inflated.
constexpr uint64_t kMaxMovieResource = uint64_t(64) << 20;
constexpr uint64_t kMaxInflatedMovieResource = uint64_t(64) << 20;
// Samples of all tracks together (the tables themselves are bounded by the
// movie resource; constant-size samples are not).
constexpr uint64_t kMaxMovieSamples = uint64_t(8) << 20;

}  // namespace movara::movies
