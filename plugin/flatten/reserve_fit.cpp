#include "flatten/reserve_fit.h"

#include "movie/sample_object.h"
#include "movie/track_object.h"

namespace {

// The page the kernel copies whole when both offsets stand alike in it.
constexpr int64_t kPage = 4096;
// Padding is worth it only when at least this many bytes gain.
constexpr int64_t kPaddedAtLeast = int64_t(1) << 20;
// Samples smaller than this are gathered through a buffer anyway.
constexpr int32_t kPhaseCountsFrom = 4096;

// Entry sizes of the tables, as the movie resource stores them.
constexpr int64_t kChunkOffsetBytes = 4;
constexpr int64_t kSampleToChunkBytes = 12;
constexpr int64_t kSampleSizeBytes = 4;

}  // namespace

int64_t laidOutTableBytes(const std::vector<TrackObject*>& tracks) {
    int64_t bytes = 0;
    for (TrackObject* t : tracks) {
        // The output's table gets one reference per listed sample, in list
        // order; a reference that starts where the last chunk ends joins it.
        // Description changes, which may split chunks, are left out: the
        // count stays a lower bound.
        // A reference of count samples carries their total size.
        int64_t chunks = 0, runs = 0, chunkSamples = 0, lastRunSamples = -1, end = -1, samples = 0, firstSize = -1;
        bool equalSizes = true;
        const int32_t n = t->sampleCount();
        for (int32_t i = 1; i <= n; ++i) {
            const SampleObject* s = t->sampleAt(i);
            if (s->count <= 0) continue;
            const int64_t each = s->size / s->count;
            if (firstSize < 0) firstSize = each;
            if (each != firstSize) equalSizes = false;
            samples += s->count;
            if (s->outputOffset == end && chunks > 0) {
                chunkSamples += s->count;
            } else {
                if (chunks > 0 && chunkSamples != lastRunSamples) {
                    ++runs;
                    lastRunSamples = chunkSamples;
                }
                ++chunks;
                chunkSamples = s->count;
            }
            end = s->outputOffset + s->size;
        }
        if (chunks > 0 && chunkSamples != lastRunSamples) ++runs;
        bytes += chunks * kChunkOffsetBytes + runs * kSampleToChunkBytes;
        if (!equalSizes) bytes += samples * kSampleSizeBytes;
    }
    return bytes;
}

int32_t pagePhasePadding(const std::vector<TrackObject*>& tracks) {
    std::vector<int64_t> bytesAtPhase(size_t(kPage), 0);
    for (TrackObject* t : tracks) {
        for (int32_t i = 1; i <= t->sampleCount(); ++i) {
            const SampleObject* s = t->sampleAt(i);
            if (s->number <= 0 || s->dataHandle != nullptr || s->count != 1 || s->size < kPhaseCountsFrom ||
                s->outputOffset == 0)
                continue;
            const int64_t phase = ((s->sourceOffset - s->outputOffset) % kPage + kPage) % kPage;
            bytesAtPhase[size_t(phase)] += s->size;
        }
    }
    size_t best = 0;
    for (size_t p = 1; p < bytesAtPhase.size(); ++p)
        if (bytesAtPhase[p] > bytesAtPhase[best]) best = p;
    if (best == 0 || bytesAtPhase[best] < kPaddedAtLeast || bytesAtPhase[best] <= bytesAtPhase[0]) return 0;
    return int32_t(best);
}

void shiftPlacedSamples(const std::vector<TrackObject*>& tracks, int64_t delta) {
    if (delta == 0) return;
    for (TrackObject* t : tracks)
        for (int32_t i = 1; i <= t->sampleCount(); ++i) {
            SampleObject* s = t->sampleAt(i);
            if (s->outputOffset != 0) s->outputOffset += delta;
        }
}
