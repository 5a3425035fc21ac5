// JPEG through libjpeg-turbo.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "codecs/still_codecs.h"
#include "movara/host/imaging.h"

namespace movara::codecs {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool truncated;  // the data end (or hit a marker) before the size the header declares
    bool scanning;   // past the header: extra data now means a smaller declared size
};

void onError(j_common_ptr info) {
    ErrorManager* e = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(e->jump, 1);
}

// Warnings are silent; data that do not fill the declared size (or that run
// on past it) make the image unusable: its size is not what its data hold.
void onMessage(j_common_ptr info, int level) {
    ErrorManager* e = reinterpret_cast<ErrorManager*>(info->err);
    if (level >= 0) return;
    const int code = e->base.msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
        (e->scanning && code == JWRN_EXTRANEOUS_DATA))
        e->truncated = true;
}

void installErrors(ErrorManager& e) {
    jpeg_std_error(&e.base);
    e.base.error_exit = onError;
    e.base.emit_message = onMessage;
    e.truncated = false;
    e.scanning = false;
}

// One decompressor per thread, created on first use and reused for every
// image: creating one allocates the library's tables each time, which shows
// when a panorama's hundreds of tiles are decoded one after the other.
struct Decompressor {
    jpeg_decompress_struct info;
    ErrorManager errors;
    bool created = false;

    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&info);
    }
    jpeg_decompress_struct* get() {
        if (!created) {
            info.err = &errors.base;
            installErrors(errors);
            jpeg_create_decompress(&info);
            created = true;
        }
        errors.truncated = false;
        errors.scanning = false;
        return &info;
    }
};

thread_local Decompressor tDecompressor;

// Decodes the header, and the pixels when out is not null, reduced by
// `reduction` (1, 2, 4 or 8) in the library's scaled decoding, written
// straight as alpha, red, green, blue.
MfResult decode(const uint8_t* data, size_t size, int reduction, int* width, int* height, Raster* out) {
    if (!looksLikeJpeg(data, size)) return kMfCodecBadData;
    if (reduction != 1 && reduction != 2 && reduction != 4 && reduction != 8) return kMfParamErr;
    jpeg_decompress_struct* info = tDecompressor.get();
    ErrorManager& errors = tDecompressor.errors;
    if (setjmp(errors.jump)) {
        jpeg_abort_decompress(info);
        if (out) {
            out->argb.clear();
            out->width = out->height = 0;
        }
        return kMfCodecBadData;
    }
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) {
        jpeg_abort_decompress(info);
        return kMfCodecBadData;
    }
    const int w = int(info->image_width), h = int(info->image_height);
    MfResult result = kMfNoErr;
    if (w <= 0 || h <= 0)
        result = kMfCodecBadData;
    else if (w > kMaxImageDimension || h > kMaxImageDimension)
        result = kMfImageTooLarge;
    else if (!jpegDataCanFill(uint64_t(w), uint64_t(h), uint64_t(size), info->arith_code != 0))
        result = kMfCodecBadData;
    if (result != kMfNoErr || !out) {
        if (result == kMfNoErr) {
            if (width) *width = w;
            if (height) *height = h;
        }
        jpeg_abort_decompress(info);
        return result;
    }
    if (width) *width = w;
    if (height) *height = h;
    // The library's own buffers (a progressive image's coefficients) grow
    // with the declared size; past this bound it fails rather than allocate.
    info->mem->max_memory_to_use = long(std::max<uint64_t>(uint64_t(256) << 20, uint64_t(size) * 256));
    info->out_color_space = JCS_EXT_ARGB;
    info->scale_num = 1;
    info->scale_denom = unsigned(reduction);
    jpeg_start_decompress(info);
    errors.scanning = true;
    const int ow = int(info->output_width), oh = int(info->output_height);
    const size_t rowBytes = size_t(ow) * 4;
    out->width = ow;
    out->height = oh;
    // Rows are added as they are decoded (the buffer doubling as it goes,
    // never reserved whole from the header's word), so data that end early
    // (the decoder's warning) cost only about the rows they reached.
    out->argb.clear();
    while (info->output_scanline < info->output_height && !errors.truncated) {
        const size_t need = rowBytes * (size_t(info->output_scanline) + 1);
        if (need > out->argb.capacity()) out->argb.reserve(std::min(rowBytes * size_t(oh), 2 * need));
        out->argb.resize(need);
        JSAMPROW rows[1] = {out->row(int(info->output_scanline))};
        if (jpeg_read_scanlines(info, rows, 1) != 1) break;
    }
    const bool complete = info->output_scanline == info->output_height;
    if (complete)
        jpeg_finish_decompress(info);
    else
        jpeg_abort_decompress(info);
    if (!complete || errors.truncated) {
        out->argb.clear();
        out->width = out->height = 0;
        return kMfCodecBadData;
    }
    return kMfNoErr;
}

}  // namespace

bool looksLikeJpeg(const uint8_t* data, size_t size) {
    return data && size >= 4 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

MfResult jpegReadSize(const uint8_t* data, size_t size, int* width, int* height) {
    return decode(data, size, 1, width, height, nullptr);
}

MfResult jpegDecode(const uint8_t* data, size_t size, Raster& out) {
    return decode(data, size, 1, nullptr, nullptr, &out);
}

MfResult jpegDecodeReduced(const uint8_t* data, size_t size, int reduction, Raster& out, int* fullWidth,
                           int* fullHeight) {
    return decode(data, size, reduction, fullWidth, fullHeight, &out);
}

MfResult jpegEncode(const RasterView& image, int quality, bool grey, std::vector<uint8_t>& out) {
    if (image.width <= 0 || image.height <= 0) return kMfParamErr;
    jpeg_compress_struct info;
    ErrorManager errors;
    info.err = &errors.base;
    installErrors(errors);
    unsigned char* buffer = nullptr;
    unsigned long bufferSize = 0;
    std::vector<uint8_t> row(grey ? size_t(image.width) : 0);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return kMfCodecBadData;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &bufferSize);
    info.image_width = JDIMENSION(image.width);
    info.image_height = JDIMENSION(image.height);
    // Colour rows go to the library as they are (alpha, red, green, blue):
    // its conversion of that layout is the one of plain RGB rows.
    info.input_components = grey ? 1 : 4;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_ARGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (!grey && quality >= 90) {
        // High qualities keep full colour resolution.
        for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const uint8_t* s = image.row(int(info.next_scanline));
        JSAMPROW rows[1] = {const_cast<uint8_t*>(s)};  // only read
        if (grey) {
            for (int x = 0; x < image.width; ++x, s += 4)
                row[size_t(x)] = uint8_t((s[1] * 77 + s[2] * 150 + s[3] * 29 + 128) >> 8);
            rows[0] = row.data();
        }
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    out.assign(buffer, buffer + bufferSize);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return kMfNoErr;
}

}  // namespace movara::codecs
