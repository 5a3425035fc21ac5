// Drawing decoded images into pixel maps, scaled with a box filter.
#include <algorithm>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codecs/palettes.h"
#include "imaging/draw.h"
#include "imaging/port.h"

namespace movara::imaging {
namespace {

// Nearest palette entry, cached on 15-bit colour.
class PaletteMatcher {
public:
    explicit PaletteMatcher(const std::vector<MfRGBColor>& palette) : palette_(palette) {}
    uint8_t match(uint8_t r, uint8_t g, uint8_t b) {
        const size_t key = size_t(r >> 3) << 10 | size_t(g >> 3) << 5 | size_t(b >> 3);
        if (cache_.empty()) cache_.assign(32768, -1);
        if (cache_[key] >= 0) return uint8_t(cache_[key]);
        int best = 0;
        int bestDistance = 1 << 30;
        for (size_t i = 0; i < palette_.size() && i < 256; ++i) {
            const int dr = int(palette_[i].red >> 8) - r;
            const int dg = int(palette_[i].green >> 8) - g;
            const int db = int(palette_[i].blue >> 8) - b;
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = int(i);
            }
        }
        cache_[key] = int16_t(best);
        return uint8_t(best);
    }

private:
    const std::vector<MfRGBColor>& palette_;
    std::vector<int16_t> cache_;
};

// The source pixels each destination pixel of one axis covers, with the
// length of each overlap. In units where a source pixel is n long and a
// destination pixel is sourceLength long, the overlaps of one destination
// pixel add up to sourceLength. The lengths are divided by their greatest
// common divisor, which leaves every rounded mean as it is and turns an
// integer shrink factor into weights of 1.
struct Axis {
    std::vector<int> first;         // per destination pixel: its first source pixel
    std::vector<uint32_t> start;    // per destination pixel: where its weights begin; one more at the end
    std::vector<uint32_t> weights;  // overlap with first, first + 1, ...
    uint64_t total = 0;             // the weights of one destination pixel add up to this
    bool unit = true;               // every weight is 1

    int count(size_t i) const { return int(start[i + 1] - start[i]); }
};

// With a reduction r, source pixel j is the block of full pixels
// [j r, (j + 1) r) cut at extent, and the overlaps are taken in full pixels.
Axis coverAxis(int sourceStart, int sourceLength, int n, int reduction = 1, int extent = 0) {
    Axis a;
    a.first.resize(size_t(n));
    a.start.resize(size_t(n) + 1);
    a.weights.reserve(size_t(n) + size_t(sourceLength) + 1);
    const int64_t block = int64_t(reduction) * n;
    const int64_t limit = reduction > 1 ? int64_t(extent) * n : INT64_MAX;
    uint32_t divisor = 0;
    for (int i = 0; i < n; ++i) {
        const int64_t begin = int64_t(sourceStart) * n + int64_t(i) * sourceLength, end = begin + sourceLength;
        const int64_t firstPixel = begin / block;
        a.first[size_t(i)] = int(firstPixel);
        a.start[size_t(i)] = uint32_t(a.weights.size());
        for (int64_t j = firstPixel; j * block < end; ++j) {
            const int64_t high = std::min((j + 1) * block, limit);
            const uint32_t overlap = uint32_t(std::min(end, high) - std::max(begin, j * block));
            a.weights.push_back(overlap);
            divisor = std::gcd(divisor, overlap);
        }
    }
    a.start[size_t(n)] = uint32_t(a.weights.size());
    if (divisor == 0) divisor = 1;
    for (uint32_t& w : a.weights) {
        w /= divisor;
        a.unit = a.unit && w == 1;
    }
    a.total = uint64_t(sourceLength) / divisor;
    return a;
}

// The source pixels of every destination pixel are `factor` whole pixels
// with weight 1, each following the last: a shrink by a whole factor.
int wholeFactor(const Axis& a) {
    if (!a.unit || a.first.empty()) return 0;
    const int factor = a.count(0);
    for (size_t i = 0; i < a.first.size(); ++i) {
        if (a.count(i) != factor) return 0;
        if (i > 0 && a.first[i] != a.first[i - 1] + factor) return 0;
    }
    return factor;
}

// Exact x / d rounded down, by a multiplication. For x below 2^32 the
// 64-bit reciprocal ceil(2^64 / d) gives the quotient exactly in the high
// half of one product; larger x use the double reciprocal, whose quotient is
// off by at most one, which one comparison mends (x stays far below 2^53).
class Divider {
public:
    Divider(uint64_t d, uint64_t largest)
        : d_(d),
          inverse_(1.0 / double(d)),
          reciprocal_(d > 1 ? UINT64_MAX / d + 1 : 0),
          narrow_(d > 1 && largest <= UINT32_MAX) {}
    uint64_t operator()(uint64_t x) const {
        if (narrow_) return uint64_t((static_cast<unsigned __int128>(reciprocal_) * x) >> 64);
        if (d_ == 1) return x;
        uint64_t q = uint64_t(double(x) * inverse_);
        if (q * d_ > x)
            --q;
        else if ((q + 1) * d_ <= x)
            ++q;
        return q;
    }

    // Sums up to 2^32 - 1 divide with narrow(); true also when d is 1.
    bool narrowSums() const { return narrow_ || d_ == 1; }
    uint32_t narrow(uint32_t x) const {
        return d_ == 1 ? x : uint32_t((static_cast<unsigned __int128>(reciprocal_) * x) >> 64);
    }

private:
    uint64_t d_;
    double inverse_;
    uint64_t reciprocal_;
    bool narrow_;
};

// sums[i] (+)= weight x s[i] over count bytes: one source row's share of a
// destination row, all four channels, so the loop runs over plain bytes.
template <bool Weighted, bool First>
void accumulateRow(uint32_t* sums, const uint8_t* s, size_t count, uint32_t weight) {
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes a step, widened to 32 bits; the product of a byte and a
    // weight below 2^15 is one 16-bit multiply-add.
    if (!Weighted || weight < 0x8000) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i w = _mm_set1_epi32(int(weight));
        for (; i + 16 <= count; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
            __m128i p0 = _mm_unpacklo_epi16(low, zero), p1 = _mm_unpackhi_epi16(low, zero);
            __m128i p2 = _mm_unpacklo_epi16(high, zero), p3 = _mm_unpackhi_epi16(high, zero);
            if (Weighted) {
                p0 = _mm_madd_epi16(p0, w);
                p1 = _mm_madd_epi16(p1, w);
                p2 = _mm_madd_epi16(p2, w);
                p3 = _mm_madd_epi16(p3, w);
            }
            __m128i* to = reinterpret_cast<__m128i*>(sums + i);
            if (!First) {
                p0 = _mm_add_epi32(p0, _mm_loadu_si128(to));
                p1 = _mm_add_epi32(p1, _mm_loadu_si128(to + 1));
                p2 = _mm_add_epi32(p2, _mm_loadu_si128(to + 2));
                p3 = _mm_add_epi32(p3, _mm_loadu_si128(to + 3));
            }
            _mm_storeu_si128(to, p0);
            _mm_storeu_si128(to + 1, p1);
            _mm_storeu_si128(to + 2, p2);
            _mm_storeu_si128(to + 3, p3);
        }
    }
#endif
    for (; i < count; ++i) {
        const uint32_t value = Weighted ? weight * s[i] : s[i];
        sums[i] = First ? value : sums[i] + value;
    }
}

void accumulateRow(uint32_t* sums, const uint8_t* s, size_t count, uint32_t weight, bool first) {
    if (weight == 1)
        first ? accumulateRow<false, true>(sums, s, count, 1) : accumulateRow<false, false>(sums, s, count, 1);
    else
        first ? accumulateRow<true, true>(sums, s, count, weight) : accumulateRow<true, false>(sums, s, count, weight);
}

#if defined(__SSE2__)
// Per destination pixel, the channel sums of `factor` consecutive source
// pixels (below 2^15 each, as factor <= 128), for n destination pixels.
void sumColumns(const uint8_t* s, int factor, size_t n, uint16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    if (factor == 4) {  // quarter size: sixteen bytes make one pixel
        for (size_t i = 0; i < n; ++i, s += 16, out += 4) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            __m128i sum = _mm_add_epi16(_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero));
            sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), sum);
        }
        return;
    }
    if (factor == 2) {  // half size: sixteen bytes make two pixels
        size_t i = 0;
        for (; i + 2 <= n; i += 2, s += 16, out += 8) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            const __m128i a = _mm_unpacklo_epi8(bytes, zero), b = _mm_unpackhi_epi8(bytes, zero);
            // a: pixels 0, 1; b: pixels 2, 3. Pair 0 + 1 and 2 + 3.
            const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sum);
        }
        n -= i;
    }
    for (size_t i = 0; i < n; ++i, out += 4) {
        __m128i sum = zero;
        int k = 0;
        for (; k + 2 <= factor; k += 2, s += 8)
            sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), zero));
        if (k < factor) {
            int32_t pixel;
            std::memcpy(&pixel, s, 4);
            sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(_mm_cvtsi32_si128(pixel), zero));
            s += 4;
        }
        sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), sum);
    }
}

// sums[i] (+)= weight x values[i] for count 16-bit values below 2^15.
void accumulateSums(uint32_t* sums, const uint16_t* values, size_t count, uint32_t weight, bool first) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i w = _mm_set1_epi32(int(weight));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
        __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(v, zero), w);
        __m128i high = _mm_madd_epi16(_mm_unpackhi_epi16(v, zero), w);
        __m128i* to = reinterpret_cast<__m128i*>(sums + i);
        if (!first) {
            low = _mm_add_epi32(low, _mm_loadu_si128(to));
            high = _mm_add_epi32(high, _mm_loadu_si128(to + 1));
        }
        _mm_storeu_si128(to, low);
        _mm_storeu_si128(to + 1, high);
    }
    for (; i < count; ++i) sums[i] = (first ? 0 : sums[i]) + weight * values[i];
}
#endif

// Whether rect lies inside a 32- or 8-bit pixel map whose rows hold its width.
bool pixelMapHolds(const MfPixelMap& pixels, const MfRect& rect) {
    if (!pixels.baseAddr || (pixels.pixelSize != 32 && pixels.pixelSize != 8)) return false;
    const MfRect& b = pixels.bounds;
    if (rectIsEmpty(rect) || rect.top < b.top || rect.left < b.left || rect.bottom > b.bottom || rect.right > b.right)
        return false;
    return mfRowStride(pixels) >= (int(b.right) - b.left) * (pixels.pixelSize / 8);
}

}  // namespace

MfResult viewOfPixelMap(const MfPixelMap& pixels, const MfRect& rect, RasterView& out) {
    if (pixels.pixelSize != 32 || !pixelMapHolds(pixels, rect)) return kMfParamErr;
    const MfRect& b = pixels.bounds;
    const size_t stride = size_t(mfRowStride(pixels));
    out = RasterView(pixels.baseAddr + size_t(rect.top - b.top) * stride + size_t(rect.left - b.left) * 4,
                     int(rect.right) - rect.left, int(rect.bottom) - rect.top, stride);
    return kMfNoErr;
}

MfResult rasterFromPixelMap(const MfPixelMap& pixels, const MfRect& rect, const std::vector<MfRGBColor>* palette,
                            Raster& out) {
    if (!pixelMapHolds(pixels, rect)) return kMfParamErr;
    const MfRect& b = pixels.bounds;
    const int bytesPerPixel = pixels.pixelSize / 8;
    const int stride = mfRowStride(pixels);

    std::vector<MfRGBColor> fallback;
    if (pixels.pixelSize == 8) {
        const MfPortRecord* port = portOfPixelMap(&pixels);
        if (port && !port->palette.empty()) palette = &port->palette;
        if (!palette || palette->empty()) {
            fallback = codecs::defaultPalette(8);
            palette = &fallback;
        }
    }
    out.width = int(rect.right) - rect.left;
    out.height = int(rect.bottom) - rect.top;
    out.argb.assign(size_t(out.width) * size_t(out.height) * 4, 0);
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* s = pixels.baseAddr + size_t(rect.top - b.top + y) * size_t(stride) +
                           size_t(rect.left - b.left) * size_t(bytesPerPixel);
        uint8_t* d = out.row(y);
        if (bytesPerPixel == 4) {
            std::memcpy(d, s, size_t(out.width) * 4);
        } else {
            for (int x = 0; x < out.width; ++x, d += 4) {
                const size_t index = s[x];
                const MfRGBColor c = index < palette->size() ? (*palette)[index] : MfRGBColor{0, 0, 0};
                d[0] = 0xFF;
                d[1] = uint8_t(c.red >> 8);
                d[2] = uint8_t(c.green >> 8);
                d[3] = uint8_t(c.blue >> 8);
            }
        }
    }
    return kMfNoErr;
}

void drawRaster(const RasterView& src, const MfRect& srcRectIn, const MfRect& dstRect, DrawTarget& target) {
    if (!target.pixels || !target.pixels->baseAddr || !src.pixels) return;
    const MfPixelMap& pm = *target.pixels;
    if (pm.pixelSize != 32 && pm.pixelSize != 8) return;
    // Rectangles are in the image's full-size pixels, also for a reduced decode.
    const int reduction = std::max(1, src.reduction);
    const int fullWidth = reduction > 1 ? src.fullWidth : src.width;
    const int fullHeight = reduction > 1 ? src.fullHeight : src.height;
    if (reduction > 1 && (int64_t(src.width) * reduction < fullWidth || int64_t(src.height) * reduction < fullHeight))
        return;
    const MfRect srcRect = rectIntersection(
        srcRectIn, MfRect{0, 0, int16_t(std::min(fullHeight, 32767)), int16_t(std::min(fullWidth, 32767))});
    if (rectIsEmpty(srcRect) || rectIsEmpty(dstRect)) return;
    const int sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
    const int dw = int(dstRect.right) - dstRect.left, dh = int(dstRect.bottom) - dstRect.top;
    const Axis columns = coverAxis(srcRect.left, sw, dw, reduction, fullWidth);
    const Axis rows = coverAxis(srcRect.top, sh, dh, reduction, fullHeight);
    // Each destination channel is (sum of weight x value + half) / total weight.
    const uint64_t denominator = columns.total * rows.total;
    const uint64_t half = denominator / 2;
    const Divider divide(denominator, 255 * denominator + half);

    const int bytesPerPixel = pm.pixelSize / 8;
    const int stride = target.stride > 0 ? target.stride : mfRowStride(pm);
    std::vector<MfRGBColor> fallback;
    const std::vector<MfRGBColor>* palette = target.palette;
    if (bytesPerPixel == 1 && (!palette || palette->empty())) {
        fallback = codecs::defaultPalette(8);
        palette = &fallback;
    }
    PaletteMatcher matcher(bytesPerPixel == 1 ? *palette : fallback);

    // One source pixel per destination pixel (a tile decoded at the size it
    // is drawn): the weighted sum of one pixel is the pixel, so the rows are
    // copied with the alpha made opaque, the same bytes without the sums.
    auto oneToOne = [](const Axis& a, int n) {
        for (int i = 0; i < n; ++i)
            if (a.count(size_t(i)) != 1 || a.first[size_t(i)] != a.first[0] + i) return false;
        return true;
    };
    if (bytesPerPixel == 4 && oneToOne(columns, dw) && oneToOne(rows, dh)) {
        for (const MfRect& clipRect : target.clip) {
            const MfRect part = rectIntersection(rectIntersection(clipRect, dstRect), pm.bounds);
            if (rectIsEmpty(part)) continue;
            const size_t n = size_t(part.right - part.left);
            const int firstColumn = columns.first[size_t(part.left - dstRect.left)];
            for (int v = part.top; v < part.bottom; ++v) {
                const uint8_t* in = src.row(rows.first[size_t(v - dstRect.top)]) + size_t(firstColumn) * 4;
                uint8_t* d =
                    pm.baseAddr + size_t(v - pm.bounds.top) * size_t(stride) + size_t(part.left - pm.bounds.left) * 4;
                for (size_t i = 0; i < n; ++i) {
                    d[4 * i] = 0xFF;
                    d[4 * i + 1] = in[4 * i + 1];
                    d[4 * i + 2] = in[4 * i + 2];
                    d[4 * i + 3] = in[4 * i + 3];
                }
            }
        }
        return;
    }

    // Per destination row: the weighted sums of its source rows, per source
    // column and channel; then per destination pixel the weighted sum of its
    // columns.
    std::vector<uint32_t> sums;
    auto put = [&](uint8_t* d, uint64_t r, uint64_t g, uint64_t b) {
        const uint8_t R = uint8_t(divide(r)), G = uint8_t(divide(g)), B = uint8_t(divide(b));
        if (bytesPerPixel == 4) {
            d[0] = 0xFF;
            d[1] = R;
            d[2] = G;
            d[3] = B;
        } else {
            d[0] = matcher.match(R, G, B);
        }
    };

#if defined(__SSE2__)
    // A shrink by a whole factor across: each source row is first reduced to
    // the sums of its column groups in 16 bits, kept for the destination rows
    // that share it, then the rows are weighted; the same sums in another order.
    const int factor = wholeFactor(columns);
    bool groups = factor >= 1 && factor <= 128 && dh < 0x8000 && (255 * denominator + half) < (uint64_t(1) << 31);
    int window = 0;
    for (int i = 0; groups && i < dh; ++i) window = std::max(window, rows.count(size_t(i)));
    std::vector<uint16_t> groupRows;
    std::vector<int> groupRowOf;
#else
    const bool groups = false;
#endif

    for (const MfRect& clipRect : target.clip) {
        const MfRect part = rectIntersection(rectIntersection(clipRect, dstRect), pm.bounds);
        if (rectIsEmpty(part)) continue;
#if defined(__SSE2__)
        if (groups) {
            const size_t n = size_t(part.right - part.left);
            const int firstColumn = columns.first[size_t(part.left - dstRect.left)];
            // A ring of the reduced source rows: slot row % window.
            groupRows.resize(size_t(window) * n * 4);
            groupRowOf.assign(size_t(window), -1);
            sums.resize(n * 4);
            for (int v = part.top; v < part.bottom; ++v) {
                const size_t rowIndex = size_t(v - dstRect.top);
                const uint32_t* rowWeights = rows.weights.data() + rows.start[rowIndex];
                const int rowCount = rows.count(rowIndex);
                for (int k = 0; k < rowCount; ++k) {
                    const int y = rows.first[rowIndex] + k;
                    const size_t slot = size_t(y % window);
                    uint16_t* reduced = groupRows.data() + slot * n * 4;
                    if (groupRowOf[slot] != y) {
                        sumColumns(src.row(y) + size_t(firstColumn) * 4, factor, n, reduced);
                        groupRowOf[slot] = y;
                    }
                    accumulateSums(sums.data(), reduced, n * 4, rowWeights[k], k == 0);
                }
                uint8_t* d = pm.baseAddr + size_t(v - pm.bounds.top) * size_t(stride) +
                             size_t(part.left - pm.bounds.left) * size_t(bytesPerPixel);
                for (size_t i = 0; i < n; ++i, d += bytesPerPixel)
                    put(d, sums[i * 4 + 1] + half, sums[i * 4 + 2] + half, sums[i * 4 + 3] + half);
            }
            continue;
        }
#endif
        const size_t lastColumn = size_t(part.right - 1 - dstRect.left);
        const int firstColumn = columns.first[size_t(part.left - dstRect.left)];
        const int endColumn = columns.first[lastColumn] + columns.count(lastColumn);
        const size_t span = size_t(endColumn - firstColumn) * 4;
        sums.resize(span);
        for (int v = part.top; v < part.bottom; ++v) {
            const size_t rowIndex = size_t(v - dstRect.top);
            const uint32_t* rowWeights = rows.weights.data() + rows.start[rowIndex];
            const int rowCount = rows.count(rowIndex);
            for (int k = 0; k < rowCount; ++k) {
                const uint8_t* s = src.row(rows.first[rowIndex] + k) + size_t(firstColumn) * 4;
                accumulateRow(sums.data(), s, span, rowWeights[k], k == 0);
            }
            uint8_t* d = pm.baseAddr + size_t(v - pm.bounds.top) * size_t(stride) +
                         size_t(part.left - pm.bounds.left) * size_t(bytesPerPixel);
            if (bytesPerPixel == 4 && divide.narrowSums()) {
                // Every channel's sum with its half stays below 2^32 here.
                const uint32_t half32 = uint32_t(half);
                for (int h = part.left; h < part.right; ++h, d += 4) {
                    const size_t column = size_t(h - dstRect.left);
                    const uint32_t* in = sums.data() + size_t(columns.first[column] - firstColumn) * 4;
                    const int count = columns.count(column);
                    const uint32_t* w = columns.weights.data() + columns.start[column];
                    uint32_t r = half32, g = half32, b = half32;
                    for (int k = 0; k < count; ++k, in += 4) {
                        const uint32_t weight = columns.unit ? 1u : w[k];
                        r += weight * in[1];
                        g += weight * in[2];
                        b += weight * in[3];
                    }
                    d[0] = 0xFF;
                    d[1] = uint8_t(divide.narrow(r));
                    d[2] = uint8_t(divide.narrow(g));
                    d[3] = uint8_t(divide.narrow(b));
                }
                continue;
            }
            for (int h = part.left; h < part.right; ++h, d += bytesPerPixel) {
                const size_t column = size_t(h - dstRect.left);
                const uint32_t* in = sums.data() + size_t(columns.first[column] - firstColumn) * 4;
                const int count = columns.count(column);
                uint64_t r = half, g = half, b = half;
                if (columns.unit) {
                    for (int k = 0; k < count; ++k, in += 4) {
                        r += in[1];
                        g += in[2];
                        b += in[3];
                    }
                } else {
                    const uint32_t* w = columns.weights.data() + columns.start[column];
                    for (int k = 0; k < count; ++k, in += 4) {
                        r += uint64_t(w[k]) * in[1];
                        g += uint64_t(w[k]) * in[2];
                        b += uint64_t(w[k]) * in[3];
                    }
                }
                put(d, r, g, b);
            }
        }
    }
}

DrawTarget portTarget(MfPortRecord& port, const MfRect& dstRect) {
    DrawTarget target;
    target.pixels = &port.pixmap;
    target.palette = &port.palette;
    target.clip = drawableRects(port, dstRect);
    return target;
}

}  // namespace movara::imaging
