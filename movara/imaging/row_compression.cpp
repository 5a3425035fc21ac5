// Compressing a rectangle of a pixel map as its rows are finished, top to
// bottom: the bytes mf_compress_image gives for the whole rectangle. JPEG
// compresses each row as it comes; the other codecs keep the rows and
// compress them after the last one.
#include <cstring>
#include <new>
#include <vector>

#include "codecs/codecs.h"
#include "codecs/image_description.h"
#include "codecs/palettes.h"
#include "codecs/still_codecs.h"
#include "imaging/draw.h"
#include "movara/framework.h"

using namespace movara::codecs;

struct MfRowCompressorRecord {
    const MfPixelMap* source = nullptr;
    MfRect rect{};
    int16_t depth = 0;
    uint32_t quality = 0;
    MfFourCC codecType = 0;
    std::vector<MfRGBColor> palette;  // for 8-bit pixels, from the colour table
    int64_t bound = 0;                // the most the compressed data may take
    int32_t next = 0;                 // rows handed over
    bool streamed = false;            // JPEG: compressed as the rows come
    JpegRowEncoder jpeg;
    Raster kept;  // the other codecs: the rows so far
    MfResult failure = kMfNoErr;

    int width() const { return int(rect.right) - rect.left; }
    int height() const { return int(rect.bottom) - rect.top; }
};

namespace movara::ops {

namespace {

// Rows [first, first + count) of the compressor's rectangle as 32-bit pixels:
// read in place, or looked up in the palette into storage.
MfResult rowsOf(const MfRowCompressorRecord& c, int32_t first, int32_t count, Raster& storage, RasterView& view) {
    const MfRect part{int16_t(c.rect.top + first), c.rect.left, int16_t(c.rect.top + first + count), c.rect.right};
    if (c.source->pixelSize == 32) return imaging::viewOfPixelMap(*c.source, part, view);
    const MfResult result =
        imaging::rasterFromPixelMap(*c.source, part, c.palette.empty() ? nullptr : &c.palette, storage);
    if (result == kMfNoErr) view = RasterView(storage);
    return result;
}

}  // namespace

MfResult mf_begin_row_compression(const MfPixelMap* source, const MfRect* rect, int16_t depth, uint32_t quality,
                                  MfFourCC codecType, MfHandle colorTable, MfRowCompressor* compressor) {
    if (!compressor) return kMfParamErr;
    *compressor = nullptr;
    if (!source) return kMfParamErr;
    const MfRect r = rect ? *rect : source->bounds;
    int64_t bound = 0;
    MfResult result = maxCompressedSize(codecType, depth, int(r.right) - r.left, int(r.bottom) - r.top, &bound);
    if (result != kMfNoErr) return result;
    RasterView probe;
    Raster none;
    MfRowCompressorRecord* c = new (std::nothrow) MfRowCompressorRecord;
    if (!c) return kMfMemFull;
    c->source = source;
    c->rect = r;
    c->depth = depth;
    c->quality = quality;
    c->codecType = codecType;
    c->bound = bound;
    try {
        if (source->pixelSize != 32) c->palette = paletteFromColorTable(colorTable);
        // The rectangle must lie in the map: checked on its first and last rows.
        result = rowsOf(*c, 0, 1, none, probe);
        if (result == kMfNoErr) result = rowsOf(*c, c->height() - 1, 1, none, probe);
        if (result == kMfNoErr && codecType == mfFourCC("jpeg")) {
            c->streamed = true;
            result = c->jpeg.begin(c->width(), c->height(), jpegLibraryQuality(quality),
                                   compressedDepth(codecType, depth) == 40);
        } else if (result == kMfNoErr) {
            c->kept.width = c->width();
            c->kept.argb.reserve(size_t(c->width()) * size_t(c->height()) * 4);
        }
    } catch (const std::bad_alloc&) {
        result = kMfMemFull;
    }
    if (result != kMfNoErr) {
        delete c;
        return result;
    }
    *compressor = c;
    return kMfNoErr;
}

MfResult mf_compress_rows(MfRowCompressor c, int32_t rowCount) {
    if (!c || rowCount < 0 || rowCount > c->height() - c->next) return kMfParamErr;
    if (c->failure != kMfNoErr || rowCount == 0) return c->failure;
    MfResult result;
    try {
        Raster storage;
        RasterView rows;
        result = rowsOf(*c, c->next, rowCount, storage, rows);
        if (result == kMfNoErr && c->streamed) {
            result = c->jpeg.write(rows);
        } else if (result == kMfNoErr) {
            const size_t rowBytes = size_t(rows.width) * 4;
            for (int y = 0; y < rows.height; ++y)
                c->kept.argb.insert(c->kept.argb.end(), rows.row(y), rows.row(y) + rowBytes);
            c->kept.height += rows.height;
        }
    } catch (const std::bad_alloc&) {
        result = kMfMemFull;
    }
    if (result == kMfNoErr)
        c->next += rowCount;
    else
        c->failure = result;
    return result;
}

MfResult mf_finish_row_compression(MfRowCompressor c, MfHandle description, MfHandle data) {
    if (!c || !description || !data || c->next < c->height()) return kMfParamErr;
    if (c->failure != kMfNoErr) return c->failure;
    std::vector<uint8_t> bytes;
    ImageDescription d;
    MfResult result;
    try {
        if (c->streamed) {
            result = c->jpeg.finish(bytes);
            d = describeCompressed(c->codecType, c->depth, c->quality, c->width(), c->height(), bytes.size());
        } else {
            result = compressRaster(RasterView(c->kept), c->codecType, c->depth, c->quality, bytes, d);
        }
    } catch (const std::bad_alloc&) {
        result = kMfMemFull;
    }
    if (result == kMfNoErr && int64_t(bytes.size()) > c->bound) result = kMfCodecDataTooLarge;
    if (result != kMfNoErr) return c->failure = result;
    const std::vector<uint8_t> record = serializeImageDescription(d);
    mf_set_handle_size(description, int32_t(record.size()));
    if (mf_memory_error() != kMfNoErr || mf_get_handle_size(description) != int32_t(record.size())) return kMfMemFull;
    std::memcpy(*description, record.data(), record.size());
    mf_set_handle_size(data, int32_t(bytes.size()));
    if (mf_memory_error() != kMfNoErr || mf_get_handle_size(data) != int32_t(bytes.size())) return kMfMemFull;
    if (!bytes.empty()) std::memcpy(*data, bytes.data(), bytes.size());
    return kMfNoErr;
}

void mf_dispose_row_compressor(MfRowCompressor c) { delete c; }

}  // namespace movara::ops
