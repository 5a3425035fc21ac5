/*
 * Compresses the preview from the top down while later rows are still being drawn. Finished rows
 * announced by the caller raise a target; with blur on, a second thread blurs towards it and
 * publishes how far it got, and the calling thread compresses no further than that. Target,
 * blurred count and stop flag are shared under one mutex and one condition variable, while the
 * compressed count stays with the caller. finish() comes last: it releases the remaining rows,
 * then ends the compression.
 */
#include "preview/row_finisher.h"

#include <algorithm>
#include <system_error>

#include "foundation/fail.h"
#include "platform/framework.h"

namespace {

// The blur says how far it got after each this many rows.
constexpr int32_t kRowsAStep = 32;

}  // namespace

RowFinisher::RowFinisher(MfPixelMap* pixels, const MfRect& rect, const PreviewRequest& request)
    : blur_(pixels), blurring_(request.blur != 0), height_(int32_t(rect.bottom) - int32_t(rect.top)) {
    const MfSpatialSettingsRecord& spatial = request.spatial;
    failIf(mf_begin_row_compression(pixels, &rect, spatial.depth, spatial.spatialQuality, spatial.codecType, nullptr,
                                    &compressor_));
    if (!blurring_) return;
    try {
        blurThread_ = std::thread([this] { blurRows(); });
    } catch (const std::system_error&) {
        // No thread: the blur runs on the caller's thread as rows are compressed.
    }
}

RowFinisher::~RowFinisher() {
    if (blurThread_.joinable()) {
        {
            std::lock_guard<std::mutex> held(lock_);
            // Set under the lock, so the blur thread cannot miss it between testing its condition
            // and going to sleep.
            stopping_ = true;
        }
        changed_.notify_all();
        blurThread_.join();
    }
    mf_dispose_row_compressor(compressor_);
}

void RowFinisher::blurRows() {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        changed_.wait(held, [&] { return stopping_ || blurTarget_ > blurred_; });
        if (stopping_) return;
        // Small steps let compression start early: a target of 100 is asked for as 32, 64, 96 and
        // 100.
        const int32_t end = std::min(blurTarget_, blurred_ + kRowsAStep);
        held.unlock();
        blur_.blurTo(end);
        held.lock();
        blurred_ = blur_.blurred();
        changed_.notify_all();
    }
}

void RowFinisher::compressThrough(int32_t end) {
    while (compressed_ < end) {
        int32_t ready = end;
        if (blurring_ && blurThread_.joinable()) {
            std::unique_lock<std::mutex> held(lock_);
            changed_.wait(held, [&] { return blurred_ > compressed_; });
            ready = std::min(end, blurred_);
        } else if (blurring_) {
            blur_.blurTo(end);
        }
        failIf(mf_compress_rows(compressor_, ready - compressed_));
        compressed_ = ready;
    }
}

void RowFinisher::rowsFinished(int32_t top, int32_t bottom) {
    const bool all = top >= bottom;
    if (!blurring_) {
        compressThrough(all ? height_ : top);
        return;
    }
    // Row y reads row y + 1, and the first row reads the last one.
    const int32_t end = all ? height_ : bottom < height_ ? std::max(0, top - 1) : 0;
    {
        std::lock_guard<std::mutex> held(lock_);
        // With height 100, top 40 and bottom 90, end is 39: row 38 reads finished row 39, but row
        // 39 would read row 40, still being drawn.
        blurTarget_ = std::max(blurTarget_, end);
    }
    changed_.notify_all();
    compressThrough(end);
}

void RowFinisher::finish(MfHandle description, MfHandle data) {
    rowsFinished(height_, 0);
    failIf(mf_finish_row_compression(compressor_, description, data));
}
