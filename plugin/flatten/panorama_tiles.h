// The placements of a panorama's hot-spot and picture tiles, shared by both
// panorama exporters.
#pragma once

#include <cstdint>

#include "flatten/exporter.h"
#include "movie/view_geometry.h"

// Tiles in the order a viewer needs; the hot-spot tiles before the picture
// tiles (kHotSpotTilesFirst) or each right after the picture tile it covers
// (kHotSpotTilesInView). Either slot may be without a track.
void placeTiles(LaidOutTrack& hot, LaidOutTrack& image, const PanoramaLayout& layout, const TileGrid& imageGrid,
                const TileGrid& hotGrid, uint8_t tileOrder);
