// Where a movie description goes while it is being built: into a MovieSpec
// held in memory, or straight into a movie file, sample by sample.
//
// A builder declares each track once (everything but the samples it streams),
// then adds samples to any declared track in any order, then finishes. The
// file sink writes each sample's bytes as it arrives and keeps only the
// framework's sample tables, so memory does not grow with the movie's size.
#pragma once

#include <memory>
#include <string>

#include "authoring/authoring.h"

namespace authoring {

class MovieSink {
public:
    virtual ~MovieSink() = default;
    // Declares track number count()+1. `header` may already hold samples; its
    // references name tracks by their 1-based position, declared or not yet.
    virtual Status addTrack(const TrackSpec& header) = 0;
    // Appends a sample to a declared track (0-based). With a description, the
    // sample uses an equal description of the track or adds this one.
    virtual Status addSample(size_t track, SampleSpec sample, const Bytes* description = nullptr) = 0;
    // Completes the movie with the movie-level fields of `movie` (time scale, user data).
    virtual Status finish(const MovieSpec& movie) = 0;
    virtual size_t trackCount() const = 0;
};

// Collects everything into `movie` (replacing what it held).
std::unique_ptr<MovieSink> memorySink(MovieSpec& movie);
// Writes a movie file at `path`; a sink that is destroyed before finish()
// succeeded removes the file.
Status openFileSink(const std::string& path, int32_t movieTimeScale, std::unique_ptr<MovieSink>* sink);

// The checks writeMovie applies, one track or sample at a time.
Status checkTrackHeader(const TrackSpec& track, size_t trackNumber);
Status checkSample(const TrackSpec& track, const SampleSpec& sample, size_t trackNumber);
Status checkTrackComplete(const TrackSpec& track, int64_t duration, size_t sampleCount, size_t trackNumber,
                          size_t trackTotal);

}  // namespace authoring
