// Writes a movie description as a movie file through the movie operations:
// the sample bytes go into the file's 'mdat' as they are added, the movie
// resource follows at the end.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "authoring/authoring.h"
#include "movara/host/movies.h"

namespace authoring {
namespace {

using namespace movara::ops;
using movara::createMovieFile;
using movara::finishMovieFile;

// Owns one handle for a scope, so the early returns in a sample loop still dispose it. Copying is
// deleted because two owners would dispose the same handle twice.
struct HandleOwner {
    MfHandle h = nullptr;
    explicit HandleOwner(MfHandle handle) : h(handle) {}
    ~HandleOwner() { mf_dispose_handle(h); }
    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;
};

// A new handle holding a copy of the bytes (null when memory is short).
MfHandle handleFromBytes(const Bytes& bytes) {
    MfHandle h = mf_new_handle(int32_t(bytes.size()));
    // The copy is skipped for empty bytes, where data() may be null and memcpy must not be given a
    // null pointer.
    if (h != nullptr && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

// Takes the most significant byte first, with shifts of 24, 16, 8 and 0, so 0x61626364 gives
// "abcd".
std::string fourcc(MfFourCC v) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[i] = char(v >> (24 - 8 * i));
    return s;
}

// 16.16 fixed point, rounded to the nearest step: 1.5 becomes 98304.
MfFixed toFixed(double v) { return MfFixed(std::lround(v * 65536.0)); }

// Everything writeMovie relies on, checked before a file is touched.
Status check(const MovieSpec& movie) {
    if (movie.timeScale <= 0) return {kMfParamErr, "the movie time scale must be positive"};
    for (size_t i = 0; i < movie.tracks.size(); ++i) {
        const TrackSpec& t = movie.tracks[i];
        const std::string which = "track " + std::to_string(i + 1) + " ('" + fourcc(t.mediaType) + "')";
        if (t.timeScale <= 0) return {kMfParamErr, which + ": the media time scale must be positive"};
        if (t.samples.empty()) return {kMfParamErr, which + ": a track needs at least one sample"};
        if (t.trackStart < 0) return {kMfParamErr, which + ": the track start must not be negative"};
        int64_t duration = 0;
        for (const SampleSpec& s : t.samples) {
            // addTrack indexes the descriptions with this value unchecked, so the range must hold
            // here. A track without descriptions fails at its first sample.
            if (s.descriptionIndex < 0 || size_t(s.descriptionIndex) >= t.descriptions.size())
                return {kMfParamErr, which + ": a sample names a description it does not have"};
            // One entry holds sampleCount samples of equal size: 4 samples in 4096 bytes are 1024
            // bytes each, while 4098 bytes are refused. The count is known to be positive before
            // the remainder is taken, so nothing divides by zero.
            if (s.duration <= 0 || s.sampleCount <= 0 || s.data.empty() || s.data.size() % size_t(s.sampleCount))
                return {kMfParamErr, which + ": samples need a positive duration and whole equal-sized data"};
            // The duration is per sample, so an entry of 4 samples of 100 units adds 400. It is
            // widened before the multiplication, because the product of two 32-bit values may not
            // fit in 32 bits.
            duration += int64_t(s.duration) * s.sampleCount;
        }
        if (duration > INT32_MAX) return {kMfParamErr, which + ": the media is longer than 32 bits of time"};
        for (const auto& [type, targets] : t.references) {
            // Zeros are empty slots and may stand anywhere but last: {0, 3} passes, {3, 0} does
            // not.
            if (targets.empty() || targets.back() == 0)
                return {kMfParamErr, which + ": a reference list must end with a track"};
            // Targets are 1-based and compared with the count of all tracks, so a track may name
            // one that comes after it.
            for (int32_t target : targets)
                if (target < 0 || size_t(target) > movie.tracks.size())
                    return {kMfParamErr, which + ": a reference names a track the movie does not have"};
        }
    }
    return {};
}

// Adds the samples to a new media between the begin and end of its edits, then places the whole
// media in the track. `created` is set only on success; after a failure the unfinished track stays
// in the movie, which writeMovie disposes as a whole.
Status addTrack(MfMovie movie, MfHandle dataRef, const TrackSpec& spec, MfTrack* created) {
    const std::string which = "track '" + fourcc(spec.mediaType) + "'";
    MfTrack track = mf_new_movie_track(movie, toFixed(spec.width), toFixed(spec.height),
                                       MfFixed8(std::lround(spec.volume * 256.0)));
    if (track == nullptr) return {mf_movie_error(), which + ": the track cannot be made"};
    MfMedia media = mf_new_track_media(track, spec.mediaType, spec.timeScale, dataRef, mfFourCC("alis"));
    if (media == nullptr) return {mf_movie_error(), which + ": the media cannot be made"};
    MfResult err = mf_begin_media_edits(media);
    if (err != kMfNoErr) return {err, which + ": media edits cannot begin"};
    int64_t mediaDuration = 0;
    for (const SampleSpec& s : spec.samples) {
        const Bytes& d = spec.descriptions[size_t(s.descriptionIndex)];
        HandleOwner data(handleFromBytes(s.data));
        HandleOwner description(handleFromBytes(d));
        if (data.h == nullptr || description.h == nullptr) return {kMfMemFull, "no memory for a sample"};
        int32_t time = 0;
        // The flag is inverted: a sync sample passes 0, any other passes 1.
        err = mf_add_media_sample(media, data.h, 0, int32_t(s.data.size()), s.duration, description.h, s.sampleCount,
                                  int16_t(s.sync ? 0 : 1), &time);
        if (err != kMfNoErr) return {err, which + ": a sample cannot be added"};
        mediaDuration += int64_t(s.duration) * s.sampleCount;
    }
    if ((err = mf_end_media_edits(media)) != kMfNoErr) return {err, which + ": media edits cannot end"};
    // The edits must have ended and the full duration be known before the media is placed at
    // trackStart. 0x10000 is 1.0 in the 16.16 form toFixed makes.
    err = mf_insert_media_into_track(track, spec.trackStart, 0, int32_t(mediaDuration), 0x10000);
    if (err != kMfNoErr) return {err, which + ": the media cannot be inserted into the track"};
    mf_set_track_enabled(track, spec.enabled ? 1 : 0);
    if ((err = mf_movie_error()) != kMfNoErr) return {err, which + ": the enabled state cannot be set"};
    MfUserData userData = mf_get_track_user_data(track);
    for (const auto& [type, bytes] : spec.userData) {
        err = mf_add_user_data_item(userData, bytes.data(), int32_t(bytes.size()), type);
        if (err != kMfNoErr) return {err, which + ": a user data item cannot be added"};
    }
    *created = track;
    return {};
}

Status build(MfMovie movie, MfHandle dataRef, const MovieSpec& spec) {
    mf_set_movie_time_scale(movie, spec.timeScale);
    if (MfResult err = mf_movie_error()) return {err, "the movie time scale cannot be set"};
    std::vector<MfTrack> tracks;
    for (const TrackSpec& t : spec.tracks) {
        MfTrack track = nullptr;
        Status s = addTrack(movie, dataRef, t, &track);
        if (!s.ok()) return s;
        tracks.push_back(track);
    }
    // A second pass, because a reference may name a later track and every MfTrack must exist
    // before it can be linked.
    for (size_t i = 0; i < spec.tracks.size(); ++i)
        for (const auto& [type, targets] : spec.tracks[i].references)
            for (size_t k = 0; k < targets.size(); ++k) {
                if (targets[k] == 0) continue;  // an empty slot, filled with 0 by a later index
                // Targets count from 1 and the vector from 0, while the slot number is k + 1: {0,
                // 3} sets slot 2 to tracks[2].
                MfResult err = mf_set_track_reference(tracks[i], tracks[size_t(targets[k] - 1)], type, int32_t(k + 1));
                if (err != kMfNoErr) return {err, "a track reference cannot be set"};
            }
    MfUserData userData = mf_get_movie_user_data(movie);
    for (const auto& [type, bytes] : spec.userData) {
        MfResult err = mf_add_user_data_item(userData, bytes.data(), int32_t(bytes.size()), type);
        if (err != kMfNoErr) return {err, "a movie user data item cannot be added"};
    }
    // This comes last, since the resource it writes has to describe the tracks, references and
    // user data set above.
    if (MfResult err = finishMovieFile(movie)) return {err, "the movie resource cannot be written"};
    return {};
}

}  // namespace

// The description is checked before the file is created, so a refused one leaves whatever is at
// `path` untouched. After creation, both outcomes pass through the same disposal.
Status writeMovie(const std::string& path, const MovieSpec& spec) {
    Status s = check(spec);
    if (!s.ok()) return s;
    MfMovie movie = nullptr;
    MfHandle dataRef = nullptr;
    MfResult err = createMovieFile(path, &movie, &dataRef);
    if (err != kMfNoErr) return {err, "cannot create " + path};
    s = build(movie, dataRef, spec);
    mf_dispose_movie(movie);
    mf_dispose_handle(dataRef);
    // A failed build may already have written sample bytes without a movie resource to describe
    // them, so the partial file is removed.
    if (!s.ok()) ::unlink(path.c_str());
    return s;
}

}  // namespace authoring
