/*
 * Reads the geometry of one VR movie from the records in its samples, or for 'vro1' from a user
 * data item, and returns it as a panorama or an object. The caller passes the kind, which picks
 * one of four branches; another kind gives a result with both optionals empty. Each branch fills a
 * local struct and puts it in the result only after the record it depends on has been read whole.
 */
#include "inspect/movie_geometry.h"

#include <cstring>
#include <vector>

#include "inspect/vr_samples.h"
#include "movara/framework.h"
#include "panovex/movie_kind.h"
#include "panovex/vr_records.h"

namespace pxhost {
namespace {

using namespace movara::ops;
namespace record = panovex::record;

// Takes the bytes from the highest down, so 0x7663796C gives "vcyl". One byte outside 0x20 to 0x7E
// empties the whole result, so a code of 0 reads as not recorded.
std::string fourCC(MfFourCC code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) return "";
        s += c;
    }
    return s;
}

void viewSize(MfTrack track, ObjectGeometry& g) {
    if (track == nullptr) return;
    MfFixed w = 0, h = 0;
    mf_get_track_dimensions(track, &w, &h);
    // Track dimensions are 16.16 fixed point and the shift keeps the whole pixels: 0x01408000,
    // which is 320.5, gives 320.
    g.viewWidth = uint32_t(w >> 16);
    g.viewHeight = uint32_t(h >> 16);
}

double mediaSeconds(MfTrack track, double movieUnits) {
    // Record durations are in the movie's time scale.
    const int32_t scale = track ? mf_get_movie_time_scale(mf_get_track_movie(track)) : 0;
    // A missing track or a scale of 0 gives 0 seconds instead of a division by zero; 1200 units at
    // a scale of 600 give 2 seconds.
    return scale > 0 ? movieUnits / scale : 0;
}

}  // namespace

MovieGeometry movieGeometry(MfMovie movie, MfFourCC kind) {
    MovieGeometry geometry;
    if (kind == mfFourCC("vrp2")) {
        MfTrack node = mf_find_track_by_type(movie, 1, panovex::kPanoramaMediaType, panovex::kByMediaType);
        std::vector<uint8_t> data;
        if (!rootAtomData(firstSample(node).data, panovex::kPanoramaRecordAtom, data)) return geometry;
        const panovex::RecordCopy<record::Pdat> r(data.data(), data.size());
        if (!r.whole) return geometry;
        PanoramaGeometry g;
        g.minPan = r.f32(record::Pdat::minimumPan), g.maxPan = r.f32(record::Pdat::maximumPan);
        g.minTilt = r.f32(record::Pdat::minimumTilt), g.maxTilt = r.f32(record::Pdat::maximumTilt);
        g.minFieldOfView = r.f32(record::Pdat::minimumFieldOfView);
        g.maxFieldOfView = r.f32(record::Pdat::maximumFieldOfView);
        g.defaultPan = r.f32(record::Pdat::defaultPan), g.defaultTilt = r.f32(record::Pdat::defaultTilt);
        g.defaultFieldOfView = r.f32(record::Pdat::defaultFieldOfView);
        g.width = r.u32(record::Pdat::imageWidth), g.height = r.u32(record::Pdat::imageHeight);
        g.tilesAcross = r.u16(record::Pdat::tilesAcross), g.tilesDown = r.u16(record::Pdat::tilesDown);
        g.type = fourCC(panovex::panoramaTypeOf(r));
        geometry.panorama = g;
    } else if (kind == mfFourCC("vrp1")) {
        // The panorama track as the plug-in takes it: the first of its media type, enabled or not.
        MfTrack panorama = mf_find_track_by_type(movie, 1, panovex::kPanoramaV1MediaType, panovex::kByMediaType);
        SampleBytes s = firstSample(panorama);
        using D = record::StpnDescription;
        const panovex::RecordCopy<D> d(s.description.data(), s.description.size());
        if (!d.whole) return geometry;
        PanoramaGeometry g;
        g.type = "vcyl";  // every VR 1.0 panorama is stored rotated
        g.minPan = d.fixed16(D::panStart), g.maxPan = d.fixed16(D::panEnd);
        g.maxTilt = d.fixed16(D::tiltTop), g.minTilt = d.fixed16(D::tiltBottom);
        g.minFieldOfView = d.fixed16(D::minimumFieldOfView), g.maxFieldOfView = d.fixed16(D::maximumFieldOfView);
        g.width = d.u32(D::sceneWidth), g.height = d.u32(D::sceneHeight);
        g.tilesAcross = d.u16(D::sceneTilesAcross), g.tilesDown = d.u16(D::sceneTilesDown);
        // The description has already given size, tiles and limits; the sample data adds only the
        // default view. A header that is not whole leaves those defaults at 0 and the rest is
        // still returned.
        const panovex::RecordCopy<record::PHdr> h(s.data.data(), s.data.size());
        if (h.whole) {
            g.defaultPan = h.fixed16(record::PHdr::defaultPan), g.defaultTilt = h.fixed16(record::PHdr::defaultTilt);
            g.defaultFieldOfView = h.fixed16(record::PHdr::defaultFieldOfView);
        }
        geometry.panorama = g;
    } else if (kind == mfFourCC("vro2")) {
        MfTrack node = mf_find_track_by_type(movie, 1, panovex::kObjectMediaType, panovex::kByMediaType);
        std::vector<uint8_t> data;
        if (!rootAtomData(firstSample(node).data, panovex::kObjectRecordAtom, data)) return geometry;
        using O = record::Obji;
        const panovex::RecordCopy<O> r(data.data(), data.size());
        if (!r.whole) return geometry;
        ObjectGeometry g;
        g.viewStates = r.u16(O::viewStateCount);
        g.columns = r.u32(O::columns), g.rows = r.u32(O::rows);
        g.minPan = r.f32(O::minimumPan), g.maxPan = r.f32(O::maximumPan), g.defaultPan = r.f32(O::defaultPan);
        g.minTilt = r.f32(O::minimumTilt), g.maxTilt = r.f32(O::maximumTilt), g.defaultTilt = r.f32(O::defaultTilt);
        g.fieldOfView = r.f32(O::fieldOfView);
        // The view size comes from the node track's first image reference. Without one, viewSize
        // returns early and both sizes stay 0.
        MfTrack image = mf_get_track_reference(node, panovex::kImageReference, 1);
        viewSize(image, g);
        g.viewSeconds = mediaSeconds(node, double(r.u32(O::viewDuration)));
        geometry.object = g;
    } else if (kind == mfFourCC("vro1")) {
        MfTrack video = mf_find_track_by_type(movie, 1, mfFourCC("vide"), panovex::kByMediaType);
        if (video == nullptr) return geometry;
        using N = record::Navg;
        uint8_t bytes[N::kSize];
        // The item is looked up with the video track's ID as its index, so the record belongs to
        // that track. Returning on an error also keeps the uninitialised bytes from being read.
        if (mf_get_user_data_item(mf_get_movie_user_data(movie), bytes, N::kSize, panovex::kNavigationItem,
                                  mf_get_track_id(video)) != 0)
            return geometry;
        const panovex::RecordCopy<N> r(bytes, sizeof bytes);
        ObjectGeometry g;
        // The cast to uint16_t comes before the widening: a stored 0xFFFF becomes 65535, while a
        // direct conversion would extend the sign to 4294967295.
        g.columns = uint16_t(r.s16(N::columns)), g.rows = uint16_t(r.s16(N::rows));
        g.framesPerView = uint16_t(r.s16(N::framesPerView));
        g.fieldOfView = r.fixed16(N::fieldOfView);
        g.minPan = r.fixed16(N::minimumPan), g.maxPan = r.fixed16(N::maximumPan);
        g.maxTilt = r.fixed16(N::maximumTilt), g.minTilt = r.fixed16(N::minimumTilt);
        g.defaultPan = r.fixed16(N::defaultPan), g.defaultTilt = r.fixed16(N::defaultTilt);
        viewSize(video, g);
        // One view lasts as long as all its frames: 2 frames of 60 units at a time scale of 600
        // give 0.2 seconds.
        g.viewSeconds =
            mediaSeconds(video, double(uint16_t(r.s16(N::framesPerView))) * double(r.s16(N::frameDuration)));
        geometry.object = g;
    }
    return geometry;
}

}  // namespace pxhost
