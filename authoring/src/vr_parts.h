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
// Compresses `image` and adds it to the sink's track `track`.
Status addPicture(MovieSink& sink, size_t track, const RgbImage& image, const VrMovieOptions& options,
                  int32_t duration);

// Hot-spot tracks: pictureTrack(false, ...) of 8-bit grey PNG pictures of hot-spot IDs.
Status addHotSpotTile(MovieSink& sink, size_t track, const GreyImage& ids, int32_t duration);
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
