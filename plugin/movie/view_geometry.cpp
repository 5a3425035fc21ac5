#include "movie/view_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
double rad(double d) { return d * kPi / 180; }
double deg(double r) { return r * 180 / kPi; }
double clampTo(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

// A stated tilt range fits the image when it gives its height within a
// rounding to whole tiles: two pixels, or a hundredth of the height.
double tiltSlackPixels(double height) { return std::max(2.0, height / 100); }
constexpr double kFullCircle = 359.9;
constexpr double kDefaultMinFieldOfView = 5;
constexpr double kDefaultMaxFieldOfView = 180;

int32_t truncated(float value) {
    if (!(value > -2147483649.0f && value < 2147483648.0f)) return INT32_MIN;
    return int32_t(value);
}

// The tilt a row of the unrotated image looks at.
double tiltOfRow(const Cylinder& c, double y) { return deg(std::atan((c.horizon - y) / c.radius)); }

}  // namespace

Cylinder cylinderOf(const PanoramaLayout& p) {
    Cylinder c{};
    c.minPan = p.minPan, c.maxPan = p.maxPan;
    if (!(c.maxPan > c.minPan)) c.minPan = 0, c.maxPan = 360;
    c.coverage = c.maxPan - c.minPan;
    c.fullCircle = c.coverage >= kFullCircle;
    c.width = p.rotated ? p.storedHeight : p.storedWidth;
    c.height = p.rotated ? p.storedWidth : p.storedHeight;
    if (!(c.width > 0)) c.width = 1;
    if (!(c.height > 0)) c.height = 1;
    c.radius = c.width / rad(c.coverage);
    const bool inRange = p.maxTilt > p.minTilt && p.maxTilt < 90 && p.minTilt > -90;
    const double stated = inRange ? c.radius * (std::tan(rad(p.maxTilt)) - std::tan(rad(p.minTilt))) : 0;
    if (inRange && std::fabs(stated - c.height) <= tiltSlackPixels(c.height)) {
        c.minTilt = p.minTilt, c.maxTilt = p.maxTilt;
        c.horizon = c.radius * std::tan(rad(p.maxTilt));
    } else {
        // A range that does not fit: the horizon in the middle, the range
        // clipped to what the height gives (all of it when nothing is left).
        c.horizon = c.height / 2;
        const double extent = deg(std::atan(c.height / 2 / c.radius));
        c.maxTilt = std::min(double(p.maxTilt), extent), c.minTilt = std::max(double(p.minTilt), -extent);
        if (!(c.maxTilt > c.minTilt)) c.maxTilt = extent, c.minTilt = -extent;
    }
    c.maxFieldOfView =
        std::min(p.maxFieldOfView > 0 ? p.maxFieldOfView : kDefaultMaxFieldOfView, c.maxTilt - c.minTilt);
    c.minFieldOfView = clampTo(p.minFieldOfView > 0 ? p.minFieldOfView : kDefaultMinFieldOfView, 1, c.maxFieldOfView);
    return c;
}

View limitView(const Cylinder& c, View v, double aspect) {
    v.fieldOfView = clampTo(v.fieldOfView, c.minFieldOfView, c.maxFieldOfView);
    v.tilt = clampTo(v.tilt, c.minTilt + v.fieldOfView / 2, c.maxTilt - v.fieldOfView / 2);
    if (c.fullCircle) {
        v.pan = std::fmod(std::fmod(v.pan - c.minPan, 360) + 360, 360) + c.minPan;
    } else {
        const double half = std::min(deg(std::atan(std::tan(rad(v.fieldOfView / 2)) * aspect)), c.coverage / 2);
        v.pan = clampTo(v.pan, c.minPan + half, c.maxPan - half);
    }
    return v;
}

View defaultView(const PanoramaLayout& p, const Cylinder& c) {
    const double fov = p.defaultFieldOfView > 0 ? p.defaultFieldOfView : c.maxFieldOfView;
    return limitView(c, View{p.defaultPan, p.defaultTilt, fov});
}

ImagePoint imagePointOf(const Cylinder& c, const View& v, double x, double y, double aspect) {
    const double t = std::tan(rad(v.fieldOfView / 2));
    const double cx = x * t * aspect, cy = y * t, T = rad(v.tilt);
    const double yy = cy * std::cos(T) + std::sin(T), zz = cy * std::sin(T) - std::cos(T);
    const double along = std::hypot(cx, zz);
    const double panAt = v.pan - deg(std::atan2(cx, -zz));
    double u = (c.maxPan - panAt) / c.coverage;
    if (c.fullCircle) u -= std::floor(u);
    const double px = u * c.width, py = c.horizon - yy / along * c.radius;
    const bool on = u >= 0 && u <= 1 && py >= 0 && py <= c.height;
    return ImagePoint{on, px, py};
}

int32_t TileGrid::indexOf(int32_t slice, int32_t band) const {
    // Rotated: stored row = slice, stored column = band. Unrotated: the
    // column counts from the left edge, the maximum pan.
    return rotated ? slice * tilesAcross + band : band * tilesAcross + (slices - 1 - slice);
}

TileGrid tileGridOf(int32_t tilesAcross, int32_t tilesDown, bool rotated) {
    TileGrid g{};
    g.rotated = rotated;
    g.tilesAcross = std::max(tilesAcross, 1);
    const int32_t down = std::max(tilesDown, 1);
    g.slices = rotated ? down : g.tilesAcross;
    g.bands = rotated ? g.tilesAcross : down;
    return g;
}

TileGrid tileGridOf(const PanoramaLayout& p) { return tileGridOf(p.tilesAcross, p.tilesDown, p.rotated); }

namespace {

// Slice and band of an unrotated image point.
void tileAt(const Cylinder& c, const TileGrid& g, double x, double y, int32_t& slice, int32_t& band) {
    // The pan slice holding the column x: stored rows count from the minimum
    // pan (the unrotated right edge), 'hcyl' columns from the left edge.
    if (g.rotated) {
        slice = std::clamp(int32_t(std::floor((1 - x / c.width) * g.slices)), 0, g.slices - 1);
    } else {
        const int32_t column = std::clamp(int32_t(std::floor(x / c.width * g.slices)), 0, g.slices - 1);
        slice = g.slices - 1 - column;
    }
    band = std::clamp(int32_t(std::floor(y / c.height * g.bands)), 0, g.bands - 1);
}

}  // namespace

std::vector<int32_t> tilesDrawnBy(const Cylinder& c, const TileGrid& g, const View& v) {
    std::vector<int32_t> tiles;
    std::vector<bool> seen(size_t(g.slices) * size_t(g.bands), false);
    for (int j = 0; j <= 32; ++j)
        for (int i = 0; i <= 32; ++i) {
            const ImagePoint p = imagePointOf(c, v, i / 16.0 - 1, j / 16.0 - 1);
            if (!p.onImage) continue;
            int32_t slice, band;
            tileAt(c, g, p.x, p.y, slice, band);
            const size_t key = size_t(slice) * size_t(g.bands) + size_t(band);
            if (seen[key]) continue;
            seen[key] = true;
            tiles.push_back(g.indexOf(slice, band));
        }
    return tiles;
}

std::vector<int32_t> oneRowSliceOrder(float start, float end, float position, int32_t count, bool fullCircle) {
    std::vector<int32_t> order;
    if (count <= 0) return order;
    // The slice holding the default pan; the first when the range or the pan
    // is unusable. The maximum pan of a full circle is its minimum.
    int32_t holding = 0;
    if (end > start) {
        holding = truncated((position - start) / (end - start) * float(count));
        if (holding == count) holding = fullCircle ? 0 : count - 1;
        if (holding < 0 || holding > count) holding = 0;
    }
    std::vector<bool> placed(size_t(count), false);
    auto place = [&](int32_t slice) {
        if (fullCircle) slice = ((slice % count) + count) % count;
        if (slice < 0 || slice >= count || placed[size_t(slice)]) return;
        placed[size_t(slice)] = true;
        order.push_back(slice);
    };
    place(holding);
    // A step towards the minimum pan, then one towards the maximum; round the
    // ring only for a full circle (a partial panorama has a gap between its ends).
    for (int32_t d = 1; d < count; ++d) {
        place(holding - d);
        place(holding + d);
    }
    return order;
}

std::vector<int32_t> viewerTileOrder(const PanoramaLayout& p, const TileGrid& g) {
    const Cylinder c = cylinderOf(p);
    const std::vector<int32_t> slices =
        oneRowSliceOrder(p.oneRow.start, p.oneRow.end, p.oneRow.position, g.slices, c.fullCircle);
    std::vector<int32_t> sliceRank(size_t(g.slices), 0);
    for (size_t k = 0; k < slices.size(); ++k) sliceRank[size_t(slices[k])] = int32_t(k);
    const View v = defaultView(p, c);
    std::vector<bool> drawn(size_t(g.slices) * size_t(g.bands), false);
    for (int32_t index : tilesDrawnBy(c, g, v)) drawn[size_t(index)] = true;
    if (g.bands == 1) {
        std::vector<int32_t> order;
        for (int32_t s : slices)
            if (drawn[size_t(g.indexOf(s, 0))]) order.push_back(g.indexOf(s, 0));
        for (int32_t s : slices)
            if (!drawn[size_t(g.indexOf(s, 0))]) order.push_back(g.indexOf(s, 0));
        return order;
    }

    struct Tile {
        int32_t index, group, sliceRank, band;
        double distance;
    };
    std::vector<Tile> tiles;
    const double t1 = rad(v.tilt);
    for (int32_t s = 0; s < g.slices; ++s)
        for (int32_t b = 0; b < g.bands; ++b) {
            const double pan = c.minPan + (s + 0.5) / g.slices * c.coverage;
            const double t2 = rad(tiltOfRow(c, (b + 0.5) / g.bands * c.height));
            const double cosine =
                std::sin(t1) * std::sin(t2) + std::cos(t1) * std::cos(t2) * std::cos(rad(pan - v.pan));
            const int32_t index = g.indexOf(s, b);
            tiles.push_back(
                Tile{index, drawn[size_t(index)] ? 0 : 1, sliceRank[size_t(s)], b, std::acos(clampTo(cosine, -1, 1))});
        }
    std::stable_sort(tiles.begin(), tiles.end(), [](const Tile& a, const Tile& b) {
        if (a.group != b.group) return a.group < b.group;
        if (std::fabs(a.distance - b.distance) > 1e-9) return a.distance < b.distance;
        if (a.sliceRank != b.sliceRank) return a.sliceRank < b.sliceRank;
        return a.band < b.band;
    });
    std::vector<int32_t> order;
    for (const Tile& t : tiles) order.push_back(t.index);
    return order;
}

int32_t coveringTile(const TileGrid& from, int32_t index, const TileGrid& to) {
    // The tile's slice and band in `from`, its centre as fractions of the image, then the tile of `to` there.
    int32_t slice, band;
    if (from.rotated) {
        slice = index / from.tilesAcross, band = index % from.tilesAcross;
    } else {
        band = index / from.tilesAcross, slice = from.slices - 1 - index % from.tilesAcross;
    }
    const double along = (slice + 0.5) / from.slices, down = (band + 0.5) / from.bands;
    const int32_t toSlice = std::clamp(int32_t(std::floor(along * to.slices)), 0, to.slices - 1);
    const int32_t toBand = std::clamp(int32_t(std::floor(down * to.bands)), 0, to.bands - 1);
    return to.indexOf(toSlice, toBand);
}
