// Track-level operations: header settings, time, edits and references.
#include "movara/framework.h"
#include "movies/model/edits.h"

using namespace movara::movies;

namespace {

// Guards and converts arguments for calls on one track, leaving the timing work to the edit model.
// Getters pass through checkTrack, which records kMfInvalidTrack for null and otherwise resets the
// error to kMfNoErr, so a successful getter also clears an older error. Calls that return MfResult
// test their arguments themselves and finish through done. References are kept as track ids
// grouped by type, and referencesOf is the shared way to a type's list.
bool checkTrack(MfTrack track) {
    setError(track ? kMfNoErr : kMfInvalidTrack);
    return track != nullptr;
}

// Keeps one id list per type by searching before appending. The returned pointer leads into
// track.references, so use it before another type is added, which may move the lists.
std::vector<uint32_t>* referencesOf(Track& track, MfFourCC type, bool create) {
    for (auto& [t, ids] : track.references)
        if (t == type) return &ids;
    if (!create) return nullptr;
    track.references.emplace_back(type, std::vector<uint32_t>{});
    return &track.references.back().second;
}

}  // namespace

namespace movara::ops {

int32_t mf_get_track_id(MfTrack track) {
    if (!checkTrack(track)) return 0;
    return int32_t(track->id);
}

MfMedia mf_get_track_media(MfTrack track) {
    if (!checkTrack(track)) return nullptr;
    return track->media.get();
}

MfMovie mf_get_track_movie(MfTrack track) {
    if (!checkTrack(track)) return nullptr;
    return track->movie;
}

uint8_t mf_get_track_enabled(MfTrack track) {
    if (!checkTrack(track)) return 0;
    return track->enabled() ? 1 : 0;
}

void mf_set_track_enabled(MfTrack track, uint8_t enabled) {
    if (!checkTrack(track)) return;
    // Only bit 0 changes; the other header flags keep their values.
    if (enabled)
        track->headerFlags |= 1;
    else
        track->headerFlags &= ~1u;
}

int16_t mf_get_track_layer(MfTrack track) {
    if (!checkTrack(track)) return 0;
    return track->layer;
}

void mf_set_track_layer(MfTrack track, int16_t layer) {
    if (checkTrack(track)) track->layer = layer;
}

void mf_get_track_dimensions(MfTrack track, MfFixed* width, MfFixed* height) {
    if (!checkTrack(track)) return;
    if (width) *width = track->width;
    if (height) *height = track->height;
}

void mf_set_track_dimensions(MfTrack track, MfFixed width, MfFixed height) {
    if (!checkTrack(track)) return;
    track->width = width;
    track->height = height;
}

int32_t mf_get_track_duration(MfTrack track) {
    if (!checkTrack(track)) return 0;
    // The 64-bit duration is capped at INT32_MAX before the cast, so a very long track does not
    // turn negative.
    return int32_t(std::min<int64_t>(track->duration(), INT32_MAX));
}

int16_t mf_get_track_volume(MfTrack track) {
    if (!checkTrack(track)) return 0;
    return track->volume;
}

MfFixed mf_get_track_edit_rate(MfTrack track, int32_t atTime) {
    if (!checkTrack(track)) return 0;
    // A track without edits has no entry to look up and reports 0x10000, the rate that empty edits
    // are also given on insertion.
    if (track->edits.empty()) return 0x10000;
    int k = editAt(*track, atTime, nullptr);
    if (k < 0) {
        setError(kMfInvalidTime);
        return 0;
    }
    return track->edits[size_t(k)].rate;
}

void mf_next_sample_time(MfTrack track, uint16_t flags, int32_t time, MfFixed rate, int32_t* nextTime,
                         int32_t* duration) {
    // The outputs are filled before the track is checked, so a null track still leaves -1 and 0 in
    // them. Either pointer may be null.
    if (nextTime) *nextTime = -1;
    if (duration) *duration = 0;
    if (!checkTrack(track)) return;
    int64_t next = -1, d = 0;
    nextInterestingTime(*track, flags, time, &next, &d);
    // A time that does not fit 32 bits is reported as -1 rather than cut to a wrong value.
    if (next > INT32_MAX) next = -1;
    if (nextTime) *nextTime = int32_t(next);
    if (duration) *duration = int32_t(std::min<int64_t>(d, INT32_MAX));
}

int32_t mf_track_time_to_media_time(int32_t trackTime, MfTrack track) {
    if (!checkTrack(track)) return -1;
    int64_t m = trackToMedia(*track, trackTime);
    return m > INT32_MAX ? -1 : int32_t(m);
}

MfTrack mf_get_track_reference(MfTrack track, MfFourCC refType, int32_t index) {
    if (!checkTrack(track)) return nullptr;
    auto* ids = referencesOf(*track, refType, false);
    // The index is 1-based. An id of 0 marks a gap left by mf_set_track_reference and gives null,
    // just as an index out of range does.
    if (!ids || index < 1 || size_t(index) > ids->size() || (*ids)[size_t(index - 1)] == 0) return nullptr;
    return track->movie ? track->movie->trackById((*ids)[size_t(index - 1)]) : nullptr;
}

MfFourCC mf_get_next_track_reference_type(MfTrack track, MfFourCC refType) {
    if (!checkTrack(track)) return 0;
    // A refType of 0 takes the first type with a non-empty list. Otherwise the loop passes refType
    // and returns the next such type, or 0 when refType is the last or is not found.
    bool take = refType == 0;
    for (const auto& [type, ids] : track->references) {
        if (ids.empty()) continue;
        if (take) return type;
        if (type == refType) take = true;
    }
    return 0;
}

int32_t mf_get_track_reference_count(MfTrack track, MfFourCC refType) {
    if (!checkTrack(track)) return 0;
    auto* ids = referencesOf(*track, refType, false);
    return ids ? int32_t(ids->size()) : 0;
}

MfResult mf_add_track_reference(MfTrack track, MfTrack referenced, MfFourCC refType, int32_t* index) {
    if (!track || !referenced) return done(kMfInvalidTrack);
    // References are stored as bare ids and looked up in the track's own movie, so both tracks
    // must belong to the same one.
    if (referenced->movie != track->movie || refType == 0) return done(kMfParamErr);
    auto* ids = referencesOf(*track, refType, true);
    ids->push_back(referenced->id);
    if (index) *index = int32_t(ids->size());
    return done(kMfNoErr);
}

MfResult mf_set_track_reference(MfTrack track, MfTrack referenced, MfFourCC refType, int32_t index) {
    if (!track || !referenced) return done(kMfInvalidTrack);
    if (referenced->movie != track->movie || refType == 0 || index < 1) return done(kMfParamErr);
    auto* ids = referencesOf(*track, refType, true);
    // An index past the end grows the list with zero ids. Setting index 3 on a list holding only
    // id 5 gives 5, 0 and the new id, and mf_get_track_reference_count then reports 3.
    if (size_t(index) > ids->size()) ids->resize(size_t(index), 0);
    (*ids)[size_t(index - 1)] = referenced->id;
    return done(kMfNoErr);
}

MfResult mf_insert_media_into_track(MfTrack track, int32_t trackStart, int32_t mediaTime, int32_t mediaDuration,
                                    MfFixed rate) {
    if (!track) return done(kMfInvalidTrack);
    if (!track->media) return done(kMfInvalidMedia);
    // A mediaTime of -1 asks for an empty edit, and a trackStart of -1 is passed on to insertEdit.
    if (trackStart < -1 || mediaTime < -1 || mediaDuration <= 0 || rate <= 0) return done(kMfParamErr);
    // The sum is made in 64 bits: 2000000000 + 2000000000 would overflow an int32_t and could slip
    // under the media's duration.
    if (mediaTime >= 0 && int64_t(mediaTime) + mediaDuration > int64_t(track->media->table.duration()))
        return done(kMfInvalidDuration);
    Edit e{editDurationFor(*track, mediaDuration, rate), mediaTime, rate, mediaTime >= 0 ? mediaDuration : 0};
    // An empty edit plays no media, so it is stored with rate 0x10000 whatever the caller passed.
    // editDurationFor has already used the caller's rate by then.
    if (mediaTime < 0) e.rate = 0x10000;
    return done(insertEdit(*track, trackStart, e));
}

MfResult mf_scale_track_segment(MfTrack track, int32_t start, int32_t oldDuration, int32_t newDuration) {
    if (!track) return done(kMfInvalidTrack);
    return done(scaleSegment(*track, start, oldDuration, newDuration));
}

MfUserData mf_get_track_user_data(MfTrack track) {
    if (!checkTrack(track)) return nullptr;
    // The result points into the track itself and is valid only as long as the track is.
    return &track->userData;
}

}  // namespace movara::ops
