// The order a viewer needs, over a table of layouts: 'hcyl', 'vcyl' and VR 1.0;
// 8 x 1, 8 x 2 and 4 x 4 tiles; full and partial pan; centred and off-centre
// tilt; default pans 0, 30, 90, 158, 200 and 300. Tile centres and the view's
// tiles are worked out here from the geometry's formulas, apart from the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "hand_track.h"
#include "movie/streaming_order.h"
#include "movie/view_geometry.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
double rad(double d) { return d * kPi / 180; }

enum class Kind { hcyl, vcyl, v1 };

struct Shape {
    Kind kind;
    int slices, bands;      // pan slices and tilt bands of the unrotated image
    double minPan, maxPan;  // full or partial
    double minTilt, maxTilt;
};

// The layout as records state it: stored sizes and tile counts.
PanoramaLayout layoutOf(const Shape& s, double defaultPan) {
    PanoramaLayout l;
    const bool rotated = s.kind != Kind::hcyl;
    const double width = 256.0 * s.slices, cov = s.maxPan - s.minPan;
    const double radius = width / rad(cov);
    const double height = std::round(radius * (std::tan(rad(s.maxTilt)) - std::tan(rad(s.minTilt))));
    l.minPan = s.minPan, l.maxPan = s.maxPan, l.minTilt = s.minTilt, l.maxTilt = s.maxTilt;
    l.minFieldOfView = 5, l.maxFieldOfView = 90;
    l.defaultPan = defaultPan, l.defaultTilt = 0, l.defaultFieldOfView = 40;
    l.storedWidth = rotated ? height : width, l.storedHeight = rotated ? width : height;
    l.tilesAcross = rotated ? s.bands : s.slices, l.tilesDown = rotated ? s.slices : s.bands;
    l.rotated = rotated;
    l.oneRow = {float(s.minPan), float(s.maxPan), float(defaultPan)};
    return l;
}

// 0-based sample index of the tile (slice from the minimum pan, band from the top).
int tileIndex(const Shape& s, int slice, int band) {
    if (s.kind == Kind::hcyl) return band * s.slices + (s.slices - 1 - slice);
    return slice * s.bands + band;
}

// One row, worked out here: the slice holding the default pan, then a step
// towards the minimum pan and one towards the maximum, round the ring for a
// full circle only; the tiles the default view draws first (as sample indices).
std::vector<int32_t> oneRow(const Shape& s, double defaultPan, const std::set<int32_t>& drawn) {
    const bool full = s.maxPan - s.minPan >= 359.9;
    int holding = int(std::floor((defaultPan - s.minPan) / (s.maxPan - s.minPan) * s.slices));
    if (holding >= s.slices) holding = full ? 0 : s.slices - 1;
    if (holding < 0) holding = 0;
    std::vector<int> slices{holding};
    for (int d = 1; d < s.slices; ++d)
        for (int slice : {holding - d, holding + d}) {
            if (full) slice = (slice % s.slices + s.slices) % s.slices;
            if (slice < 0 || slice >= s.slices) continue;
            if (std::find(slices.begin(), slices.end(), slice) == slices.end()) slices.push_back(slice);
        }
    std::vector<int32_t> first, rest;
    for (int slice : slices) (drawn.count(tileIndex(s, slice, 0)) ? first : rest).push_back(tileIndex(s, slice, 0));
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

TEST(ViewOrder, EveryLayoutPutsTheDefaultViewsTilesFirst) {
    const Shape shapes[] = {
        {Kind::hcyl, 8, 1, 0, 360, -45, 45},  {Kind::vcyl, 8, 1, 0, 360, -45, 45}, {Kind::v1, 8, 1, 0, 360, -45, 45},
        {Kind::hcyl, 8, 2, 0, 360, -45, 45},  {Kind::vcyl, 8, 2, 0, 360, -45, 45}, {Kind::v1, 8, 2, 0, 360, -45, 45},
        {Kind::hcyl, 4, 4, 0, 360, -45, 45},  {Kind::vcyl, 4, 4, 0, 360, -45, 45}, {Kind::hcyl, 8, 2, 20, 320, -45, 45},
        {Kind::vcyl, 4, 4, 20, 320, -45, 45}, {Kind::hcyl, 8, 2, 0, 360, -60, 11}, {Kind::v1, 4, 4, 0, 360, -60, 11},
        {Kind::hcyl, 4, 4, 30, 210, -20, 50},
    };
    const double pans[] = {0, 30, 90, 158, 200, 300};
    for (const Shape& s : shapes)
        for (double pan : pans) {
            SCOPED_TRACE(testing::Message()
                         << "kind " << int(s.kind) << ", " << s.slices << " x " << s.bands << ", pan " << s.minPan
                         << ".." << s.maxPan << ", tilt " << s.minTilt << ".." << s.maxTilt << ", default pan " << pan);
            const PanoramaLayout l = layoutOf(s, pan);
            const TileGrid grid = tileGridOf(l);
            ASSERT_EQ(grid.slices, s.slices);
            ASSERT_EQ(grid.bands, s.bands);
            const int count = s.slices * s.bands;
            const std::vector<int32_t> order = panoramaTileOrder(l, grid, count);
            // Every tile once.
            std::vector<int32_t> sorted = order;
            std::sort(sorted.begin(), sorted.end());
            std::vector<int32_t> all(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) all[size_t(i)] = i;
            ASSERT_EQ(sorted, all);
            // The tiles the default view draws, found here by the tile spans of
            // the geometry: each ray's pan and tilt, then its slice and band.
            const Cylinder c = cylinderOf(l);
            const View v = defaultView(l, c);
            std::set<int32_t> drawn;
            const double cov = c.maxPan - c.minPan;
            for (int j = 0; j <= 32; ++j)
                for (int i = 0; i <= 32; ++i) {
                    const ImagePoint p = imagePointOf(c, v, i / 16.0 - 1, j / 16.0 - 1);
                    if (!p.onImage) continue;
                    const double panAt = c.maxPan - p.x / c.width * cov;  // pan of the column
                    int slice = int(std::floor((panAt - c.minPan) / cov * s.slices));
                    slice = std::clamp(slice, 0, s.slices - 1);
                    const int band = std::clamp(int(std::floor(p.y / c.height * s.bands)), 0, s.bands - 1);
                    drawn.insert(tileIndex(s, slice, band));
                }
            ASSERT_FALSE(drawn.empty());
            const std::set<int32_t> first(order.begin(), order.begin() + long(drawn.size()));
            EXPECT_EQ(first, drawn);
            if (s.bands == 1) {
                EXPECT_EQ(order, oneRow(s, pan, drawn));
                continue;
            }
            // Then, in each group, nearer tile centres first.
            auto distance = [&](int32_t index) {
                for (int slice = 0; slice < s.slices; ++slice)
                    for (int band = 0; band < s.bands; ++band)
                        if (tileIndex(s, slice, band) == index) {
                            const double pan = c.minPan + (slice + 0.5) / s.slices * cov;
                            const double y = (band + 0.5) / s.bands * c.height;
                            const double t2 = std::atan((c.horizon - y) / c.radius), t1 = rad(v.tilt);
                            return std::acos(std::clamp(
                                std::sin(t1) * std::sin(t2) + std::cos(t1) * std::cos(t2) * std::cos(rad(pan - v.pan)),
                                -1.0, 1.0));
                        }
                return -1.0;
            };
            for (size_t k = 1; k < order.size(); ++k) {
                if (k == drawn.size()) continue;  // the second group starts afresh
                EXPECT_LE(distance(order[k - 1]), distance(order[k]) + 1e-9) << "at " << k;
            }
        }
}

// Two rows of eight at default pan 90: the viewer's default view draws the
// tiles of columns 5 and 6 in both rows (0-based tiles 5, 6, 13, 14); the
// one-ring formula over the tile index started elsewhere (tiles 4, 3, 5, 2).
TEST(ViewOrder, TwoRowsAtPan90StartWithTheDefaultView) {
    const Shape s{Kind::hcyl, 8, 2, 0, 360, -45, 45};
    PanoramaLayout l = layoutOf(s, 90);
    l.defaultFieldOfView = 60;
    const std::vector<int32_t> order = panoramaTileOrder(l, tileGridOf(l), 16);
    EXPECT_EQ(std::set<int32_t>(order.begin(), order.begin() + 4), (std::set<int32_t>{5, 6, 13, 14}));

    HandTrack old(std::vector<int32_t>(16, 100));
    int64_t running = 1000;
    layoutPanoramaFrames(0, 360, 90, *old.track, &running);  // the ring over all sixteen
    const std::vector<int32_t> ringOrder = old.placementOrder();
    EXPECT_EQ(std::vector<int32_t>(ringOrder.begin(), ringOrder.begin() + 4), (std::vector<int32_t>{5, 4, 6, 3}));
    // Its first tile is not in the view, and its first four hold one of the view's four.
    const std::set<int32_t> view{5, 6, 13, 14};
    EXPECT_EQ(view.count(ringOrder[0] - 1), 0u);
    int inView = 0;
    for (int k = 0; k < 4; ++k) inView += int(view.count(ringOrder[size_t(k)] - 1));
    EXPECT_EQ(inView, 1);
}

// A panorama cut from the lower part of a sphere (tilt -60 .. +11): its horizon
// lies near the top, so the default view at tilt 0 draws the top band, not the
// middle of the image.
TEST(ViewOrder, AnOffCentreTiltRangeKeepsItsHorizon) {
    const Shape s{Kind::hcyl, 4, 4, 0, 360, -60, 11};
    const PanoramaLayout l = layoutOf(s, 180);
    const Cylinder c = cylinderOf(l);
    EXPECT_NEAR(c.horizon, c.radius * std::tan(rad(11)), 1e-6);
    EXPECT_LT(c.horizon, c.height / 4);
    const View v = defaultView(l, c);
    EXPECT_NEAR(v.tilt, 11 - v.fieldOfView / 2, 1e-9);  // kept inside the range
    const std::vector<int32_t> order = panoramaTileOrder(l, tileGridOf(l), 16);
    EXPECT_LT(order.front(), 4);  // a tile of the top band comes first

    // A range the image cannot hold falls back to the middle.
    PanoramaLayout tall = l;
    tall.minTilt = -80, tall.maxTilt = 80;
    const Cylinder fallback = cylinderOf(tall);
    EXPECT_DOUBLE_EQ(fallback.horizon, fallback.height / 2);
    EXPECT_NEAR(fallback.maxTilt, -fallback.minTilt, 1e-12);
}

// Hot-spot tiles in view order: each follows the picture tile it covers. A
// hot-spot image cut 4 x 2 over pictures cut 8 x 2: hot-spot tile (band b,
// column h) has its centre in picture tile (band b, column 2h).
TEST(ViewOrder, HotSpotTilesFollowThePictureTilesTheyCover) {
    const Shape s{Kind::hcyl, 8, 2, 0, 360, -45, 45};
    const PanoramaLayout l = layoutOf(s, 90);
    const TileGrid pictures = tileGridOf(l), hotSpots = tileGridOf(4, 2, false);
    HandTrack image(std::vector<int32_t>(16, 100)), hot(std::vector<int32_t>(8, 10));
    int64_t running = 1000;
    placeWithHotSpots(*image.track, panoramaTileOrder(l, pictures, 16), pictures, *hot.track,
                      panoramaTileOrder(l, hotSpots, 8), hotSpots, &running);
    EXPECT_EQ(running, 1000 + 16 * 100 + 8 * 10);
    for (int32_t band = 0; band < 2; ++band)
        for (int32_t h = 0; h < 4; ++h) {
            const int32_t hotIndex = band * 4 + h, picture = band * 8 + 2 * h;
            EXPECT_EQ(coveringTile(hotSpots, hotIndex, pictures), picture);
            EXPECT_EQ(hot.sample(hotIndex + 1).outputOffset, image.sample(picture + 1).outputOffset + 100) << hotIndex;
        }
}

}  // namespace
