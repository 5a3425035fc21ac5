// The photo-to-cylinder mapping of PanoramaPlan, filtered.
#include "reprojection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace authoring {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A filtered channel to a byte: rounded half away from zero, as lround does,
// without a library call in the per-pixel loop (float - its truncation is exact).
inline uint8_t channelByte(float v) {
    // Written as a negation so that NaN also ends here, because converting it to an integer below
    // would be undefined.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    const int32_t whole = int32_t(v);
    // 127.5 gives 128 and 127.25 gives 127. The result cannot pass 255 because larger values have
    // already returned.
    return uint8_t(whole + (v - float(whole) >= 0.5f ? 1 : 0));
}

// The photo row (continuous, 0 = top edge) that panorama row position y looks at,
// and how many photo rows one panorama row spans there.
void photoRow(const PanoramaPlan& p, double y, double* row, double* scale) {
    // Positive above the horizon, as y grows downward.
    const double t = (p.horizon - y) / p.radius;  // tan(tilt)
    if (p.projection == Projection::Equirectangular) {
        const double tilt = std::atan(t) * 180 / kPi;
        // Rows are evenly spaced in degrees. A photo 1800 rows high from 90 to -90 has 10 rows a
        // degree, so tilt 0 falls on row 900.
        const double rowsPerDegree = p.photoHeight / (p.photoTop - p.photoBottom);
        *row = (p.photoTop - tilt) * rowsPerDegree;
        // d(tilt)/dy = cos^2(tilt) / radius, in radians.
        *scale = rowsPerDegree * 180 / kPi / (p.radius * (1 + t * t));
    } else {
        *row = p.photoHorizon - p.photoRadius * t;
        *scale = p.photoRadius / p.radius;
    }
}

}  // namespace

// Appends the taps of one output, so calls must come in output order. With centre 10 and scale 2,
// c is 9.5 and r is 2: pixels 8 to 11 weigh 0.25, 0.75, 0.75 and 0.25, which become 0.125, 0.375,
// 0.375 and 0.125 once divided by their sum.
void Reprojection::addTaps(Taps& taps, double centre, double scale, int32_t limit, bool wrap) {
    // The leading 0 lets output i own the taps from start[i] up to start[i + 1], with no special
    // case for the first.
    if (taps.start.empty()) taps.start.push_back(0);
    // Pixel centres sit at index + 0.5.
    const double c = centre - 0.5, r = std::max(1.0, scale);
    int32_t lo = int32_t(std::ceil(c - r)), hi = int32_t(std::floor(c + r));
    // Wrapped columns keep indices below 0 or past the limit, so that one output's taps stay
    // consecutive. render and renderMask bring them into the photo later.
    if (!wrap) {
        lo = std::max(lo, 0);
        hi = std::min(hi, limit - 1);
    }
    const size_t first = taps.index.size();
    double sum = 0;
    for (int32_t i = lo; i <= hi; ++i) {
        const double w = 1 - std::abs(i - c) / r;
        // Drops taps at the very rim of the tent. A centre of 10.5 at scale 1 then leaves pixel 10
        // alone with weight 1, the case isCut looks for.
        if (w <= 1e-9) continue;
        taps.index.push_back(i);
        taps.weight.push_back(float(w));
        sum += w;
    }
    if (taps.index.size() == first) {  // beyond an edge: the nearest row
        taps.index.push_back(std::clamp(int32_t(std::lround(c)), 0, limit - 1));
        taps.weight.push_back(1);
        sum = 1;
    }
    // Makes the weights sum to 1, so that outputs which lost taps at an edge do not come out
    // darker.
    for (size_t k = first; k < taps.weight.size(); ++k) taps.weight[k] = float(taps.weight[k] / sum);
    taps.start.push_back(uint32_t(taps.index.size()));
    int32_t n = int32_t(std::floor(centre));
    // Pixel n covers n up to n + 1, so the floor of the centre, without the half-pixel shift, is
    // the pixel it falls in.
    taps.nearest.push_back(wrap ? n : std::clamp(n, 0, limit - 1));
}

// Rows depend on y alone and columns on x alone, so two tables serve the whole panorama. The photo
// is held by reference and must outlive this object.
Reprojection::Reprojection(const RgbImage& photo, const PanoramaPlan& plan)
    : photo_(photo), wrap_(plan.coverage >= 360) {
    for (int32_t y = 0; y < plan.height; ++y) {
        double row = 0, scale = 1;
        photoRow(plan, y + 0.5, &row, &scale);
        addTaps(rows_, row, scale, photo.height, false);
    }
    const double scale = double(photo.width) / plan.width;
    for (int32_t x = 0; x < plan.width; ++x) addTaps(columns_, (x + 0.5) * scale, scale, photo.width, wrap_);
}

bool Reprojection::isCut(const Taps& taps, int32_t first, int32_t count) {
    for (int32_t i = first; i < first + count; ++i) {
        const uint32_t k = taps.start[size_t(i)];
        if (taps.start[size_t(i) + 1] != k + 1 || taps.weight[k] != 1.0f) return false;
        // The previous output has been shown to own exactly one tap, so its tap is the one at k -
        // 1.
        if (i > first && taps.index[k] != taps.index[k - 1] + 1) return false;
    }
    return true;
}

int32_t Reprojection::wrapColumn(int32_t x) const {
    const int32_t w = photo_.width;
    // The remainder of a negative number is negative in C++, hence the second step: for a width of
    // 100, -1 becomes 99 and 100 becomes 0.
    return ((x % w) + w) % w;
}

// The rectangle must lie inside the plan and be at least one column wide, because the tables are
// indexed without checks.
RgbImage Reprojection::render(int32_t x0, int32_t y0, int32_t width, int32_t height) const {
    RgbImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * height * 3);
    // The photo columns this rectangle reads, unwrapped.
    const int32_t lo = columns_.index[columns_.start[size_t(x0)]];
    // Column centres grow with x, so the first tap of the first column and the last tap of the
    // last one bound everything read.
    const int32_t hi = columns_.index[columns_.start[size_t(x0 + width)] - 1];
    const int32_t span = hi - lo + 1;
    std::vector<float> line(size_t(span) * 3);
    std::vector<int32_t> source(static_cast<size_t>(span));
    for (int32_t i = 0; i < span; ++i)
        source[size_t(i)] = wrap_ ? wrapColumn(lo + i) : std::clamp(lo + i, 0, photo_.width - 1);
    // In a cut the column taps are consecutive, one for each output, so source has exactly width
    // entries and x indexes it directly.
    if (isCut(rows_, y0, height) && isCut(columns_, x0, width)) {
        // One tap of weight 1 a pixel: the filter gives the photo's own pixels, so they are copied.
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = &photo_.pixels[size_t(rows_.index[rows_.start[size_t(y0 + y)]]) * photo_.width * 3];
            uint8_t* o = &out.pixels[size_t(y) * width * 3];
            for (int32_t x = 0; x < width; ++x) std::memcpy(o + x * 3, row + size_t(source[size_t(x)]) * 3, 3);
        }
        return out;
    }
    // Blending the rows once into a line shared by all output columns avoids repeating that work
    // for each overlapping column filter.
    for (int32_t y = 0; y < height; ++y) {
        // Down the rows first, into one line of photo columns.
        std::fill(line.begin(), line.end(), 0.0f);
        for (uint32_t k = rows_.start[size_t(y0 + y)]; k < rows_.start[size_t(y0 + y) + 1]; ++k) {
            const uint8_t* row = &photo_.pixels[size_t(rows_.index[k]) * photo_.width * 3];
            const float w = rows_.weight[k];
            for (int32_t i = 0; i < span; ++i) {
                const uint8_t* px = row + size_t(source[size_t(i)]) * 3;
                float* l = &line[size_t(i) * 3];
                l[0] += w * px[0], l[1] += w * px[1], l[2] += w * px[2];
            }
        }
        // Then across.
        uint8_t* o = &out.pixels[size_t(y) * width * 3];
        for (int32_t x = 0; x < width; ++x) {
            float r = 0, g = 0, b = 0;
            for (uint32_t k = columns_.start[size_t(x0 + x)]; k < columns_.start[size_t(x0 + x) + 1]; ++k) {
                // Taps hold unwrapped columns, and subtracting lo gives the place in the line.
                const float* l = &line[size_t(columns_.index[k] - lo) * 3];
                const float w = columns_.weight[k];
                r += w * l[0], g += w * l[1], b += w * l[2];
            }
            o[x * 3] = channelByte(r);
            o[x * 3 + 1] = channelByte(g);
            o[x * 3 + 2] = channelByte(b);
        }
    }
    return out;
}

// The mask must have the photo's size: the row and column tables, and the wrapping, were all built
// from the photo's dimensions.
GreyImage Reprojection::renderMask(const GreyImage& mask, int32_t x0, int32_t y0, int32_t width, int32_t height) const {
    GreyImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        const int32_t sy = rows_.nearest[size_t(y0 + y)];
        for (int32_t x = 0; x < width; ++x) {
            const int32_t n = columns_.nearest[size_t(x0 + x)];
            const int32_t sx = wrap_ ? wrapColumn(n) : std::clamp(n, 0, mask.width - 1);
            out.pixels[size_t(y) * width + x] = mask.pixels[size_t(sy) * mask.width + sx];
        }
    }
    return out;
}

}  // namespace authoring
