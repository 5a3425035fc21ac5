// Host API of the imaging area: non-interactive answers for the open-file
// dialog, and pictures and track frames written out as PNG files or pixels.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "movara/framework.h"

namespace movara {

// Makes mf_choose_file_to_open answer with this file (once set, every call,
// until cleared) instead of asking. The dialog's filter still decides: a file
// it hides is answered as a cancellation.
MOVARA_API void presetOpenFileAnswer(const std::string& path);
MOVARA_API void clearOpenFileAnswer();
// false: mf_choose_file_to_open never opens a window (a run that nobody
// watches); without a preset answer it answers as a cancellation at once.
MOVARA_API void allowOpenFileWindow(bool allowed);

// Draws the picture at its frame's size and writes it as an RGB PNG file.
// The picture's own codes (kMfCodecBadData, kMfCodecUnimplemented, ...),
// kMfIOErr when the file cannot be written.
MOVARA_API MfResult writePictureAsPng(MfPicture picture, const std::string& path);
// The decoded frame of a video track at a track time, as an RGB PNG file.
MOVARA_API MfResult writeTrackFrameAsPng(MfTrack track, int32_t time, const std::string& path);

// Draws the picture at its frame's size (or at width x height when both are
// positive on entry) into RGBA bytes: rows top to bottom, 4 bytes a pixel in
// the order red, green, blue, alpha, no row padding. Uncovered pixels are white.
MOVARA_API MfResult decodePictureToRgba(MfPicture picture, int32_t* width, int32_t* height, std::vector<uint8_t>* rgba);

// The size a JPEG or PNG file's header declares, checked against its data as
// every decoder of the framework checks it before taking memory for pixels:
// kMfCodecBadData when the data are too few to fill the declared size (or are
// no JPEG or PNG), kMfImageTooLarge past 32767 pixels a side.
MOVARA_API MfResult readStillImageSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height);

// A PNG image decoded for a host: 8 bits a sample, rows top to bottom, no padding.
struct PngImage {
    int32_t width = 0, height = 0;
    int32_t channels = 0;   // 1: the stored values; 3: RGB; 4: RGBA
    bool hadAlpha = false;  // an alpha channel or a transparency chunk
    std::vector<uint8_t> pixels;
    // The text chunks (key and text) that come before the image data, and those after.
    std::vector<std::pair<std::string, std::string>> textBefore, textAfter;
};
// colour: RGB, or RGBA when the image has alpha or a transparency chunk;
// 16-bit samples rounded to 8. storedValues: a grey or indexed image of at
// most 8 bits a pixel as its stored values (grey levels unscaled, palette
// indices), one channel; any other image kMfParamErr.
enum class PngValues { colour, storedValues };
// Decodes data after the checks of readStillImageSize (kMfCodecBadData,
// kMfImageTooLarge); kMfCodecBadData when the data cannot be decoded,
// kMfMemFull without memory for the pixels.
MOVARA_API MfResult decodePng(const uint8_t* data, size_t size, PngValues values, PngImage* image);

// Whether `bytes` of JPEG data can fill a declared width x height: Huffman-coded
// data spend at least one bit on every 8 x 8 block of the full-resolution
// component; arithmetic coding can spend less, but not less than a bit on 64
// blocks of an image that decodes to anything but one flat colour. The
// framework's decoder refuses data that cannot.
inline bool jpegDataCanFill(uint64_t width, uint64_t height, uint64_t bytes, bool arithmeticCoding) {
    return width * height <= bytes * 8 * 64 * (arithmeticCoding ? 64 : 1);
}

}  // namespace movara
