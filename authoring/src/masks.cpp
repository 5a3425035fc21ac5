// Hot-spot pictures: reading ID masks, generated test rectangles, and the
// losslessly compressed 8-bit samples of a hot-spot track.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "png_files.h"
#include "vr_parts.h"

namespace authoring {

Status readMaskFile(const std::string& path, GreyImage& mask) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return {kMfFileNotFound, "cannot open the hot-spot image " + path};
    uint8_t magic[8] = {0};
    if (std::fread(magic, 1, 8, f.get()) != 8 || png_sig_cmp(magic, 0, 8) != 0)
        return {kMfNoImporter, path + ": a hot-spot image must be a grey or indexed PNG file"};
    // No memory is taken for pixels the file's data cannot fill.
    std::rewind(f.get());
    int32_t declaredWidth = 0, declaredHeight = 0;
    Status s = checkDeclaredSize(f.get(), path, &declaredWidth, &declaredHeight);
    if (!s.ok()) return s;
    if (std::fread(magic, 1, 8, f.get()) != 8) return {kMfCodecBadData, path + ": the PNG file cannot be decoded"};
    PngRead read;
    if (!(s = read.open(f.get(), 8)).ok()) return s;
    png_structp png = read.png;
    png_infop info = read.info;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) return {kMfCodecBadData, path + ": the PNG file cannot be decoded"};
    png_read_info(png, info);
    const int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    if ((type != PNG_COLOR_TYPE_GRAY && type != PNG_COLOR_TYPE_PALETTE) || depth > 8)
        return {kMfParamErr, path + ": a hot-spot image must be grey or indexed with at most 8 bits a pixel"};
    // Values as they are: palette indices stay indices, low grey depths are not scaled.
    if (depth < 8) png_set_packing(png);
    png_read_update_info(png, info);
    mask.width = int32_t(png_get_image_width(png, info));
    mask.height = int32_t(png_get_image_height(png, info));
    mask.pixels.assign(size_t(mask.width) * mask.height, 0);
    rows.resize(size_t(mask.height));
    for (int32_t y = 0; y < mask.height; ++y) rows[size_t(y)] = &mask.pixels[size_t(y) * mask.width];
    png_read_image(png, rows.data());
    return {};
}

GreyImage generatedHotSpots(int32_t width, int32_t height, int salt) {
    GreyImage g;
    g.width = width;
    g.height = height;
    g.pixels.assign(size_t(width) * height, 0);
    for (int id = 1; id <= 3; ++id) {
        const int32_t x0 = width * (id * 2 - 1) / 8, y0 = height * ((id + salt) % 3 + 1) / 5;
        for (int32_t y = y0; y < std::min(height, y0 + height / 5); ++y)
            std::memset(&g.pixels[size_t(y) * width + x0], id, size_t(std::min(width - x0, width / 8)));
    }
    return g;
}

Status addHotSpotTile(MovieSink& sink, size_t track, const GreyImage& ids, int32_t duration) {
    SampleSpec sample;
    Bytes description;
    Status s = compressHotSpotTile(ids, sample.data, description);
    if (!s.ok()) return s;
    sample.duration = duration;
    // Tiles share one description: the per-tile data size is left unknown (0).
    if (description.size() >= 48) std::memset(&description[44], 0, 4);
    return sink.addSample(track, std::move(sample), &description);
}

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
