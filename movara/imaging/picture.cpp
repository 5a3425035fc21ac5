// Reading, writing, drawing and recording version-2 pictures.
#include "imaging/picture.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "codecs/codecs.h"
#include "codecs/image_description.h"
#include "codecs/still_codecs.h"
#include "imaging/port.h"
#include "memory/handles.h"
#include "movara/framework.h"

namespace movara::imaging {

// Parses version-2 pictures into lists of compressed images, draws those scaled into pixel maps,
// and builds pictures from opcodes. parsePicture only notes where descriptions and data lie in the
// picture's bytes, so these must stay in place until imagePixels has decoded and drawRaster has
// drawn them. A recording is one PictureRecorder, shared through gRecording and its port: drawing
// appends opcodes to it, and finishRecording writes them into the handle returned at the start.
// drawPicturesAhead does the same drawing with JPEG decoding on helper threads, which hand
// finished jobs over under a mutex.
class PictureRecorder {
public:
    // Cleared by mf_dispose_picture when the picture goes before the recording ends.
    MfPicture picture = nullptr;
    // Cleared by detachRecorder, so that finishRecording leaves the port alone.
    MfPortRecord* port = nullptr;
    MfRect frame{};
    std::vector<uint8_t> opcodes;
};

namespace {

// One recording at a time for the whole process, whichever port it belongs to;
// mf_begin_picture_recording refuses a second.
PictureRecorder* gRecording = nullptr;
thread_local MfResult gPictureError = kMfNoErr;  // the result of this thread's last mf_draw_picture(s)

constexpr uint16_t kOpNoOp = 0x0000;
constexpr uint16_t kOpClip = 0x0001;
constexpr uint16_t kOpDefaultHighlight = 0x001E;
constexpr uint16_t kOpShortComment = 0x00A0;
constexpr uint16_t kOpLongComment = 0x00A1;
constexpr uint16_t kOpEnd = 0x00FF;
constexpr uint16_t kOpCompressedImage = 0x8200;
// By offset: opcode word 0, length 2, matrix 8 to 43, matte size 44, mode 56, source rectangle 58,
// mask size 70. The description follows at 74 when there is neither matte nor mask data.
constexpr size_t kCompressedImageFixed = 74;  // opcode word to the matte data

MfRect readRect(const uint8_t* p) {
    return MfRect{int16_t(readBigEndian16(p)), int16_t(readBigEndian16(p + 2)), int16_t(readBigEndian16(p + 4)),
                  int16_t(readBigEndian16(p + 6))};
}

void writeRect(uint8_t* p, const MfRect& r) {
    writeBigEndian16(p, uint16_t(r.top));
    writeBigEndian16(p + 2, uint16_t(r.left));
    writeBigEndian16(p + 4, uint16_t(r.bottom));
    writeBigEndian16(p + 6, uint16_t(r.right));
}

int16_t clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }

int64_t roundedFixed(int64_t value) { return value >= 0 ? (value + 0x8000) >> 16 : -((-value + 0x8000) >> 16); }

// The destination of an 8200 opcode: its source rectangle through the
// matrix. Only scaling and translation are drawn.
MfResult destinationOf(const uint8_t* matrix, const MfRect& source, MfRect& out) {
    const int64_t a = int32_t(readBigEndian32(matrix)), b = int32_t(readBigEndian32(matrix + 4));
    const int64_t u = int32_t(readBigEndian32(matrix + 8)), c = int32_t(readBigEndian32(matrix + 12));
    const int64_t d = int32_t(readBigEndian32(matrix + 16)), v = int32_t(readBigEndian32(matrix + 20));
    const int64_t x = int32_t(readBigEndian32(matrix + 24)), y = int32_t(readBigEndian32(matrix + 28));
    // Mirroring, which is a negative scale, is refused like rotation, skew and perspective. The
    // ninth matrix value is not read.
    if (b != 0 || c != 0 || u != 0 || v != 0 || a <= 0 || d <= 0) return kMfCodecUnimplemented;
    out = MfRect{clamp16(roundedFixed(d * source.top + y)), clamp16(roundedFixed(a * source.left + x)),
                 clamp16(roundedFixed(d * source.bottom + y)), clamp16(roundedFixed(a * source.right + x))};
    return kMfNoErr;
}

int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void writeMatrix(uint8_t* p, const MfRect& source, const MfRect& destination) {
    const int64_t sw = std::max(1, source.right - source.left);
    const int64_t sh = std::max(1, source.bottom - source.top);
    // Scales are rounded to the nearest 1/65536. A source 100 wide from 10, drawn 50 wide from 20,
    // gives a = (50 * 65536 + 50) / 100 = 32768, or 0.5, and x = 20 * 65536 - 32768 * 10 = 983040,
    // or 15. destinationOf then gets 0.5 * 10 + 15 = 20 back.
    const int64_t a = clamp32(((int64_t(destination.right) - destination.left) * 65536 + sw / 2) / sw);
    const int64_t d = clamp32(((int64_t(destination.bottom) - destination.top) * 65536 + sh / 2) / sh);
    const int64_t x = clamp32(int64_t(destination.left) * 65536 - a * source.left);
    const int64_t y = clamp32(int64_t(destination.top) * 65536 - d * source.top);
    const uint32_t values[9] = {uint32_t(a), 0, 0, 0, uint32_t(d), 0, uint32_t(x), uint32_t(y), 0x40000000};
    for (int i = 0; i < 9; ++i) writeBigEndian32(p + 4 * i, values[i]);
}

MfResult parseCompressedImage(const uint8_t* op, size_t available, PictureImage& image, size_t* length) {
    if (available < 6) return kMfCodecBadData;
    const uint64_t dataLength = readBigEndian32(op + 2);
    // The declared length must fit in what is left of the picture and cover the fixed fields,
    // which makes the reads up to offset 73 valid. It counts from after the length field, hence
    // the 6.
    if (dataLength > available - 6 || dataLength + 6 < kCompressedImageFixed) return kMfCodecBadData;
    const size_t end = size_t(dataLength) + 6;
    *length = end;
    const uint64_t matteSize = readBigEndian32(op + 44);
    const uint64_t maskSize = readBigEndian32(op + 70);
    // Summed in 64 bits, so two 32-bit sizes near their maximum cannot wrap around and pass the
    // check against end. Matte and mask data are stepped over, not drawn.
    const uint64_t descriptionAt = kCompressedImageFixed + matteSize + maskSize;
    if (descriptionAt + codecs::kImageDescriptionSize > end) return kMfCodecBadData;
    const uint8_t* description = op + descriptionAt;
    const uint64_t descriptionSize = readBigEndian32(description);
    if (descriptionSize < codecs::kImageDescriptionSize || descriptionAt + descriptionSize > end)
        return kMfCodecBadData;
    const size_t room = end - size_t(descriptionAt + descriptionSize);
    const size_t dataSize = readBigEndian32(description + 44);
    if (dataSize > room) return kMfCodecBadData;
    image.description = description;
    image.descriptionSize = size_t(descriptionSize);
    image.data = description + descriptionSize;
    // A data size of zero in the description means that the data runs to the end of the opcode, a
    // possible padding byte included.
    image.dataSize = dataSize ? dataSize : room;
    image.mode = readBigEndian16(op + 56);
    image.sourceRect = readRect(op + 58);
    if (rectIsEmpty(image.sourceRect)) {
        const MfRect whole{0, 0, int16_t(readBigEndian16(description + 34)),
                           int16_t(readBigEndian16(description + 32))};
        image.sourceRect = whole;
    }
    return destinationOf(op + 8, image.sourceRect, image.destination);
}

MfRect mapRect(const MfRect& r, const MfRect& from, const MfRect& to) {
    MfRect out = r;
    movara::ops::mf_map_rect(&out, &from, &to);
    return out;
}

void finishRecording(PictureRecorder* recorder) {
    const std::vector<uint8_t> bytes = buildPicture(recorder->frame, recorder->opcodes);
    MfPicture picture = recorder->picture;
    // The handle may be gone or the resize may fail; the bytes are then dropped, but the recorder
    // is still deleted.
    if (movara::memory::isHandle(picture)) {
        movara::ops::mf_set_handle_size(picture, int32_t(bytes.size()));
        if (movara::ops::mf_get_handle_size(picture) == int32_t(bytes.size()))
            std::memcpy(*picture, bytes.data(), bytes.size());
    }
    if (recorder->port) recorder->port->recorder = nullptr;
    if (gRecording == recorder) gRecording = nullptr;
    delete recorder;
}

// The largest reduction of JPEG's scaled decoding (1, 2, 4 or 8) that does
// not exceed the shrink from source to destination on either axis: the
// decoder then does most of the shrinking, and the box filter the rest.
int jpegReduction(const MfRect& source, const MfRect& destination) {
    const int64_t sw = int64_t(source.right) - source.left, sh = int64_t(source.bottom) - source.top;
    const int64_t dw = int64_t(destination.right) - destination.left;
    const int64_t dh = int64_t(destination.bottom) - destination.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 1;
    // Tried from 8 downwards. For a source of 4000 by 3000 drawn at 900 by 700, 8 * 900 = 7200
    // exceeds 4000, but 4 * 900 = 3600 and 4 * 700 = 2800 both fit, so the result is 4. An
    // enlargement ends at 1.
    int reduction = 8;
    while (reduction > 1 && (reduction * dw > sw || reduction * dh > sh)) reduction /= 2;
    return reduction;
}

// The pixels of a compressed image drawn from source into destination:
// uncompressed 32-bit images are read in place (their rows are the raster
// layout), JPEG images decoded reduced as far as the shrink allows, others
// decoded at full size into storage.
MfResult imagePixels(const codecs::ImageDescription& d, const uint8_t* data, size_t size, const MfRect* source,
                     const MfRect* destination, Raster& storage, RasterView& view) {
    const size_t rowBytes = size_t(d.width) * 4;
    // The view points into data, so data must outlive the drawing. The size test makes sure that
    // all rows are there: 100 by 50 needs 400 * 50 = 20000 bytes. Shorter data goes on to
    // decodeImage.
    if (d.codecType == mfFourCC("raw ") && d.depth == 32 && data && d.width > 0 && d.height > 0 &&
        d.width <= codecs::kMaxImageDimension && d.height <= codecs::kMaxImageDimension &&
        size >= rowBytes * d.height) {
        view = RasterView(data, d.width, d.height, rowBytes);
        return kMfNoErr;
    }
    MfResult result;
    try {
        if (d.codecType == mfFourCC("jpeg") && codecs::looksLikeJpeg(data, size) && source && destination) {
            const int reduction = jpegReduction(*source, *destination);
            int width = 0, height = 0;
            result = codecs::jpegDecodeReduced(data, size, reduction, storage, &width, &height);
            if (result == kMfNoErr) {
                view = RasterView(storage);
                // Source rectangles stay in full-size pixels, so the view carries the factor and
                // the full size to relate them to the smaller raster.
                view.reduction = reduction;
                view.fullWidth = width;
                view.fullHeight = height;
            }
            return result;
        }
        result = codecs::decodeImage(d, data, size, storage);
    } catch (const std::bad_alloc&) {
        result = kMfMemFull;
    }
    if (result == kMfNoErr) view = RasterView(storage);
    return result;
}

}  // namespace

MfResult decodeAndDrawImage(const PictureImage& image, const MfRect& destination, DrawTarget& target, Raster& storage) {
    codecs::ImageDescription d;
    if (!codecs::parseImageDescription(image.description, image.descriptionSize, d)) return kMfCodecBadData;
    RasterView view;
    const MfResult result = imagePixels(d, image.data, image.dataSize, &image.sourceRect, &destination, storage, view);
    if (result != kMfNoErr) return result;
    drawRaster(view, image.sourceRect, destination, target);
    return kMfNoErr;
}

// Walks the opcodes and collects the compressed images. Opcodes of known length that are not drawn
// here are stepped over, and any other ends the parse with kMfCodecUnimplemented. The entries of
// out point into bytes. On an error out may hold the images found so far, so callers must go by
// the result.
MfResult parsePicture(const uint8_t* bytes, size_t size, PictureContents& out) {
    out = PictureContents{};
    if (!bytes || size < 14) return kMfCodecBadData;
    out.frame = readRect(bytes + 2);
    if (readBigEndian16(bytes + 10) != 0x0011 || readBigEndian16(bytes + 12) != 0x02FF) return kMfCodecUnimplemented;
    if (rectIsEmpty(out.frame)) return kMfCodecBadData;
    size_t at = 14;
    for (;;) {
        // Opcodes start on even offsets: 41 becomes 42, and 42 stays.
        at = (at + 1) & ~size_t(1);
        if (at + 2 > size) return kMfCodecBadData;
        const uint16_t op = readBigEndian16(bytes + at);
        const uint8_t* p = bytes + at + 2;
        const size_t rest = size - at - 2;
        size_t skip = 0;
        if (op == kOpEnd) return kMfNoErr;
        if (op == kOpNoOp || op == kOpDefaultHighlight || (op >= 0x8000 && op <= 0x80FF)) {
            skip = 0;
        } else if (op == kOpClip) {
            if (rest < 2) return kMfCodecBadData;
            skip = readBigEndian16(p);
            // The region's length counts its own two bytes, so anything below 2 is malformed.
            if (skip < 2) return kMfCodecBadData;
        } else if (op == kOpShortComment) {
            skip = 2;
        } else if (op == kOpLongComment) {
            if (rest < 4) return kMfCodecBadData;
            skip = 4 + size_t(readBigEndian16(p + 2));
        } else if (op >= 0x0100 && op <= 0x7FFF) {
            // The high byte gives the length in words: 0x0C00 has 0x0C * 2 = 24 bytes, which takes
            // the walk from the header opcode at 14 to 14 + 2 + 24 = 40.
            skip = size_t(op >> 8) * 2;
        } else if (op == kOpCompressedImage) {
            // This case has to come before the 0x8100 one, which would step over the image as
            // plain data. The length includes the opcode word, so at moves by it alone.
            PictureImage image;
            size_t length = 0;
            MfResult result = parseCompressedImage(bytes + at, size - at, image, &length);
            if (result != kMfNoErr) return result;
            out.images.push_back(image);
            at += length;
            continue;
        } else if (op >= 0x8100) {
            if (rest < 4) return kMfCodecBadData;
            skip = 4 + size_t(readBigEndian32(p));
        } else {
            return kMfCodecUnimplemented;  // a drawing opcode
        }
        if (skip > rest) return kMfCodecBadData;
        at += 2 + skip;
    }
}

namespace {

// Length of an 8200 opcode, from its opcode word to its padding.
size_t compressedImageOpcodeSize(size_t declared, size_t dataSize) {
    // The padding byte keeps the opcode even: 74 + 86 + 101 = 261 becomes 262. The fixed part is
    // even, so the parity of the rest decides.
    return kCompressedImageFixed + declared + dataSize + ((declared + dataSize) & 1);
}

// Writes an 8200 opcode at op (compressedImageOpcodeSize bytes) but for its
// data bytes; returns where the data goes.
uint8_t* writeCompressedImageOpcode(uint8_t* op, const uint8_t* description, size_t declared, size_t dataSize,
                                    const MfRect& sourceRect, const MfRect& destination, uint16_t mode) {
    const size_t length = compressedImageOpcodeSize(declared, dataSize);
    std::memset(op, 0, kCompressedImageFixed);
    writeBigEndian16(op, kOpCompressedImage);
    writeBigEndian32(op + 2, uint32_t(length - 6));
    writeBigEndian16(op + 6, 0);
    writeMatrix(op + 8, sourceRect, destination);
    writeBigEndian16(op + 56, mode);
    writeRect(op + 58, sourceRect);
    writeBigEndian32(op + 66, 0x00000200);
    uint8_t* d = op + kCompressedImageFixed;
    std::memcpy(d, description, declared);
    // The copied size field is overwritten with what is really stored, as is the data size below,
    // because parseCompressedImage finds the data and its end through them.
    writeBigEndian32(d, uint32_t(declared));
    writeBigEndian16(d + 14, 0);
    writeBigEndian32(d + 44, uint32_t(dataSize));
    if (length > kCompressedImageFixed + declared + dataSize) op[length - 1] = 0;
    return d + declared;
}

constexpr size_t kPictureHeaderSize = 40;

void writePictureHeader(uint8_t* p, const MfRect& frame, size_t total) {
    std::memset(p, 0, kPictureHeaderSize);
    // Only the low 16 bits fit: a picture of 70000 bytes stores 4464.
    writeBigEndian16(p, uint16_t(total & 0xFFFF));
    writeRect(p + 2, frame);
    writeBigEndian16(p + 10, 0x0011);
    writeBigEndian16(p + 12, 0x02FF);
    writeBigEndian16(p + 14, 0x0C00);
    writeBigEndian16(p + 16, 0xFFFE);
    writeBigEndian32(p + 20, 0x00480000);
    writeBigEndian32(p + 24, 0x00480000);
    writeRect(p + 28, frame);
}

}  // namespace

void appendCompressedImageOpcode(std::vector<uint8_t>& opcodes, const uint8_t* description, size_t descriptionSize,
                                 const uint8_t* data, size_t dataSize, const MfRect& sourceRect,
                                 const MfRect& destination, uint16_t mode) {
    // The description is cut to the shorter of its own size field and the bytes given, so the copy
    // does not read past them. It must have at least the four bytes of that field.
    const size_t declared = std::min<size_t>(descriptionSize, readBigEndian32(description));
    const size_t start = opcodes.size();
    opcodes.resize(start + compressedImageOpcodeSize(declared, dataSize));
    uint8_t* at = writeCompressedImageOpcode(opcodes.data() + start, description, declared, dataSize, sourceRect,
                                             destination, mode);
    if (dataSize) std::memcpy(at, data, dataSize);
}

std::vector<uint8_t> buildPicture(const MfRect& frame, const std::vector<uint8_t>& opcodes) {
    const size_t body = kPictureHeaderSize + opcodes.size();
    // One byte of padding if the body is odd, then two for the end opcode: 7 bytes of opcodes give
    // 47 + 1 + 2 = 50, and none give 42. The zero fill supplies the padding and the 0x00 of
    // 0x00FF.
    const size_t total = body + (body & 1) + 2;
    std::vector<uint8_t> out(total, 0);
    if (!opcodes.empty()) std::memcpy(out.data() + kPictureHeaderSize, opcodes.data(), opcodes.size());
    out[total - 1] = 0xFF;
    writePictureHeader(out.data(), frame, total);
    return out;
}

MfPicture newPictureHandle(const std::vector<uint8_t>& bytes) {
    return movara::memory::newHandleFromBytes(bytes.data(), int32_t(bytes.size()));
}

// The whole picture is parsed before anything is drawn, so a malformed one leaves the target
// untouched; an image that fails to decode stops the drawing with earlier images already in place.
// A recorder gets each image only after it was drawn, with its data still compressed and its
// destination already mapped to rect.
MfResult drawPictureBytes(const uint8_t* bytes, size_t size, const MfRect& rect, DrawTarget& target,
                          PictureRecorder* recorder) {
    PictureContents contents;
    MfResult result = parsePicture(bytes, size, contents);
    if (result != kMfNoErr) return result;
    for (const PictureImage& image : contents.images) {
        const MfRect destination = mapRect(image.destination, contents.frame, rect);
        Raster storage;
        result = decodeAndDrawImage(image, destination, target, storage);
        if (result != kMfNoErr) return result;
        if (recorder)
            appendCompressedImageOpcode(recorder->opcodes, image.description, image.descriptionSize, image.data,
                                        image.dataSize, image.sourceRect, destination, image.mode);
    }
    return kMfNoErr;
}

MfResult drawCompressedImage(const uint8_t* description, size_t descriptionSize, const uint8_t* data, size_t dataSize,
                             MfPixelMap* destination, const MfRect* sourceRect, const MfRect* destinationRect,
                             uint16_t mode, MfRegion mask) {
    codecs::ImageDescription d;
    if (!codecs::parseImageDescription(description, descriptionSize, d)) return kMfCodecBadData;
    MfPortRecord* port = currentPort();
    MfPixelMap* pixels = destination ? destination : (port ? &port->pixmap : nullptr);
    if (!pixels) return kMfParamErr;
    Raster raster;
    RasterView view;
    // The reduction is chosen before the image is decoded, so the described size has to serve
    // here; the default rectangles below come from the decoded size. When both rectangles are null
    // they are equal here, and a JPEG is decoded at full size.
    const MfRect described{0, 0, clamp16(d.height), clamp16(d.width)};
    const MfResult result = imagePixels(d, data, dataSize, sourceRect ? sourceRect : &described,
                                        destinationRect ? destinationRect : &described, raster, view);
    if (result != kMfNoErr) return result;
    const MfRect whole{0, 0, clamp16(view.fullHeight), clamp16(view.fullWidth)};
    const MfRect source = sourceRect ? *sourceRect : whole;
    const MfRect target = destinationRect ? *destinationRect : whole;

    MfPortRecord* owner = portOfPixelMap(pixels);
    DrawTarget drawTarget;
    drawTarget.pixels = pixels;
    drawTarget.palette = owner ? &owner->palette : nullptr;
    if (owner && owner == port) {
        drawTarget.clip = drawableRects(*owner, target);
    } else {
        const MfRect visible = rectIntersection(target, pixels->bounds);
        if (!rectIsEmpty(visible)) drawTarget.clip.push_back(visible);
    }
    if (mask) {
        // Intersects the clip with the mask by two subtractions. In one dimension, with bounds 0
        // to 10 and a mask of 2 to 5, outside is 0 to 2 and 5 to 10; a clip of 3 to 8 less that
        // leaves 3 to 5.
        MfRegionRecord limited{drawTarget.clip};
        MfRegionRecord outside;
        regionSetRect(outside, pixels->bounds);
        regionSubtract(outside, *mask, outside);
        regionSubtract(limited, outside, limited);
        drawTarget.clip = limited.rects;
    }
    drawRaster(view, source, target, drawTarget);
    if (port && port->recorder) {
        appendCompressedImageOpcode(port->recorder->opcodes, description, descriptionSize, data, dataSize, source,
                                    target, mode);
    }
    if (owner) invalidatePort(*owner);
    return kMfNoErr;
}

// Builds the picture inside the handle that holds the compressed data, so no second copy of the
// data is needed. On success the same handle is returned as the picture; on null it is still the
// caller's to dispose of. description must lie outside the handle, which is resized and
// overwritten before the description is copied.
MfPicture compressedPictureOf(MfHandle data, size_t dataSize, const uint8_t* description, size_t descriptionSize,
                              const MfRect& frame) {
    const size_t declared = std::min<size_t>(descriptionSize, readBigEndian32(description));
    const size_t opcode = compressedImageOpcodeSize(declared, dataSize);
    const size_t body = kPictureHeaderSize + opcode;
    const size_t total = body + (body & 1) + 2;
    if (total > size_t(INT32_MAX) || size_t(movara::ops::mf_get_handle_size(data)) < dataSize) return nullptr;
    movara::ops::mf_set_handle_size(data, int32_t(total));
    if (movara::ops::mf_memory_error() != kMfNoErr || size_t(movara::ops::mf_get_handle_size(data)) != total)
        return nullptr;
    uint8_t* p = reinterpret_cast<uint8_t*>(*data);
    const size_t at = kPictureHeaderSize + kCompressedImageFixed + declared;
    // The data moves first, before the header and opcode are written over its old position. The
    // two ranges may overlap, hence memmove.
    std::memmove(p + at, p, dataSize);
    writePictureHeader(p, frame, total);
    writeCompressedImageOpcode(p + kPictureHeaderSize, description, declared, dataSize, frame, frame, 0);
    // Padding after the data and the end opcode.
    std::memset(p + at + dataSize, 0, total - at - dataSize);
    p[total - 1] = 0xFF;
    return data;
}

// Makes a picture with one uncompressed image and leaves its pixels for the caller to fill through
// *pixels. That pointer goes into the handle's block and holds only while the block stays in
// place; it is null whenever the result is null. slack asks for spare bytes beyond the picture.
MfPicture newRawPicture(int width, int height, size_t slack, uint8_t** pixels) {
    *pixels = nullptr;
    if (width <= 0 || height <= 0 || width > codecs::kMaxImageDimension || height > codecs::kMaxImageDimension)
        return nullptr;
    const size_t dataSize = size_t(width) * size_t(height) * 4;
    codecs::ImageDescription d;
    d.codecType = mfFourCC("raw ");
    d.width = uint16_t(width);
    d.height = uint16_t(height);
    d.depth = 32;
    d.dataSize = uint32_t(dataSize);
    d.compressorName = "None";
    d.spatialQuality = 0x400;
    const MfRect frame{0, 0, int16_t(height), int16_t(width)};
    try {
        const std::vector<uint8_t> description = codecs::serializeImageDescription(d);
        const size_t declared = std::min<size_t>(description.size(), readBigEndian32(description.data()));
        // The opcode is of even length, so the end opcode follows it directly.
        const size_t total = kPictureHeaderSize + compressedImageOpcodeSize(declared, dataSize) + 2;
        if (total + slack > size_t(INT32_MAX)) return nullptr;
        MfPicture picture = movara::ops::mf_new_handle(int32_t(total + slack));
        if (!picture) return nullptr;
        movara::ops::mf_set_handle_size(picture, int32_t(total));  // keeps the block and its spare bytes
        uint8_t* p = reinterpret_cast<uint8_t*>(*picture);
        writePictureHeader(p, frame, total);
        *pixels =
            writeCompressedImageOpcode(p + kPictureHeaderSize, description.data(), declared, dataSize, frame, frame, 0);
        p[total - 2] = 0x00;
        p[total - 1] = 0xFF;
        return picture;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Rewrites the end opcode in the last two bytes of the handle's current size, so it has to follow
// any write that may have run over them. The handle must already have its final size.
void endRawPicture(MfPicture picture) {
    const int32_t size = movara::ops::mf_get_handle_size(picture);
    if (size < 2) return;
    uint8_t* p = reinterpret_cast<uint8_t*>(*picture);
    p[size - 2] = 0x00;
    p[size - 1] = 0xFF;
}

MfPicture pictureFromRaster(const Raster& image) {
    uint8_t* pixels = nullptr;
    MfPicture picture = newRawPicture(image.width, image.height, 0, &pixels);
    // The block is made without slack, so image.argb must not hold more than width * height * 4
    // bytes.
    if (picture) std::memcpy(pixels, image.argb.data(), image.argb.size());
    return picture;
}

MfResult renderPicture(MfPicture picture, int width, int height, Raster& out) {
    if (!picture || !*picture) return kMfNilHandle;
    const int32_t size = movara::ops::mf_get_handle_size(picture);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*picture);
    PictureContents contents;
    MfResult result = parsePicture(bytes, size_t(std::max(size, 0)), contents);
    if (result != kMfNoErr) return result;
    const int w = width > 0 && height > 0 ? width : contents.frame.right - contents.frame.left;
    const int h = width > 0 && height > 0 ? height : contents.frame.bottom - contents.frame.top;
    if (w > codecs::kMaxImageDimension || h > codecs::kMaxImageDimension) return kMfImageTooLarge;
    out.width = w;
    out.height = h;
    // Starts as opaque white, which remains wherever no image draws.
    out.argb.assign(size_t(w) * size_t(h) * 4, 0xFF);
    MfPixelMap pixels{out.argb.data(), int16_t(0x8000), MfRect{0, 0, int16_t(h), int16_t(w)}, 32};
    DrawTarget target;
    target.pixels = &pixels;
    // Passed apart from the map, whose row field is given as an int16_t: 8192 pixels already take
    // 32768 bytes a row.
    target.stride = w * 4;
    target.clip.push_back(pixels.bounds);
    return drawPictureBytes(bytes, size_t(size), pixels.bounds, target, nullptr);
}

void detachRecorder(MfPortRecord* port) {
    if (port && port->recorder) {
        // Cleared first so that finishRecording does not write to the port; the picture still
        // receives what was recorded.
        port->recorder->port = nullptr;
        finishRecording(port->recorder);
    }
}

namespace {

// One compressed image of a picture drawn by mf_draw_pictures; JPEG images
// are decoded by the helper threads, the others when they are drawn.
struct DecodeJob {
    PictureImage image;
    MfRect destination{};
    bool ahead = false;
    // Guarded by the lock. Setting it hands result, storage and view over from the helper thread
    // to the drawing.
    bool decoded = false;
    MfResult result = kMfNoErr;
    Raster storage;
    RasterView view;

    void decode() {
        codecs::ImageDescription d;
        result = codecs::parseImageDescription(image.description, image.descriptionSize, d)
                     ? imagePixels(d, image.data, image.dataSize, &image.sourceRect, &destination, storage, view)
                     : MfResult(kMfCodecBadData);
    }
};

// Threads decoding at most this many images ahead of the drawing.
constexpr unsigned kDecodeThreads = 4;
// Also limits how much decoded data waits in memory: with 3 images drawn, the threads may claim
// indexes up to 14.
constexpr size_t kDecodedAhead = 12;

}  // namespace

// The pictures drawn in order, as by mf_draw_picture one after the other,
// with their JPEG images decoded by a few threads ahead of the drawing: the
// same pixels, since each image decodes alone and the drawing keeps its
// order. The first picture that fails ends the drawing with its result.
MfResult drawPicturesAhead(MfPortRecord& port, const MfPicture* pictures, const MfRect* rects, size_t count) {
    std::vector<PictureContents> contents(count);
    // Filled completely before a thread starts, since the threads hold references into it. The
    // jobs point into the pictures' own blocks, which must stay in place until the threads are
    // joined.
    std::vector<DecodeJob> jobs;
    MfResult stop = kMfNoErr;  // the failure of the picture that stops the list, if any
    for (size_t i = 0; i < count && stop == kMfNoErr; ++i) {
        if (!pictures[i] || !*pictures[i]) {
            stop = kMfParamErr;
            break;
        }
        const int32_t size = movara::ops::mf_get_handle_size(pictures[i]);
        if (size <= 0) {
            stop = kMfNilHandle;
            break;
        }
        stop = parsePicture(reinterpret_cast<const uint8_t*>(*pictures[i]), size_t(size), contents[i]);
        // Jobs of earlier pictures are still drawn; the failing picture adds none, and stop is
        // returned after them.
        if (stop != kMfNoErr) break;
        for (const PictureImage& image : contents[i].images) {
            DecodeJob job;
            job.image = image;
            job.destination = mapRect(image.destination, contents[i].frame, rects[i]);
            codecs::ImageDescription d;
            job.ahead = codecs::parseImageDescription(image.description, image.descriptionSize, d) &&
                        d.codecType == mfFourCC("jpeg") && codecs::looksLikeJpeg(image.data, image.dataSize);
            jobs.push_back(std::move(job));
        }
    }

    std::mutex lock;
    std::condition_variable decodedOne, roomForOne;  // the drawing waits on the first, the threads on the second
    // Buffers of images already drawn, decoded into again: a fresh one would
    // be faulted in page by page and grown by copying as its rows arrive.
    // At most kDecodedAhead + 1 buffers exist at once; the room is taken
    // here, so that keeping one never allocates while the threads run.
    std::vector<Raster> spare;
    spare.reserve(std::min(jobs.size(), kDecodedAhead + 1));
    size_t claimed = 0, drawn = 0;
    bool finished = false;
    auto work = [&] {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            // Once all jobs are claimed, a thread sleeps here until finished is set.
            roomForOne.wait(held,
                            [&] { return finished || (claimed < jobs.size() && claimed < drawn + kDecodedAhead); });
            if (finished) return;
            DecodeJob& job = jobs[claimed++];
            if (!job.ahead) continue;
            if (!spare.empty()) {
                job.storage = std::move(spare.back());
                spare.pop_back();
            }
            // Decoding runs unlocked, or the threads would take turns. The job belongs to this
            // thread alone until decoded is set.
            held.unlock();
            try {
                job.decode();
            } catch (const std::bad_alloc&) {
                job.result = kMfMemFull;
            }
            held.lock();
            job.decoded = true;
            decodedOne.notify_one();
        }
    };
    std::vector<std::thread> threads;
    const size_t aheadCount =
        size_t(std::count_if(jobs.begin(), jobs.end(), [](const DecodeJob& j) { return j.ahead; }));
    // hardware_concurrency may return 0, which counts as 1. With 8 cores and 3 JPEG images, the
    // smallest of 4, 8 and 3 gives 3 threads.
    const unsigned wanted = std::min<unsigned>({kDecodeThreads, std::max(1u, std::thread::hardware_concurrency()),
                                                unsigned(std::min<size_t>(aheadCount, kDecodeThreads))});
    try {
        // A single JPEG is decoded by the drawing thread itself, as there is no second one to
        // decode beside it.
        if (aheadCount > 1)
            for (unsigned t = 0; t < wanted; ++t) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads (or none): what is not decoded ahead is decoded here.
    }
    const bool helped = !threads.empty();

    MfResult result = kMfNoErr;
    DrawTarget target = portTarget(port, port.portRect);
    for (DecodeJob& job : jobs) {
        if (job.ahead && helped) {
            std::unique_lock<std::mutex> held(lock);
            // This does not wait forever: the job's index equals drawn, so it lies inside the
            // window of claimed < drawn + kDecodedAhead and a helper gets to it.
            decodedOne.wait(held, [&] { return job.decoded; });
        } else {
            job.decode();
        }
        if (job.result == kMfNoErr) drawRaster(job.view, job.image.sourceRect, job.destination, target);
        // Dropped before storage is given away, since the view may point into that buffer.
        job.view = RasterView{};
        {
            std::lock_guard<std::mutex> held(lock);
            if (job.storage.argb.capacity() > 0 && spare.size() < spare.capacity())
                spare.push_back(std::move(job.storage));
            job.storage = Raster{};
            ++drawn;
            if (job.result != kMfNoErr) finished = true;
        }
        // One drawn image opens one place in the window, so waking one thread is enough; at the
        // end all must wake to return.
        if (finished)
            roomForOne.notify_all();
        else
            roomForOne.notify_one();
        if (job.result != kMfNoErr) {
            result = job.result;
            break;
        }
    }
    {
        // Set under the lock so that a thread between testing the condition and going to sleep
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> held(lock);
        finished = true;
    }
    roomForOne.notify_all();
    // The threads use jobs, lock and the conditions by reference, so none may outlive this
    // function.
    for (std::thread& t : threads) t.join();
    // A drawing failure belongs to an earlier picture than the one that stopped the parsing, so it
    // comes first.
    return result != kMfNoErr ? result : stop;
}

}  // namespace movara::imaging

namespace movara::ops {

using namespace movara::imaging;

void mf_draw_picture(MfPicture picture, const MfRect* rect) {
    gPictureError = kMfNoErr;
    MfPortRecord* port = currentPort();
    if (!port || !picture || !*picture || !rect) {
        gPictureError = kMfParamErr;
        return;
    }
    const int32_t size = mf_get_handle_size(picture);
    if (size <= 0) {
        gPictureError = kMfNilHandle;
        return;
    }
    DrawTarget target = portTarget(*port, port->portRect);
    // The picture being recorded is copied first, since recording rewrites it;
    // any other picture is drawn from its handle.
    try {
        if (gRecording && gRecording->picture == picture) {
            const std::vector<uint8_t> bytes(*picture, *picture + size);
            gPictureError = drawPictureBytes(bytes.data(), bytes.size(), *rect, target, port->recorder);
        } else {
            gPictureError = drawPictureBytes(reinterpret_cast<const uint8_t*>(*picture), size_t(size), *rect, target,
                                             port->recorder);
        }
    } catch (const std::bad_alloc&) {
        gPictureError = kMfMemFull;
    }
    // Done after a failed drawing too, since earlier images of the picture may already be in the
    // port.
    invalidatePort(*port);
}

MfResult mf_draw_pictures(const MfPicture* pictures, const MfRect* rects, int32_t count) {
    gPictureError = kMfNoErr;
    MfPortRecord* port = currentPort();
    if (!port || count < 0 || (count > 0 && (!pictures || !rects))) return gPictureError = kMfParamErr;
    // A recording port records each picture as it is drawn: one at a time.
    if (count < 2 || gRecording || port->recorder) {
        // The loop ends at the first failure, because mf_draw_picture would reset gPictureError
        // for the next picture. A count of 0 returns kMfNoErr.
        for (int32_t i = 0; i < count && gPictureError == kMfNoErr; ++i) mf_draw_picture(pictures[i], &rects[i]);
        return gPictureError;
    }
    try {
        gPictureError = drawPicturesAhead(*port, pictures, rects, size_t(count));
    } catch (const std::bad_alloc&) {
        gPictureError = kMfMemFull;
    }
    invalidatePort(*port);
    return gPictureError;
}

MfResult mf_picture_error() { return gPictureError; }

void mf_dispose_picture(MfPicture picture) {
    if (!picture) return;
    // Without this, finishRecording would be left with a handle that has been disposed of.
    if (gRecording && gRecording->picture == picture) gRecording->picture = nullptr;
    mf_dispose_handle(picture);
}

// The handle returned is the caller's and at first holds a picture without images, 42 bytes long;
// the recorded images reach it only in finishRecording. The recorder belongs to this code and is
// deleted there.
MfPicture mf_begin_picture_recording(const MfRect* frame) {
    MfPortRecord* port = currentPort();
    if (!port || !frame || gRecording || rectIsEmpty(*frame)) return nullptr;
    MfPicture picture = newPictureHandle(buildPicture(*frame, {}));
    if (!picture) return nullptr;
    PictureRecorder* recorder = new (std::nothrow) PictureRecorder;
    if (!recorder) {
        mf_dispose_handle(picture);
        return nullptr;
    }
    recorder->picture = picture;
    recorder->port = port;
    recorder->frame = *frame;
    port->recorder = recorder;
    gRecording = recorder;
    return picture;
}

void mf_end_picture_recording() {
    // finishRecording clears gRecording, so a second call does nothing.
    if (gRecording) finishRecording(gRecording);
}

}  // namespace movara::ops
