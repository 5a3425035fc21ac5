// The pieces the VR movie builders share: tracks, pictures, hot spots, progress.
#pragma once

#include <string>

#include "authoring/authoring.h"
#include "movie_sink.h"
#include "writer.h"

namespace authoring {

inline Status fail(MfResult code, const std::string& message) { return {code, message}; }
std::string kindName(MfFourCC kind);

// A track of one media type with one description and no samples yet.
TrackSpec vrTrack(MfFourCC mediaType, bool enabled, const Bytes& description);
void addSample(TrackSpec& track, const Bytes& data, int32_t duration);
// A 440 Hz tone of `duration` movie units (600 per second), big-endian 16-bit mono.
TrackSpec soundTrack(int32_t duration);

// An empty 'vide' track for pictures of one size.
TrackSpec pictureTrack(bool enabled, int32_t width, int32_t height);
// A picture compressed for a track: its data and its description.
struct TrackPicture {
    Bytes data, description;
};
// Compresses `image` in the options' codec and quality. Safe on any thread:
// the builders compress on the workers that prepared the pictures.
Status compressPicture(const RgbImage& image, const VrMovieOptions& options, TrackPicture& picture);
// Adds a compressed picture to the sink's track `track`. The track's pictures
// share one description: the per-picture data size in it is left unknown (0).
Status addTrackPicture(MovieSink& sink, size_t track, TrackPicture&& picture, int32_t duration);

// The description pictures of `width` x `height` compressed as JPEG (grey:
// depth 40) at `quality` share, with the data size left unknown (0).
Status jpegDescription(int32_t width, int32_t height, bool grey, uint32_t quality, Bytes& description);

// Hot-spot tracks: pictureTrack(false, ...) of 8-bit grey PNG pictures of
// hot-spot IDs, compressed here (on any thread) and added by addTrackPicture.
Status compressHotSpotPicture(const GreyImage& ids, TrackPicture& picture);
// The generated hot spots of test movies: a few rectangles of IDs 1..3 on 0.
GreyImage generatedHotSpots(int32_t width, int32_t height, int salt);

GreyImage cutMask(const GreyImage& mask, int32_t x, int32_t y, int32_t width, int32_t height);

// Counts finished steps and tells the options' progress function.
struct Progress {
    const ProgressFunction& report;
    int64_t total = 0, done = 0;
    Status step() {
        ++done;
        if (report && !report(done, total)) return {kMfUserCanceled, "cancelled"};
        return {};
    }
};

// The builders, one per family; `movie` receives the movie-level fields.
Status buildPanorama(const VrMovieOptions& options, int32_t nodes, MovieSink& sink, MovieSpec& movie);
Status buildObject(const VrMovieOptions& options, MovieSink& sink, MovieSpec& movie);
// Checks of an object's options that need no file.
Status checkObjectOptions(const VrMovieOptions& options);

}  // namespace authoring
