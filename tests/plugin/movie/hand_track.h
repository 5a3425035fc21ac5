// A track of a new, empty framework movie whose sample list the test fills by
// hand: one SampleObject per size, at times 0, d, 2d, ...
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "movie/sample_object.h"
#include "movie/track_object.h"
#include "platform/framework.h"

struct HandTrack {
    MfMovie movie = nullptr;
    std::unique_ptr<TrackObject> track;

    explicit HandTrack(const std::vector<int32_t>& sizes, int32_t duration = 60, std::vector<int32_t> times = {}) {
        movie = mf_new_movie(0);
        track = std::make_unique<TrackObject>(movie, 0, 0, mfFourCC("vide"), 600, nullptr, 0, 0);
        if (times.empty())
            for (size_t i = 0; i < sizes.size(); ++i) times.push_back(int32_t(i) * duration);
        for (size_t i = 0; i < sizes.size(); ++i)
            track->appendSample(std::make_unique<SampleObject>(times[i], times[i], duration, sizes[i], 1, 1));
    }
    ~HandTrack() {
        track.reset();
        if (movie != nullptr) mf_dispose_movie(movie);
    }

    SampleObject& sample(int32_t i) { return *track->sampleAt(i); }

    // Sample indices in the order of their output offsets (placed ones only).
    std::vector<int32_t> placementOrder() {
        std::vector<int32_t> order;
        for (int32_t i = 1; i <= track->sampleCount(); ++i)
            if (sample(i).outputOffset != 0) order.push_back(i);
        std::sort(order.begin(), order.end(),
                  [&](int32_t a, int32_t b) { return sample(a).outputOffset < sample(b).outputOffset; });
        return order;
    }

    // Every sample placed back to back from start, ending at end.
    void expectContiguous(int32_t start, int32_t end) {
        int32_t at = start;
        for (int32_t i : placementOrder()) {
            EXPECT_EQ(sample(i).outputOffset, at) << "sample " << i;
            at += sample(i).size;
        }
        EXPECT_EQ(at, end);
    }

    void sortByTime() { track->samples.sortByTime(); }
};
