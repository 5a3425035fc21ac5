// A movie described track by track (media type, descriptions, samples,
// references, user data), and writeMovie, which writes it as a complete movie
// file through the framework's movie operations, the movie resource at the end
// of the file as authoring tools write it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "authoring/status.h"
#include "movara/types.h"

namespace authoring {

struct SampleSpec {
    Bytes data;
    int32_t duration = 1;          // media units per sample
    int32_t sampleCount = 1;       // > 1: `data` holds that many equal-sized samples (sound)
    int32_t descriptionIndex = 0;  // 0-based into TrackSpec::descriptions
    bool sync = true;
};

struct TrackSpec {
    MfFourCC mediaType = mfFourCC("vide");
    bool enabled = true;
    int32_t timeScale = 600;
    double width = 0, height = 0;     // display size (0 for sound and VR world/node tracks)
    double volume = 0;                // 1.0 for sound
    std::vector<Bytes> descriptions;  // whole sample description entries
    std::vector<SampleSpec> samples;  // in media (time) order
    int32_t trackStart = 0;           // track time of the first sample, movie units
    // Track references: type, then 1-based positions in MovieSpec::tracks (0 = empty slot).
    std::vector<std::pair<MfFourCC, std::vector<int32_t>>> references;
    std::vector<std::pair<MfFourCC, Bytes>> userData;
};

struct MovieSpec {
    int32_t timeScale = 600;
    std::vector<TrackSpec> tracks;  // track IDs follow the order: 1, 2, ...
    std::vector<std::pair<MfFourCC, Bytes>> userData;
};

// Writes `movie` as a complete movie file at `path` (replacing a file there).
// Nothing is left at `path` when it fails.
Status writeMovie(const std::string& path, const MovieSpec& movie);

}  // namespace authoring
