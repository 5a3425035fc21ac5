// The framework's one check of a photo's declared size against its data, as
// every decoder applies it before taking memory for pixels: inputs that once
// made a decoder reserve gigabytes (kept under fuzz/regressions/) are refused
// from their header.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "movara/host/imaging.h"

namespace {

std::vector<uint8_t> readRegression(const std::string& name, size_t skip) {
    std::ifstream in(std::string(PX_SOURCE_DIR) + "/fuzz/regressions/image_import/" + name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(bytes.size(), skip) << name;
    // The fuzz target's input starts with its choices (an extension, a rectangle).
    return std::vector<uint8_t>(bytes.begin() + std::min(skip, bytes.size()), bytes.end());
}

}  // namespace

TEST(DeclaredSize, ArithmeticCodedJpegsDeclaringHugeSizesAreRefused) {
    for (const char* name :
         {"arithmetic-jpeg-declaring-18192x28672-in-108-bytes", "arithmetic-jpeg-declaring-17936x32767-in-79-bytes"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> jpeg = readRegression(name, 5);
        int32_t width = 0, height = 0;
        EXPECT_EQ(movara::readStillImageSize(jpeg.data(), jpeg.size(), &width, &height), kMfCodecBadData)
            << width << " x " << height;
    }
}
