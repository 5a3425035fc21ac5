#include "movie/media_copy.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/fail.h"
#include "foundation/file_object.h"
#include "movie/movie_object.h"
#include "movie/sample_object.h"
#include "movie/track_object.h"
#include "platform/framework.h"

namespace {

constexpr MfFixed kNormalRate = 0x10000;
constexpr int16_t kUpdateMessage = 1;

}  // namespace

int16_t reportProgress(int32_t count, int32_t total, MfMovie movie, ProgressProc proc, int32_t refcon,
                       int16_t operation) {
    if (proc == nullptr) return 0;
    const MfFixed fraction = mf_ratio_as_fixed(count, total);
    const int16_t result = proc(movie, kUpdateMessage, operation, fraction, refcon);
    if (result != 0) fail(result);
    return 0;
}

namespace {

// The framework's ratio as a 16.16 fraction, for 0 <= count <= total.
MfFixed fractionOf(int64_t count, int64_t total) { return total > 0 ? MfFixed(count * 65536 / total) : 0; }

// Samples written by one copy: they follow each other in the output and in
// one data file of the source, by consecutive sample numbers. A run stops at
// kMaxRunBytes so that progress and cancellation keep their pace.
constexpr int64_t kMaxRunBytes = int64_t(64) << 20;

bool continuesRun(const SampleObject& last, const SampleObject& next, int64_t runBytes) {
    return next.dataHandle == nullptr && next.number == last.number + 1 && next.dataRefIndex == last.dataRefIndex &&
           next.sourceOffset == last.sourceOffset + last.size && next.outputOffset == last.outputOffset + last.size &&
           next.count == 1 && runBytes + next.size <= kMaxRunBytes;
}

}  // namespace

namespace {

// A call to the framework copies at most this much of the fraction's range
// (1/512 of it) or kMaxCallBytes: a movie of few samples still reports
// after each one, one of a million in a few hundred large copies.
constexpr MfFixed kProgressStep = 0x10000 / 512;

// Reports the fraction of *running against the media phase when it has risen.
class MediaProgress {
public:
    MediaProgress(MfMovie movie, ProgressProc proc, int32_t refcon, int32_t total, int32_t* running)
        : movie_(movie), proc_(proc), refcon_(refcon), running_(running) {
        // The count runs from total / 2 to total / 2 + total; reported against
        // 2 * total and shifted by the other half, the fraction goes from just
        // above one half to exactly one.
        shift_ = int64_t(total) - total / 2;
        whole_ = 2 * int64_t(total);
        reported_ = fractionOf(*running_ + shift_ - 1, whole_);
    }
    void advance(int64_t samples) {
        *running_ += int32_t(samples);
        if (proc_ == nullptr) return;
        const MfFixed now = fractionOf(*running_ + shift_, whole_);
        if (now <= reported_) return;
        const int16_t r = proc_(movie_, 1, 1, now, refcon_);
        if (r != 0) fail(r);
        reported_ = now;
    }
    // True when samples more would raise the reported fraction by a step:
    // the copy reports (and can be cancelled) at least that often.
    bool stepAfter(int64_t samples) const {
        return fractionOf(*running_ + samples + shift_, whole_) - reported_ >= kProgressStep;
    }

private:
    MfMovie movie_;
    ProgressProc proc_;
    int32_t refcon_;
    int32_t* running_;
    int64_t shift_ = 0, whole_ = 0;
    MfFixed reported_ = 0;
};

// A copied run and what the copy order needs to know of it (the source's
// place is kept for large runs only, which are copied in its order).
struct CopiedRun {
    MfSampleRun run;
    int32_t bytes;  // at most kMaxRunBytes
};
struct LargeRun : CopiedRun {
    int64_t sourceOffset;
    int32_t dataRefIndex;
};

// A call copies at most this much, so that progress and cancellation keep their pace.
constexpr int64_t kMaxCallBytes = int64_t(64) << 20;

// Gathers runs into calls of at most kMaxCallBytes each (a larger run goes
// alone), also ending a call once its samples raise the progress by a step,
// and advances progress by their samples after each call. Only one call's
// runs are held at a time.
class RunCalls {
public:
    RunCalls(TrackObject& track, int16_t refNum, MediaProgress& progress)
        : track_(track), refNum_(refNum), progress_(progress) {}
    void add(const CopiedRun& r) {
        if (!call_.empty() && bytes_ + r.bytes > kMaxCallBytes) flush();
        call_.push_back(r.run);
        bytes_ += r.bytes;
        samples_ += r.run.sampleCount;
        if (progress_.stepAfter(samples_)) flush();
    }
    void flush() {
        if (call_.empty()) return;
        failIf(mf_copy_media_sample_runs(track_.getMedia(), call_.data(), int32_t(call_.size()), refNum_));
        progress_.advance(samples_);
        call_.clear();
        bytes_ = samples_ = 0;
    }

private:
    TrackObject& track_;
    int16_t refNum_;
    MediaProgress& progress_;
    std::vector<MfSampleRun> call_;
    int64_t bytes_ = 0, samples_ = 0;
};

}  // namespace

void writeTrackMediaData(FileObject& file, TrackObject& track, MfMovie movie, ProgressProc proc, int32_t refcon,
                         int32_t total, int32_t* running) {
    MediaProgress progress(movie, proc, refcon, total, running);
    // Samples whose bytes lie in a data file are copied by the framework in
    // runs; the others are written from their handles as they come. Small
    // runs are copied in list order, a call's worth at a time (the framework reads each call's runs in
    // source order and gathers them into large writes: a list in source
    // order reads the source once), large ones in the order of their bytes
    // in the source, each to its own output offset: the output's order stays
    // as laid out.
    RunCalls small(track, file.dataForkRef(), progress);
    std::vector<LargeRun> large;
    const int32_t n = track.sampleCount();
    for (int32_t i = 1; i <= n;) {
        SampleObject* s = track.sampleAt(i);
        int32_t runLength = 1;
        int64_t runBytes = s->size;
        const bool copied = s->dataHandle == nullptr && s->number > 0 && s->count == 1;
        if (copied) {
            for (SampleObject* last = s; i + runLength <= n; ++runLength) {
                SampleObject* next = track.sampleAt(i + runLength);
                if (!continuesRun(*last, *next, runBytes)) break;
                runBytes += next->size;
                last = next;
            }
            const CopiedRun r{{s->number, runLength, s->outputOffset}, int32_t(runBytes)};
            if (runBytes >= kMfGatheredRunBytes)
                large.push_back(LargeRun{r, s->sourceOffset, s->dataRefIndex});
            else
                small.add(r);
        } else {
            const bool loadedHere = s->dataHandle == nullptr;
            if (loadedHere) s->load(track);
            int32_t count = s->size;
            // Never read past the bytes the handle holds.
            if (count > mf_get_handle_size(s->dataHandle)) fail(kMfInvalidMedia);
            file.setPosition(s->outputOffset, 1);
            file.write(*s->dataHandle, count);
            if (loadedHere) s->release();
            progress.advance(1);
        }
        i += runLength;
    }
    small.flush();
    std::stable_sort(large.begin(), large.end(), [](const LargeRun& a, const LargeRun& b) {
        return a.dataRefIndex != b.dataRefIndex ? a.dataRefIndex < b.dataRefIndex : a.sourceOffset < b.sourceOffset;
    });
    RunCalls inSourceOrder(track, file.dataForkRef(), progress);
    for (const LargeRun& r : large) inSourceOrder.add(r);
    inSourceOrder.flush();
}

namespace {

// True when next continues the references of last as one more sample of the
// same kind: the same description (the media's, not a handle of its own),
// size and duration, stored right after it, playing right after it in media
// and track time. Such samples go into the destination as one reference of
// many samples and one inserted stretch, which the tables and the edits
// store exactly as they store them one by one.
bool joinsReference(const SampleObject& last, const SampleObject& next, bool sameScales) {
    return sameScales && next.descriptionHandle == nullptr && last.descriptionHandle == nullptr &&
           next.descriptionIndex == last.descriptionIndex && next.count == 1 && last.count == 1 &&
           next.size == last.size && next.duration == last.duration &&
           next.outputOffset == last.outputOffset + last.size &&
           int64_t(next.mediaTime) == int64_t(last.mediaTime) + last.duration &&
           int64_t(next.trackTime) == int64_t(last.trackTime) + last.duration;
}

// One sample whose description is its own handle: recorded and inserted by itself.
void addOwnDescribedReference(const SampleObject& s, TrackObject& dst, int32_t count, int32_t trackTime) {
    MfHandle desc = mf_new_handle(0);
    if (desc == nullptr) fail(kMfMemFull);
    const int32_t size = mf_get_handle_size(s.descriptionHandle);
    mf_set_handle_size(desc, size);
    int32_t err = mf_memory_error();
    if (err == 0) {
        mf_copy_bytes(*s.descriptionHandle, *desc, size);
        mf_add_media_sample_reference64(dst.getMedia(), s.outputOffset, s.size, s.duration, desc, count, 0, nullptr);
        err = mf_movie_error();
    }
    mf_dispose_handle(desc);
    failIf(err);
    failIf(mf_insert_media_into_track(dst.track, trackTime, s.mediaTime, int32_t(int64_t(s.duration) * count),
                                      kNormalRate));
}

}  // namespace

void addSampleReferences(TrackObject& src, TrackObject& dst) {
    const bool rateChanged = mf_get_track_edit_rate(src.track, 0) != kNormalRate;
    // Track and media times advance alike only when their scales agree.
    const bool sameScales = mf_get_movie_time_scale(src.movie) == mf_get_media_time_scale(src.getMedia());
    // Samples described by the source media go to the framework in batches,
    // each reference recorded and inserted in one call; a sample with a
    // description of its own goes in by itself, in its place.
    // A batch of at most kReferencesPerCall: the list of a million samples
    // never stands in memory a second time.
    constexpr size_t kReferencesPerCall = size_t(1) << 16;
    std::vector<MfSampleReference> batch;
    batch.reserve(std::min<size_t>(kReferencesPerCall, size_t(std::max(src.sampleCount(), 0))));
    const auto flush = [&] {
        if (!batch.empty())
            failIf(mf_add_track_sample_references(dst.track, src.getMedia(), batch.data(), int32_t(batch.size())));
        batch.clear();
    };
    const int32_t n = src.sampleCount();
    for (int32_t i = 1; i <= n;) {
        SampleObject* s = src.sampleAt(i);
        int32_t joined = 1;
        for (SampleObject* last = s; i + joined <= n && joined < INT32_MAX / 2; ++joined) {
            SampleObject* next = src.sampleAt(i + joined);
            if (!joinsReference(*last, *next, sameScales) || int64_t(s->size) * (joined + 1) > INT32_MAX ||
                int64_t(s->duration) * (joined + 1) > INT32_MAX)
                break;
            last = next;
        }
        const int32_t count = joined == 1 ? s->count : joined;
        const int32_t trackTime = rateChanged ? -1 : s->trackTime;
        if (s->descriptionHandle == nullptr) {
            // count equal samples of s->size bytes; a sample of several (count > 1) gives its bytes in all.
            const int32_t sampleSize = joined == 1 && count > 1 ? s->size / count : s->size;
            if (joined == 1 && count > 1 && s->size % count != 0) fail(kMfParamErr);
            batch.push_back(MfSampleReference{s->outputOffset, sampleSize, s->duration, count, s->descriptionIndex,
                                              trackTime, s->mediaTime});
            if (batch.size() == kReferencesPerCall) flush();
        } else {
            flush();
            addOwnDescribedReference(*s, dst, count, trackTime);
        }
        i += joined;
    }
    flush();
    if (rateChanged) mf_scale_track_segment(dst.track, 0, dst.trackDuration(), src.trackDuration());
}

std::unique_ptr<TrackObject> copyTrackIntoMovie(TrackObject& src, MovieObject& dstMovie, MfHandle dataRef,
                                                MfFourCC dataRefType) {
    MfFixed width = 0, height = 0;
    src.getDimensions(width, height);
    const MfFixed8 volume = mf_get_track_volume(src.track);
    MfFourCC mediaType = 0;
    mf_get_media_type(src.getMedia(), &mediaType, nullptr, nullptr);
    const int32_t timeScale = mf_get_media_time_scale(src.getMedia());
    auto t = std::make_unique<TrackObject>(dstMovie.movie, width, height, mediaType, timeScale, dataRef, dataRefType,
                                           volume);
    mf_copy_track_settings(src.track, t->track);
    const int32_t d = mf_get_track_duration(src.track);
    t->beginEdits();
    // The edit session is closed either way; a copy that failed part way
    // (a read error, a full disk) ends the export with its code.
    const int32_t copied = mf_insert_track_segment(src.track, t->track, 0, d, 0);
    const int32_t ended = mf_end_media_edits(t->getMedia());
    failIf(copied != 0 ? copied : ended);
    mf_set_track_enabled(t->track, mf_get_track_enabled(src.track));
    mf_set_track_layer(t->track, mf_get_track_layer(src.track));
    mf_scale_track_segment(t->track, 0, mf_get_track_duration(t->track), d);
    return t;
}
