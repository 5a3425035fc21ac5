// Test photographs and masks written to files: PPM converted by ffmpeg into
// JPEG, PNG (8 or 16 bits) or TIFF, and grey or indexed PNG masks written here.
#pragma once

#include <string>

#include "authoring/authoring.h"
#include "support/fixtures.h"

namespace phototest {

using authoring::GreyImage;
using authoring::RgbImage;

// The marker the photo tests paint, and degrees to radians and back.
constexpr uint8_t kRed[3] = {230, 20, 20};
constexpr double kPi = 3.14159265358979323846;
constexpr double rad(double d) { return d * kPi / 180; }
constexpr double deg(double r) { return r * 180 / kPi; }

RgbImage solid(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b);
// Paints a disc of the colour centred at (x, y), wrapping around the width.
void disc(RgbImage& image, double x, double y, double radius, const uint8_t rgb[3]);

// Writes `image` as `path` in the format its extension names (.jpg, .png,
// .tif); pixelFormat for ffmpeg, e.g. "rgb48be" for 16-bit PNG. Needs ffmpeg.
bool writePhoto(const px::TempDir& dir, const RgbImage& image, const std::string& path,
                const std::string& pixelFormat = "");
// Writes an 8-bit grey PNG, or with `indexed` a palette PNG whose indices are the values.
bool writeMaskPng(const GreyImage& mask, const std::string& path, bool indexed);
// Inserts an XMP packet as an APP1 segment after the start of a JPEG file.
bool addJpegXmp(const std::string& path, const std::string& packet);

// The pixels of a 24-bit 'raw ' tile sample (rows padded to an even byte count).
RgbImage rawTile(const authoring::Bytes& data, int32_t width, int32_t height);
// Hot-spot sample k of `track` decoded by the framework's own decoder (the
// track's description with the sample's size): the red channel, which holds the IDs.
bool decodeHotSpotTile(const authoring::TrackSpec& track, size_t k, GreyImage* ids);
// The centre of the pixels close to `rgb`; false when there are none.
bool findColour(const RgbImage& image, const uint8_t rgb[3], double* x, double* y);

}  // namespace phototest
