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
#include <vector>

#include "codecs/raster.h"
#include "movara/types.h"

namespace movara::codecs {

MfResult jpegReadSize(const uint8_t* data, size_t size, int* width, int* height);
MfResult jpegDecode(const uint8_t* data, size_t size, Raster& out);
// Decodes at 1 / reduction of the size (reduction 1, 2, 4 or 8), each pixel
// standing for a reduction x reduction block: ceil(width / reduction) x
// ceil(height / reduction) pixels; the full size goes to fullWidth, fullHeight.
MfResult jpegDecodeReduced(const uint8_t* data, size_t size, int reduction, Raster& out, int* fullWidth,
                           int* fullHeight);
// quality is the library's 1..100; grey writes one 8-bit grey component.
MfResult jpegEncode(const Raster& image, int quality, bool grey, std::vector<uint8_t>& out);
// Rows top .. top + height - 1 of image as a JPEG image of their own.
MfResult jpegEncodeRows(const Raster& image, int top, int height, int quality, bool grey, std::vector<uint8_t>& out);
// The rows of one block row of the encoding at quality (8 or 16).
int jpegBlockRows(int quality, bool grey);
// The image in `bands` bands of whole block rows, encoded at once on up to
// as many threads and joined into one JPEG image whose restart markers stand
// at the band boundaries: each band's entropy-coded data are what a single
// encoding with that restart interval writes, and the pixels decode the same.
MfResult jpegEncodeInBands(const Raster& image, int quality, bool grey, int bands, std::vector<uint8_t>& out);

MfResult pngReadSize(const uint8_t* data, size_t size, int* width, int* height);
MfResult pngDecode(const uint8_t* data, size_t size, Raster& out);
// channels: 1 grey, 3 RGB, 4 RGBA (alpha from byte 0 of each pixel).
MfResult pngEncode(const Raster& image, int channels, std::vector<uint8_t>& out);

bool looksLikeJpeg(const uint8_t* data, size_t size);
bool looksLikePng(const uint8_t* data, size_t size);

}  // namespace movara::codecs
