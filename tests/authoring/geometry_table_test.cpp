// The geometry make writes, case by case: a photo with a marker where the
// default view should look (by --view, or by the photo's XMP heading, pitch and
// field of view), made into 'hcyl', 'vcyl' and VR 1.0 panoramas. The records
// must hold that view, and the marker, found in the stored tiles and read back
// by the convention of docs/geometry.md (left edge = maximum pan, horizon at
// r x tan(maxTilt), rotated layouts with the minimum pan on top), must lie at it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>

#include "photo_files.h"

using namespace px;
using namespace phototest;
using authoring::Bytes;
using authoring::MovieSpec;
using authoring::Projection;
using authoring::Status;
using authoring::TileCodec;
using authoring::VrMovieOptions;

namespace {

// The difference of two angles, in -180 .. 180.
double angleBetween(double a, double b) { return std::remainder(a - b, 360.0); }

uint32_t u32At(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
float floatAt(const Bytes& b, size_t at) {
    const uint32_t v = u32At(b, at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
double fixedAt(const Bytes& b, size_t at) { return int32_t(u32At(b, at)) / 65536.0; }
int u16At(const Bytes& b, size_t at) { return b[at] << 8 | b[at + 1]; }

// A panorama as its records and stored tiles say, put back unrotated.
struct Stored {
    std::string type;  // "hcyl" or "vcyl" (every VR 1.0 panorama)
    double minPan = 0, maxPan = 0, minTilt = 0, maxTilt = 0, minFov = 0, maxFov = 0;
    double pan = 0, tilt = 0, fov = 0;
    int across = 0, down = 0, tileWidth = 0, tileHeight = 0;
    RgbImage image;  // unrotated: the left edge looks at maxPan
};

Stored readBack(const MovieSpec& spec, bool v1) {
    Stored s;
    const authoring::TrackSpec& tiles = v1 ? spec.tracks[1] : spec.tracks[2];
    if (v1) {
        const Bytes& d = spec.tracks[0].descriptions[0];
        const Bytes& header = spec.tracks[0].samples[0].data;
        s.type = "vcyl";
        s.minPan = fixedAt(d, 92), s.maxPan = fixedAt(d, 96), s.maxTilt = fixedAt(d, 100), s.minTilt = fixedAt(d, 104);
        s.minFov = fixedAt(d, 108), s.maxFov = fixedAt(d, 112);
        s.across = u16At(d, 130), s.down = u16At(d, 132);
        s.pan = fixedAt(header, 12), s.tilt = fixedAt(header, 16), s.fov = fixedAt(header, 20);
    } else {
        const Bytes& node = spec.tracks[1].samples[0].data;
        Bytes r;
        for (size_t i = 0; i + 4 <= node.size(); ++i)
            if (std::memcmp(&node[i], "pdat", 4) == 0) r.assign(node.begin() + ptrdiff_t(i) + 16, node.end());
        if (r.size() < 84) return s;
        s.type = std::string(reinterpret_cast<const char*>(&r[76]), 4);
        s.minPan = floatAt(r, 12), s.maxPan = floatAt(r, 16), s.minTilt = floatAt(r, 20), s.maxTilt = floatAt(r, 24);
        s.minFov = floatAt(r, 28), s.maxFov = floatAt(r, 32);
        s.pan = floatAt(r, 36), s.tilt = floatAt(r, 40), s.fov = floatAt(r, 44);
        s.across = u16At(r, 56), s.down = u16At(r, 58);
        if ((u32At(r, 72) & 1) != (s.type == "hcyl" ? 1u : 0u)) s.type += " (flags disagree)";
    }
    s.tileWidth = int(tiles.width), s.tileHeight = int(tiles.height);
    const int sw = s.across * s.tileWidth, sh = s.down * s.tileHeight;
    const bool rotated = s.type == "vcyl";
    s.image = solid(rotated ? sh : sw, rotated ? sw : sh, 0, 0, 0);
    for (int k = 0; k < s.across * s.down && size_t(k) < tiles.samples.size(); ++k) {
        const RgbImage tile = rawTile(tiles.samples[size_t(k)].data, s.tileWidth, s.tileHeight);
        for (int y = 0; y < s.tileHeight; ++y)
            for (int x = 0; x < s.tileWidth; ++x) {
                const int sx = (k % s.across) * s.tileWidth + x, sy = (k / s.across) * s.tileHeight + y;
                // Stored turned a quarter anticlockwise: stored (sx, sy) is unrotated (W - 1 - sy, sx).
                const int ux = rotated ? sh - 1 - sy : sx, uy = rotated ? sx : sy;
                std::memcpy(&s.image.pixels[(size_t(uy) * s.image.width + ux) * 3],
                            &tile.pixels[(size_t(y) * s.tileWidth + x) * 3], 3);
            }
    }
    return s;
}

// The centre of the marker in the unrotated image (x as a circular mean when the panorama closes).
bool markerCentre(const RgbImage& image, bool closes, double* cx, double* cy) {
    double sc = 0, ss = 0, sx = 0, sy = 0, n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 3];
            if (std::abs(p[0] - kRed[0]) + std::abs(p[1] - kRed[1]) + std::abs(p[2] - kRed[2]) >= 60) continue;
            const double a = 2 * kPi * (x + 0.5) / image.width;
            sc += std::cos(a), ss += std::sin(a), sx += x + 0.5, sy += y + 0.5, n += 1;
        }
    if (n == 0) return false;
    *cx = closes ? std::fmod(std::atan2(ss, sc) / (2 * kPi) + 1, 1) * image.width : sx / n;
    *cy = sy / n;
    return true;
}

// The photo's XMP panorama properties (equirectangular).
struct Xmp {
    double fullWidth, fullHeight, croppedWidth, croppedHeight, left, top;
    std::optional<double> heading, pitch, hfov, pose;
};

std::string xmpPacket(const Xmp& x) {
    std::ostringstream p;
    p << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
         "xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\" GPano:ProjectionType=\"equirectangular\""
      << " GPano:FullPanoWidthPixels=\"" << x.fullWidth << "\" GPano:FullPanoHeightPixels=\"" << x.fullHeight
      << "\" GPano:CroppedAreaImageWidthPixels=\"" << x.croppedWidth << "\" GPano:CroppedAreaImageHeightPixels=\""
      << x.croppedHeight << "\" GPano:CroppedAreaLeftPixels=\"" << x.left << "\" GPano:CroppedAreaTopPixels=\"" << x.top
      << "\"";
    if (x.heading) p << " GPano:InitialViewHeadingDegrees=\"" << *x.heading << "\"";
    if (x.pitch) p << " GPano:InitialViewPitchDegrees=\"" << *x.pitch << "\"";
    if (x.hfov) p << " GPano:InitialHorizontalFOVDegrees=\"" << *x.hfov << "\"";
    if (x.pose) p << " GPano:PoseHeadingDegrees=\"" << *x.pose << "\"";
    p << "/></rdf:RDF></x:xmpmeta>";
    return p.str();
}

struct Case {
    const char* name;
    const char* kind;  // "vrp2" or "vrp1"
    bool vcyl;
    Projection projection;
    int photoWidth, photoHeight;
    int tilesAcross, tilesDown;      // as stored; 0 = make's default
    std::optional<double> coverage;  // --coverage (no XMP)
    std::optional<Xmp> xmp;
    std::optional<double> viewPan, viewTilt, viewFov;  // --view
    // What the records must say, and where the marker must be.
    double pan, tilt, fov;
    double minPan, maxPan, minTilt, maxTilt;
};

// The photo column and row the case's marker goes to, by the photo's own geometry:
// by the convention for --view, by the compass (clockwise, the centre at the pose) for XMP.
void markerInPhoto(const Case& c, double* x, double* y) {
    const double w = c.photoWidth, h = c.photoHeight;
    if (c.xmp) {
        const Xmp& m = *c.xmp;
        const double coverage = 360 * m.croppedWidth / m.fullWidth;
        *x = w / 2 + angleBetween(m.heading.value_or(0), m.pose.value_or(0)) / coverage * w;
        *x = std::fmod(*x + w, w);
        *y = (90 - m.pitch.value_or(0)) / 180 * m.fullHeight - m.top;
        return;
    }
    const double coverage = c.coverage.value_or(360);
    *x = (c.maxPan - c.pan) / coverage * w;
    if (coverage >= 360) *x = std::fmod(*x + w, w);
    if (c.projection == Projection::Equirectangular) {
        const double vfov = coverage * h / w;  // square pixels
        *y = (vfov / 2 - c.tilt) / vfov * h;
    } else {
        const double radius = w / rad(coverage);
        *y = h / 2 - radius * std::tan(rad(c.tilt));
    }
}

TEST(MakeGeometry, RecordsAndMarkerFollowTheConvention) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg writes the photos";
    const Projection E = Projection::Equirectangular, C = Projection::Cylindrical;
    const double top = 60, vfov4x3of80 = deg(2 * std::atan(std::tan(rad(40)) * 0.75));
    // clang-format off: one row per case
    const Case cases[] = {
        // --view, all around (0 .. 360), equirectangular cut at +-60.
        {"hcyl, pan 0 on the seam", "vrp2", false, E, 720, 360, 4, 1, {}, {}, 0, 0, {}, 0, 0, 60, 0, 360, -top, top},
        {"hcyl 8x2, pan 158", "vrp2", false, E, 720, 360, 8, 2, {}, {}, 158, -20, 60, 158, -20, 60, 0, 360, -top, top},
        {"hcyl, pan 90", "vrp2", false, E, 720, 360, 6, 1, {}, {}, 90, 25, {}, 90, 25, 60, 0, 360, -top, top},
        {"vcyl, pan 200", "vrp2", true, E, 720, 360, 1, 8, {}, {}, 200, 10, 65, 200, 10, 65, 0, 360, -top, top},
        {"VR 1.0, pan 300", "vrp1", false, E, 720, 360, 1, 6, {}, {}, 300, -30, {}, 300, -30, 60, 0, 360, -top, top},
        {"cylindrical hcyl, pan 30",
         "vrp2",
         false,
         C,
         720,
         200,
         8,
         1,
         {},
         {},
         30,
         12,
         {},
         30,
         12,
         60,
         0,
         360,
         -deg(std::atan(100 / (720 / (2 * kPi)))),
         deg(std::atan(100 / (720 / (2 * kPi))))},
        // --view, part of the circle (centred on 180).
        {"hcyl, a third, pan 200",
         "vrp2",
         false,
         E,
         240,
         180,
         3,
         1,
         120,
         {},
         200,
         15,
         {},
         200,
         15,
         60,
         120,
         240,
         -45,
         45},
        {"VR 1.0, half, pan 158",
         "vrp1",
         false,
         E,
         360,
         180,
         1,
         4,
         180,
         {},
         158,
         -10,
         {},
         158,
         -10,
         60,
         90,
         270,
         -45,
         45},
        {"vcyl, two thirds, pan 90", "vrp2", true, E, 480, 180, 1, 4, 240, {}, 90, 0, {}, 90, 0, 60, 60, 300, -45, 45},
        // XMP: the heading without a pose looks from the image's centre; clockwise, so pan = 180 - 150.
        {"XMP hcyl, heading 150",
         "vrp2",
         false,
         E,
         720,
         360,
         8,
         1,
         {},
         Xmp{720, 360, 720, 360, 0, 0, 150, {}, {}, {}},
         {},
         {},
         {},
         30,
         0,
         60,
         0,
         360,
         -top,
         top},
        // With a pose of 100: the centre looks at heading 100; heading 190 is 90 degrees to the right.
        {"XMP VR 1.0, pose 100, heading 190, pitch 10, hfov 80",
         "vrp1",
         false,
         E,
         720,
         360,
         1,
         8,
         {},
         Xmp{720, 360, 720, 360, 0, 0, 190, 10, 80, 100},
         {},
         {},
         {},
         90,
         10,
         vfov4x3of80,
         0,
         360,
         -top,
         top},
        // A crop of 120 degrees from the full panorama's column 270 of 1080: pans 270 down to 150;
        // heading 350 against pose 340 is 10 degrees right of the centre (210).
        {"XMP vcyl, crop 150..270, pose 340, heading 350",
         "vrp2",
         true,
         E,
         360,
         270,
         1,
         3,
         {},
         Xmp{1080, 540, 360, 270, 270, 135, 350, -5, {}, 340},
         {},
         {},
         {},
         200,
         -5,
         60,
         150,
         270,
         -45,
         45},
        // Off-centre tilt: cut from the lower part of the sphere, +11 down to -60; the horizon near the top.
        {"XMP hcyl 8x2, tilt -60..11, heading 240",
         "vrp2",
         false,
         E,
         720,
         142,
         8,
         2,
         {},
         Xmp{720, 360, 720, 142, 0, 158, 240, -20, {}, {}},
         {},
         {},
         {},
         300,
         -20,
         60,
         0,
         360,
         -60,
         11},
        {"XMP VR 1.0, tilt -60..11, --view 158",
         "vrp1",
         false,
         E,
         720,
         142,
         1,
         8,
         {},
         Xmp{720, 360, 720, 142, 0, 158, {}, {}, {}, {}},
         158,
         -30,
         {},
         158,
         -30,
         60,
         0,
         360,
         -60,
         11},
    };
    // clang-format on
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RgbImage photo = solid(c.photoWidth, c.photoHeight, 110, 120, 130);
        double mx = 0, my = 0;
        markerInPhoto(c, &mx, &my);
        if (c.xmp && c.viewPan) mx = std::fmod((c.maxPan - c.pan) / 360 * c.photoWidth + c.photoWidth, c.photoWidth);
        if (c.xmp && c.viewTilt) my = (90 - c.tilt) / 180 * c.xmp->fullHeight - c.xmp->top;
        disc(photo, mx, my, 5, kRed);
        const std::string path = dir.file(c.xmp ? "photo.jpg" : "photo.png");
        ASSERT_TRUE(writePhoto(dir, photo, path));
        if (c.xmp) {
            ASSERT_TRUE(addJpegXmp(path, xmpPacket(*c.xmp)));
        }

        VrMovieOptions o;
        o.kind = authoring::vrKindFromName(c.kind);
        o.verticalCylinder = c.vcyl;
        o.imageFile = path;
        if (!c.xmp) o.projection = c.projection;
        o.horizontalCoverage = c.coverage;
        o.tilesAcross = c.tilesAcross, o.tilesDown = c.tilesDown;
        o.defaultPan = c.viewPan, o.defaultTilt = c.viewTilt, o.defaultFieldOfView = c.viewFov;
        o.codec = TileCodec::Raw;
        MovieSpec spec;
        const Status made = authoring::buildVrMovie(o, spec);
        ASSERT_TRUE(made.ok()) << made.message;
        const bool v1 = c.kind[3] == '1';
        const Stored s = readBack(spec, v1);

        // The records.
        EXPECT_EQ(s.type, c.vcyl || v1 ? "vcyl" : "hcyl");
        EXPECT_NEAR(s.minPan, c.minPan, 1e-3);
        EXPECT_NEAR(s.maxPan, c.maxPan, 1e-3);
        EXPECT_NEAR(s.minTilt, c.minTilt, 0.3);
        EXPECT_NEAR(s.maxTilt, c.maxTilt, 0.3);
        EXPECT_NEAR(angleBetween(s.pan, c.pan), 0, 1e-3) << "default pan " << s.pan;
        EXPECT_NEAR(s.tilt, c.tilt, 1e-3);
        EXPECT_NEAR(s.fov, c.fov, 1e-3);

        // The unrotated image: its height by the cylinder, the marker at the default view.
        const double width = s.image.width, coverage = s.maxPan - s.minPan;
        const double radius = width / rad(coverage), horizon = radius * std::tan(rad(s.maxTilt));
        EXPECT_NEAR(s.image.height, radius * (std::tan(rad(s.maxTilt)) - std::tan(rad(s.minTilt))), 1.5);
        double cx = 0, cy = 0;
        ASSERT_TRUE(markerCentre(s.image, coverage >= 360, &cx, &cy)) << "no marker in any tile";
        const double pixel = coverage / width;  // degrees per column
        EXPECT_NEAR(angleBetween(s.maxPan - cx / width * coverage, c.pan), 0, 1.5 * pixel) << "marker at x " << cx;
        EXPECT_NEAR(deg(std::atan((horizon - cy) / radius)), c.tilt, 1.5 * pixel) << "marker at y " << cy;

        // The stored tile that holds the default pan, by the convention's formula.
        double f = (c.pan - s.minPan) / coverage;
        if (coverage >= 360) f -= std::floor(f);
        const int around = s.type == "vcyl" ? s.down : s.across;
        const int held = std::min(around - 1, int(std::floor(f * around)));
        const int expected = s.type == "vcyl" ? held : around - 1 - held;
        const double tileAround = width / around;
        const double along = s.type == "vcyl" ? width - cx : cx;  // from the first stored tile
        if (std::abs(along / tileAround - std::round(along / tileAround)) * tileAround > 6) {
            EXPECT_EQ(int(std::floor(along / tileAround)) % around, expected) << "the marker's tile";
        }
    }
}

}  // namespace
