// Where a cylindrical panorama's pixels look, the view a viewer opens on it,
// the tiles that view draws, and the order a viewer needs the tiles in
// (docs/geometry.md). Pan grows anticlockwise: the unrotated image's left
// edge looks at the maximum pan.
#pragma once

#include <cstdint>
#include <vector>

// A panorama as its records state it. Sizes and tile counts are those of the
// stored image; a rotated layout ('vcyl', VR 1.0) stores the panorama turned
// 90° anticlockwise, so its stored rows are pan slices.
struct PanoramaLayout {
    double minPan = 0, maxPan = 360, minTilt = 0, maxTilt = 0;
    double minFieldOfView = 0, maxFieldOfView = 0;  // 0: not stated
    double defaultPan = 0, defaultTilt = 0, defaultFieldOfView = 0;
    double storedWidth = 0, storedHeight = 0;
    int32_t tilesAcross = 0, tilesDown = 0;  // stored
    bool rotated = false;
    // The pan range and default pan in the units and precision the one-row
    // order reads them (the record's own: single-precision degrees, or the
    // 16.16 integers of VR 1.0).
    struct OneRowPans {
        float start, end, position;
    } oneRow{0, 360, 0};
};

// The cylinder the image is wrapped on, with the ranges a viewer keeps to.
struct Cylinder {
    double minPan, maxPan, coverage;  // degrees; coverage = maxPan - minPan
    bool fullCircle;
    double width, height;  // the unrotated image, pixels
    double radius;         // pixels
    double horizon;        // the row that looks at tilt 0, from the top
    double minTilt, maxTilt, minFieldOfView, maxFieldOfView;
};

struct View {
    double pan, tilt, fieldOfView;  // degrees; the field of view is vertical
};

constexpr double kViewAspect = 4.0 / 3.0;

Cylinder cylinderOf(const PanoramaLayout& layout);
// The view kept inside the panorama: field of view, then tilt, then pan.
View limitView(const Cylinder& cylinder, View view, double aspect = kViewAspect);
// The default view as a viewer opens it.
View defaultView(const PanoramaLayout& layout, const Cylinder& cylinder);

struct ImagePoint {
    bool onImage;
    double x, y;  // unrotated image pixels
};
// Where the ray through the normalised viewport point (x, y), each -1 .. 1
// with y up, meets the unrotated image.
ImagePoint imagePointOf(const Cylinder& cylinder, const View& view, double x, double y, double aspect = kViewAspect);

// A panorama's tile grid in unrotated terms: slices across the pan (slice 0
// holds the minimum pan) and bands down the tilt (band 0 is the top).
struct TileGrid {
    int32_t slices, bands;
    bool rotated;
    int32_t tilesAcross;  // stored, for the sample index
    // The 0-based sample index of a tile: row by row of the stored image.
    int32_t indexOf(int32_t slice, int32_t band) const;
};
TileGrid tileGridOf(const PanoramaLayout& layout);
TileGrid tileGridOf(int32_t tilesAcross, int32_t tilesDown, bool rotated);

// The tiles (0-based sample indices) the 33 × 33 rays of the view hit, each once.
std::vector<int32_t> tilesDrawnBy(const Cylinder& cylinder, const TileGrid& grid, const View& view);

// Pan slices in one-row order: the slice that holds the default pan, then its
// neighbours one step towards the minimum pan and one towards the maximum,
// round the ring for a full circle only. Single-precision arithmetic, as the
// flattener has always computed it.
std::vector<int32_t> oneRowSliceOrder(float minPan, float maxPan, float defaultPan, int32_t slices,
                                      bool fullCircle = true);

// The order a viewer needs: 0-based sample indices of every tile of the grid,
// the tiles the default view draws first. One band: each group in the one-row
// order of the slices. Several bands: each group by the angular distance of
// the tile's centre from the default direction, ties by the one-row order of
// their slices, then the upper band first.
std::vector<int32_t> viewerTileOrder(const PanoramaLayout& layout, const TileGrid& grid);

// The tile of `to` whose area holds the centre of tile `index` of `from`
// (both grids over the same panorama), 0-based.
int32_t coveringTile(const TileGrid& from, int32_t index, const TileGrid& to);
