// Drawing decoded images into pixel maps: reading a rectangle of a pixel map
// into a raster, and drawing a raster scaled into a port or a pixel map.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/raster.h"
#include "movara/types.h"

namespace movara::imaging {

using codecs::Raster;
using codecs::RasterView;

// Copies rect of a 32- or 8-bit pixel map into out. 8-bit pixels are looked
// up in the palette of the port that owns the map, else in `palette`, else in
// the default 8-bit palette. kMfParamErr when rect is not inside the map.
MfResult rasterFromPixelMap(const MfPixelMap& pixels, const MfRect& rect, const std::vector<MfRGBColor>* palette,
                            Raster& out);
// The rect of a 32-bit pixel map read in place (its rows are the raster
// layout); kMfParamErr for another depth or a rect not inside the map.
MfResult viewOfPixelMap(const MfPixelMap& pixels, const MfRect& rect, RasterView& out);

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
