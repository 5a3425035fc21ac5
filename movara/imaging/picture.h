// Version-2 pictures holding compressed images, and picture recording.
//
// A picture is the big-endian byte layout of a picture file without its
// 512-byte prefix: size word, frame, version opcodes, the extended header,
// then opcodes at even offsets up to the end opcode 00FF. The framework
// writes compressed images as opcode 8200; when reading it skips the opcodes
// that carry no drawing and refuses the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/draw.h"
#include "movara/types.h"

namespace movara::imaging {

// One compressed image of a picture. Pointers refer into the picture's bytes.
struct PictureImage {
    const uint8_t* description = nullptr;
    size_t descriptionSize = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    MfRect sourceRect{};   // in image pixels
    MfRect destination{};  // in picture coordinates (those of the frame)
    uint16_t mode = 0;
};

struct PictureContents {
    MfRect frame{};
    std::vector<PictureImage> images;
};

// kMfCodecBadData for a malformed or truncated picture, kMfCodecUnimplemented
// for a picture that draws with opcodes other than compressed images.
MfResult parsePicture(const uint8_t* bytes, size_t size, PictureContents& out);

// Appends opcode 8200 for one compressed image (description with data
// reference index 0 and the data size set), padded to an even length.
void appendCompressedImageOpcode(std::vector<uint8_t>& opcodes, const uint8_t* description, size_t descriptionSize,
                                 const uint8_t* data, size_t dataSize, const MfRect& sourceRect,
                                 const MfRect& destination, uint16_t mode);

// A whole picture: header for frame, the opcodes, the end opcode.
std::vector<uint8_t> buildPicture(const MfRect& frame, const std::vector<uint8_t>& opcodes);

// A picture in a new handle (null when memory runs out).
MfPicture newPictureHandle(const std::vector<uint8_t>& bytes);

// The picture of one compressed image drawn at its frame (the bytes of
// buildPicture of appendCompressedImageOpcode for it), made in the handle
// that holds the compressed data (its first dataSize bytes), which grows to
// hold it: the data are moved, not copied into a new block. Null, the data
// unchanged, when the handle cannot grow.
MfPicture compressedPictureOf(MfHandle data, size_t dataSize, const uint8_t* description, size_t descriptionSize,
                              const MfRect& frame);

// Decodes the picture's images and draws them into rect of target, scaled
// from the picture's frame; records them too when recorder is not null.
class PictureRecorder;
MfResult drawPictureBytes(const uint8_t* bytes, size_t size, const MfRect& rect, DrawTarget& target,
                          PictureRecorder* recorder);

// Decodes one image of a picture into storage (a JPEG image reduced as far
// as the drawing shrinks it) and draws it into destination of target.
MfResult decodeAndDrawImage(const PictureImage& image, const MfRect& destination, DrawTarget& target, Raster& storage);

// Draws count pictures into their rects of port in order, as many
// mf_draw_picture calls would, decoding JPEG images on a few threads ahead
// of the drawing; the result of the first picture that fails (the ones
// before it are drawn).
MfResult drawPicturesAhead(struct ::MfPortRecord& port, const MfPicture* pictures, const MfRect* rects, size_t count);

// Decodes a compressed image (description and data) and draws it into
// destination (the current port's pixel map when null) at destinationRect
// (the image's own rectangle when null), limited by mask and, for the
// current port's map, by its clip; records it when the current port is
// recording a picture.
MfResult drawCompressedImage(const uint8_t* description, size_t descriptionSize, const uint8_t* data, size_t dataSize,
                             MfPixelMap* destination, const MfRect* sourceRect, const MfRect* destinationRect,
                             uint16_t mode, MfRegion mask);

// A picture of one uncompressed 32-bit image ('raw ' compressed-image
// opcode) framed (0, 0, height, width): how decoded frames are handed out.
MfPicture pictureFromRaster(const Raster& image);

// The same picture for a width x height image whose pixels are still to be
// written: *pixels receives where its rows of width x 4 bytes go; the handle
// has `slack` spare bytes after the picture's end. A writer that may reach
// past the pixels calls endRawPicture afterwards. Null when the size is out
// of range or memory runs out.
MfPicture newRawPicture(int width, int height, size_t slack, uint8_t** pixels);
// Writes the end opcode of such a picture again.
void endRawPicture(MfPicture picture);

// Renders a whole picture into a raster of its frame's size (or width x
// height when both are positive), on a white background.
MfResult renderPicture(MfPicture picture, int width, int height, Raster& out);

// Ends the recording attached to a port that goes away (the picture keeps
// what was recorded).
void detachRecorder(struct ::MfPortRecord* port);

}  // namespace movara::imaging
