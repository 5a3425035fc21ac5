// The preview's rows blurred (when asked) and compressed as they are
// finished, while the rows below them are still being drawn.
#pragma once

#include <cstdint>

#include "movara/types.h"
#include "preview/blur.h"
#include "preview/preview_settings.h"

class RowFinisher {
public:
    // Compresses rect of pixels (the whole preview) as the request says.
    RowFinisher(MfPixelMap* pixels, const MfRect& rect, const PreviewRequest& request);
    ~RowFinisher();
    RowFinisher(const RowFinisher&) = delete;
    RowFinisher& operator=(const RowFinisher&) = delete;

    // Rows [0, top) and [bottom, height) hold their final pixels (top >=
    // bottom: every row): blurs and compresses the rows they allow.
    void rowsFinished(int32_t top, int32_t bottom);
    // Every row finished: the rest, and the description and data handles
    // resized and filled with the compressed preview.
    void finish(MfHandle description, MfHandle data);

private:
    RowBlur blur_;
    bool blurring_;
    int32_t height_;
    int32_t compressed_ = 0;
    MfRowCompressor compressor_ = nullptr;
};
