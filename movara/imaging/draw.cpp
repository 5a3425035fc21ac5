// Drawing decoded images into pixel maps, scaled with a box filter.
#include <algorithm>
#include <cstring>

#include "imaging/palettes.h"
#include "imaging/port.h"
#include "imaging/raster.h"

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

// The source pixels one destination pixel covers, with the length of each
// overlap. In units where a source pixel is n long and a destination pixel is
// sourceLength long, the overlaps of one destination pixel add up to
// sourceLength.
struct Cover {
    int first = 0;                 // first source pixel
    std::vector<uint32_t> weights; // overlap with first, first + 1, ...
};

std::vector<Cover> covers(int sourceStart, int sourceLength, int n) {
    std::vector<Cover> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int64_t begin = int64_t(i) * sourceLength, end = begin + sourceLength;
        Cover& c = out[size_t(i)];
        const int64_t firstPixel = begin / n;
        c.first = sourceStart + int(firstPixel);
        for (int64_t j = firstPixel; j * n < end; ++j) {
            const int64_t overlap = std::min(end, (j + 1) * n) - std::max(begin, j * n);
            c.weights.push_back(uint32_t(overlap));
        }
    }
    return out;
}

}  // namespace

MfResult rasterFromPixelMap(const MfPixelMap& pixels, const MfRect& rect,
                            const std::vector<MfRGBColor>* palette, Raster& out) {
    if (!pixels.baseAddr || (pixels.pixelSize != 32 && pixels.pixelSize != 8)) return kMfParamErr;
    const MfRect& b = pixels.bounds;
    if (rectIsEmpty(rect) || rect.top < b.top || rect.left < b.left || rect.bottom > b.bottom ||
        rect.right > b.right)
        return kMfParamErr;
    const int bytesPerPixel = pixels.pixelSize / 8;
    const int stride = pixels.rowBytes & kMaxRowBytes;
    if (stride < (int(b.right) - b.left) * bytesPerPixel) return kMfParamErr;

    std::vector<MfRGBColor> fallback;
    if (pixels.pixelSize == 8) {
        const MfPortRecord* port = portOfPixelMap(&pixels);
        if (port && !port->palette.empty()) palette = &port->palette;
        if (!palette || palette->empty()) {
            fallback = defaultPalette(8);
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

void drawRaster(const Raster& src, const MfRect& srcRectIn, const MfRect& dstRect, DrawTarget& target) {
    if (!target.pixels || !target.pixels->baseAddr) return;
    const MfPixelMap& pm = *target.pixels;
    if (pm.pixelSize != 32 && pm.pixelSize != 8) return;
    const MfRect srcRect = rectIntersection(srcRectIn, MfRect{0, 0, int16_t(std::min(src.height, 32767)),
                                                              int16_t(std::min(src.width, 32767))});
    if (rectIsEmpty(srcRect) || rectIsEmpty(dstRect)) return;
    const int sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
    const int dw = int(dstRect.right) - dstRect.left, dh = int(dstRect.bottom) - dstRect.top;
    const std::vector<Cover> columns = covers(srcRect.left, sw, dw);
    const std::vector<Cover> rows = covers(srcRect.top, sh, dh);
    const uint64_t denominator = uint64_t(sw) * uint64_t(sh);

    const int bytesPerPixel = pm.pixelSize / 8;
    const int stride = target.stride > 0 ? target.stride : pm.rowBytes & kMaxRowBytes;
    std::vector<MfRGBColor> fallback;
    const std::vector<MfRGBColor>* palette = target.palette;
    if (bytesPerPixel == 1 && (!palette || palette->empty())) {
        fallback = defaultPalette(8);
        palette = &fallback;
    }
    PaletteMatcher matcher(bytesPerPixel == 1 ? *palette : fallback);

    // Per destination row: the weighted sums of its source rows, per source
    // column; then per destination pixel the weighted sum of those columns.
    std::vector<uint32_t> sums;
    for (const MfRect& clipRect : target.clip) {
        const MfRect part = rectIntersection(rectIntersection(clipRect, dstRect), pm.bounds);
        if (rectIsEmpty(part)) continue;
        const Cover& lastColumn = columns[size_t(part.right - 1 - dstRect.left)];
        const int firstColumn = columns[size_t(part.left - dstRect.left)].first;
        const int endColumn = lastColumn.first + int(lastColumn.weights.size());
        sums.assign(size_t(endColumn - firstColumn) * 3, 0);
        for (int v = part.top; v < part.bottom; ++v) {
            const Cover& rowCover = rows[size_t(v - dstRect.top)];
            std::fill(sums.begin(), sums.end(), 0u);
            for (size_t k = 0; k < rowCover.weights.size(); ++k) {
                const uint32_t w = rowCover.weights[k];
                const uint8_t* s = src.row(rowCover.first + int(k)) + size_t(firstColumn) * 4;
                for (int x = 0; x < endColumn - firstColumn; ++x, s += 4) {
                    sums[size_t(x) * 3] += w * s[1];
                    sums[size_t(x) * 3 + 1] += w * s[2];
                    sums[size_t(x) * 3 + 2] += w * s[3];
                }
            }
            uint8_t* d = pm.baseAddr + size_t(v - pm.bounds.top) * size_t(stride) +
                         size_t(part.left - pm.bounds.left) * size_t(bytesPerPixel);
            for (int h = part.left; h < part.right; ++h, d += bytesPerPixel) {
                const Cover& c = columns[size_t(h - dstRect.left)];
                uint64_t r = 0, g = 0, b = 0;
                for (size_t k = 0; k < c.weights.size(); ++k) {
                    const size_t i = size_t(c.first + int(k) - firstColumn) * 3;
                    r += uint64_t(c.weights[k]) * sums[i];
                    g += uint64_t(c.weights[k]) * sums[i + 1];
                    b += uint64_t(c.weights[k]) * sums[i + 2];
                }
                const uint8_t R = uint8_t((r + denominator / 2) / denominator);
                const uint8_t G = uint8_t((g + denominator / 2) / denominator);
                const uint8_t B = uint8_t((b + denominator / 2) / denominator);
                if (bytesPerPixel == 4) {
                    d[0] = 0xFF;
                    d[1] = R;
                    d[2] = G;
                    d[3] = B;
                } else {
                    d[0] = matcher.match(R, G, B);
                }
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
