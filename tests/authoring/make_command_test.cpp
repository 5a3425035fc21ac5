// pxflatten make as a user runs it: objects from frame sequences, panoramas
// from photos, and refusals that name what is wrong and leave nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "movara/host/movies.h"
#include "photo_files.h"

using namespace px;
using namespace phototest;
using namespace movara::ops;

namespace {

// Runs the pxflatten program as a child process with its make command and judges it by exit code,
// standard error and the movie left on disk. The tests write small pictures into a temporary
// directory, hand their paths to make(), then reopen the result through the movie library to read
// pixels, track sizes and sample counts. One test stays in the process and compares a written file
// with the same movie built in memory. Tests that need ffmpeg to write their pictures are skipped
// when it is not there.
CommandResult make(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {pxflattenPath(), "make"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv);
}

// The colour of frame n: distinct for every frame.
RgbImage frameImage(int n, int32_t w, int32_t h) { return solid(w, h, uint8_t(n * 20), uint8_t(250 - n * 20), 128); }

// The first pixel of each sample of the movie's first 'vide' track (raw tiles).
std::vector<int> firstRedOfEachView(const std::string& path, int32_t* width) {
    std::vector<int> reds;
    MfMovie movie = nullptr;
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and this function
    // returns a vector. A failed open is recorded, the list comes back empty and *width is left
    // untouched.
    EXPECT_EQ(movara::openMovieFile(path, &movie), kMfNoErr);
    if (!movie) return reds;
    MfTrack track = mf_find_track_by_type(movie, 1, mfFourCC("vide"), 1);
    MfMedia media = mf_get_track_media(track);
    MfHandle data = mf_new_handle(0);
    MfFixed w = 0, h = 0;
    // MfFixed holds 16 fraction bits, so the shift by 16 gives whole pixels: 0x280000 becomes 40.
    mf_get_track_dimensions(track, &w, &h);
    *width = w >> 16;
    // Walks the media by time: each turn steps on by the duration of the sample just read, and the
    // first call that fails, as one past the last sample does, ends the walk. The break leaves
    // before the step is applied.
    for (int32_t time = 0, got = 0;; time += got) {
        int32_t size = 0, sampleTime = 0, duration = 0, index = 0, count = 0;
        int16_t flags = 0;
        if (mf_get_media_sample(media, data, 0, &size, time, &sampleTime, &duration, nullptr, &index, 1, &count,
                                &flags) != kMfNoErr)
            break;
        // Byte 0 is the red of the top left pixel only when the tiles are uncompressed, so callers
        // must make the movie with --codec raw.
        reds.push_back(reinterpret_cast<uint8_t*>(*data)[0]);
        got = duration;
    }
    mf_dispose_handle(data);
    mf_dispose_movie(movie);
    return reds;
}

// The same twelve frames are named in three ways, and each must give the same views in the same
// order. The red of each view identifies its frame, so a misplaced, lost or doubled frame changes
// the list.
TEST(MakeFrames, ObjectFromAPatternAFolderOrAList) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg writes the frames";
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("turntable").c_str(), 0755), 0);
    std::vector<std::string> files;
    // The numbers carry no leading zeros, so plain text order would put f10 before f2 and the
    // folder case would fail. Twelve is also the most that frameImage can tell apart: frame 12 has
    // red 240 and green 10, while 13 * 20 = 260 no longer fits a byte.
    for (int n = 1; n <= 12; ++n) {
        files.push_back(dir.file("turntable/f" + std::to_string(n) + ".png"));
        ASSERT_TRUE(writePhoto(dir, frameImage(n, 40, 30), files.back()));
    }
    std::vector<int> expected;
    for (int n = 1; n <= 12; ++n) expected.push_back(n * 20);
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        std::vector<std::string> more;
    };
    // The folder case gives only the rows, so the columns must follow from the frame count: 12
    // frames over 2 rows make 6.
    const Case cases[] = {
        {"pattern from 1", {dir.file("turntable/f%d.png")}, {"--columns", "6", "--rows", "2"}},
        {"folder in name order, f2 before f10", {dir.file("turntable")}, {"--rows", "2"}},
        {"a list", files, {"--columns", "12"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes to the same path, so the later ones also need make to replace an
        // existing movie.
        const std::string out = dir.file("object.mov");
        std::vector<std::string> args = {"vro2", out, "--frames"};
        args.insert(args.end(), c.frames.begin(), c.frames.end());
        args.insert(args.end(), c.more.begin(), c.more.end());
        // Raw tiles keep the colours exact; firstRedOfEachView cannot read compressed ones.
        args.insert(args.end(), {"--codec", "raw", "--pan-range", "0,360", "--tilt-range", "-30,30"});
        CommandResult r = make(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "") << "progress shows only on a terminal";
        int32_t width = 0;
        EXPECT_EQ(firstRedOfEachView(out, &width), expected);
        EXPECT_EQ(width, 40);  // the frames' size
        // The authored movie must also be accepted as input by pxflatten's ordinary command,
        // without make.
        CommandResult flat = runCommand({pxflattenPath(), "--quiet", out, dir.file("flat.mov")});
        EXPECT_EQ(flat.exitCode, 0) << flat.err;
    }
    // --verbose shows progress on standard error even when it is not a terminal.
    CommandResult verbose = make({"vro1", dir.file("v.mov"), "--frames", dir.file("turntable"), "--verbose"});
    ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_NE(verbose.err.find("100% (12 of 12)"), std::string::npos) << verbose.err;
}

// One set of options is used twice, for the file and for the description in memory. Only track and
// sample counts are compared here, not the sample bytes.
TEST(MakeFrames, StreamedFileHoldsWhatTheMemoryBuildHolds) {
    // writeVrMovie streams samples into the file (its memory is measured in
    // bench/authoring.sh); the file holds every track and sample of the same
    // movie built in memory.
    TempDir dir;
    authoring::VrMovieOptions o = fixtures::smallOptions(mfFourCC("vro2"));
    o.columns = 36, o.rows = 2;
    o.codec = authoring::TileCodec::Raw;
    o.hotSpots = true;
    const std::string path = dir.file("streamed.mov");
    ASSERT_TRUE(authoring::writeVrMovie(path, o).ok());
    authoring::MovieSpec spec;
    ASSERT_TRUE(authoring::buildVrMovie(o, spec).ok());
    MfMovie movie = nullptr;
    ASSERT_EQ(movara::openMovieFile(path, &movie), kMfNoErr);
    ASSERT_EQ(mf_get_movie_track_count(movie), int32_t(spec.tracks.size()));
    for (size_t i = 0; i < spec.tracks.size(); ++i) {
        // Tracks are numbered from 1 in the movie and from 0 in the description. Comparing with
        // samples.size() needs each entry to stand for one sample; a larger sampleCount would
        // break the match.
        MfMedia media = mf_get_track_media(mf_get_movie_track_by_index(movie, int32_t(i + 1)));
        EXPECT_EQ(mf_get_media_sample_count(media), int32_t(spec.tracks[i].samples.size()));
    }
    mf_dispose_movie(movie);
}

TEST(MakeCommandLine, WidthIsAroundInEveryLayout) {
    // --width is the panorama's size around: the stored width of 'hcyl', the
    // stored height of 'vcyl' and VR 1.0, wherever --panorama-type comes.
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg writes the photo";
    TempDir dir;
    // The photo is 360 around while 240 is asked for, so a --width that is ignored or applied to
    // the wrong side shows in the result.
    ASSERT_TRUE(writePhoto(dir, solid(360, 100, 9, 9, 9), dir.file("pano.jpg")));
    struct Case {
        // True when the stored picture is turned, so that its height, not its width, runs around
        // the panorama.
        std::vector<std::string> args;
        bool rotated;
    };
    const std::string out = dir.file("p.mov"), photo = dir.file("pano.jpg");
    // --panorama-type comes both before and after --width, since the meaning of the width must not
    // depend on the order of the options.
    const Case cases[] = {
        {{"vrp2", out, "--image", photo, "--width", "240", "--tiles", "4x1"}, false},
        {{"vrp2", out, "--image", photo, "--width", "240", "--panorama-type", "vcyl", "--tiles", "1x4"}, true},
        {{"vrp2", out, "--panorama-type", "vcyl", "--image", photo, "--width", "240"}, true},
        {{"vrp1", out, "--image", photo, "--width", "240", "--tiles", "1x4"}, true},
        {{"vrp1", out, "--image", photo, "--panorama-type", "vcyl", "--width", "240"}, true},
    };
    for (const Case& c : cases) {
        // The trace reads arguments 4 to 6, so each case needs at least seven.
        SCOPED_TRACE(c.args[4] + " " + c.args[5] + " " + c.args[6]);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--codec", "raw"});
        CommandResult r = make(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        MfMovie movie = nullptr;
        ASSERT_EQ(movara::openMovieFile(out, &movie), kMfNoErr);
        MfTrack tiles = mf_find_track_by_type(movie, 1, mfFourCC("vide"), 1);
        MfFixed w = 0, h = 0;
        mf_get_track_dimensions(tiles, &w, &h);
        const int32_t count = mf_get_media_sample_count(mf_get_track_media(tiles));
        // The tile's side that runs around, times the number of tiles, gives the whole way round:
        // 4 tiles of 60 make 240. This holds only for a single row or column of tiles; a grid
        // would count the distance once per row.
        EXPECT_EQ((c.rotated ? h >> 16 : w >> 16) * count, 240) << "tiles of " << (w >> 16) << " x " << (h >> 16);
        mf_dispose_movie(movie);
    }
}

TEST(MakeCommandLine, RefusalsNameTheProblemAndLeaveNothing) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg writes the frames";
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("in").c_str(), 0755), 0);
    // Frame 2 is 32 pixels high and the others 30, which the first case relies on. The frames
    // count from 0, so the pattern must also find a sequence that does not start at 1.
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE(writePhoto(dir, frameImage(n, 40, n == 2 ? 32 : 30), dir.file("in/" + std::to_string(n) + ".png")));
    ASSERT_TRUE(writePhoto(dir, solid(360, 100, 9, 9, 9), dir.file("in/pano.jpg")));
    // The output has a folder of its own, apart from the input pictures, so that whatever appears
    // in it was left by make.
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    const std::string out = dir.file("out/x.mov");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    };
    // Exit code 2 goes with options that are malformed or contradict each other, and with a
    // pattern that matches no frame. Code 1 goes with refusals such as a frame of another size or
    // a photo that cannot be opened. In the rows case, 4 frames over 3 rows leave one over.
    const Case cases[] = {
        {{"vro2", out, "--frames", dir.file("in/%d.png"), "--columns", "4"}, 1, "2.png is 40 x 32 pixels"},
        {{"vro2", out, "--frames", dir.file("in/%d.png"), "--columns", "3"}, 1, "4 frames are given but 3 columns"},
        {{"vro2", out, "--frames", dir.file("in/%d.png"), "--rows", "3"}, 2, "do not make whole columns"},
        {{"vro2", out, "--frames", dir.file("in/none%02d.png")}, 2, "no frame matches"},
        {{"vro2", out, "--frames", dir.file("in/%d.png"), "--view-size", "64x48"},
         2,
         "--frames and --view-size contradict each other"},
        {{"vro2", out, "--image", dir.file("in/pano.jpg")}, 2, "--image is for panoramas"},
        {{"vrp2", out, "--frames", dir.file("in")}, 2, "--frames is for object movies"},
        {{"vrp2", out, "--image", dir.file("in/none.jpg")}, 1, "cannot open the image file"},
        {{"vrp2", out, "--image", dir.file("in/pano.jpg"), "--projection", "cubic"},
         2,
         "takes cylindrical or equirectangular"},
        {{"vrp2", out, "--image", dir.file("in/pano.jpg"), "--view", "10"}, 2, "PAN,TILT"},
        {{"vrp2", out, "--image", dir.file("in/pano.jpg"), "--view", "10,80"}, 1, "tilt range"},
        {{"vrp2", out, "--image", dir.file("in/pano.jpg"), "--quality", "best"}, 2, "lossless"},
        {{"vrp2", out, "--image", dir.file("in/pano.jpg"), "--codec", "gif "}, 2, "jpeg, png or raw"},
        {{"vrp2", out, "--image", dir.file("in/pano.jpg"), "--vfov", "0"}, 2, "--vfov"},
        {{"vrp2", out, "--image", dir.file("in/pano.jpg"), "--hot-spots", dir.file("in/0.png")},
         1,
         "must be grey or indexed"},
        {{"vrp2", out, "--size", "0x10"}, 2, "--size"},
        {{"vrp2", out, "--panorama-type", "cube"}, 2, "takes hcyl or vcyl, not 'cube'"},
        {{"vrp1", out, "--panorama-type", "hcyl"}, 2, "always vcyl"},
        {{"vro2", out, "--panorama-type", "vcyl"}, 2, "is for panoramas"},
        {{"vrp2", out, "--test-variant", "nonsense"}, 2, "--help-test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        CommandResult r = make(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // ls -A also lists names that begin with a dot, so a hidden temporary file would be
        // noticed too. Looking after each case shows which refusal first left something.
        EXPECT_EQ(runCommand({"ls", "-A", dir.file("out")}).out, "");
    }
}

TEST(MakeCommandLine, HelpDocumentsEveryOptionAndKeepsTestOptionsApart) {
    const std::string help = make({"--help"}).out, test = make({"--help-test"}).out;
    // These are plain substring searches, which is why "--view " ends in a space: without it,
    // --view-size alone would satisfy the search.
    for (const char* option :
         {"--image",         "--projection", "--vfov",          "--coverage",   "--width",       "--panorama-type",
          "--tiles",         "--size",       "--tile-duration", "--nodes",      "--sound",       "--frames",
          "--columns",       "--rows",       "--pan-range",     "--tilt-range", "--view-states", "--frames-per-view",
          "--view-duration", "--view-size",  "--view ",         "--pan",        "--tilt",        "--fov",
          "--hot-spots",     "--codec",      "--quality",       "--verbose",    "--quiet",       "default"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // The word may not occur anywhere in the ordinary help, not even in running text.
    EXPECT_EQ(help.find("variant"), std::string::npos);
    EXPECT_NE(test.find("--test-variant"), std::string::npos);
    EXPECT_NE(test.find("disabled-world"), std::string::npos);
}

}  // namespace
