// Hot-spot pictures: reading ID masks, generated test rectangles, and the
// losslessly compressed 8-bit samples of a hot-spot track.
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "movara/host/imaging.h"
#include "png_files.h"
#include "vr_parts.h"

namespace authoring {

// Works on pictures whose bytes are hot-spot numbers, not colours: it reads them from PNG files,
// draws test ones, cuts rectangles out of them and hands them on to be compressed. They travel as
// a GreyImage, one byte a pixel with no padding between rows. readMaskFile checks the signature
// and the declared size before decoding, and asks the decoder for stored values, not colours.
Status readMaskFile(const std::string& path, GreyImage& mask) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return {kMfFileNotFound, "cannot open the hot-spot image " + path};
    uint8_t magic[8] = {0};
    if (std::fread(magic, 1, 8, f.get()) != 8 || !isPngSignature(magic))
        return {kMfNoImporter, path + ": a hot-spot image must be a grey or indexed PNG file"};
    // No memory is taken for pixels the file's data cannot fill.
    std::rewind(f.get());
    int32_t declaredWidth = 0, declaredHeight = 0;
    Status s = checkDeclaredSize(f.get(), path, &declaredWidth, &declaredHeight);
    if (!s.ok()) return s;
    Bytes bytes;
    if (!(s = readAll(f.get(), bytes)).ok()) return {s.code, path + ": " + s.message};
    movara::PngImage png;
    const MfResult decoded = movara::decodePng(bytes.data(), bytes.size(), movara::PngValues::storedValues, &png);
    if (decoded == kMfParamErr)
        return {kMfParamErr, path + ": a hot-spot image must be grey or indexed with at most 8 bits a pixel"};
    if (decoded == kMfMemFull) return {kMfMemFull, path + ": no memory to read the PNG file"};
    if (decoded != kMfNoErr) return {kMfCodecBadData, path + ": the PNG file cannot be decoded"};
    mask.width = png.width;
    mask.height = png.height;
    mask.pixels = std::move(png.pixels);
    return {};
}

GreyImage generatedHotSpots(int32_t width, int32_t height, int salt) {
    GreyImage g;
    g.width = width;
    g.height = height;
    g.pixels.assign(size_t(width) * height, 0);
    for (int id = 1; id <= 3; ++id) {
        // Each rectangle is an eighth of the width by a fifth of the height. At 800 x 500 with
        // salt 0, ids 1, 2 and 3 start at (100, 200), (300, 300) and (500, 100); another salt
        // shifts the rows round.
        const int32_t x0 = width * (id * 2 - 1) / 8, y0 = height * ((id + salt) % 3 + 1) / 5;
        for (int32_t y = y0; y < std::min(height, y0 + height / 5); ++y)
            std::memset(&g.pixels[size_t(y) * width + x0], id, size_t(std::min(width - x0, width / 8)));
    }
    return g;
}

Status compressHotSpotPicture(const GreyImage& ids, TrackPicture& picture) {
    return compressHotSpotTile(ids, picture.data, picture.description);
}

// The rectangle must lie wholly inside mask, since its rows are copied straight from the computed
// offsets.
GreyImage cutMask(const GreyImage& mask, int32_t x, int32_t y, int32_t width, int32_t height) {
    GreyImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * height);
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(&out.pixels[size_t(row) * width], &mask.pixels[size_t(y + row) * mask.width + x], size_t(width));
    return out;
}

}  // namespace authoring
