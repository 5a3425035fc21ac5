// Pictures for tiles and views: photographs and hot-spot masks read from
// files, the generated test pattern, and tiles compressed as video samples.
#pragma once

#include <cstdint>
#include <string>

#include "authoring/status.h"
#include "movara/types.h"

namespace authoring {

// An opaque colour.
struct Colour {
    uint8_t red = 0, green = 0, blue = 0;
};
// "black", "white", "grey"/"gray" or "#RRGGBB"; false for anything else.
bool parseColour(const std::string& text, Colour* colour);

enum class TileCodec { Jpeg, Png, Raw };

// An RGB image, 3 bytes per pixel, rows top to bottom.
struct RgbImage {
    int32_t width = 0, height = 0;
    Bytes pixels;
};
// The recognisable test pattern: a hue gradient across the width, brighter at
// the top, a grid every 32 pixels and `label` drawn in the middle.
RgbImage patternImage(int32_t width, int32_t height, double hueStart, double hueEnd, int label);
// The largest image side the readers accept.
constexpr int32_t kMaxImageSide = 32767;
// Reads a JPEG, PNG or TIFF file as 8-bit RGB; with xmpPacket, also the
// file's XMP packet ("" when it has none).
Status readImageFile(const std::string& path, RgbImage& image);
Status readImageFile(const std::string& path, RgbImage& image, std::string* xmpPacket);
// The same, with a photo's transparent parts (PNG alpha or transparency, TIFF
// alpha) composited over background; *transparent tells whether it had any.
Status readImageFile(const std::string& path, RgbImage& image, std::string* xmpPacket, Colour background,
                     bool* transparent);
// The size of a photo without decoding it (JPEG and PNG: checked against
// the file's data as readImageFile checks it).
Status readImageFileSize(const std::string& path, int32_t* width, int32_t* height);

// An 8-bit single-channel image (hot-spot IDs).
struct GreyImage {
    int32_t width = 0, height = 0;
    Bytes pixels;
};
// Reads a grey (8 bits or fewer) or indexed PNG: the grey values or the palette indices.
Status readMaskFile(const std::string& path, GreyImage& mask);
// Compresses one image as a video sample: the sample bytes and the image description.
// Raw tiles are 24-bit 'raw '; JPEG and PNG go through the framework's codecs.
Status compressTile(const RgbImage& image, TileCodec codec, uint32_t quality, Bytes& data, Bytes& description);
// Compresses a hot-spot tile losslessly: 8-bit grey PNG ('png ', depth 40), the
// pixel values the IDs unchanged, so the framework, ffmpeg and browsers decode it exactly.
Status compressHotSpotTile(const GreyImage& ids, Bytes& data, Bytes& description);

}  // namespace authoring
