// Object frames that are already plain JPEGs of the views' size go into the
// movie bit for bit; other codings are compressed again; --reencode (the
// option's field) compresses them all. The frames read on every core give the
// same movie as a one-thread run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "photo_files.h"

using namespace px;
using namespace phototest;
using authoring::Bytes;
using authoring::MovieSpec;
using authoring::TrackSpec;
using authoring::VrMovieOptions;

namespace {

// Baseline has no branch of its own in writeJpeg: it is what libjpeg's defaults give for RGB
// input. The tests expect Baseline and Grey files to be stored as they are, Progressive and
// Arithmetic ones to be compressed again.
enum class Coding { Baseline, Grey, Progressive, Arithmetic, TwelveBitLike };

// Writes a w x h JPEG of a horizontal ramp with libjpeg in the given coding.
bool writeJpeg(const std::string& path, int w, int h, Coding coding, int seed) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    // The standard error manager ends the process on a fatal libjpeg error, so false is returned
    // only when the file can't be opened.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    const bool grey = coding == Coding::Grey;
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // Reads in_color_space, so that must be set before, and resets the coding parameters, so
    // quality, progression and arithmetic coding must come after.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    if (coding == Coding::Progressive) jpeg_simple_progression(&c);
    if (coding == Coding::Arithmetic) c.arith_code = TRUE;
    jpeg_start_compress(&c, TRUE);
    // One interleaved row, refilled for each scanline. The seed shifts all values by 30 a step, so
    // frames differ: x 10, y 2, k 1, seed 1 gives 40 + 4 + 40 + 30 = 114.
    std::vector<uint8_t> row(size_t(w) * c.input_components);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < c.input_components; ++k)
                row[size_t(x) * c.input_components + k] = uint8_t((x * 4 + y * 2 + k * 40 + seed * 30) & 0xFF);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    // Flushes the last compressed bytes through f, so it has to run before fclose.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return true;
}

// A file that can't be opened gives the same empty result as an empty file; callers that compare
// two results must rule that out themselves.
Bytes fileBytes(const std::string& path) {
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    int ch;
    while ((ch = std::fgetc(f)) != EOF) b.push_back(uint8_t(ch));
    std::fclose(f);
    return b;
}

// Takes the first 'vide' track, else track 0; at() throws when the movie has no tracks.
const TrackSpec& pictureTrack(const MovieSpec& spec) {
    for (const TrackSpec& t : spec.tracks)
        if (t.mediaType == mfFourCC("vide")) return t;
    return spec.tracks.at(0);
}

// Big-endian 16-bit value: bytes 0, 64 give 64. The caller must make sure that at + 1 lies inside
// d.
int descriptionField(const Bytes& d, size_t at) { return d[at] << 8 | d[at + 1]; }

// One row with a column for each file, so the number of views always equals the number of frames.
VrMovieOptions frameOptions(const std::vector<std::string>& frames) {
    VrMovieOptions o = fixtures::smallOptions(mfFourCC("vro2"));
    o.columns = int32_t(frames.size()), o.rows = 1;
    o.frameFiles = frames;
    return o;
}

TEST(FramePassThrough, PlainJpegFramesAreStoredBitForBitAndTheRestCompressedAgain) {
    TempDir dir;
    struct Case {
        const char* name;
        Coding coding;
        int width, height;
        bool stored;  // the sample is the file
    };
    // The first frame sets the views' size (64 x 48).
    const Case cases[] = {
        {"baseline colour", Coding::Baseline, 64, 48, true}, {"grey", Coding::Grey, 64, 48, true},
        {"progressive", Coding::Progressive, 64, 48, false}, {"arithmetic", Coding::Arithmetic, 64, 48, false},
        {"baseline again", Coding::Baseline, 64, 48, true},
    };
    std::vector<std::string> frames;
    for (size_t i = 0; i < std::size(cases); ++i) {
        frames.push_back(dir.file("f" + std::to_string(i) + ".jpg"));
        // The index as seed gives each file its own picture, so a sample stored in the wrong place
        // fails the byte comparison too.
        ASSERT_TRUE(writeJpeg(frames.back(), cases[i].width, cases[i].height, cases[i].coding, int(i)));
    }
    for (bool reencode : {false, true}) {
        SCOPED_TRACE(reencode ? "--reencode" : "default");
        VrMovieOptions o = frameOptions(frames);
        o.reencodeFrames = reencode;
        MovieSpec spec;
        authoring::Status s = authoring::buildVrMovie(o, spec);
        ASSERT_TRUE(s.ok()) << s.message;
        const TrackSpec& track = pictureTrack(spec);
        ASSERT_EQ(track.samples.size(), std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            const Bytes& data = track.samples[i].data;
            const Bytes& d = track.descriptions.at(size_t(track.samples[i].descriptionIndex));
            // Checks both directions: a frame that should be compressed again must also differ
            // from its file.
            EXPECT_EQ(data == fileBytes(frames[i]), cases[i].stored && !reencode);
            // The description the framework decodes with: JPEG, the views' size,
            // grey at depth 40 only when the stored frame is grey.
            ASSERT_GE(d.size(), 86u);
            EXPECT_EQ(Bytes(d.begin() + 4, d.begin() + 8), Bytes({'j', 'p', 'e', 'g'}));
            EXPECT_EQ(descriptionField(d, 32), 64);
            EXPECT_EQ(descriptionField(d, 34), 48);
            // Groups as (grey and not reencode) ? 40 : 24, so a grey frame that was compressed
            // again is expected at depth 24.
            EXPECT_EQ(descriptionField(d, 82), cases[i].coding == Coding::Grey && !reencode ? 40 : 24);
            authoring::GreyImage red;
            ASSERT_TRUE(decodeHotSpotTile(track, i, &red)) << "the framework decodes the picture";
            EXPECT_EQ(red.width, 64);
            EXPECT_EQ(red.height, 48);
        }
        // Stored and compressed colour frames share one description.
        EXPECT_EQ(track.descriptions.size(), reencode ? 1u : 2u);
        // Leaves out only the file checks of this pass; those on the MovieSpec above have already
        // run.
        if (!haveFfmpeg()) continue;
        const std::string path = dir.file(reencode ? "again.mov" : "stored.mov");
        ASSERT_TRUE(authoring::writeVrMovie(path, o).ok());
        bool ok = false;
        const std::vector<PacketHash> packets = framemd5(path, "v:0", &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(packets.size(), std::size(cases));
        // Compares packet sizes with the samples built in memory, not the hashes.
        for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i].size, int64_t(track.samples[i].data.size()));
        // At this log level ffmpeg prints only errors, so empty output means that it decoded the
        // whole track without complaint.
        EXPECT_EQ(runCommand({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-f", "null", "-"}).err, "");
    }
}

// Both frames are baseline and have the same pixel count, 64 x 48 against 48 x 64, so neither the
// coding nor the area can be what gets the second one refused.
TEST(FramePassThrough, AFrameOfAnotherSizeIsStillRefused) {
    TempDir dir;
    const std::vector<std::string> frames = {dir.file("a.jpg"), dir.file("b.jpg")};
    ASSERT_TRUE(writeJpeg(frames[0], 64, 48, Coding::Baseline, 0));
    ASSERT_TRUE(writeJpeg(frames[1], 48, 64, Coding::Baseline, 1));
    MovieSpec spec;
    authoring::Status s = authoring::buildVrMovie(frameOptions(frames), spec);
    EXPECT_EQ(s.code, kMfParamErr);
    EXPECT_NE(s.message.find("every frame must have the same size"), std::string::npos) << s.message;
}

// The movie's bytes built with every core and with one thread.
struct ThreadRuns {
    Bytes many, one;
};

// Both runs write the same path, so the first file must be read before the second run replaces it.
// The variables are process-wide and are removed afterwards, not restored to earlier values.
// EXPECT is used because ASSERT can't return from a function with a result.
ThreadRuns buildTwice(const TempDir& dir, const VrMovieOptions& o) {
    ThreadRuns r;
    const std::string path = dir.file("threads.mov");
    // One time stamp for both files: runs on either side of a second's change stay comparable.
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    EXPECT_TRUE(authoring::writeVrMovie(path, o).ok());
    r.many = fileBytes(path);
    ::setenv("PX_AUTHORING_THREADS", "1", 1);
    EXPECT_TRUE(authoring::writeVrMovie(path, o).ok());
    ::unsetenv("PX_AUTHORING_THREADS");
    ::unsetenv("SOURCE_DATE_EPOCH");
    r.one = fileBytes(path);
    return r;
}

TEST(ParallelAuthoring, EveryCoreGivesTheBytesOfAOneThreadRun) {
    TempDir dir;
    struct Case {
        const char* name;
        VrMovieOptions options;
    };
    std::vector<Case> cases;
    VrMovieOptions object = fixtures::smallOptions(mfFourCC("vro2"));
    object.columns = 12, object.rows = 3, object.hotSpots = true;
    cases.push_back({"generated object with hot spots", object});
    std::vector<std::string> frames;
    for (int i = 0; i < 16; ++i) {
        frames.push_back(dir.file("p" + std::to_string(i) + ".jpg"));
        // Every third frame (0, 3, ... 15) is baseline, the rest progressive, so stored and
        // recompressed frames alternate within one movie.
        ASSERT_TRUE(writeJpeg(frames.back(), 64, 48, i % 3 ? Coding::Progressive : Coding::Baseline, i));
    }
    cases.push_back({"object from mixed frames", frameOptions(frames)});
    VrMovieOptions masked = frameOptions(frames);
    masked.codec = authoring::TileCodec::Png;
    for (int i = 0; i < 16; ++i) {
        GreyImage mask;
        mask.width = 64, mask.height = 48;
        mask.pixels.assign(64 * 48, 0);
        // A band of eight full rows that moves down one row a view: rows 4 to 11 for view 0, 19 to
        // 26 for view 15, still inside the 48. Its value cycles through 1, 2, 3.
        std::fill(mask.pixels.begin() + 64 * (i + 4), mask.pixels.begin() + 64 * (i + 12), uint8_t(1 + i % 3));
        masked.hotSpotMasks.push_back(dir.file("m" + std::to_string(i) + ".png"));
        ASSERT_TRUE(writeMaskPng(mask, masked.hotSpotMasks.back(), i % 2 == 1));
    }
    cases.push_back({"object from mixed frames as PNG, a hot-spot image a view", masked});
    VrMovieOptions pattern = fixtures::smallOptions(mfFourCC("vrp2"));
    pattern.hotSpots = true;
    cases.push_back({"generated panorama", pattern});
    // Without ffmpeg only the two photo cases drop out; the generated and frame cases still run.
    if (haveFfmpeg()) {
        RgbImage photo = solid(720, 180, 40, 90, 160);
        const uint8_t red[3] = {220, 30, 30};
        disc(photo, 100, 90, 30, red);
        ASSERT_TRUE(writePhoto(dir, photo, dir.file("photo.png")));
        VrMovieOptions resampled;
        resampled.kind = mfFourCC("vrp2");
        resampled.imageFile = dir.file("photo.png");
        resampled.panoramaWidth = 512;  // shrunk: every pixel filtered
        resampled.tilesAcross = 8;
        resampled.hotSpots = true;
        cases.push_back({"photo panorama, resampled", resampled});
        // Keeps the photo, kind and hot spots of the case before; only size, tiling and codec
        // change.
        VrMovieOptions cut = resampled;
        cut.panoramaWidth = 0;
        cut.tilesAcross = 0;
        cut.codec = authoring::TileCodec::Raw;
        cases.push_back({"photo panorama at the photo's size", cut});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ThreadRuns r = buildTwice(dir, c.options);
        // Two unreadable files would both be empty and compare equal.
        ASSERT_FALSE(r.one.empty());
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes instead of dumping
        // the movies' bytes.
        EXPECT_TRUE(r.many == r.one) << r.many.size() << " vs " << r.one.size() << " bytes";
    }
}

}  // namespace
