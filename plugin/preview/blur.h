// 3x3 blur of an image, in place: one pass down the image, row after row,
// each row's sums taken over the rows as they were, except that the rows
// wrap: the first row's upper neighbour is the last row, the last row's
// lower neighbour the first row already blurred. The first and last columns
// and the alpha bytes stay as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "movara/types.h"

typedef int8_t BlurKernel[9];

// The pass run as the rows are finished: blurTo(end) blurs the rows from the
// next one up to end. Row y < height - 1 reads rows y - 1 (the last row for
// y = 0), y and y + 1; the last row reads the row before it and the first
// row; the caller has finished those rows when it asks. A 32- or 8-bit
// image; any other depth, an image of fewer than 2 rows or 3 columns, or a
// kernel of no weight is left as it is.
class RowBlur {
public:
    explicit RowBlur(MfPixelMap* pixels);  // the preview's kernel
    RowBlur(MfPixelMap* pixels, const BlurKernel kernel);
    void blurTo(int32_t end);
    int32_t blurred() const { return next_; }
    int32_t height() const { return height_; }

private:
    uint8_t* base_ = nullptr;  // null: nothing to blur
    int32_t width_ = 0, height_ = 0, stride_ = 0, bytesPerPixel_ = 0, divisor_ = 0;
    BlurKernel kernel_{};
    int32_t next_ = 0;
    std::vector<uint8_t> previous_, current_;  // rows y - 1 and y as they were
};

// The whole pass at once, with the preview's kernel (1 2 1 / 2 2 2 / 1 2 1).
void blurImage(MfOffscreen image);
void blurImage32(MfOffscreen image, const BlurKernel kernel);
void blurImage8(MfOffscreen image, const BlurKernel kernel);
void filterRow32(int32_t width, uint8_t* out, const uint8_t* upper, const uint8_t* middle, const uint8_t* lower,
                 const BlurKernel kernel, int32_t divisor);
void filterRow8(int32_t width, uint8_t* out, const uint8_t* upper, const uint8_t* middle, const uint8_t* lower,
                const BlurKernel kernel, int32_t divisor);
