// JPEG (libjpeg-turbo), PNG (libpng) and uncompressed still images.
//
// Decoders read the header first and refuse, before allocating pixels,
// images wider or taller than kMaxImageDimension (kMfImageTooLarge) and
// images whose data are too few to fill the size they declare
// (kMfCodecBadData); rows are then added as they are decoded, and truncated
// or corrupt data give kMfCodecBadData.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <functional>

#include "codecs/raster.h"
#include "movara/host/imaging.h"
#include "movara/types.h"

namespace movara::codecs {

// The size an image states, read from its header without decoding. data may
// be only the first `size` bytes of an image of wholeSize bytes (0: data is
// the whole image); the size is checked against what the whole can fill, and
// a header that ends before the size is stated is kMfCodecBadData.
MfResult jpegReadSize(const uint8_t* data, size_t size, int* width, int* height, size_t wholeSize = 0);
MfResult jpegDecode(const uint8_t* data, size_t size, Raster& out);
// Decodes at 1 / reduction of the size (reduction 1, 2, 4 or 8), each pixel
// standing for a reduction x reduction block: ceil(width / reduction) x
// ceil(height / reduction) pixels; the full size goes to fullWidth, fullHeight.
MfResult jpegDecodeReduced(const uint8_t* data, size_t size, int reduction, Raster& out, int* fullWidth,
                           int* fullHeight);
// Decodes an image exactly `reduction` (1, 2, 4 or 8) times the size of
// width x height, at that reduction, its rows written stride bytes apart
// from pixels (alpha 0xFF, red, green, blue). kMfParamErr, nothing written,
// when the image has no such size; data that fail part way leave the rows
// decoded so far. rowsWritten, when given, hears how many rows from the top
// are written, every kRowsWrittenStep rows (on the decoding thread).
using RowsWritten = std::function<void(int rows)>;
constexpr int kRowsWrittenStep = 16;
MfResult jpegDecodeInPlace(const uint8_t* data, size_t size, int reduction, uint8_t* pixels, size_t stride, int width,
                           int height, const RowsWritten& rowsWritten = nullptr);
// quality is the library's 1..100; grey writes one 8-bit grey component.
MfResult jpegEncode(const RasterView& image, int quality, bool grey, std::vector<uint8_t>& out);
// The same compression fed its rows top to bottom as they are finished: the
// bytes of jpegEncode of the whole image. A failed call ends the encoder
// (the later ones give kMfParamErr).
class JpegRowEncoder {
public:
    JpegRowEncoder();
    ~JpegRowEncoder();
    JpegRowEncoder(const JpegRowEncoder&) = delete;
    JpegRowEncoder& operator=(const JpegRowEncoder&) = delete;
    MfResult begin(int width, int height, int quality, bool grey);
    // The next rows.height rows (rows.width must be the image's width).
    MfResult write(const RasterView& rows);
    // After the last row: the compressed image.
    MfResult finish(std::vector<uint8_t>& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// As jpegReadSize.
MfResult pngReadSize(const uint8_t* data, size_t size, int* width, int* height, size_t wholeSize = 0);
MfResult pngDecode(const uint8_t* data, size_t size, Raster& out);
// The host's decoding of a PNG (see movara/host/imaging.h).
MfResult pngDecodeForHost(const uint8_t* data, size_t size, PngValues values, PngImage& out);
// channels: 1 grey, 3 RGB, 4 RGBA (alpha from byte 0 of each pixel).
MfResult pngEncode(const RasterView& image, int channels, std::vector<uint8_t>& out);

bool looksLikeJpeg(const uint8_t* data, size_t size);
bool looksLikePng(const uint8_t* data, size_t size);

}  // namespace movara::codecs
