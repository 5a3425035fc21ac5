// The largest movies the framework reads. Each limit is checked before the
// memory it bounds is allocated; a movie past one fails with
// kMfLimitExceeded and a reason naming the limit.
#pragma once

#include <cstdint>

namespace movara::movies {

// A 'moov' atom as stored in the file, and a 'cmov' once inflated.
constexpr uint64_t kMaxMovieResource = uint64_t(64) << 20;
constexpr uint64_t kMaxInflatedMovieResource = uint64_t(64) << 20;
// Samples of all tracks together. Tables are held in the file's compact form,
// so memory follows the movie resource; this bounds the work of walking and
// copying samples one by one (sound stored a frame per sample: 93 minutes at 48 kHz).
constexpr uint64_t kMaxMovieSamples = uint64_t(1) << 28;
// Samples of one track listed one record each (mf_get_track_samples: the
// tracks an exporter lays out sample by sample, such as tiles and frames).
constexpr uint64_t kMaxListedSamples = uint64_t(1) << 20;
// Edits in one track's edit list: each is a segment that copying and timing
// walk on its own, whatever media it plays, and each play of a sample is a
// sample of its own in a laid-out track. At this limit a track whose edits all
// play one sample flattens within twice the time and memory of a movie of its
// size without them; real movies hold a few edits a track.
constexpr uint32_t kMaxEditsPerTrack = 8192;
// Top-level atoms of a file: each is read and listed (info's layout) on its own.
constexpr uint64_t kMaxTopLevelAtoms = 65536;

}  // namespace movara::movies
