// ImageImporter: the scaled natural bounds, and drawing through the scale.
#include <gtest/gtest.h>

#include "preview/image_importer.h"
#include "preview_support.h"

using namespace preview_test;
using namespace movara::ops;

namespace {

// 201 x 101, red left of column 100, blue from it on.
class SplitImage : public ::testing::Test {
protected:
    void SetUp() override {
        RgbImage image = solidImage(201, 101, Rgb{255, 0, 0});
        for (int y = 0; y < 101; ++y)
            for (int x = 100; x < 201; ++x) {
                uint8_t* p = &image.pixels[(size_t(y) * 201 + x) * 3];
                p[0] = 0;
                p[2] = 255;
            }
        path = dir.file("split.png");
        ASSERT_TRUE(writeImageFile(dir, image, path));
    }
    px::TempDir dir;
    std::string path;
};

TEST_F(SplitImage, NaturalBoundsAreScaled) {
    struct Case {
        float scale;
        MfRect bounds;
    };
    const Case cases[] = {{1.0f, {0, 0, 101, 201}}, {0.5f, {0, 0, 50, 100}}, {2.0f, {0, 0, 202, 402}}};
    for (const Case& c : cases) {
        ImageImporter importer(fileSpec(path), c.scale);
        MfRect rect{};
        importer.naturalBounds(rect);
        EXPECT_EQ(rect.top, c.bounds.top) << c.scale;
        EXPECT_EQ(rect.left, c.bounds.left) << c.scale;
        EXPECT_EQ(rect.bottom, c.bounds.bottom) << c.scale;
        EXPECT_EQ(rect.right, c.bounds.right) << c.scale;
    }
}

TEST_F(SplitImage, DrawsTheWholePictureFromScaledBounds) {
    // With scale 0.5 the scaled bounds map back onto the whole picture: both
    // halves land in the 100 x 50 destination (a source rectangle taken as it
    // stands would be the red top-left quarter only).
    MfPort savedPort = nullptr;
    MfDevice savedDevice = nullptr;
    mf_get_current_port(&savedPort, &savedDevice);
    const MfRect bounds{0, 0, 50, 100};
    MfOffscreen port = nullptr;
    ASSERT_EQ(mf_new_offscreen(&port, 32, &bounds, nullptr, nullptr, 0), 0);
    mf_set_current_port(port, nullptr);
    {
        ImageImporter importer(fileSpec(path), 0.5f);
        MfRect source{};
        importer.naturalBounds(source);
        importer.drawInto(source, bounds, 0x400, 0, nullptr);
    }
    mf_set_current_port(savedPort, savedDevice);
    MfPixelMap* pixels = mf_get_offscreen_pixels(port);
    const int stride = mfRowStride(*pixels);
    auto at = [&](int x, int y) {
        const uint8_t* p = pixels->baseAddr + y * stride + x * 4;
        return Rgb{p[1], p[2], p[3]};
    };
    EXPECT_TRUE(near(at(10, 25), (Rgb{255, 0, 0}), 8)) << at(10, 25);
    EXPECT_TRUE(near(at(90, 25), (Rgb{0, 0, 255}), 8)) << at(90, 25);
    mf_dispose_offscreen(port);
}

}  // namespace
