#include "preview/tile_painter.h"

#include <algorithm>

#include "foundation/fail.h"
#include "movie/track_object.h"
#include "platform/framework.h"
#include "preview/row_finisher.h"

namespace {

// The compressed tiles fetched and not yet drawn are held to about this many
// bytes: the memory follows the bytes, not a count of tiles.
constexpr int64_t kHeldBytes = int64_t(64) << 20;
// The share of the tiles drawn is reported at most this many times.
constexpr int32_t kReports = 16;
// The band that continues the finished rows from the top is handed on this
// many rows at a time as its tiles are decoded.
constexpr int32_t kRowsAStep = 32;

// Closes the queue on every path; the pictures still held go with it.
struct OpenQueue {
    MfPictureQueue queue = mf_open_picture_queue();
    ~OpenQueue() {
        if (queue != nullptr) mf_close_picture_queue(queue);
    }
    MfResult close() {
        const MfResult result = mf_close_picture_queue(queue);
        queue = nullptr;
        return result;
    }
};

}  // namespace

TilePainter::TilePainter(TrackObject& track, int32_t startTime, int16_t tilesAcross, int16_t tilesDown)
    : track_(track), across_(tilesAcross), down_(tilesDown) {
    // Rows outer, columns inner. The walk ends with the track's samples: a
    // record may state far more tiles than the track holds.
    const int64_t count = int64_t(std::max<int16_t>(tilesAcross, 0)) * std::max<int16_t>(tilesDown, 0);
    for (int32_t time = startTime; time >= 0 && int64_t(tiles_.size()) < count;) {
        tiles_.push_back(Tile{time, MfRect{}});
        int32_t next = -1;
        mf_next_sample_time(track.track, 1, time, 0x10000, &next, nullptr);
        time = next > time ? next : -1;
    }
}

void TilePainter::largestPicture(int32_t& width, int32_t& height) const {
    width = height = 0;
    for (const Tile& t : tiles_) {
        int32_t w = 0, h = 0;
        failIf(mf_get_track_picture_size(track_.track, t.time, &w, &h));
        width = std::max(width, w), height = std::max(height, h);
    }
}

void TilePainter::place(int32_t fullWidth, int32_t fullHeight, const MfRect& previewRect) {
    height_ = previewRect.bottom - previewRect.top;
    const MfRect fullRect{0, 0, int16_t(fullHeight), int16_t(fullWidth)};
    const int16_t tileWidth = int16_t(int16_t(fullWidth) / across_);
    const int16_t tileHeight = int16_t(int16_t(fullHeight) / down_);
    for (size_t k = 0; k < tiles_.size(); ++k) {
        const int32_t r = int32_t(k / size_t(across_)), c = int32_t(k % size_t(across_));
        MfRect tile{int16_t(r * tileHeight), int16_t(c * tileWidth), int16_t((r + 1) * tileHeight),
                    int16_t((c + 1) * tileWidth)};
        mf_map_rect(&tile, &fullRect, &previewRect);
        tiles_[k].rect = tile;
    }
    const bool all = int64_t(tiles_.size()) == int64_t(across_) * down_;
    covers_ = all && tileWidth > 0 && tileHeight > 0 && int32_t(tileWidth) * across_ == fullWidth &&
              int32_t(tileHeight) * down_ == fullHeight;
}

void TilePainter::paint(RowFinisher& rows, const StepProgress& progress) const {
    // Bands of tile rows in the order they are fetched: the last, then the
    // first to the one before the last.
    // Only the rows that hold a tile of the track count.
    const int32_t rowsHeld = across_ > 0 ? int32_t((int64_t(tiles_.size()) + across_ - 1) / across_) : 0;
    std::vector<int32_t> bands;
    if (rowsHeld > 0) bands.push_back(rowsHeld - 1);
    for (int32_t r = 0; r + 1 < rowsHeld; ++r) bands.push_back(r);

    // Rows no tile covers (a grid that leaves a margin) are finished from the start.
    std::vector<uint8_t> finished(size_t(std::max(height_, 0)), 1);
    for (const Tile& t : tiles_)
        for (int32_t v = std::max<int32_t>(t.rect.top, 0); v < std::min<int32_t>(t.rect.bottom, height_); ++v)
            finished[size_t(v)] = 0;
    int32_t top = 0, bottom = height_;  // rows [0, top) and [bottom, height) are finished
    auto handOn = [&] {
        while (top < height_ && finished[size_t(top)]) ++top;
        while (bottom > top && finished[size_t(bottom - 1)]) --bottom;
        rows.rowsFinished(top, bottom);
    };

    const int32_t tileCount = int32_t(tiles_.size());
    std::vector<int32_t> bandEnd(bands.size(), 0);  // pictures queued up to the end of each band
    std::vector<int64_t> sizes;                     // of each picture queued
    size_t bandsDone = 0;
    int32_t drawn = 0, reported = 0;
    int64_t held = 0;  // bytes of the pictures queued and not yet drawn
    // Hands on the rows of each band whose pictures are all drawn, in order,
    // and reports the share of the tiles in the bands handed on.
    auto finishBands = [&](size_t queuedBands) {
        for (; bandsDone < queuedBands && bandEnd[bandsDone] <= drawn; ++bandsDone) {
            const MfRect& first = tiles_[size_t(bands[bandsDone]) * size_t(across_)].rect;
            for (int32_t v = std::max<int32_t>(first.top, 0); v < std::min<int32_t>(first.bottom, height_); ++v)
                finished[size_t(v)] = 1;
            handOn();
            const int32_t tilesDone = bandEnd[bandsDone];
            if (progress && tileCount > 0 && (tilesDone - reported) * kReports >= tileCount) {
                reported = tilesDone;
                progress(MfFixed(int64_t(0x10000) * tilesDone / tileCount));
            }
        }
    };
    size_t accounted = 0;  // pictures whose bytes are counted out of held
    auto waitFor = [&](MfPictureQueue queue, int32_t wait) {
        failIf(mf_pictures_drawn(queue, wait, &drawn));
        for (; accounted < size_t(drawn); ++accounted) held -= sizes[accounted];
    };

    handOn();
    OpenQueue open;
    if (open.queue == nullptr) fail(kMfMemFull);
    int32_t queued = 0;
    for (size_t b = 0; b < bands.size(); ++b) {
        const size_t first = size_t(bands[b]) * size_t(across_);
        for (size_t k = first; k < std::min(first + size_t(across_), tiles_.size()); ++k) {
            const Tile& tile = tiles_[k];
            MfPicture picture = mf_get_track_picture(track_.track, tile.time);
            const MfResult error = mf_movie_error();
            if (picture == nullptr) fail(error != 0 ? error : MfResult(kMfSampleNotFound));
            if (error != 0) {
                mf_dispose_picture(picture);
                fail(error);
            }
            sizes.push_back(mf_get_handle_size(picture));
            held += sizes.back();
            failIf(mf_queue_picture(open.queue, picture, &tile.rect));
            ++queued;
            // Hold no more than kHeldBytes of pictures not yet drawn.
            waitFor(open.queue, 0);
            while (held > kHeldBytes && drawn < queued) waitFor(open.queue, drawn + 1);
            finishBands(b);
        }
        bandEnd[b] = queued;
    }
    // The rows of band b from its top that every one of its tiles has drawn,
    // handed on as they come while the band continues the finished rows from
    // the top: its rows are blurred and compressed before its last tile ends.
    auto followBand = [&](size_t b) {
        const int32_t firstPicture = b == 0 ? 0 : bandEnd[b - 1];
        const MfRect& first = tiles_[size_t(bands[b]) * size_t(across_)].rect;
        const int32_t bandRows = int32_t(first.bottom) - int32_t(first.top);
        if (std::max<int32_t>(first.top, 0) != top || firstPicture >= bandEnd[b]) return;
        for (int32_t done = 0; done < bandRows;) {
            int32_t least = bandRows;
            for (int32_t k = firstPicture; k < bandEnd[b]; ++k) {
                int32_t rows = 0;
                failIf(mf_picture_rows_drawn(open.queue, k, std::min(done + kRowsAStep, bandRows), &rows));
                least = std::min(least, rows);
            }
            if (least <= done) return;  // a tile shorter than the band: the band ends with its pictures
            for (int32_t v = std::max<int32_t>(first.top + done, 0); v < std::min<int32_t>(first.top + least, height_);
                 ++v)
                finished[size_t(v)] = 1;
            handOn();
            done = least;
        }
    };
    for (size_t b = 0; b < bands.size(); ++b) {
        followBand(b);
        waitFor(open.queue, bandEnd[b]);
        finishBands(b + 1);
    }
    failIf(open.close());
}
