// Panoramas from photographs: a marker at a known pan and tilt lands in the
// right tile at the right place, for each projection and layout; the records
// carry the geometry; the wrap and shrinking are filtered; XMP properties,
// 16-bit and TIFF inputs are read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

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

// Assembles the big-endian bytes into an integer and copies its bits, which avoids an aliasing
// cast and works on any host byte order.
float floatAt(const Bytes& b, size_t at) {
    uint32_t v = uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
// Signed 16.16 fixed point: the cast to int32_t comes before the division so that negative tilts
// survive. FF D8 00 00 reads as -40.
double fixedAt(const Bytes& b, size_t at) {
    return int32_t(uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]) / 65536.0;
}
// The 'pdat' data inside a node sample (after its 20-byte atom header).
Bytes pdatOf(const Bytes& container) {
    // The match is on the type field, 4 bytes into the atom, so 16 more bytes reach the end of the
    // 20-byte header. An empty result means that no such atom was found.
    for (size_t i = 0; i + 4 <= container.size(); ++i)
        if (std::memcmp(&container[i], "pdat", 4) == 0) return Bytes(container.begin() + i + 16, container.end());
    return {};
}

// Angles in degrees, read from either record layout so that the checks can be shared. locate sets
// defaultPan to 0 for VR 1.0, and the test does not compare it there.
struct Records {
    double minPan, maxPan, minTilt, maxTilt, maxFov, defaultPan;
};

// Where a marker ended up in the panorama as viewed, found in the stored tiles.
struct Found {
    // Set only when a tile contained the marker; x, y and tile mean nothing otherwise, though the
    // size and records are filled in regardless.
    bool ok = false;
    double x = 0, y = 0;  // viewed
    int tile = -1;
    int32_t width = 0, height = 0;  // viewed panorama
    Records records{};
};

// Reads the tile grid and the angles from the movie's own records, then searches the tiles in
// order and converts the hit to viewed coordinates. It stops at the first tile with marker pixels,
// so a marker split between tiles would give the centre of one part only; the cases keep it inside
// one tile.
Found locate(const MovieSpec& spec, bool v1) {
    Found f;
    // The image track's index depends on the layout: second for VR 1.0, third otherwise, where the
    // second track holds the node samples with the pdat data.
    const authoring::TrackSpec& image = v1 ? spec.tracks[1] : spec.tracks[2];
    const int32_t tw = int32_t(image.width), th = int32_t(image.height);
    int across = 0, down = 0;
    if (v1) {
        const Bytes& d = spec.tracks[0].descriptions[0];
        across = d[130] << 8 | d[131], down = d[132] << 8 | d[133];
        // The maximum tilt is stored before the minimum here, at 100 and 104, so the offsets are
        // swapped to match the order of Records.
        f.records = {fixedAt(d, 92), fixedAt(d, 96), fixedAt(d, 104), fixedAt(d, 100), fixedAt(d, 112), 0};
        // The stored picture is turned a quarter, so its tile rows span the viewed width: 8 rows
        // of 90 pixels make 720, and one 200-pixel tile across makes the height.
        f.width = down * th, f.height = across * tw;
    } else {
        const Bytes pdat = pdatOf(spec.tracks[1].samples[0].data);
        across = pdat[56] << 8 | pdat[57], down = pdat[58] << 8 | pdat[59];
        f.records = {floatAt(pdat, 12), floatAt(pdat, 16), floatAt(pdat, 20),
                     floatAt(pdat, 24), floatAt(pdat, 32), floatAt(pdat, 36)};
        f.width = across * tw, f.height = down * th;
    }
    for (int k = 0; k < across * down && !f.ok; ++k) {
        double x, y;
        // Works on the bytes as stored, which is why the tests that call this choose the raw
        // codec.
        if (!findColour(rawTile(image.samples[size_t(k)].data, tw, th), kRed, &x, &y)) continue;
        // Tiles are stored row by row, left to right.
        const int r = k / across, c = k % across;
        f.ok = true;
        f.tile = k;
        if (!v1) {
            f.x = c * tw + x, f.y = r * th + y;
        } else {  // stored turned anticlockwise: stored row r holds viewed columns from the right
            // For example, a marker at stored height 200, which is tile row 2 at y = 20 with
            // 90-pixel tiles, lies at viewed x = 720 - 200 = 520.
            f.x = f.width - (r * th + y), f.y = c * tw + x;
        }
    }
    return f;
}

// Computes the marker's position twice, once in the photo's projection to paint it and once on the
// output cylinder to predict it, and compares the prediction with what locate finds in the built
// movie.
TEST(PhotoPanoramas, MarkerLandsWhereItsPanAndTiltSay) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg writes the photos";
    struct Case {
        const char* name;
        const char* kind;
        Projection projection;
        int32_t width, height;
        std::optional<double> vfov, coverage;
        double pan, tilt;
        int tilesAcross, tilesDown;
    };
    // Markers sit away from the centre in both directions, so a mirrored pan or a flipped tilt
    // would miss. Tile counts of 0 leave the grid to the builder, and locate reads the real one
    // from the records.
    const Case cases[] = {
        {"cylinder, square pixels", "vrp2", Projection::Cylindrical, 720, 200, {}, {}, 100, 20, 8, 1},
        {"cylinder, vertical field given", "vrp2", Projection::Cylindrical, 720, 300, 60, {}, 300, -20, 4, 1},
        {"equirectangular", "vrp2", Projection::Equirectangular, 720, 360, {}, {}, 250, -30, 6, 1},
        {"equirectangular, two rows of tiles", "vrp2", Projection::Equirectangular, 720, 360, {}, {}, 40, 35, 4, 2},
        {"VR 1.0 cylinder", "vrp1", Projection::Cylindrical, 720, 200, {}, {}, 100, 20, 1, 8},
        {"VR 1.0 equirectangular", "vrp1", Projection::Equirectangular, 720, 360, {}, {}, 250, 25, 0, 0},
        {"a third of the circle", "vrp2", Projection::Cylindrical, 360, 150, {}, 120, 150, 10, 3, 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double coverage = c.coverage.value_or(360);
        // A partial photo is centred on pan 180: 120 degrees of coverage runs from 120 to 240.
        const double minPan = coverage == 360 ? 0 : 180 - coverage / 2;
        // The marker drawn where the photo's own projection puts that pan and tilt.
        RgbImage photo = solid(c.width, c.height, 120, 120, 120);
        // Pan grows to the left, so pan 100 in a full 720-pixel photo is column (360 - 100) / 360
        // * 720 = 520.
        const double px = (minPan + coverage - c.pan) / coverage * c.width;  // the left edge is the maximum pan
        double py;
        // The width is an arc of the cylinder, so radius is arc over angle: 720 pixels over the
        // full circle gives about 114.6.
        const double photoRadius = c.width / rad(coverage);
        if (c.projection == Projection::Equirectangular) {
            // Rows are linear in tilt, from 90 at the top to -90 at the bottom: tilt -30 in 360
            // rows is row 240.
            py = (90 - c.tilt) / 180 * c.height;
        } else {
            // A given vertical field sets its own vertical scale, so the photo's pixels need not
            // be square: 300 rows over 60 degrees gives 150 / tan(30) = 259.8, against a
            // horizontal radius of 114.6.
            const double vr = c.vfov ? c.height / 2.0 / std::tan(rad(*c.vfov / 2)) : photoRadius;
            py = c.height / 2.0 - vr * std::tan(rad(c.tilt));
        }
        disc(photo, px, py, 4, kRed);
        const std::string path = dir.file("photo.png");
        ASSERT_TRUE(writePhoto(dir, photo, path));

        VrMovieOptions o;
        o.kind = authoring::vrKindFromName(c.kind);
        o.imageFile = path;
        o.projection = c.projection;
        o.verticalFieldOfView = c.vfov;
        o.horizontalCoverage = c.coverage;
        o.tilesAcross = c.tilesAcross, o.tilesDown = c.tilesDown;
        // Raw tiles keep exact colours and can be read by rawTile without a decoder.
        o.codec = TileCodec::Raw;
        MovieSpec spec;
        Status s = authoring::buildVrMovie(o, spec);
        ASSERT_TRUE(s.ok()) << s.message;
        const bool v1 = c.kind[3] == '1';
        Found f = locate(spec, v1);
        ASSERT_TRUE(f.ok) << "no marker in any tile";

        // Where a cylinder of the panorama's width and coverage puts the marker.
        const double radius = f.width / rad(coverage);
        // An equirectangular photo reaches the poles, where a cylinder's height would be infinite,
        // so its panorama is cut at 60 degrees. For a cylinder the limit follows from the height:
        // atan(100 / 114.6) is about 41.1 degrees.
        const double top = c.projection == Projection::Equirectangular ? 60 : deg(std::atan(f.height / 2.0 / radius));
        const double horizon = f.height / 2.0;
        // The output is a cylinder whatever the input was, so the tangent applies to both. Tilt
        // -30 from an equirectangular photo moves from row 240 of 360 to about row 265 of 397.
        const double ex = (minPan + coverage - c.pan) / coverage * f.width,
                     ey = horizon - radius * std::tan(rad(c.tilt));
        EXPECT_NEAR(f.x, ex, 1.5);
        EXPECT_NEAR(f.y, ey, 1.5);
        // No panorama width was requested, so the photo's width must carry over unchanged.
        EXPECT_EQ(f.width, c.width);
        if (c.projection == Projection::Equirectangular)
            EXPECT_NEAR(f.height, 2 * radius * std::tan(rad(60)), std::max(1, c.tilesDown));  // rounded to whole tiles
        else if (c.vfov)
            EXPECT_NEAR(f.height, 2 * radius * std::tan(rad(*c.vfov / 2)), 1.0);
        else
            EXPECT_EQ(f.height, c.height);
        // The records follow from the same geometry.
        EXPECT_NEAR(f.records.minPan, minPan, 1e-3);
        EXPECT_NEAR(f.records.maxPan, minPan + coverage, 1e-3);
        EXPECT_NEAR(f.records.maxTilt, top, 0.2);
        EXPECT_NEAR(f.records.minTilt, -top, 0.2);
        // The widest view takes in the full height, which is symmetric about the horizon in these
        // cases.
        EXPECT_NEAR(f.records.maxFov, 2 * top, 0.4);
        if (!v1) {
            EXPECT_NEAR(f.records.defaultPan, minPan + coverage / 2, 1e-3);
        }
    }
}

// Shrinks a pattern that point sampling would turn into false detail, then checks that the filter
// treats the left and right edges as neighbours.
TEST(PhotoPanoramas, WrapAndShrinkingAreFiltered) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg writes the photos";
    TempDir dir;
    // A 1-pixel checkerboard with one white column at the right edge.
    RgbImage photo = solid(720, 360, 0, 0, 0);
    // Pixels alternate between 0 and 255, so averaging gives about 127.5, while picking single
    // pixels would give an error of 127.5.
    for (int32_t y = 0; y < 360; ++y)
        for (int32_t x = 0; x < 720; ++x)
            if (((x + y) & 1) || x == 719) std::memset(&photo.pixels[(size_t(y) * 720 + x) * 3], 255, 3);
    const std::string path = dir.file("checks.png");
    ASSERT_TRUE(writePhoto(dir, photo, path));
    VrMovieOptions o;
    o.imageFile = path;
    o.projection = Projection::Equirectangular;
    o.panoramaWidth = 240;  // a third of the photo's width
    o.tilesAcross = 4;
    o.codec = TileCodec::Raw;
    MovieSpec spec;
    Status s = authoring::buildVrMovie(o, spec);
    ASSERT_TRUE(s.ok()) << s.message;
    const authoring::TrackSpec& image = spec.tracks[2];
    const int32_t tw = int32_t(image.width), th = int32_t(image.height);
    // No aliasing: near the horizon every pixel is close to the checkerboard's mean.
    double worst = 0;
    // The first and last columns of each tile are left out, because the white column brightens
    // those at the wrap on purpose.
    for (size_t k = 0; k < 4; ++k) {
        RgbImage tile = rawTile(image.samples[k].data, tw, th);
        // Stays within 20 rows of the horizon, where the equirectangular rows are least distorted
        // by the projection.
        for (int32_t y = th / 2 - 20; y < th / 2 + 20; ++y)
            for (int32_t x = 1; x < tw - 1; ++x)
                worst = std::max(worst, std::abs(tile.pixels[(size_t(y) * tw + x) * 3] - 127.5));
    }
    // Leaves room for some remaining ripple, but far less than unfiltered black or white pixels
    // would show.
    EXPECT_LT(worst, 25);
    // The white column at the right edge reaches across the wrap into column 0.
    RgbImage first = rawTile(image.samples[0].data, tw, th), last = rawTile(image.samples[3].data, tw, th);
    const int32_t y = th / 2;
    const int left = first.pixels[size_t(y) * tw * 3], right = last.pixels[(size_t(y) * tw + tw - 1) * 3];
    // The reference is panorama column 237, taken from around photo columns 711 to 713. That is
    // far enough from column 719 to show plain checkerboard, yet in the same row as the pixels it
    // is compared with.
    const int inner = last.pixels[(size_t(y) * tw + tw - 3) * 3];
    // Panorama column 0 starts at photo column 0, so extra brightness there can only come from a
    // filter that reaches back around to column 719.
    EXPECT_GT(left, inner + 10) << "column 0 does not see the photo's last column";
    EXPECT_GT(right, inner + 10);
}

// Puts a mask region and a marker at the same place in the photo and requires both to land
// together in the panorama, so the mask has to go through the same projection as the picture.
TEST(PhotoPanoramas, HotSpotMaskFollowsThePhoto) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg writes the photos";
    TempDir dir;
    RgbImage photo = solid(720, 360, 120, 120, 120);
    disc(photo, 500, 240, 4, kRed);  // pan 110, tilt -30
    const std::string path = dir.file("photo.png");
    ASSERT_TRUE(writePhoto(dir, photo, path));
    authoring::GreyImage mask;
    mask.width = 720, mask.height = 360;
    mask.pixels.assign(720 * 360, 0);
    // A 20-pixel square centred on (500, 240), the same centre as the disc, so the two centroids
    // can be compared directly.
    for (int32_t y = 230; y < 250; ++y)
        for (int32_t x = 490; x < 510; ++x) mask.pixels[size_t(y) * 720 + x] = 7;
    // Both PNG kinds carry the value 7; in the indexed file it is the palette index that counts,
    // not the colour behind it.
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "grey");
        const std::string maskPath = dir.file(indexed ? "ids-indexed.png" : "ids.png");
        ASSERT_TRUE(writeMaskPng(mask, maskPath, indexed));
        VrMovieOptions o;
        o.imageFile = path;
        o.projection = Projection::Equirectangular;
        o.tilesAcross = 6;
        o.codec = TileCodec::Raw;
        o.hotSpotMasks = {maskPath};
        MovieSpec spec;
        Status s = authoring::buildVrMovie(o, spec);
        ASSERT_TRUE(s.ok()) << s.message;
        // The mask adds one track after the three that a movie without hot spots has, so locate
        // still finds the picture at index 2.
        ASSERT_EQ(spec.tracks.size(), 4u);
        const Found marker = locate(spec, false);
        ASSERT_TRUE(marker.ok);
        const authoring::TrackSpec& hot = spec.tracks[3];
        ASSERT_EQ(hot.samples.size(), 6u);
        const int32_t tw = int32_t(hot.width), th = int32_t(hot.height);
        double sx = 0, sy = 0, n = 0;
        for (size_t k = 0; k < 6; ++k) {
            authoring::GreyImage tile;
            ASSERT_TRUE(decodeHotSpotTile(hot, k, &tile)) << "hot-spot tile " << k;
            ASSERT_EQ(tile.width, tw);
            ASSERT_EQ(tile.height, th);
            for (int32_t y = 0; y < th; ++y)
                for (int32_t x = 0; x < tw; ++x) {
                    const uint8_t id = tile.pixels[size_t(y) * tw + x];
                    ASSERT_TRUE(id == 0 || id == 7) << int(id);  // IDs are never blended
                    // Adding k * tw turns tile columns into panorama columns. That works because
                    // the six tiles form a single row; further rows would need an offset in y as
                    // well.
                    if (id == 7) sx += int32_t(k) * tw + x + 0.5, sy += y + 0.5, n += 1;
                }
        }
        // Guards the divisions below, and fails if the region vanished altogether.
        ASSERT_GT(n, 0);
        EXPECT_NEAR(sx / n, marker.x, 1.5);
        EXPECT_NEAR(sy / n, marker.y, 1.5);
    }
    // A mask of neither the photo's nor the panorama's size is refused with both sizes named.
    authoring::GreyImage small = mask;
    small.width = 100, small.height = 50;
    small.pixels.assign(5000, 0);
    ASSERT_TRUE(writeMaskPng(small, dir.file("small.png"), false));
    VrMovieOptions o;
    o.imageFile = path;
    o.projection = Projection::Equirectangular;
    o.hotSpotMasks = {dir.file("small.png")};
    MovieSpec spec;
    Status s = authoring::buildVrMovie(o, spec);
    // The message is checked as well as the code, since other bad options give the same code.
    EXPECT_EQ(s.code, kMfParamErr);
    EXPECT_NE(s.message.find("720 x 360 (the photo's)"), std::string::npos) << s.message;
}

TEST(PhotoPanoramas, SixteenBitAndTiffInputsReadAsEightBit) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg writes the photos";
    TempDir dir;
    RgbImage photo = solid(64, 32, 0, 0, 0);
    // Neighbouring bytes differ, so swapped channels or shifted rows show up: bytes 6, 7 and 8 are
    // 222, 8 and 45.
    for (size_t i = 0; i < photo.pixels.size(); ++i) photo.pixels[i] = uint8_t(i * 37 % 251);
    struct Case {
        const char* file;
        const char* pixelFormat;
    };
    // The formats cover both byte orders at 16 bits, so reading the wrong half of a sample would
    // show up as large errors.
    for (const Case& c : {Case{"p16.png", "rgb48be"}, Case{"t16.tif", "rgb48le"}, Case{"t8.tif", "rgb24"},
                          Case{"g16.png", "gray16be"}}) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(writePhoto(dir, photo, dir.file(c.file), c.pixelFormat));
        RgbImage read;
        Status s = authoring::readImageFile(dir.file(c.file), read);
        ASSERT_TRUE(s.ok()) << s.message;
        ASSERT_EQ(read.width, 64);
        ASSERT_EQ(read.height, 32);
        int worst = 0;
        for (size_t i = 0; i < photo.pixels.size(); i += 3) {
            // Conversion to grey discards the original colours, so there is nothing in the photo
            // to compare with channel by channel.
            if (std::string(c.pixelFormat).rfind("gray", 0) == 0) {
                // Grey: the three channels are equal.
                worst = std::max({worst, std::abs(read.pixels[i] - read.pixels[i + 1]),
                                  std::abs(read.pixels[i] - read.pixels[i + 2])});
                continue;
            }
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(read.pixels[i + k] - photo.pixels[i + k]));
        }
        // Allows one level of rounding from widening to 16 bits and back.
        EXPECT_LE(worst, 1);
    }
}

TEST(PhotoPanoramas, XmpPanoramaPropertiesSetTheGeometry) {
    struct Case {
        const char* name;
        std::string packet;
        bool found;
    };
    // The parser must recognise properties by this namespace and not by the prefix, so the cases
    // bind it to two different prefixes and also use the usual prefix without declaring it.
    const std::string ns = "http://ns.google.com/photos/1.0/panorama/";
    const Case cases[] = {
        {"attributes",
         "<x:xmpmeta><rdf:RDF><rdf:Description xmlns:GPano=\"" + ns +
             "\" GPano:ProjectionType=\"equirectangular\" GPano:FullPanoWidthPixels=\"720\" "
             "GPano:FullPanoHeightPixels=\"360\" GPano:CroppedAreaImageWidthPixels=\"720\" "
             "GPano:CroppedAreaImageHeightPixels=\"180\" GPano:CroppedAreaLeftPixels=\"0\" "
             "GPano:CroppedAreaTopPixels=\"45\" GPano:InitialViewHeadingDegrees=\"90\"/>"
             "</rdf:RDF></x:xmpmeta>",
         true},
        {"elements under another prefix",
         "<rdf:Description xmlns:p='" + ns +
             "'><p:ProjectionType>equirectangular</p:ProjectionType>"
             "<p:FullPanoWidthPixels>720</p:FullPanoWidthPixels>"
             "<p:FullPanoHeightPixels> 360 </p:FullPanoHeightPixels>"
             "<p:CroppedAreaImageWidthPixels>720</p:CroppedAreaImageWidthPixels>"
             "<p:CroppedAreaImageHeightPixels>180</p:CroppedAreaImageHeightPixels>"
             "<p:CroppedAreaTopPixels>45</p:CroppedAreaTopPixels>"
             "<p:InitialViewHeadingDegrees>90</p:InitialViewHeadingDegrees>"
             "</rdf:Description>",
         true},
        {"the prefix without the namespace", "<d GPano:ProjectionType=\"equirectangular\"/>", false},
        {"truncated", "<d xmlns:GPano=\"" + ns + "\" GPano:FullPanoWidthPixels=\"72", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        authoring::PanoramaMetadata m = authoring::parsePanoramaXmp(c.packet);
        EXPECT_EQ(m.projection.has_value(), c.found);
        if (!c.found) {
            // The truncated packet breaks off inside a width of 72, and that partial number must
            // not be taken as a value.
            EXPECT_FALSE(m.fullWidth);
            continue;
        }
        EXPECT_EQ(m.projection, Projection::Equirectangular);
        EXPECT_EQ(m.fullHeight.value_or(0), 360);
        EXPECT_EQ(m.croppedTop.value_or(0), 45);
        // A strip from 67.5 degrees up to 22.5 down, 2 pixels per degree.
        VrMovieOptions o;
        authoring::PanoramaPlan plan;
        // The options are left at their defaults, so the projection, the strip's position and the
        // heading can only come from the metadata. The photo's 720 x 180 matches the cropped area.
        ASSERT_TRUE(authoring::planPanorama(o, 720, 180, m, &plan).ok());
        EXPECT_EQ(plan.projection, Projection::Equirectangular);
        // The crop starts 45 rows down, so 90 - 45 / 2 = 67.5; it ends at row 225, so 90 - 225 / 2
        // = -22.5.
        EXPECT_DOUBLE_EQ(plan.photoTop, 67.5);
        EXPECT_DOUBLE_EQ(plan.photoBottom, -22.5);
        EXPECT_NEAR(plan.maxTilt, 60, 0.2);  // cut at the cylinder's limit
        EXPECT_NEAR(plan.minTilt, -22.5, 0.2);
        EXPECT_DOUBLE_EQ(plan.defaultPan, 90);
    }
    // The same packet read from a JPEG's APP1 segment.
    if (!haveFfmpeg()) return;
    TempDir dir;
    const std::string jpeg = dir.file("strip.jpg");
    ASSERT_TRUE(writePhoto(dir, solid(720, 180, 90, 90, 90), jpeg));
    // Must follow writePhoto, since the segment is inserted into the finished JPEG.
    ASSERT_TRUE(addJpegXmp(jpeg, cases[0].packet));
    RgbImage image;
    std::string packet;
    ASSERT_TRUE(authoring::readImageFile(jpeg, image, &packet).ok());
    EXPECT_EQ(packet, cases[0].packet);
}

// Each case changes the defaults just enough to break one rule, and planPanorama must refuse it
// before any image is read.
TEST(PhotoPanoramas, RefusedGeometry) {
    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas capture nothing.
        void (*set)(VrMovieOptions&);
        const char* says;
    };
    // The limits follow from the 720 x 200 photo passed below. As a full cylinder it spans about
    // 41 degrees up and down, so a tilt of 80 or a field of 170 does not fit; 90 degrees of
    // coverage spans pans 135 to 225, which excludes 10; and 721 columns do not divide into 4
    // tiles.
    const Case cases[] = {
        {"coverage past the circle", [](VrMovieOptions& o) { o.horizontalCoverage = 400; }, "horizontal coverage"},
        {"cylinder of 180 degrees", [](VrMovieOptions& o) { o.verticalFieldOfView = 180; }, "less than 180"},
        {"equirectangular beyond the poles",
         [](VrMovieOptions& o) { o.projection = Projection::Equirectangular, o.verticalFieldOfView = 200; },
         "at most 90 degrees"},
        {"height against the geometry", [](VrMovieOptions& o) { o.panoramaWidth = 720, o.panoramaHeight = 100; },
         "height follows from the photo"},
        {"width not whole tiles", [](VrMovieOptions& o) { o.panoramaWidth = 721, o.tilesAcross = 4; }, "whole number"},
        {"pan outside a partial photo", [](VrMovieOptions& o) { o.horizontalCoverage = 90, o.defaultPan = 10; },
         "outside the photo's pan range"},
        {"tilt above the panorama", [](VrMovieOptions& o) { o.defaultTilt = 80; }, "tilt range"},
        {"field of view taller than the panorama", [](VrMovieOptions& o) { o.defaultFieldOfView = 170; },
         "field of view"},
        {"tiles too wide", [](VrMovieOptions& o) { o.panoramaWidth = 20000, o.tilesAcross = 2; }, "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VrMovieOptions o;
        c.set(o);
        authoring::PanoramaPlan plan;
        Status s = authoring::planPanorama(o, 720, 200, {}, &plan);
        EXPECT_EQ(s.code, kMfParamErr);
        // The code is the same for every case, so the text is what shows that the intended rule
        // refused it.
        EXPECT_NE(s.message.find(c.says), std::string::npos) << s.message;
    }
}

}  // namespace
