// A decoded image: 32-bit pixels, byte 0 alpha then red, green, blue,
// rows of width x 4 bytes without padding.
#pragma once

#include <cstdint>
#include <vector>

#include "movara/types.h"

namespace movara::codecs {

struct Raster {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> argb;

    uint8_t* row(int y) { return argb.data() + size_t(y) * size_t(width) * 4; }
    const uint8_t* row(int y) const { return argb.data() + size_t(y) * size_t(width) * 4; }
};

// Pixels of the raster layout held elsewhere (a raster, or the uncompressed
// image inside a picture), read without copying; rows are stride bytes apart.
struct RasterView {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    size_t stride = 0;
    // A reduced decode of a fullWidth x fullHeight image: pixel (x, y) stands
    // for the block from (x, y) x reduction, cut at the image's edges.
    int reduction = 1;
    int fullWidth = 0;
    int fullHeight = 0;

    RasterView() = default;
    RasterView(const uint8_t* p, int w, int h, size_t s)
        : pixels(p), width(w), height(h), stride(s), fullWidth(w), fullHeight(h) {}
    RasterView(const Raster& r)
        : pixels(r.argb.data()),
          width(r.width),
          height(r.height),
          stride(size_t(r.width) * 4),
          fullWidth(r.width),
          fullHeight(r.height) {}
    const uint8_t* row(int y) const { return pixels + size_t(y) * stride; }
};

// The largest raster the framework decodes: images beyond this in either
// dimension are refused before any pixel buffer is allocated.
constexpr int kMaxImageDimension = 32767;

}  // namespace movara::codecs
