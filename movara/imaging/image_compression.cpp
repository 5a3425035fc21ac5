// The codec operations on pixel maps: the worst-case size of compressing a
// rectangle, compressing it, and decompressing an image into a pixel map.
#include <cstring>
#include <new>
#include <vector>

#include "codecs/codecs.h"
#include "codecs/image_description.h"
#include "codecs/palettes.h"
#include "imaging/draw.h"
#include "imaging/picture.h"
#include "movara/framework.h"

namespace movara::ops {

using namespace movara::codecs;

namespace {

// Connects the codec operations on pixel maps to the raster codecs. Compression turns the chosen
// rectangle into a raster view, encodes it in memory, checks the room and only then fills the
// description handle and the data buffer. Decompression checks the description, works out the data
// length from it and leaves the drawing to drawCompressedImage. A null source rectangle means the
// whole map when compressing.
MfRect wholeMap(const MfPixelMap* source, const MfRect* rect) { return rect ? *rect : source->bounds; }

}  // namespace

MfResult mf_get_max_compression_size(const MfPixelMap* source, const MfRect* rect, int16_t depth, uint32_t quality,
                                     MfFourCC codecType, uint32_t codec, int32_t* size) {
    (void)quality;
    (void)codec;
    if (!source || !size) return kMfParamErr;
    const MfRect r = wholeMap(source, rect);
    int64_t bound = 0;
    MfResult result = maxCompressedSize(codecType, depth, int(r.right) - r.left, int(r.bottom) - r.top, &bound);
    // size is written only on success, so the caller's value survives an error.
    if (result == kMfNoErr) *size = int32_t(bound);
    return result;
}

MfResult mf_compress_image(const MfPixelMap* source, const MfRect* rect, int16_t depth, uint32_t quality,
                           MfFourCC codecType, uint32_t codec, MfHandle colorTable, int32_t flags, int32_t bufferSize,
                           void* progressProc, void* dataProc, MfHandle description, void* data) {
    // Any codec of the type will do; progress and data procedures are not called.
    (void)codec;
    (void)flags;
    (void)progressProc;
    (void)dataProc;
    if (!source || !description || !data) return kMfParamErr;
    const MfRect r = wholeMap(source, rect);
    int64_t bound = 0;
    MfResult result = maxCompressedSize(codecType, depth, int(r.right) - r.left, int(r.bottom) - r.top, &bound);
    if (result != kMfNoErr) return result;
    // 32-bit pixels are compressed from the map's own rows; 8-bit ones are
    // first looked up in their palette.
    RasterView image;
    // Declared beside image because the view made from it refers to its pixels, which must live
    // until compressRaster is done.
    Raster converted;
    if (source->pixelSize == 32) {
        result = imaging::viewOfPixelMap(*source, r, image);
    } else {
        std::vector<MfRGBColor> palette = codecs::paletteFromColorTable(colorTable);
        // An empty palette is passed as null, so that rasterFromPixelMap can fall back on its
        // default palette.
        result = imaging::rasterFromPixelMap(*source, r, palette.empty() ? nullptr : &palette, converted);
        image = RasterView(converted);
    }
    if (result != kMfNoErr) return result;
    std::vector<uint8_t> bytes;
    ImageDescription d;
    try {
        result = compressRaster(image, codecType, depth, quality, bytes, d);
    } catch (const std::bad_alloc&) {
        result = kMfMemFull;
    }
    if (result != kMfNoErr) return result;
    // With bufferSize zero or negative, data must have room for the size
    // mf_get_max_compression_size reports for the same rectangle, depth and codec type.
    const int64_t room = bufferSize > 0 ? bufferSize : bound;
    // Tested before either output is touched: 5000 bytes for a 4096-byte buffer leave description
    // and data as they were.
    if (int64_t(bytes.size()) > room) return kMfCodecDataTooLarge;
    const std::vector<uint8_t> record = serializeImageDescription(d);
    mf_set_handle_size(description, int32_t(record.size()));
    if (mf_memory_error() != kMfNoErr || mf_get_handle_size(description) != int32_t(record.size())) return kMfMemFull;
    std::memcpy(*description, record.data(), record.size());
    std::memcpy(data, bytes.data(), bytes.size());
    return kMfNoErr;
}

MfResult mf_decompress_image(const void* data, MfHandle description, MfPixelMap* destination, const MfRect* sourceRect,
                             const MfRect* destinationRect, int16_t mode, MfRegion mask) {
    if (!data || !description) return kMfParamErr;
    ImageDescription d;
    if (!parseImageDescription(description, d)) return kMfCodecBadData;
    // The caller passes no data length, so it has to come from the description; zero is refused.
    const size_t size = compressedDataSize(d);
    if (size == 0) return kMfCodecBadData;
    const int32_t descriptionSize = mf_get_handle_size(description);
    return imaging::drawCompressedImage(reinterpret_cast<const uint8_t*>(*description), size_t(descriptionSize),
                                        static_cast<const uint8_t*>(data), size, destination, sourceRect,
                                        destinationRect, uint16_t(mode), mask);
}

}  // namespace movara::ops
