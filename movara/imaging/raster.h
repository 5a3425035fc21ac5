// A decoded image: 32-bit pixels, byte 0 alpha then red, green, blue,
// rows of width x 4 bytes without padding.
#pragma once

#include <cstdint>
#include <vector>

#include "movara/types.h"

namespace movara::imaging {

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

    RasterView() = default;
    RasterView(const uint8_t* p, int w, int h, size_t s) : pixels(p), width(w), height(h), stride(s) {}
    RasterView(const Raster& r)
        : pixels(r.argb.data()), width(r.width), height(r.height), stride(size_t(r.width) * 4) {}
    const uint8_t* row(int y) const { return pixels + size_t(y) * stride; }
};

// The largest raster the framework decodes: images beyond this in either
// dimension are refused before any pixel buffer is allocated.
constexpr int kMaxImageDimension = 16384;

// Copies rect of a 32- or 8-bit pixel map into out. 8-bit pixels are looked
// up in the palette of the port that owns the map, else in `palette`, else in
// the default 8-bit palette. kMfParamErr when rect is not inside the map.
MfResult rasterFromPixelMap(const MfPixelMap& pixels, const MfRect& rect, const std::vector<MfRGBColor>* palette,
                            Raster& out);

// Where a raster is drawn: a pixel map, the palette for 8-bit maps, and the
// disjoint rectangles (in the map's coordinates) that may be written.
struct DrawTarget {
    MfPixelMap* pixels = nullptr;
    int stride = 0;  // bytes a row; 0: from pixels->rowBytes
    const std::vector<MfRGBColor>* palette = nullptr;
    std::vector<MfRect> clip;
};

// Draws srcRect of src (raster coordinates) into dstRect of the target,
// scaled. Each destination pixel is the mean of the source area it covers,
// partly covered pixels weighted by their share (a box filter), so shrinking
// does not alias; an enlarged pixel that straddles two source pixels mixes
// them. Pixels are written opaque (alpha 0xFF).
void drawRaster(const RasterView& src, const MfRect& srcRect, const MfRect& dstRect, DrawTarget& target);

// A target for the current drawing of a port: its pixel map, palette and
// the part of dstRect inside its port rectangle and clip.
DrawTarget portTarget(struct ::MfPortRecord& port, const MfRect& dstRect);

}  // namespace movara::imaging
