// Photos and frames that declare more than they hold: `make` checks a photo's
// declared size against its data before decoding it (the framework's one
// check), refuses a truncated photo, and refuses a frame too large for a view
// from its header, before its pixels take memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "authoring/authoring.h"
#include "host_support.h"

using namespace hosttest;

namespace {

// A small real JPEG of noise.
std::string noiseJpeg(int32_t width, int32_t height) {
    authoring::RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * size_t(height) * 3);
    uint32_t seed = 12345;
    for (uint8_t& p : image.pixels) p = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
    authoring::Bytes data, description;
    EXPECT_TRUE(authoring::compressTile(image, authoring::TileCodec::Jpeg, 512, data, description).ok());
    return std::string(data.begin(), data.end());
}

// The JPEG with the size in its frame header replaced, and `padding` bytes of
// application segments after its start, so that it holds that many more bytes.
std::string declaring(std::string jpeg, int width, int height, size_t padding) {
    const size_t sof = jpeg.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    jpeg[sof + 5] = char(height >> 8), jpeg[sof + 6] = char(height);
    jpeg[sof + 7] = char(width >> 8), jpeg[sof + 8] = char(width);
    std::string segments;
    while (segments.size() < padding) {
        const size_t body = std::min<size_t>(60000, padding - segments.size());
        segments += std::string("\xFF\xE5", 2) + char((body + 2) >> 8) + char(body + 2) + std::string(body, 'p');
    }
    return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

struct MeasuredRun {
    int status = -1;
    long peakMegabytes = 0;
    std::string err;
};

// Runs pxflatten with its peak memory measured.
MeasuredRun measured(std::vector<std::string> args) {
    TempDir scratch;
    const std::string errPath = scratch.file("err");
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    args.insert(args.begin(), pxflattenPath());
    const int pid = spawnWithStandardError(args, errFd);
    close(errFd);
    MeasuredRun r;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peakMegabytes = usage.ru_maxrss / 1024;
    r.err = readFile(errPath);
    return r;
}

}  // namespace

TEST(PhotoData, PhotosDeclaringMoreThanTheyHoldAreRefusedBeforeDecoding) {
    TempDir dir;
    const std::string small = noiseJpeg(64, 64);
    const std::string whole = noiseJpeg(512, 512);
    struct Case {
        const char* name;
        std::string photo;
        std::vector<std::string> options;  // after KIND OUT
        const char* says;
    } cases[] = {
        {"a panorama photo of a few hundred bytes declaring 30000 x 30000",
         declaring(small, 30000, 30000, 0),
         {"--image", "photo.jpg"},
         "more pixels than"},
        {"a truncated photo", whole.substr(0, whole.size() * 3 / 5), {"--image", "photo.jpg"}, "Premature end"},
        {"an object frame of 30000 x 30000 with data enough to seem whole",
         declaring(small, 30000, 30000, 1800000),
         {"--frames", "photo.jpg"},
         "views are at most 4095 pixels a side"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("photo.jpg"), c.photo);
        std::vector<std::string> args = {"make", c.options[0] == "--image" ? "vrp2" : "vro2", dir.file("out.mov")};
        for (const std::string& o : c.options) args.push_back(o == "photo.jpg" ? dir.file(o) : o);
        const MeasuredRun r = measured(args);
        EXPECT_NE(r.status, 0);
        EXPECT_LT(r.status, 128) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_LT(r.peakMegabytes, 400) << "peak memory";
        EXPECT_FALSE(fileExists(dir.file("out.mov")));
    }
}
