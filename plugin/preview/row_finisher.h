// The preview's rows blurred (when asked) and compressed as they are
// finished, while the rows below them are still being drawn. The blur runs
// on a thread of its own a few rows ahead of the compression, which takes
// the blurred rows as they come.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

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
    void blurRows();                    // the blur thread
    void compressThrough(int32_t end);  // waits for the blur and compresses up to end

    RowBlur blur_;
    const bool blurring_;
    const int32_t height_;
    int32_t compressed_ = 0;
    MfRowCompressor compressor_ = nullptr;

    std::mutex lock_;
    std::condition_variable changed_;
    int32_t blurTarget_ = 0;  // rows the blur may go up to
    int32_t blurred_ = 0;     // rows blurred, as the blur thread last said
    bool stopping_ = false;
    std::thread blurThread_;  // not joinable: the blur runs on the caller's thread
};
