// mf_get_track_samples: a track's samples listed in one call (or in parts
// into the caller's records, mf_get_track_samples_part), in the order of
// their start times in track time. The list is what a caller walking the
// track with mf_next_sample_time (next media sample, the active segment
// ignored) and mf_track_time_to_media_time would see, worked out edit by edit
// with the derived edit starts and sequential table cursors, without a
// lookup from the first edit per sample.
#include <algorithm>
#include <climits>
#include <cstring>

#include "movara/framework.h"
#include "movies/model/edits.h"
#include "movies/model/handle_bytes.h"
#include "movies/model/limits.h"

using namespace movara::movies;

namespace {

constexpr int64_t kUnit = 0x10000;

// floor(a * b / c) for c > 0, in 64 bits when the product fits.
int64_t mulDivFloor(int64_t a, int64_t b, int64_t c) {
    if (b == c) return a;  // media and movie time alike at normal rate
    int64_t p = 0;
    if (!__builtin_mul_overflow(a, b, &p)) {
        int64_t q = p / c;
        if (p % c != 0 && p < 0) --q;
        return q;
    }
    const __int128 w = __int128(a) * b;
    __int128 q = w / c;
    if (w % c != 0 && w < 0) --q;
    return int64_t(q);
}
int64_t mulDivCeil(int64_t a, int64_t b, int64_t c) { return -mulDivFloor(-a, b, c); }

uint32_t dataRefOf(const SampleTable& t, uint32_t descriptionIndex) {
    return readBigEndian16(t.descriptions[descriptionIndex - 1].data() + 14);
}

// The records grow in the caller's handle: sized for every sample first
// (edits that play a sample twice list it twice: the handle grows), cut to
// those listed at the end.
class ListedSamples {
public:
    explicit ListedSamples(MfHandle list) : list_(list) {}
    MfResult begin(size_t capacity) {
        capacity_ = std::max<size_t>(capacity, 1);
        return resizeHandle(list_, capacity_ * sizeof(MfTrackSample));
    }
    MfResult add(const MfTrackSample& s) {
        if (count_ == capacity_) {
            if (capacity_ >= kMaxListedSamples) return kMfLimitExceeded;
            capacity_ = std::min<size_t>(2 * capacity_, kMaxListedSamples);
            if (MfResult err = resizeHandle(list_, capacity_ * sizeof(MfTrackSample))) return err;
        }
        std::memcpy(*list_ + count_ * sizeof s, &s, sizeof s);
        ++count_;
        return kMfNoErr;
    }
    MfResult end() { return resizeHandle(list_, count_ * sizeof(MfTrackSample)); }
    size_t count() const { return count_; }

private:
    MfHandle list_;
    size_t capacity_ = 0;
    size_t count_ = 0;
};

// The walk over one edit of media: the track times at which its samples
// start (the edit's own start first), each after the last one listed.
class EditWalk {
public:
    EditWalk(const Track& track, const Edit& e, int64_t start, SampleReader& reader)
        : table_(track.media->table),
          reader_(reader),
          e_(e),
          start_(start),
          end_(start + e.duration),
          ms_(mediaScaleOf(track)),
          Ms_(track.movie ? track.movie->timeScale : 600),
          mediaEnd_(e.mediaTime + e.mediaDuration) {}

    // The first start at or after low inside the edit, -1 when none.
    int64_t next(int64_t low) {
        if (end_ <= low) return -1;
        if (start_ >= low) return start_;
        const int64_t m = e_.mediaTime + std::max<int64_t>(0, mulDivFloor(low - start_, ms_ * e_.rate, Ms_ * kUnit));
        uint32_t n = 0;
        if (!firstStartingAtOrAfter(m, n)) return -1;
        for (; n <= table_.sampleCount; ++n) {
            const int64_t tm = int64_t(reader_.at(n).time);
            if (tm >= mediaEnd_) return -1;
            const int64_t t = toTrack(tm);
            if (t >= end_) return -1;
            if (t >= low) return t;
        }
        return -1;
    }
    // The media time shown at track time t inside the edit.
    int64_t mediaAt(int64_t t) const {
        int64_t m = mulDivFloor(t - start_, ms_ * e_.rate, Ms_ * kUnit);
        if (e_.mediaDuration > 0) m = std::min(m, e_.mediaDuration - 1);
        return e_.mediaTime + std::max<int64_t>(0, m);
    }

    // The sample playing at media time m: the one read last when it plays then.
    bool sampleAt(int64_t m, uint32_t& n) const {
        const SampleInfo* s = reader_.current();
        if (s != nullptr && s->duration > 0 && int64_t(s->time) <= m && m < int64_t(s->time) + s->duration) {
            n = s->number;
            return true;
        }
        return table_.sampleAt(uint64_t(m), n);
    }
    void listed(const SampleInfo& s) {
        last_ = s.number;
        lastTime_ = int64_t(s.time);
        lastDuration_ = s.duration;
    }

private:
    // The first sample starting at or after m: the one after the last listed
    // when m falls inside that one.
    bool firstStartingAtOrAfter(int64_t m, uint32_t& n) const {
        if (last_ != 0 && last_ < table_.sampleCount && lastTime_ < m && m <= lastTime_ + lastDuration_) {
            n = last_ + 1;
            return true;
        }
        return table_.sampleStartingAtOrAfter(uint64_t(m), n);
    }

    uint32_t last_ = 0;  // the sample listed last from this edit, 0: none
    int64_t lastTime_ = 0, lastDuration_ = 0;

private:
    int64_t toTrack(int64_t m) const {
        if (m <= e_.mediaTime) return start_;
        return start_ + mulDivCeil(m - e_.mediaTime, Ms_ * kUnit, ms_ * e_.rate);
    }

    const SampleTable& table_;
    SampleReader& reader_;
    const Edit& e_;
    const int64_t start_, end_, ms_, Ms_, mediaEnd_;
};

// Where a walk over a track's samples stands: the edit it is in, the track
// time the next start lies at or after, and what it has listed so far.
struct WalkState {
    size_t edit = 0;
    int64_t low = 0;
    uint64_t listedUnits = 0;  // media units
    uint64_t listedCount = 0;
    bool finished = false;
};

// Walks on from state, handing each sample to add until add answers that it
// is full (false: the walk stops before that sample, and state names it) or
// the walk ends (state.finished). The samples' track times, in order, are
// those mf_next_sample_time gives.
template <typename Add>
MfResult walkTrackSamples(const Track& track, WalkState& state, Add&& add) {
    const SampleTable& t = track.media->table;
    const std::vector<int64_t>& starts = editStarts(track);
    SampleReader reader(t);
    // Track times past 32 bits end the walk, as they end mf_next_sample_time's.
    for (size_t& k = state.edit; k < track.edits.size() && state.low <= INT32_MAX; ++k) {
        const Edit& e = track.edits[k];
        // Empty edits, edits of no duration and edits that do not play forward list nothing.
        if (e.duration <= 0 || e.mediaTime < 0 || e.rate <= 0) continue;
        EditWalk walk(track, e, starts[k], reader);
        for (int64_t next = walk.next(state.low); next >= 0 && state.low <= INT32_MAX; next = walk.next(state.low)) {
            if (next > INT32_MAX) {
                state.low = next;
                break;
            }
            const int64_t mediaTime = walk.mediaAt(next);
            uint32_t n = 0;
            if (mediaTime > INT32_MAX || !walk.sampleAt(mediaTime, n)) return kMfSampleNotFound;
            const SampleInfo& info = reader.at(n);
            walk.listed(info);
            if (info.duration == 0 || info.duration > uint32_t(INT32_MAX) || info.size > uint32_t(INT32_MAX))
                return kMfInvalidTrack;
            if (state.listedCount >= kMaxListedSamples) return kMfLimitExceeded;
            MfTrackSample s{};
            s.trackTime = int32_t(next);
            s.mediaTime = int32_t(mediaTime);
            s.duration = int32_t(info.duration);
            s.size = int32_t(info.size);
            s.descriptionIndex = int32_t(info.descriptionIndex);
            s.number = int32_t(n);
            s.dataOffset = int64_t(info.offset);
            s.dataRefIndex = int32_t(dataRefOf(t, info.descriptionIndex));
            MfResult err = kMfNoErr;
            // Stopped here, the next walk finds this sample again from state.low.
            if (!add(s, &err)) return err;
            state.listedUnits += info.duration;
            ++state.listedCount;
            state.low = next + 1;
        }
    }
    // A sample of no duration shares its start with the next one, so a walk
    // by start times never sees it. When the listed samples cover the whole
    // media and still fall short of its sample count, such samples would be lost.
    if (state.listedCount < t.sampleCount && state.listedUnits >= std::min<uint64_t>(t.duration(), INT32_MAX))
        return kMfInvalidTrack;
    state.finished = true;
    return kMfNoErr;
}

MfResult listTrackSamples(MfTrack track, MfHandle handle, int32_t* count) {
    const SampleTable& t = track->media->table;
    if (t.sampleCount > kMaxListedSamples) return kMfLimitExceeded;
    ListedSamples list(handle);
    if (MfResult err = list.begin(t.sampleCount)) return err;
    WalkState state;
    if (MfResult err = walkTrackSamples(*track, state, [&](const MfTrackSample& s, MfResult* err) {
            *err = list.add(s);
            return *err == kMfNoErr;
        }))
        return err;
    if (MfResult err = list.end()) return err;
    *count = int32_t(list.count());
    return kMfNoErr;
}

// The cursor's fields as a walk's state, and back.
WalkState stateOf(const MfTrackSampleCursor& c) {
    WalkState s;
    s.edit = size_t(c.edit);
    s.low = c.low;
    s.listedUnits = c.listedUnits;
    s.listedCount = c.listedCount;
    s.finished = c.finished != 0;
    return s;
}

MfResult listTrackSamplePart(MfTrack track, MfTrackSampleCursor* cursor, MfTrackSample* records, int32_t capacity,
                             int32_t* count) {
    const SampleTable& t = track->media->table;
    if (t.sampleCount > kMaxListedSamples) return kMfLimitExceeded;
    // A cursor left by another track, or by this one with another table, is refused.
    if (cursor->listedCount == 0 && cursor->edit == 0 && cursor->low == 0) {
        cursor->track = track;
        cursor->sampleCount = t.sampleCount;
    }
    if (cursor->track != track || cursor->sampleCount != t.sampleCount || cursor->edit < 0 ||
        uint64_t(cursor->edit) > track->edits.size())
        return kMfParamErr;
    if (cursor->finished) return kMfNoErr;
    WalkState state = stateOf(*cursor);
    int32_t n = 0;
    const MfResult result = walkTrackSamples(*track, state, [&](const MfTrackSample& s, MfResult*) {
        if (n == capacity) return false;
        records[n++] = s;
        return true;
    });
    // What was listed stands; the cursor moves past it also when the walk failed after it.
    cursor->edit = int64_t(state.edit);
    cursor->low = state.low;
    cursor->listedUnits = state.listedUnits;
    cursor->listedCount = state.listedCount;
    cursor->finished = state.finished ? 1 : 0;
    *count = n;
    return result;
}

}  // namespace

namespace movara::ops {

MfResult mf_get_track_samples_part(MfTrack track, MfTrackSampleCursor* cursor, MfTrackSample* records, int32_t capacity,
                                   int32_t* count) {
    if (count) *count = 0;
    if (!track) return done(kMfInvalidTrack);
    if (!track->media) return done(kMfInvalidMedia);
    if (!cursor || !count || capacity < 1 || !records) return done(kMfParamErr);
    try {
        return done(listTrackSamplePart(track, cursor, records, capacity, count));
    } catch (const std::bad_alloc&) {
        return done(kMfMemFull);
    }
}

MfResult mf_get_track_samples(MfTrack track, MfHandle list, int32_t* count) {
    if (count) *count = 0;
    if (!track) return done(kMfInvalidTrack);
    if (!track->media) return done(kMfInvalidMedia);
    if (!list || !count) return done(kMfParamErr);
    try {
        return done(listTrackSamples(track, list, count));
    } catch (const std::bad_alloc&) {
        return done(kMfMemFull);
    }
}

}  // namespace movara::ops
