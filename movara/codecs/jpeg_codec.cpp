// JPEG through libjpeg-turbo.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "codecs/still_codecs.h"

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

// Decodes the header, and the pixels when out is not null.
MfResult decode(const uint8_t* data, size_t size, int* width, int* height, Raster* out) {
    if (!looksLikeJpeg(data, size)) return kMfCodecBadData;
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = &errors.base;
    installErrors(errors);
    std::vector<uint8_t> row;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        if (out) {
            out->argb.clear();
            out->width = out->height = 0;
        }
        return kMfCodecBadData;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return kMfCodecBadData;
    }
    const int w = int(info.image_width), h = int(info.image_height);
    if (w <= 0 || h <= 0) {
        jpeg_destroy_decompress(&info);
        return kMfCodecBadData;
    }
    if (w > kMaxImageDimension || h > kMaxImageDimension) {
        jpeg_destroy_decompress(&info);
        return kMfImageTooLarge;
    }
    if (width) *width = w;
    if (height) *height = h;
    if (!out) {
        jpeg_destroy_decompress(&info);
        return kMfNoErr;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    errors.scanning = true;
    out->width = w;
    out->height = h;
    out->argb.assign(size_t(w) * size_t(h) * 4, 0xFF);
    row.resize(size_t(w) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        const int y = int(info.output_scanline);
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        uint8_t* d = out->row(y);
        for (int x = 0; x < w; ++x) {
            d[4 * x + 1] = row[3 * size_t(x)];
            d[4 * x + 2] = row[3 * size_t(x) + 1];
            d[4 * x + 3] = row[3 * size_t(x) + 2];
        }
    }
    const bool complete = info.output_scanline == info.output_height;
    if (complete) jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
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
    return decode(data, size, width, height, nullptr);
}

MfResult jpegDecode(const uint8_t* data, size_t size, Raster& out) {
    return decode(data, size, nullptr, nullptr, &out);
}

MfResult jpegEncode(const Raster& image, int quality, bool grey, std::vector<uint8_t>& out) {
    if (image.width <= 0 || image.height <= 0) return kMfParamErr;
    jpeg_compress_struct info;
    ErrorManager errors;
    info.err = &errors.base;
    installErrors(errors);
    unsigned char* buffer = nullptr;
    unsigned long bufferSize = 0;
    std::vector<uint8_t> row(size_t(image.width) * (grey ? 1 : 3));
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return kMfCodecBadData;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &bufferSize);
    info.image_width = JDIMENSION(image.width);
    info.image_height = JDIMENSION(image.height);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (!grey && quality >= 90) {
        // High qualities keep full colour resolution.
        for (int c = 0; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const uint8_t* s = image.row(int(info.next_scanline));
        for (int x = 0; x < image.width; ++x, s += 4) {
            if (grey) {
                row[size_t(x)] = uint8_t((s[1] * 77 + s[2] * 150 + s[3] * 29 + 128) >> 8);
            } else {
                row[3 * size_t(x)] = s[1];
                row[3 * size_t(x) + 1] = s[2];
                row[3 * size_t(x) + 2] = s[3];
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    out.assign(buffer, buffer + bufferSize);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return kMfNoErr;
}

}  // namespace movara::codecs
