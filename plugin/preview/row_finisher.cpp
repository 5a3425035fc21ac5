#include "preview/row_finisher.h"

#include <algorithm>

#include "foundation/fail.h"
#include "platform/framework.h"

RowFinisher::RowFinisher(MfPixelMap* pixels, const MfRect& rect, const PreviewRequest& request)
    : blur_(pixels), blurring_(request.blur != 0), height_(int32_t(rect.bottom) - int32_t(rect.top)) {
    const MfSpatialSettingsRecord& spatial = request.spatial;
    failIf(mf_begin_row_compression(pixels, &rect, spatial.depth, spatial.spatialQuality, spatial.codecType, nullptr,
                                    &compressor_));
}

RowFinisher::~RowFinisher() { mf_dispose_row_compressor(compressor_); }

void RowFinisher::rowsFinished(int32_t top, int32_t bottom) {
    const bool all = top >= bottom;
    int32_t ready = all ? height_ : top;
    if (blurring_) {
        // Row y reads row y + 1, and the first row reads the last one.
        if (!all) blur_.blurTo(bottom < height_ ? std::max(0, top - 1) : 0);
        else blur_.blurTo(height_);
        ready = std::min(ready, blur_.blurred());
    }
    if (ready > compressed_) {
        failIf(mf_compress_rows(compressor_, ready - compressed_));
        compressed_ = ready;
    }
}

void RowFinisher::finish(MfHandle description, MfHandle data) {
    rowsFinished(height_, 0);
    failIf(mf_finish_row_compression(compressor_, description, data));
}
