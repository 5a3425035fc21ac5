// Host API of the imaging area: pictures and frames as PNG files or pixels.
#include "movara/host/imaging.h"

#include <cstdio>

#include "codecs/raster.h"
#include "codecs/still_codecs.h"
#include "imaging/picture.h"

namespace movara {
namespace {

// Turns pictures and movie frames into PNG files or RGBA bytes, and reads PNG and JPEG data for
// the host. Rendering goes through renderPicture into an ARGB raster, which is then encoded or
// reordered. Errors come back as result codes, and a PNG is encoded in memory before its file is
// opened, so a failed render leaves an existing file alone.
MfResult writeBytes(const std::vector<uint8_t>& bytes, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return kMfIOErr;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts as much as that of
    // fwrite.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::remove(path.c_str());
        return kMfIOErr;
    }
    return kMfNoErr;
}

}  // namespace

MfResult writePictureAsPng(MfPicture picture, const std::string& path) {
    imaging::Raster image;
    MfResult result = imaging::renderPicture(picture, 0, 0, image);
    if (result != kMfNoErr) return result;
    std::vector<uint8_t> png;
    result = codecs::pngEncode(image, 3, png);
    if (result != kMfNoErr) return result;
    return writeBytes(png, path);
}

MfResult writeTrackFrameAsPng(MfTrack track, int32_t time, const std::string& path) {
    MfPicture picture = ops::mf_get_track_picture(track, time);
    // A null picture may come with no movie error set; kMfCodecBadData then keeps the failure from
    // being returned as success.
    if (!picture) {
        const MfResult error = ops::mf_movie_error();
        return error != kMfNoErr ? error : MfResult(kMfCodecBadData);
    }
    const MfResult result = writePictureAsPng(picture, path);
    ops::mf_dispose_picture(picture);
    return result;
}

// width and height are read as well as written: both positive ask for that size, otherwise the
// frame's size is used and returned.
MfResult decodePictureToRgba(MfPicture picture, int32_t* width, int32_t* height, std::vector<uint8_t>* rgba) {
    if (!width || !height || !rgba) return kMfParamErr;
    imaging::Raster image;
    const MfResult result = imaging::renderPicture(picture, *width, *height, image);
    if (result != kMfNoErr) return result;
    *width = image.width;
    *height = image.height;
    rgba->resize(image.argb.size());
    // ARGB to RGBA: bytes 10 20 30 40 become 20 30 40 10.
    for (size_t i = 0; i + 4 <= image.argb.size(); i += 4) {
        (*rgba)[i] = image.argb[i + 1];
        (*rgba)[i + 1] = image.argb[i + 2];
        (*rgba)[i + 2] = image.argb[i + 3];
        (*rgba)[i + 3] = image.argb[i];
    }
    return kMfNoErr;
}

MfResult readStillImageSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    int w = 0, h = 0;
    MfResult result = kMfCodecBadData;
    if (codecs::looksLikeJpeg(data, size))
        result = codecs::jpegReadSize(data, size, &w, &h);
    else if (codecs::looksLikePng(data, size))
        result = codecs::pngReadSize(data, size, &w, &h);
    if (result == kMfNoErr) {
        if (width) *width = w;
        if (height) *height = h;
    }
    return result;
}

MfResult decodePng(const uint8_t* data, size_t size, PngValues values, PngImage* image) {
    if (image == nullptr) return kMfParamErr;
    return codecs::pngDecodeForHost(data, size, values, *image);
}

}  // namespace movara
