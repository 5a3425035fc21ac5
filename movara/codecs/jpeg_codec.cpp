// JPEG through libjpeg-turbo.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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

// Ends a decompression: finished when every row was read, else abandoned
// (the decompressor is reused); true when every row was read.
bool endDecompress(jpeg_decompress_struct* info) {
    const bool complete = info->output_scanline == info->output_height;
    if (complete)
        jpeg_finish_decompress(info);
    else
        jpeg_abort_decompress(info);
    return complete;
}

// Where decoded rows go when they are not gathered into a raster.
struct PlacedRows {
    uint8_t* base;
    size_t stride;
    int width, height;           // the reduced size the rows must have
    const RowsWritten* written;  // told every kRowsWrittenStep rows, when set
};

// Decodes the header, and the pixels when out or place is not null,
// reduced by `reduction` (1, 2, 4 or 8) in the library's scaled decoding,
// written straight as alpha, red, green, blue.
MfResult decode(const uint8_t* data, size_t size, int reduction, int* width, int* height, Raster* out,
                const PlacedRows* place = nullptr, size_t wholeSize = 0) {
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
    else if (!jpegDataCanFill(uint64_t(w), uint64_t(h), uint64_t(std::max(size, wholeSize)), info->arith_code != 0))
        result = kMfCodecBadData;
    if (result == kMfNoErr && place &&
        (int64_t(place->width) * reduction != w || int64_t(place->height) * reduction != h))
        result = kMfParamErr;
    if (result != kMfNoErr || (!out && !place)) {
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
    if (place) {
        while (info->output_scanline < info->output_height && !errors.truncated) {
            JSAMPROW rows[1] = {place->base + size_t(info->output_scanline) * place->stride};
            if (jpeg_read_scanlines(info, rows, 1) != 1) break;
            if (place->written && info->output_scanline % kRowsWrittenStep == 0 && !errors.truncated)
                (*place->written)(int(info->output_scanline));
        }
        return endDecompress(info) && !errors.truncated ? kMfNoErr : kMfCodecBadData;
    }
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
    if (!endDecompress(info) || errors.truncated) {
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

MfResult jpegReadSize(const uint8_t* data, size_t size, int* width, int* height, size_t wholeSize) {
    return decode(data, size, 1, width, height, nullptr, nullptr, wholeSize);
}

MfResult jpegDecode(const uint8_t* data, size_t size, Raster& out) {
    return decode(data, size, 1, nullptr, nullptr, &out);
}

MfResult jpegDecodeReduced(const uint8_t* data, size_t size, int reduction, Raster& out, int* fullWidth,
                           int* fullHeight) {
    return decode(data, size, reduction, fullWidth, fullHeight, &out);
}

MfResult jpegDecodeInPlace(const uint8_t* data, size_t size, int reduction, uint8_t* pixels, size_t stride, int width,
                           int height, const RowsWritten& rowsWritten) {
    if (!pixels || width <= 0 || height <= 0) return kMfParamErr;
    const PlacedRows place{pixels, stride, width, height, rowsWritten ? &rowsWritten : nullptr};
    return decode(data, size, reduction, nullptr, nullptr, nullptr, &place);
}

// The compressed bytes go to a vector the encoder owns, grown as the library
// fills it: nothing the library allocated is left to free when compression
// stops part way (an abandoned preview, an error).
struct VectorDestination {
    jpeg_destination_mgr base;
    std::vector<uint8_t> bytes;
};

constexpr size_t kFirstOutputBytes = size_t(64) << 10;

// Grows the output to `size`; a failed allocation is the library's memory error.
void growOutput(j_compress_ptr info, size_t size) {
    VectorDestination* d = reinterpret_cast<VectorDestination*>(info->dest);
    const size_t used = d->bytes.size() - d->base.free_in_buffer;
    bool grown = true;
    try {
        d->bytes.resize(size);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) ERREXIT(info, JERR_OUT_OF_MEMORY);  // leaves by the error handler's jump
    d->base.next_output_byte = d->bytes.data() + used;
    d->base.free_in_buffer = d->bytes.size() - used;
}

void startOutput(j_compress_ptr info) {
    VectorDestination* d = reinterpret_cast<VectorDestination*>(info->dest);
    d->bytes.clear();
    d->base.free_in_buffer = 0;
    growOutput(info, kFirstOutputBytes);
}

boolean outputFull(j_compress_ptr info) {
    VectorDestination* d = reinterpret_cast<VectorDestination*>(info->dest);
    d->base.free_in_buffer = 0;  // the library calls this with the whole buffer used
    growOutput(info, d->bytes.size() * 2);
    return TRUE;
}

void endOutput(j_compress_ptr info) {
    VectorDestination* d = reinterpret_cast<VectorDestination*>(info->dest);
    d->bytes.resize(d->bytes.size() - d->base.free_in_buffer);
}

// The encoder's state: the library's compressor, its errors and its output.
struct JpegRowEncoder::State {
    jpeg_compress_struct info;
    ErrorManager errors;
    VectorDestination output{};
    std::vector<uint8_t> grey;  // one row converted to grey, when grey
    bool created = false;

    ~State() {
        if (created) jpeg_destroy_compress(&info);
    }
};

JpegRowEncoder::JpegRowEncoder() = default;
JpegRowEncoder::~JpegRowEncoder() = default;

MfResult JpegRowEncoder::begin(int width, int height, int quality, bool grey) {
    if (width <= 0 || height <= 0) return kMfParamErr;
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.info.err = &s.errors.base;
    installErrors(s.errors);
    s.grey.resize(grey ? size_t(width) : 0);
    if (setjmp(s.errors.jump)) {
        state_.reset();
        return kMfCodecBadData;
    }
    jpeg_create_compress(&s.info);
    s.created = true;
    s.output.base.init_destination = startOutput;
    s.output.base.empty_output_buffer = outputFull;
    s.output.base.term_destination = endOutput;
    s.info.dest = &s.output.base;
    s.info.image_width = JDIMENSION(width);
    s.info.image_height = JDIMENSION(height);
    // Colour rows go to the library as they are (alpha, red, green, blue):
    // its conversion of that layout is the one of plain RGB rows.
    s.info.input_components = grey ? 1 : 4;
    s.info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_ARGB;
    jpeg_set_defaults(&s.info);
    jpeg_set_quality(&s.info, quality, TRUE);
    if (!grey && quality >= 90) {
        // High qualities keep full colour resolution.
        for (int c = 0; c < 3; ++c) s.info.comp_info[c].h_samp_factor = s.info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&s.info, TRUE);
    return kMfNoErr;
}

MfResult JpegRowEncoder::write(const RasterView& rows) {
    if (!state_) return kMfParamErr;
    State& s = *state_;
    if (rows.width != int(s.info.image_width) || rows.height > int(s.info.image_height - s.info.next_scanline))
        return kMfParamErr;
    if (setjmp(s.errors.jump)) {
        state_.reset();
        return kMfCodecBadData;
    }
    for (int y = 0; y < rows.height; ++y) {
        const uint8_t* p = rows.row(y);
        JSAMPROW row[1] = {const_cast<uint8_t*>(p)};  // only read
        if (!s.grey.empty()) {
            for (int x = 0; x < rows.width; ++x, p += 4)
                s.grey[size_t(x)] = uint8_t((p[1] * 77 + p[2] * 150 + p[3] * 29 + 128) >> 8);
            row[0] = s.grey.data();
        }
        jpeg_write_scanlines(&s.info, row, 1);
    }
    return kMfNoErr;
}

MfResult JpegRowEncoder::finish(std::vector<uint8_t>& out) {
    if (!state_ || state_->info.next_scanline < state_->info.image_height) return kMfParamErr;
    State& s = *state_;
    if (setjmp(s.errors.jump)) {
        state_.reset();
        return kMfCodecBadData;
    }
    jpeg_finish_compress(&s.info);
    out = std::move(s.output.bytes);
    state_.reset();
    return kMfNoErr;
}

MfResult jpegEncode(const RasterView& image, int quality, bool grey, std::vector<uint8_t>& out) {
    JpegRowEncoder encoder;
    MfResult result = encoder.begin(image.width, image.height, quality, grey);
    if (result == kMfNoErr) result = encoder.write(image);
    if (result == kMfNoErr) result = encoder.finish(out);
    return result;
}

}  // namespace movara::codecs
