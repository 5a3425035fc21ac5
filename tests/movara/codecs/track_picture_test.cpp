// Track pictures: frames of movies that ffmpeg encodes with the classic
// codecs, decoded by the framework and compared with ffmpeg's own decoding.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "codecs/pixels.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include "movara/host/imaging.h"
#include "movara/host/movies.h"
#include "support/fixtures.h"

using namespace pxt;

namespace {

constexpr int kWidth = 48, kHeight = 48, kFrames = 3;

std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The name of ffmpeg's encoder for a codec type, from libavformat's table of
// the movie format's video codec tags.
std::string encoderFor(MfFourCC type) {
    const uint32_t tag = (type >> 24) | ((type >> 8) & 0xFF00) | ((type << 8) & 0xFF0000) | (type << 24);
    const AVCodecTag* const tables[] = {avformat_get_mov_video_tags(), nullptr};
    const AVCodec* encoder = avcodec_find_encoder(av_codec_get_id(tables, tag));
    return encoder ? encoder->name : "";
}

// A three-frame movie of moving test pattern at one frame a second.
bool encode(const std::string& path, const std::vector<std::string>& codecArguments) {
    std::vector<std::string> argv = {"ffmpeg",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=48x48:rate=1",
                                     "-frames:v",
                                     "3",
                                     "-g",
                                     "10"};
    argv.insert(argv.end(), codecArguments.begin(), codecArguments.end());
    argv.push_back(path);
    return px::runCommand(argv).exitCode == 0;
}

// ffmpeg's decoding of every frame as RGB bytes.
std::vector<uint8_t> reference(const std::string& path) {
    const std::string out = path + ".rgb";
    px::runCommand(
        {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", out});
    return readAll(out);
}

struct Movie {
    explicit Movie(const std::string& path) { result = movara::openMovieFile(path, &movie); }
    ~Movie() {
        if (movie) mf_dispose_movie(movie);
    }
    MfTrack videoTrack() const { return mf_find_track_by_type(movie, 1, mfFourCC("vide"), 1); }
    MfMovie movie = nullptr;
    MfResult result = 0;
};

struct Case {
    const char* codec;
    MfFourCC type;
    std::vector<std::string> arguments;
    double tolerance;  // mean absolute difference from ffmpeg's frames
    // The frames compared; the last frame first, since frames that depend on
    // earlier ones need those decoded too.
    std::vector<int> frames = {2, 0, 1};
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.codec; }

class TrackPicture : public ::testing::TestWithParam<Case> {};

TEST_P(TrackPicture, DecodesEveryFrameLikeFfmpeg) {
    if (!px::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const Case& c = GetParam();
    px::TempDir dir;
    const std::string path = dir.file(std::string(c.codec) + ".mov");
    ASSERT_TRUE(encode(path, c.arguments));
    const std::vector<uint8_t> frames = reference(path);
    ASSERT_EQ(frames.size(), size_t(kWidth * kHeight * 3 * kFrames));

    Movie movie(path);
    ASSERT_EQ(movie.result, 0);
    MfTrack track = movie.videoTrack();
    ASSERT_NE(track, nullptr);
    MfHandle description = mf_new_handle(0);
    mf_get_media_sample_description(mf_get_track_media(track), 1, description);
    ASSERT_GE(mf_get_handle_size(description), 8);
    EXPECT_EQ(be32(reinterpret_cast<const uint8_t*>(*description) + 4), c.type);
    mf_dispose_handle(description);

    const int32_t scale = mf_get_movie_time_scale(movie.movie);
    for (int frame : c.frames) {
        MfPicture picture = mf_get_track_picture(track, scale * frame + scale / 2);
        ASSERT_NE(picture, nullptr) << "frame " << frame << " error " << mf_movie_error();
        EXPECT_EQ(mf_movie_error(), 0);
        int32_t width = 0, height = 0;
        std::vector<uint8_t> rgba;
        ASSERT_EQ(movara::decodePictureToRgba(picture, &width, &height, &rgba), 0);
        ASSERT_EQ(width, kWidth);
        ASSERT_EQ(height, kHeight);
        const uint8_t* expected = frames.data() + size_t(frame) * kWidth * kHeight * 3;
        double difference = 0;
        for (int i = 0; i < kWidth * kHeight; ++i)
            for (int k = 0; k < 3; ++k) difference += std::abs(int(rgba[size_t(i) * 4 + k]) - int(expected[i * 3 + k]));
        EXPECT_LE(difference / (kWidth * kHeight * 3), c.tolerance) << c.codec << " frame " << frame;
        mf_dispose_picture(picture);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, TrackPicture,
    ::testing::Values(
        Case{"cvid", mfFourCC("cvid"), {"-c:v", encoderFor(mfFourCC("cvid"))}, 0.5},
        Case{"rle24", mfFourCC("rle "), {"-c:v", encoderFor(mfFourCC("rle ")), "-pix_fmt", "rgb24"}, 0.0},
        Case{"rlegrey", mfFourCC("rle "), {"-c:v", encoderFor(mfFourCC("rle ")), "-pix_fmt", "gray"}, 0.0},
        Case{"smc", mfFourCC("smc "), {"-c:v", encoderFor(mfFourCC("smc ")), "-pix_fmt", "pal8"}, 0.0},
        // ffmpeg's encoder marks every frame as a sync sample although later frames
        // skip unchanged blocks, so only the first frame stands on its own.
        Case{"rpza", mfFourCC("rpza"), {"-c:v", encoderFor(mfFourCC("rpza")), "-pix_fmt", "rgb555le"}, 0.0, {0}},
        Case{"svq1", mfFourCC("SVQ1"), {"-c:v", encoderFor(mfFourCC("SVQ1")), "-pix_fmt", "yuv410p"}, 3.0},
        Case{"rawpal8", mfFourCC("raw "), {"-c:v", encoderFor(mfFourCC("raw ")), "-pix_fmt", "pal8"}, 0.0},
        Case{"raw24", mfFourCC("raw "), {"-c:v", encoderFor(mfFourCC("raw ")), "-pix_fmt", "rgb24"}, 0.0},
        Case{"raw16", mfFourCC("raw "), {"-c:v", encoderFor(mfFourCC("raw ")), "-pix_fmt", "rgb555be"}, 0.0},
        // JPEG frames are decoded by libjpeg-turbo: with full colour resolution as
        // ffmpeg does; with half, the test pattern's sharp colour edges show that
        // the two interpolate the colour planes differently.
        Case{"jpeg", mfFourCC("jpeg"), {"-c:v", encoderFor(mfFourCC("jpeg")), "-pix_fmt", "yuvj444p"}, 0.5},
        Case{"jpeg420", mfFourCC("jpeg"), {"-c:v", encoderFor(mfFourCC("jpeg")), "-pix_fmt", "yuvj420p"}, 14.0},
        Case{"png", mfFourCC("png "), {"-c:v", encoderFor(mfFourCC("png "))}, 0.0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.codec); });

TEST(TrackPicture, UndecodableFramesAndTimesGiveNullAndACode) {
    if (!px::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    px::TempDir dir;
    const std::string path = dir.file("png.mov");
    ASSERT_TRUE(encode(path, {"-c:v", encoderFor(mfFourCC("png "))}));
    // Spoil the second frame's image data, keeping its signature.
    std::vector<uint8_t> bytes = readAll(path);
    const uint8_t signature[4] = {0x89, 'P', 'N', 'G'};
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 < bytes.size(); ++i)
        if (std::equal(signature, signature + 4, bytes.begin() + long(i))) starts.push_back(i);
    ASSERT_EQ(starts.size(), size_t(kFrames));
    for (size_t i = starts[1] + 40; i < starts[2] - 20; ++i) bytes[i] = 0x5A;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    Movie movie(path);
    ASSERT_EQ(movie.result, 0);
    MfTrack track = movie.videoTrack();
    ASSERT_NE(track, nullptr);
    const int32_t scale = mf_get_movie_time_scale(movie.movie);
    MfPicture good = mf_get_track_picture(track, 0);
    EXPECT_NE(good, nullptr);
    mf_dispose_picture(good);
    EXPECT_EQ(mf_get_track_picture(track, scale + scale / 2), nullptr);
    EXPECT_EQ(mf_movie_error(), kMfCodecBadData);
    EXPECT_EQ(mf_get_track_picture(track, scale * 50), nullptr);
    EXPECT_NE(mf_movie_error(), 0);
    EXPECT_EQ(mf_get_track_picture(nullptr, 0), nullptr);
    EXPECT_EQ(mf_movie_error(), kMfInvalidTrack);

    // The host's PNG of a frame is an image ffmpeg reads at the frame's size.
    const std::string png = dir.file("frame.png");
    ASSERT_EQ(movara::writeTrackFrameAsPng(track, 0, png), 0);
    const px::CommandResult probe = px::ffprobe(png);
    EXPECT_NE(probe.out.find("width=48"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("height=48"), std::string::npos);
}

}  // namespace

namespace {

// Sets the width and height of every image description of `type` in a movie
// file: its entry starts four bytes before the type, the size at 32 and 34.
void restateDescriptions(const std::string& path, MfFourCC type, uint16_t width, uint16_t height) {
    std::vector<uint8_t> bytes = readAll(path);
    const uint8_t name[4] = {uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type)};
    int found = 0;
    for (size_t i = 4; i + 36 < bytes.size(); ++i) {
        if (!std::equal(name, name + 4, bytes.begin() + long(i)) || be32(&bytes[i - 4]) < 86) continue;
        uint8_t* entry = &bytes[i - 4];
        entry[32] = uint8_t(width >> 8), entry[33] = uint8_t(width);
        entry[34] = uint8_t(height >> 8), entry[35] = uint8_t(height);
        ++found;
    }
    ASSERT_GT(found, 0);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

// The size of a frame without decoding it: a JPEG or PNG image's own header
// holds, whatever its description states; other codings go by the description.
TEST(TrackPicture, SizeComesFromTheImageItselfWithoutDecoding) {
    if (!px::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct SizeCase {
        const char* codec;
        MfFourCC type;
        std::vector<std::string> arguments;
        int32_t overstatedWidth;  // what the size reads as when the description says 4000 x 3000
    };
    const SizeCase cases[] = {
        {"jpeg", mfFourCC("jpeg"), {"-c:v", encoderFor(mfFourCC("jpeg")), "-pix_fmt", "yuvj444p"}, kWidth},
        {"png", mfFourCC("png "), {"-c:v", encoderFor(mfFourCC("png "))}, kWidth},
        {"raw24", mfFourCC("raw "), {"-c:v", encoderFor(mfFourCC("raw ")), "-pix_fmt", "rgb24"}, 4000},
    };
    px::TempDir dir;
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.codec);
        for (bool overstated : {false, true}) {
            const std::string path = dir.file(std::string(c.codec) + (overstated ? "-big" : "") + ".mov");
            ASSERT_TRUE(encode(path, c.arguments));
            if (overstated) restateDescriptions(path, c.type, 4000, 3000);
            Movie movie(path);
            ASSERT_EQ(movie.result, 0);
            MfTrack track = movie.videoTrack();
            const int32_t scale = mf_get_movie_time_scale(movie.movie);
            int32_t width = 0, height = 0;
            ASSERT_EQ(mf_get_track_picture_size(track, scale + scale / 2, &width, &height), 0);
            EXPECT_EQ(width, overstated ? c.overstatedWidth : kWidth);
            EXPECT_EQ(height, overstated && c.overstatedWidth != kWidth ? 3000 : kHeight);
            EXPECT_EQ(mf_get_track_picture_size(track, scale * 50, &width, &height), kMfSampleNotFound);
            EXPECT_EQ(mf_get_track_picture_size(track, 0, nullptr, &height), kMfParamErr);
        }
    }
    int32_t width = 0, height = 0;
    EXPECT_EQ(mf_get_track_picture_size(nullptr, 0, &width, &height), kMfInvalidTrack);
    EXPECT_EQ(mf_movie_error(), kMfInvalidTrack);
}
