// The preview is drawn, blurred and compressed band by band of tile rows
// while later tiles decode (the last band first, for the blur's wrap): its
// bytes must be those of the preview made in one go, every tile drawn one
// after the other, the whole image blurred, then compressed, for grids of
// one row, two rows, tiles that do not divide the preview, a grid that
// leaves a margin, a track short of tiles, and bands tall enough to be
// handed on row by row as their tiles decode.
#include <gtest/gtest.h>

#include <random>

#include "movie/sample_object.h"
#include "preview/blur.h"
#include "preview/preview_builder.h"
#include "preview_support.h"

using namespace preview_test;
using namespace movara::ops;

namespace {

std::vector<RgbImage> noiseTiles(int count, int32_t width, int32_t height) {
    std::mt19937 random(uint32_t(count * 131 + width));
    std::vector<RgbImage> tiles;
    for (int k = 0; k < count; ++k) {
        RgbImage tile = solidImage(width, height, tileColour(k));
        for (uint8_t& byte : tile.pixels) byte = uint8_t(byte / 2 + random() % 128);
        tiles.push_back(tile);
    }
    return tiles;
}

// The preview made in one go: each tile drawn into a white offscreen one
// after the other, the whole image blurred, then compressed.
std::vector<uint8_t> previewInOneGo(const PreviewRequest& request, TrackObject& track, int32_t fullWidth,
                                    int32_t fullHeight, int16_t across, int16_t down) {
    MfRect preview{};
    EXPECT_TRUE(previewSizeFor(request, fullWidth, fullHeight, across, down, preview));
    MfPort savedPort = nullptr;
    MfDevice savedDevice = nullptr;
    mf_get_current_port(&savedPort, &savedDevice);
    MfOffscreen offscreen = nullptr;
    EXPECT_EQ(mf_new_offscreen(&offscreen, 32, &preview, nullptr, nullptr, 0), 0);
    mf_set_current_port(offscreen, nullptr);
    const MfRect full{0, 0, int16_t(fullHeight), int16_t(fullWidth)};
    const int16_t tileWidth = int16_t(fullWidth / across), tileHeight = int16_t(fullHeight / down);
    int32_t time = 0;
    for (int32_t k = 0; k < across * down && time >= 0; ++k) {
        MfRect rect{int16_t(k / across * tileHeight), int16_t(k % across * tileWidth),
                    int16_t((k / across + 1) * tileHeight), int16_t((k % across + 1) * tileWidth)};
        mf_map_rect(&rect, &full, &preview);
        MfPicture picture = mf_get_track_picture(track.track, time);
        EXPECT_NE(picture, nullptr);
        mf_draw_picture(picture, &rect);
        EXPECT_EQ(mf_picture_error(), 0);
        mf_dispose_picture(picture);
        int32_t next = -1;
        mf_next_sample_time(track.track, 1, time, 0x10000, &next, nullptr);
        time = next > time ? next : -1;
    }
    if (request.blur) blurImage(offscreen);
    MfPixelMap* pixels = mf_get_offscreen_pixels(offscreen);
    const MfSpatialSettingsRecord spatial = request.spatial;
    int32_t maxSize = 0;
    EXPECT_EQ(mf_get_max_compression_size(pixels, &preview, spatial.depth, spatial.spatialQuality, spatial.codecType, 0,
                                          &maxSize),
              0);
    std::vector<uint8_t> data(static_cast<size_t>(maxSize));
    MfHandle description = mf_new_handle(0);
    EXPECT_EQ(mf_compress_image(pixels, &preview, spatial.depth, spatial.spatialQuality, spatial.codecType, 0, nullptr,
                                0, 0, nullptr, nullptr, description, data.data()),
              0);
    data.resize(bigEndian32(reinterpret_cast<const uint8_t*>(*description) + 44));
    mf_dispose_handle(description);
    mf_set_current_port(savedPort, savedDevice);
    mf_dispose_offscreen(offscreen);
    return data;
}

}  // namespace

TEST(BandedPreview, IsThePreviewMadeInOneGo) {
    struct Case {
        const char* name;
        int16_t across, down;
        int32_t tileWidth, tileHeight;
        int tiles;                      // samples in the track
        int32_t fullWidth, fullHeight;  // as the record states them
        int16_t divisor;
        MfFourCC codec;
        bool blur;
    };
    const MfFourCC jpeg = mfFourCC("jpeg"), png = mfFourCC("png ");
    const Case cases[] = {
        {"one row", 8, 1, 32, 64, 8, 256, 64, 2, jpeg, true},
        {"two rows", 4, 2, 64, 48, 8, 256, 96, 4, jpeg, true},
        {"two rows, not blurred", 4, 2, 64, 48, 8, 256, 96, 4, jpeg, false},
        {"tiles that do not divide the preview", 3, 3, 50, 38, 9, 150, 114, 4, jpeg, true},
        {"a grid with a margin", 3, 3, 50, 38, 9, 151, 117, 4, jpeg, true},
        {"a track short of tiles", 3, 3, 64, 64, 7, 192, 192, 4, jpeg, true},
        {"a tall grid", 2, 7, 64, 32, 14, 128, 224, 2, png, true},
        {"one tile a row of preview pixels", 2, 5, 16, 4, 10, 32, 20, 4, jpeg, true},
        // Bands of many rows, handed on row by row as their tiles decode.
        {"tall bands", 3, 3, 64, 200, 9, 192, 600, 2, jpeg, true},
        {"tall bands, not blurred", 3, 3, 64, 200, 9, 192, 600, 2, jpeg, false},
        {"tall bands, a track short of tiles", 3, 3, 64, 200, 8, 192, 600, 2, jpeg, true},
        {"one tall band", 4, 1, 48, 400, 4, 192, 400, 4, jpeg, true},
        {"tall bands of more tiles than helpers", 9, 2, 32, 256, 18, 288, 512, 2, png, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        px::TempDir dir;
        OpenTrack open(
            writeTileMovie(dir.path(), noiseTiles(c.tiles, c.tileWidth, c.tileHeight), authoring::TileCodec::Jpeg));
        ASSERT_TRUE(open.track);
        PreviewRequest request = makeRequest(c.divisor, c.codec, c.blur);
        int32_t width = 0, height = 0;
        std::unique_ptr<SampleObject> sample(
            buildPanoramaPreviewV2(request, *open.track, c.fullWidth, c.fullHeight, c.across, c.down, width, height));
        ASSERT_TRUE(sample);
        const std::vector<uint8_t> banded(*sample->dataHandle, *sample->dataHandle + sample->size);
        const std::vector<uint8_t> whole =
            previewInOneGo(request, *open.track, c.fullWidth, c.fullHeight, c.across, c.down);
        ASSERT_FALSE(whole.empty());
        EXPECT_EQ(banded, whole);
    }
}
