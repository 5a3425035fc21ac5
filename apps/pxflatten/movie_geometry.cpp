/*
 * Reads the viewing limits, default view and picture size of a VR movie out of its big-endian
 * records, at fixed byte offsets. movieGeometry picks one of four layouts by kind and fills the
 * panorama or the object part only once the record has passed its check. Another kind, or a record
 * that fails, returns the geometry as constructed. VR 2.0 angles are 32-bit floats and VR 1.0
 * angles 16.16 fixed point, hence f32 and fixed.
 */
#include "movie_geometry.h"

#include <cstring>
#include <vector>

#include "movara/big_endian.h"
#include "movara/framework.h"
#include "vr_samples.h"

namespace pxhost {
namespace {

using namespace movara::ops;

// Goes through an integer in host order and memcpy, since reading p through a float pointer would
// break aliasing and alignment rules. 42 B4 00 00 gives 90.0.
double f32(const uint8_t* p) {
    uint32_t bits = readBigEndian32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return double(value);
}
// The cast to int32_t keeps the sign: 00 01 80 00 gives 1.5, FF FF 80 00 gives -0.5.
double fixed(const uint8_t* p) { return double(int32_t(readBigEndian32(p))) / 65536.0; }
uint16_t u16(const uint8_t* p) { return readBigEndian16(p); }

// Returns an empty string when a byte is not printable ASCII, which movieGeometry takes as no type
// given.
std::string fourCC(const uint8_t* p) {
    std::string s(reinterpret_cast<const char*>(p), 4);
    for (char c : s)
        if (c < 0x20 || c > 0x7E) return "";
    return s;
}

void viewSize(MfTrack track, ObjectGeometry& g) {
    if (track == nullptr) return;
    MfFixed w = 0, h = 0;
    mf_get_track_dimensions(track, &w, &h);
    g.viewWidth = uint32_t(w >> 16);
    g.viewHeight = uint32_t(h >> 16);
}

}  // namespace

MovieGeometry movieGeometry(MfMovie movie, MfFourCC kind) {
    MovieGeometry geometry;
    if (kind == mfFourCC("vrp2")) {
        MfTrack node = mf_find_track_by_type(movie, 1, mfFourCC("pano"), 1);
        std::vector<uint8_t> r;
        // This length check has to precede the reads below, which reach byte 79 of the record.
        if (!rootAtomData(firstSample(node).data, mfFourCC("pdat"), r) || r.size() < 84) return geometry;
        PanoramaGeometry g;
        g.minPan = f32(&r[12]), g.maxPan = f32(&r[16]), g.minTilt = f32(&r[20]), g.maxTilt = f32(&r[24]);
        g.minFieldOfView = f32(&r[28]), g.maxFieldOfView = f32(&r[32]);
        g.defaultPan = f32(&r[36]), g.defaultTilt = f32(&r[40]), g.defaultFieldOfView = f32(&r[44]);
        g.width = readBigEndian32(&r[48]), g.height = readBigEndian32(&r[52]);
        g.tilesAcross = u16(&r[56]), g.tilesDown = u16(&r[58]);
        g.type = fourCC(&r[76]);
        // Bit 0 of the word at 72 decides when the type is unreadable: 1 gives hcyl, 2 gives vcyl.
        if (g.type.empty()) g.type = (readBigEndian32(&r[72]) & 1) ? "hcyl" : "vcyl";
        geometry.panorama = g;
    } else if (kind == mfFourCC("vrp1")) {
        MfTrack panorama = mf_find_track_by_type(movie, 1, mfFourCC("STpn"), 5);
        SampleBytes s = firstSample(panorama);
        if (s.description.size() < 152) return geometry;
        const uint8_t* d = s.description.data();
        PanoramaGeometry g;
        g.type = "vcyl";  // every VR 1.0 panorama is stored rotated
        g.minPan = fixed(d + 92), g.maxPan = fixed(d + 96), g.maxTilt = fixed(d + 100), g.minTilt = fixed(d + 104);
        g.minFieldOfView = fixed(d + 108), g.maxFieldOfView = fixed(d + 112);
        g.width = readBigEndian32(d + 116), g.height = readBigEndian32(d + 120);
        g.tilesAcross = u16(d + 130), g.tilesDown = u16(d + 132);
        // The limits come from the sample description but the default view from the sample itself,
        // so a sample under 24 bytes loses only the defaults.
        if (s.data.size() >= 24) {
            g.defaultPan = fixed(&s.data[12]), g.defaultTilt = fixed(&s.data[16]);
            g.defaultFieldOfView = fixed(&s.data[20]);
        }
        geometry.panorama = g;
    } else if (kind == mfFourCC("vro2")) {
        MfTrack node = mf_find_track_by_type(movie, 1, mfFourCC("obje"), 1);
        std::vector<uint8_t> r;
        if (!rootAtomData(firstSample(node).data, mfFourCC("obji"), r) || r.size() < 88) return geometry;
        ObjectGeometry g;
        g.viewStates = u16(&r[6]);
        g.columns = readBigEndian32(&r[16]), g.rows = readBigEndian32(&r[20]);
        g.minPan = f32(&r[28]), g.maxPan = f32(&r[32]), g.defaultPan = f32(&r[36]);
        g.minTilt = f32(&r[40]), g.maxTilt = f32(&r[44]), g.defaultTilt = f32(&r[48]);
        g.fieldOfView = f32(&r[56]);
        MfTrack image = mf_get_track_reference(node, mfFourCC("imgt"), 1);
        viewSize(image, g);
        MfMedia media = image ? mf_get_track_media(image) : nullptr;
        const int32_t scale = media ? mf_get_media_time_scale(media) : 0;
        // Without a positive time scale viewSeconds keeps its initial value, which also avoids
        // dividing by zero.
        if (scale > 0) g.viewSeconds = double(readBigEndian32(&r[12])) / scale;
        geometry.object = g;
    } else if (kind == mfFourCC("vro1")) {
        MfTrack video = mf_find_track_by_type(movie, 1, mfFourCC("vide"), 1);
        if (video == nullptr) return geometry;
        uint8_t r[48];
        // The item is selected by the video track's ID. A nonzero result must return here, because
        // r is uninitialised until the call succeeds.
        if (mf_get_user_data_item(mf_get_movie_user_data(movie), r, 48, mfFourCC("NAVG"), mf_get_track_id(video)) != 0)
            return geometry;
        ObjectGeometry g;
        g.columns = u16(r + 2), g.rows = u16(r + 4), g.framesPerView = u16(r + 8);
        g.fieldOfView = fixed(r + 16);
        g.minPan = fixed(r + 20), g.maxPan = fixed(r + 24), g.maxTilt = fixed(r + 28), g.minTilt = fixed(r + 32);
        g.defaultPan = fixed(r + 36), g.defaultTilt = fixed(r + 40);
        viewSize(video, g);
        MfMedia media = mf_get_track_media(video);
        const int32_t scale = media ? mf_get_media_time_scale(media) : 0;
        // Frames per view times the signed ticks of each: 8 frames of 75 ticks at scale 600 give
        // 1.0 second.
        if (scale > 0) g.viewSeconds = double(u16(r + 8)) * double(int16_t(u16(r + 10))) / scale;
        geometry.object = g;
    }
    return geometry;
}

}  // namespace pxhost
