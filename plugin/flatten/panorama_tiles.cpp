/*
 * Gives the picture and hot-spot slots the functions that will place their samples at layout time.
 * Each orders its track by its own grid, unless both tracks are present and the in-view order asks
 * for one function that places them together.
 */
#include "flatten/panorama_tiles.h"

#include "movie/streaming_order.h"
#include "movie/track_object.h"
#include "panovex/settings_container.h"

void placeTiles(LaidOutTrack& hot, LaidOutTrack& image, const PanoramaLayout& layout, const TileGrid& imageGrid,
                const TileGrid& hotGrid, uint8_t tileOrder) {
    // Captures copies, because the placements run during layout, after the caller's layout and
    // grids have gone out of scope.
    const auto inOrder = [layout](const TileGrid& grid) {
        return [layout, grid](TrackObject& track, int64_t* running, const LayoutPoll&) {
            placeInOrder(track, panoramaTileOrder(layout, grid, track.sampleCount()), running);
        };
    };
    image.place = inOrder(imageGrid);
    hot.place = inOrder(hotGrid);
    if (tileOrder != panovex::kHotSpotTilesInView || hot.source == nullptr || image.source == nullptr) return;

    // The picture slot places both; the hot-spot slot, laid out before it, places nothing.
    TrackObject* hotTrack = hot.source;
    hot.place = [](TrackObject&, int64_t*, const LayoutPoll&) {};
    image.place = [layout, imageGrid, hotGrid, hotTrack](TrackObject& track, int64_t* running, const LayoutPoll&) {
        placeWithHotSpots(track, panoramaTileOrder(layout, imageGrid, track.sampleCount()), imageGrid, *hotTrack,
                          panoramaTileOrder(layout, hotGrid, hotTrack->sampleCount()), hotGrid, running);
    };
}
