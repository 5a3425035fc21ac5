// The tiles of a panorama drawn into the preview: where each one goes and
// which sample holds it, then the drawing, with each band of rows handed on
// as soon as its tiles are drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/progress.h"
#include "movara/types.h"

class RowFinisher;
class TrackObject;

class TilePainter {
public:
    // Tile (r, c) of the tilesAcross x tilesDown grid is the sample
    // r * tilesAcross + c from startTime; the track may have fewer (the rest
    // stay background).
    TilePainter(TrackObject& track, int32_t startTime, int16_t tilesAcross, int16_t tilesDown);

    // The largest width and height of the tiles' pictures as their data
    // state them (read from each picture's header, not from its
    // description); 0 x 0 without tiles.
    void largestPicture(int32_t& width, int32_t& height) const;

    // Where each tile of the grid over the fullWidth x fullHeight panorama
    // goes in the preview.
    void place(int32_t fullWidth, int32_t fullHeight, const MfRect& previewRect);

    // Every pixel of the preview gets a tile: the offscreen need not start
    // as background.
    bool coversPreview() const { return covers_; }

    // Draws the placed tiles into the current port (the preview's offscreen,
    // which starts as background unless coversPreview()), fetching them band
    // after band of tile rows while earlier ones decode, and hands finished
    // rows to `rows` (the band below the finished rows from the top row by
    // row, as its tiles decode). The bottom band goes first: the first row's
    // blur reads the last.
    void paint(RowFinisher& rows, const StepProgress& progress) const;

private:
    struct Tile {
        int32_t time;  // of its sample in the track
        MfRect rect;   // in the preview
    };
    TrackObject& track_;
    int16_t across_, down_;
    int32_t height_ = 0;       // of the preview
    std::vector<Tile> tiles_;  // row after row, as far as the track has samples
    bool covers_ = false;
};
