// PNG through libpng.
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <png.h>

#include "codecs/still_codecs.h"

namespace movara::codecs {
namespace {

// The input cursor that libpng hands back to readBytes. at never passes size, which keeps the
// subtraction there from wrapping.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at;
};

void readBytes(png_structp png, png_bytep out, png_size_t count) {
    Reader* r = static_cast<Reader*>(png_get_io_ptr(png));
    // Compared with what is left rather than as at + count, which could overflow. png_error does
    // not return, so the copy below runs only when all the bytes are there.
    if (count > r->size - r->at) png_error(png, "truncated");
    std::memcpy(out, r->data + r->at, count);
    r->at += count;
}

void writeBytes(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// The vector already holds every byte, so there is nothing to flush. It is still passed to libpng,
// which given a null flush function would fall back to its own and treat the io pointer as a FILE.
void flushNothing(png_structp) {}
// Image data beyond the declared size arrive as warnings: the size is not
// what the data hold, so they are noted and the image refused.
void quietWarning(png_structp png, png_const_charp message) {
    // The error pointer is decode's mismatch flag. pngEncode passes null, and then warnings are
    // dropped. The match depends on libpng's wording of the two messages.
    bool* mismatch = static_cast<bool*>(png_get_error_ptr(png));
    if (mismatch && message &&
        (std::strstr(message, "Too much image data") || std::strstr(message, "Extra compressed data")))
        *mismatch = true;
}
// libpng requires its error handler not to return. The jump lands in the setjmp branch of
// whichever function is running, which frees the libpng structures and picks the result code.
[[noreturn]] void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Shared by pngReadSize and pngDecode: a null out stops after the header checks, otherwise the
// pixels are read too. wholeSize matters when data is only a prefix, because the test for too
// little data uses the larger of the two sizes. By that test a 1000 x 1000 RGB image, 3,000,000
// bytes of rows, needs at least 2907 bytes of file.
MfResult decode(const uint8_t* data, size_t size, int* width, int* height, Raster* out, size_t wholeSize = 0) {
    if (!looksLikePng(data, size)) return kMfCodecBadData;
    bool mismatch = false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &mismatch, quietError, quietWarning);
    if (!png) return kMfMemFull;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return kMfMemFull;
    }
    Reader reader{data, size, 0};
    MfResult result = kMfNoErr;
    // Errors raised by the libpng calls below come back here. The raster is emptied so that a
    // caller cannot take a half-read image for a whole one.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (out) {
            out->argb.clear();
            out->width = out->height = 0;
        }
        return kMfCodecBadData;
    }
    png_set_read_fn(png, &reader, readBytes);
    // Dimensions beyond the limit are answered below with a clear code; the
    // library's own limit is a second guard.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    // Reads every chunk up to the start of the image data, so a prefix that ends before that point
    // fails in readBytes even if the dimensions were already seen.
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (w == 0 || h == 0) {
        result = kMfCodecBadData;
    } else if (w > png_uint_32(kMaxImageDimension) || h > png_uint_32(kMaxImageDimension)) {
        result = kMfImageTooLarge;
    } else if (uint64_t(h) * png_get_rowbytes(png, info) > uint64_t(std::max(size, wholeSize)) * 1032) {
        // Deflate packs at most 1032 bytes into one: fewer compressed bytes
        // cannot fill the rows the header declares.
        result = kMfCodecBadData;
    } else {
        // Written only once all the checks have passed; a refused image leaves the caller's values
        // as they were.
        if (width) *width = int(w);
        if (height) *height = int(h);
    }
    if (result != kMfNoErr || !out) {
        png_destroy_read_struct(&png, &info, nullptr);
        return result;
    }
    // The transformations bring every colour type to 8-bit samples with four bytes per pixel:
    // palettes and low grey depths are expanded, a transparency chunk becomes alpha, and 16-bit
    // samples keep their high byte. The filler is added only where there is no alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // RGBA rows; turned to ARGB at the end
    const int passes = png_set_interlace_handling(png);
    // Must follow all the transformation calls and the interlace request, as it fixes the row
    // layout that the next check measures.
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(w) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return kMfCodecBadData;
    }
    // Set before any row is read, because row() works out its offsets from width.
    out->width = int(w);
    out->height = int(h);
    const size_t rowBytes = size_t(w) * 4;
    if (passes > 1) {
        // An interlaced image comes in several passes over the same rows, each adding pixels to
        // the earlier ones, so the whole buffer has to exist from the start.
        out->argb.assign(rowBytes * h, 0);
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, out->row(int(y)), nullptr);
    } else {
        // Rows are added as they are read (the buffer doubling as it goes), so
        // data that end early cost only about the rows they reached.
        out->argb.clear();
        for (png_uint_32 y = 0; y < h; ++y) {
            const size_t need = rowBytes * (size_t(y) + 1);
            // For 10 rows of 400 bytes and an empty buffer, the reservations are 800, then 2400 at
            // the third row, then 4000, the cap, at the seventh. The row pointer is taken after
            // the resize, which may move the buffer.
            if (need > out->argb.capacity()) out->argb.reserve(std::min(rowBytes * size_t(h), 2 * need));
            out->argb.resize(need);
            png_read_row(png, out->row(int(y)), nullptr);
        }
    }
    // Reads through to the closing chunk, so a file cut off after its last row is refused as well.
    // Warnings about surplus data can arrive as late as this, hence the mismatch test comes after
    // it.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    if (mismatch) {
        out->argb.clear();
        out->width = out->height = 0;
        return kMfCodecBadData;
    }
    for (size_t i = 0; i + 4 <= out->argb.size(); i += 4) {
        uint8_t* p = &out->argb[i];
        // Alpha is saved first and the colours move up from the highest byte down, so none is
        // overwritten before it is copied: 10 20 30 FF becomes FF 10 20 30.
        const uint8_t alpha = p[3];
        p[3] = p[2];
        p[2] = p[1];
        p[1] = p[0];
        p[0] = alpha;
    }
    return kMfNoErr;
}

}  // namespace

bool looksLikePng(const uint8_t* data, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return data && size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

MfResult pngReadSize(const uint8_t* data, size_t size, int* width, int* height, size_t wholeSize) {
    return decode(data, size, width, height, nullptr, wholeSize);
}

MfResult pngDecode(const uint8_t* data, size_t size, Raster& out) { return decode(data, size, nullptr, nullptr, &out); }

namespace {

void collectText(png_structp png, png_infop info, std::vector<std::pair<std::string, std::string>>& into, size_t skip) {
    png_textp text = nullptr;
    const int count = png_get_text(png, info, &text, nullptr);
    // libpng keeps adding to one text list per info structure, so skipping the entries already
    // taken leaves only those found after the image.
    for (int i = int(skip); i < count; ++i)
        into.emplace_back(text[i].key ? text[i].key : "", text[i].text ? text[i].text : "");
}

}  // namespace

MfResult pngDecodeForHost(const uint8_t* data, size_t size, PngValues values, PngImage& out) {
    out = PngImage{};
    int checkedWidth = 0, checkedHeight = 0;
    // A header-only pass first, so that this path refuses the same signatures, dimensions and
    // undersized data as the other decoders, with the same codes.
    const MfResult checked = decode(data, size, &checkedWidth, &checkedHeight, nullptr);
    if (checked != kMfNoErr) return checked;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return kMfMemFull;
    }
    Reader reader{data, size, 0};
    // Declared ahead of setjmp so that the error branch still destroys it; a longjmp would skip
    // the destructor of a vector created later.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        out = PngImage{};
        return kMfCodecBadData;
    }
    png_set_read_fn(png, &reader, readBytes);
    png_set_user_limits(png, png_uint_32(kMaxImageDimension), png_uint_32(kMaxImageDimension));
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    collectText(png, info, out.textBefore, 0);
    const size_t textBefore = out.textBefore.size();
    const int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    if (values == PngValues::storedValues) {
        // Only a single channel of at most 8 bits can be handed over unchanged. Other images may
        // be valid PNGs, so the answer is kMfParamErr rather than bad data.
        if ((type != PNG_COLOR_TYPE_GRAY && type != PNG_COLOR_TYPE_PALETTE) || depth > 8) {
            png_destroy_read_struct(&png, &info, nullptr);
            out = PngImage{};
            return kMfParamErr;
        }
        // Values as they are: palette indices stay indices, low grey depths are not scaled.
        if (depth < 8) png_set_packing(png);
        out.channels = 1;
    } else {
        // Decided from the stored format before expansion, since a palette or grey image can carry
        // its transparency in a separate chunk.
        out.hadAlpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        png_set_expand(png);    // also a transparency chunk into alpha
        png_set_scale_16(png);  // 16 bits to 8 with rounding
        png_set_gray_to_rgb(png);
        out.channels = out.hadAlpha ? 4 : 3;
    }
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(w) * size_t(out.channels)) {
        png_destroy_read_struct(&png, &info, nullptr);
        out = PngImage{};
        return kMfCodecBadData;
    }
    // At the largest dimensions four channels take about 4.3 GB, so a failed allocation is
    // expected here and must still free the libpng structures.
    try {
        out.pixels.assign(size_t(w) * h * size_t(out.channels), 0);
        rows.resize(h);
    } catch (const std::bad_alloc&) {
        png_destroy_read_struct(&png, &info, nullptr);
        out = PngImage{};
        return kMfMemFull;
    }
    out.width = int32_t(w);
    out.height = int32_t(h);
    // pixels must not be resized after this, or the row pointers would dangle.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = &out.pixels[size_t(y) * w * size_t(out.channels)];
    png_read_image(png, rows.data());
    // Given info, unlike in decode, so that text chunks behind the image are stored for the call
    // below.
    png_read_end(png, info);
    collectText(png, info, out.textAfter, textBefore);
    png_destroy_read_struct(&png, &info, nullptr);
    return kMfNoErr;
}

MfResult pngEncode(const RasterView& image, int channels, std::vector<uint8_t>& out) {
    if (image.width <= 0 || image.height <= 0) return kMfParamErr;
    if (channels != 1 && channels != 3 && channels != 4) return kMfParamErr;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (!png) return kMfMemFull;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return kMfMemFull;
    }
    std::vector<uint8_t> row(size_t(image.width) * size_t(channels));
    out.clear();
    // out is not cleared on this path and may hold the bytes written so far, so callers must go by
    // the result.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return kMfCodecBadData;
    }
    png_set_write_fn(png, &out, writeBytes, flushNothing);
    const int colourType = channels == 1   ? PNG_COLOR_TYPE_GRAY
                           : channels == 3 ? PNG_COLOR_TYPE_RGB
                                           : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* s = image.row(y);
        uint8_t* d = row.data();
        // Source pixels are four bytes, alpha first, whatever channels is; alpha is dropped unless
        // channels is 4. The grey weights 77, 150 and 29 add up to 256 and 128 rounds, so white
        // stays 255 and pure red gives 77.
        for (int x = 0; x < image.width; ++x, s += 4) {
            if (channels == 1) {
                *d++ = uint8_t((s[1] * 77 + s[2] * 150 + s[3] * 29 + 128) >> 8);
            } else {
                *d++ = s[1];
                *d++ = s[2];
                *d++ = s[3];
                if (channels == 4) *d++ = s[0];
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return kMfNoErr;
}

}  // namespace movara::codecs
