// Movie kind detection and the validation selector.
#include "component/movie_kind.h"

#include "movara/big_endian.h"
#include "platform/framework.h"

namespace {

constexpr MfFourCC kWorldType = mfFourCC("pnvx");
constexpr MfFourCC kPanoramaType = mfFourCC("pano");
constexpr MfFourCC kObjectType = mfFourCC("obje");
constexpr MfFourCC kPanoramaV1Type = mfFourCC("STpn");
constexpr MfFourCC kControllerTypeItem = mfFourCC("ctyp");
constexpr MfFourCC kObjectController = mfFourCC("stna");
constexpr MfFourCC kPanoramaControllerUpper = mfFourCC("STpn");
constexpr MfFourCC kPanoramaControllerLower = mfFourCC("stpn");

// The node track lookups in classifyMovie use the first value, the world and 'STpn' lookups the
// second, which adds bit 4 to restrict the search to enabled tracks.
constexpr int32_t kByMediaType = 1;
constexpr int32_t kByMediaTypeEnabledOnly = 5;

constexpr uint16_t kNextSample = 0x0001;
constexpr uint16_t kAtOrAfterTime = 0x4000;
constexpr uint16_t kIgnoreActiveSegment = 0x8000;
constexpr MfFixed kNormalRate = 0x10000;

// The answer for a VR 2.0 node track: one node or several.
MovieKind nodeKind(MfTrack track, MovieKind single) {
    // Anything but exactly one sample gives 'vrm2', so a node track with no samples does too.
    return countTrackSamples(track) == 1 ? single : mfFourCC("vrm2");
}

}  // namespace

// Steps from sample to sample by start time. With samples at 0 and 600 the first search finds 0 (n
// = 1), the next 600 (n = 2), and the one after that gives -1, so the result is 2.
int32_t countTrackSamples(MfTrack track) {
    int32_t n = 0;
    int32_t time = 0;
    bool first = true;
    for (;;) {
        uint16_t flags = kNextSample | kIgnoreActiveSegment;
        // Only the first search accepts a sample at the given time itself; without that a sample
        // starting at 0 would be missed.
        if (first) {
            flags |= kAtOrAfterTime;
            first = false;
        }
        int32_t next = -1;
        int32_t duration = 0;
        mf_next_sample_time(track, flags, time, kNormalRate, &next, &duration);
        if (next == -1) return n;
        // A later search that returns the same time has made no progress and would loop forever.
        // The first search is exempt, because 0 is a valid first result there.
        if (!(flags & kAtOrAfterTime) && next == time) return n;
        time = next;
        ++n;
    }
}

// The order of the tests decides: an enabled world track settles the answer within its branch, and
// the 'STpn' track and the controller type are consulted only without one.
MovieKind classifyMovie(MfMovie movie) {
    if (MfTrack world = mf_find_track_by_type(movie, 1, kWorldType, kByMediaTypeEnabledOnly)) {
        if (countTrackSamples(world) != 1) return mfFourCC("vrm2");
        if (MfTrack panorama = mf_find_track_by_type(movie, 1, kPanoramaType, kByMediaType))
            return nodeKind(panorama, mfFourCC("vrp2"));
        if (MfTrack object = mf_find_track_by_type(movie, 1, kObjectType, kByMediaType))
            return nodeKind(object, mfFourCC("vro2"));
        return 0;
    }
    if (MfTrack panorama = mf_find_track_by_type(movie, 1, kPanoramaV1Type, kByMediaTypeEnabledOnly))
        return countTrackSamples(panorama) == 1 ? mfFourCC("vrp1") : mfFourCC("vrm1");

    uint8_t item[4] = {0, 0, 0, 0};
    if (mf_get_user_data_item(mf_get_movie_user_data(movie), item, 4, kControllerTypeItem, 0) != kMfNoErr) return 0;
    const MfFourCC controller = readBigEndian32(item);
    if (controller == kObjectController) return mfFourCC("vro1");
    if (controller == kPanoramaControllerUpper || controller == kPanoramaControllerLower) return mfFourCC("vrp1");
    return 0;
}

int32_t validateMovie(FlattenerGlobals*, MfMovie movie, MfTrack, uint8_t* valid) {
    if (valid == nullptr) return 0;
    if (movie == nullptr) {
        *valid = 0;
        return 0;
    }
    int32_t start = 0;
    int32_t duration = 0;
    mf_get_movie_active_segment(movie, &start, &duration);
    // The segment is opened to the whole movie for classification. Nothing returns before the
    // saved values are put back below.
    mf_set_movie_active_segment(movie, -1, -1);
    const MovieKind kind = classifyMovie(movie);
    *valid =
        (kind == mfFourCC("vrp1") || kind == mfFourCC("vrp2") || kind == mfFourCC("vro1") || kind == mfFourCC("vro2"))
            ? 1
            : 0;
    mf_set_movie_active_segment(movie, start, duration);
    return 0;
}
