// The movie kinds the plug-in tells apart, the rules that decide a movie's
// kind, and the kinds' names: one implementation for the plug-in's validation
// and settings dialog and for a host that explains its decisions.
//
// Header-only, so that the plug-in and a host compile the same rules without
// linking each other's code. Each side passes the framework's movie queries
// as it calls them (MovieQueries).
#pragma once

#include <cstdint>

#include "movara/types.h"

namespace panovex {

typedef MfFourCC MovieKind;
constexpr MovieKind kPanoramaV2 = mfFourCC("vrp2");
constexpr MovieKind kPanoramaV1 = mfFourCC("vrp1");
constexpr MovieKind kObjectV2 = mfFourCC("vro2");
constexpr MovieKind kObjectV1 = mfFourCC("vro1");
constexpr MovieKind kMultiNodeV2 = mfFourCC("vrm2");
constexpr MovieKind kMultiNodeV1 = mfFourCC("vrm1");
constexpr MovieKind kNotVr = 0;

// The single-node kinds, which the plug-in exports.
constexpr bool canFlatten(MovieKind kind) {
    return kind == kPanoramaV2 || kind == kPanoramaV1 || kind == kObjectV2 || kind == kObjectV1;
}
// Panoramas carry a preview.
constexpr bool takesPreview(MovieKind kind) { return kind == kPanoramaV2 || kind == kPanoramaV1; }
// The object exporters refuse a movie with a sound track.
constexpr bool refusesSoundTrack(MovieKind kind) { return kind == kObjectV2 || kind == kObjectV1; }

struct KindNames {
    MovieKind kind;
    const char* name;         // within a sentence: "flattened a.mov (VR 2.0 panorama)"
    const char* description;  // standing alone, with whether it can be exported
};
constexpr KindNames kKindNames[] = {
    {kPanoramaV2, "VR 2.0 panorama", "VR 2.0 panorama"},
    {kPanoramaV1, "VR 1.0 panorama", "VR 1.0 panorama"},
    {kObjectV2, "VR 2.0 object movie", "VR 2.0 object movie"},
    {kObjectV1, "VR 1.0 object movie", "VR 1.0 object movie"},
    {kMultiNodeV2, "multi-node VR 2.0 movie", "VR 2.0 movie with several nodes (not exportable)"},
    {kMultiNodeV1, "multi-node VR 1.0 panorama", "VR 1.0 panorama with several nodes (not exportable)"},
    {kNotVr, "movie that is not a VR movie", "not a VR movie the flattener knows"},
};
constexpr const KindNames& namesOf(MovieKind kind) {
    for (const KindNames& names : kKindNames)
        if (names.kind == kind) return names;
    return kKindNames[sizeof kKindNames / sizeof kKindNames[0] - 1];
}

// Media types and the controller types of the 'ctyp' movie user data.
constexpr MfFourCC kWorldMediaType = mfFourCC("pnvx");
constexpr MfFourCC kPanoramaMediaType = mfFourCC("pano");
constexpr MfFourCC kObjectMediaType = mfFourCC("obje");
constexpr MfFourCC kPanoramaV1MediaType = mfFourCC("STpn");
constexpr MfFourCC kControllerTypeItem = mfFourCC("ctyp");
constexpr MfFourCC kObjectController = mfFourCC("stna");
constexpr MfFourCC kPanoramaControllerUpper = mfFourCC("STpn");
constexpr MfFourCC kPanoramaControllerLower = mfFourCC("stpn");

// Track lookup flags of mf_find_track_by_type.
constexpr int32_t kByMediaType = 1;
constexpr int32_t kByMediaTypeEnabledOnly = 5;

// The framework's movie queries, as the caller reaches them.
struct MovieQueries {
    MfTrack (*findTrackByType)(MfMovie movie, int32_t index, MfFourCC mediaType, int32_t flags);
    void (*nextSampleTime)(MfTrack track, uint16_t flags, int32_t time, MfFixed rate, int32_t* nextTime,
                           int32_t* duration);
    MfUserData (*getMovieUserData)(MfMovie movie);
    MfResult (*getUserDataItem)(MfUserData userData, void* buffer, int32_t size, MfFourCC type, int32_t index);
    void (*getMovieActiveSegment)(MfMovie movie, int32_t* start, int32_t* duration);
    void (*setMovieActiveSegment)(MfMovie movie, int32_t start, int32_t duration);
};

// Why a movie has its kind.
enum class Finding {
    vrMovie,              // one node: kind says which
    multiNodeWorld,       // a VR 2.0 world track without exactly one sample; nodes is its count
    multiNodePanorama,    // a VR 2.0 panorama track with `nodes` samples
    multiNodeObject,      // a VR 2.0 object track with `nodes` samples
    multiNodePanoramaV1,  // a VR 1.0 panorama track with `nodes` samples
    worldWithoutNode,     // a VR 2.0 world track with neither a panorama nor an object track
    disabledWorld,        // no VR track that counts, but a disabled VR 2.0 world track
    noVrTrack,            // no VR track and no controller type
    unknownController,    // a controller type that is not a VR one
};

struct Classification {
    MovieKind kind;
    Finding finding;
    int32_t nodes;  // the sample count behind a multi-node finding, else 1 or 0
};

// Sample start times of a track, whatever its active segment.
inline int32_t countTrackSamples(const MovieQueries& q, MfTrack track) {
    constexpr uint16_t kNextSample = 0x0001;
    constexpr uint16_t kAtOrAfterTime = 0x4000;
    constexpr uint16_t kIgnoreActiveSegment = 0x8000;
    constexpr MfFixed kNormalRate = 0x10000;
    int32_t n = 0;
    int32_t time = 0;
    uint16_t flags = kNextSample | kIgnoreActiveSegment | kAtOrAfterTime;
    for (;;) {
        int32_t next = -1;
        int32_t duration = 0;
        q.nextSampleTime(track, flags, time, kNormalRate, &next, &duration);
        if (next == -1) return n;
        if (!(flags & kAtOrAfterTime) && next == time) return n;
        time = next;
        ++n;
        flags = kNextSample | kIgnoreActiveSegment;
    }
}

// The movie's kind under its current active segment: VR 2.0 by an enabled
// world track, VR 1.0 panoramas by an enabled panorama track, otherwise by
// the controller type.
inline Classification classifyMovie(const MovieQueries& q, MfMovie movie) {
    if (MfTrack world = q.findTrackByType(movie, 1, kWorldMediaType, kByMediaTypeEnabledOnly)) {
        const int32_t worldNodes = countTrackSamples(q, world);
        if (worldNodes != 1) return {kMultiNodeV2, Finding::multiNodeWorld, worldNodes};
        if (MfTrack panorama = q.findTrackByType(movie, 1, kPanoramaMediaType, kByMediaType)) {
            const int32_t n = countTrackSamples(q, panorama);
            if (n != 1) return {kMultiNodeV2, Finding::multiNodePanorama, n};
            return {kPanoramaV2, Finding::vrMovie, 1};
        }
        if (MfTrack object = q.findTrackByType(movie, 1, kObjectMediaType, kByMediaType)) {
            const int32_t n = countTrackSamples(q, object);
            if (n != 1) return {kMultiNodeV2, Finding::multiNodeObject, n};
            return {kObjectV2, Finding::vrMovie, 1};
        }
        return {kNotVr, Finding::worldWithoutNode, 0};
    }
    if (MfTrack panorama = q.findTrackByType(movie, 1, kPanoramaV1MediaType, kByMediaTypeEnabledOnly)) {
        const int32_t n = countTrackSamples(q, panorama);
        if (n != 1) return {kMultiNodeV1, Finding::multiNodePanoramaV1, n};
        return {kPanoramaV1, Finding::vrMovie, 1};
    }

    uint8_t item[4] = {0, 0, 0, 0};
    if (q.getUserDataItem(q.getMovieUserData(movie), item, 4, kControllerTypeItem, 0) != kMfNoErr) {
        if (q.findTrackByType(movie, 1, kWorldMediaType, kByMediaType) != nullptr)
            return {kNotVr, Finding::disabledWorld, 0};
        return {kNotVr, Finding::noVrTrack, 0};
    }
    const MfFourCC controller = MfFourCC(item[0]) << 24 | MfFourCC(item[1]) << 16 | MfFourCC(item[2]) << 8 | item[3];
    if (controller == kObjectController) return {kObjectV1, Finding::vrMovie, 1};
    if (controller == kPanoramaControllerUpper || controller == kPanoramaControllerLower)
        return {kPanoramaV1, Finding::vrMovie, 1};
    return {kNotVr, Finding::unknownController, 0};
}

// The kind of the whole movie: the active segment is cleared for the rules
// and restored afterwards.
inline Classification classifyWholeMovie(const MovieQueries& q, MfMovie movie) {
    int32_t start = 0;
    int32_t duration = 0;
    q.getMovieActiveSegment(movie, &start, &duration);
    q.setMovieActiveSegment(movie, -1, -1);
    const Classification found = classifyMovie(q, movie);
    q.setMovieActiveSegment(movie, start, duration);
    return found;
}

}  // namespace panovex
