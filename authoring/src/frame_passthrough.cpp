// isPlainJpeg: the header of a JPEG read with libjpeg, nothing decoded.
#include "frame_passthrough.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "movara/host/imaging.h"

namespace authoring {
namespace {

// Decides from a JPEG's header alone whether its bytes are in a plain form, and separately loads a
// regular file into memory. libjpeg reports fatal errors through a callback that must not return,
// so onError jumps back into isPlainJpeg, which frees the decompressor and answers false. The two
// public functions share no state.
struct HeaderErrors {
    // Must stay the first member: onError casts libjpeg's pointer to base back to the whole struct
    // to reach jump.
    jpeg_error_mgr base;
    jmp_buf jump;
};

void onError(j_common_ptr info) { std::longjmp(reinterpret_cast<HeaderErrors*>(info->err)->jump, 1); }
void onMessage(j_common_ptr, int) {}

}  // namespace

bool isPlainJpeg(const Bytes& data, PlainJpeg* info) {
    if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return false;
    jpeg_decompress_struct d;
    HeaderErrors errors;
    d.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, data.data(), static_cast<unsigned long>(data.size()));
    bool plain = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK;
    if (plain) {
        const bool grey = d.num_components == 1 && d.jpeg_color_space == JCS_GRAYSCALE;
        const bool colour = d.num_components == 3 && d.jpeg_color_space == JCS_YCbCr;
        // Data the framework's decoder would refuse for their declared size
        // are compressed again.
        plain = !d.progressive_mode && !d.arith_code && d.data_precision == 8 && (grey || colour) &&
                d.image_width > 0 && d.image_height > 0 && d.image_width <= 4095 && d.image_height <= 4095 &&
                movara::jpegDataCanFill(d.image_width, d.image_height, data.size(), false);
        // Filled in once the header is read, even when the answer turns out false.
        info->width = int32_t(d.image_width);
        info->height = int32_t(d.image_height);
        info->grey = grey;
    }
    jpeg_destroy_decompress(&d);
    return plain;
}

bool readWholeFile(const std::string& path, Bytes& data) {
    data.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Takes only a regular file of 1 to 2^31 - 1 bytes, so a directory or an empty file fails
    // before memory is taken.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < (int64_t(1) << 31);
    if (ok) {
        data.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            // A short read just goes round again; an error or an early end leaves got below the
            // size, which fails the call.
            if (n <= 0) break;
            got += size_t(n);
        }
        ok = got == data.size();
    }
    ::close(fd);
    if (!ok) data.clear();
    return ok;
}

}  // namespace authoring
