// pxflatten make as careful as flatten: its options from the same declaration,
// messages worded alike, gaps in frame sequences, photos with transparency.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "host_support.h"

using namespace hosttest;

namespace {

// Runs `pxflatten make` with real arguments and judges it from outside: by exit status, by the
// text it prints and by the files it leaves. Each test works in a TempDir of its own, and with()
// joins a command to the options that vary. Expected messages are matched as substrings. The gap
// and transparency tests also read their movies back through other pxflatten commands, so a failed
// `make` ends them at an ASSERT.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::vector<std::string> kSmall{"--size", "256x64", "--tiles", "2x1"};

// Takes `a` by value, so shared lists such as kSmall are copied, not changed.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(MakeOptions, ParsedLikeFlattensWithTheSameWording) {
    TempDir dir;
    const std::string out = dir.file("m.mov");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;  // standard error (usage errors) or standard output
    };
    // Status 2 is a usage error and brings two more checks below. The one row with status 1 gets
    // past the options and fails on the photo, so only its status and message are checked.
    const Case cases[] = {
        {with({"make", "vrp2", out}, kSmall), 0, "pxflatten make: wrote "},
        {with({"make", "vrp2", out, "-q", "--quality=high", "-c", "png"}, kSmall), 0, "pxflatten make: wrote "},
        {{"make", "vrp2", out, "--imgae", "x.png"}, 2, "unknown option --imgae; did you mean --image?"},
        {{"make", "vrp2", out, "-q", "-v"}, 2, "--quiet and --verbose contradict each other"},
        {{"make", "vrp2", out, "--view", "1,2", "--pan", "3"}, 2, "--view and --pan contradict each other"},
        {{"make", "vrp2", out, "--size="}, 2, "--size needs a value (WxH), not an empty one"},
        {{"make", "vro2", out, "--image", "x.png"}, 2, "--image is for panoramas"},
        {{"make", "vrp2", out, "--columns", "3"}, 2, "--columns is for object movies"},
        {{"make", "vrq2", out}, 2, "the kind is vrp2, vro2, vrp1, vro1, vrm2 or vrm1, not 'vrq2'"},
        {{"make", "vrp2", "-", "--image", "x.png"}, 1, "cannot open the image file"},  // '-' goes as far as the photo
        // Test variants only for the kinds whose records they spoil.
        {{"make", "vrp2", out, "--test-variant", "no-navg"}, 2, "no-navg does not fit a vrp2 movie; it is for vro1"},
        {{"make", "vro2", out, "--test-variant", "no-ctyp"}, 2, "does not fit a vro2 movie"},
        {{"make", "vrp1", out, "--test-variant", "reference-atoms"}, 2, "it is for vro2"},
        {{"make", "vro1", out, "--test-variant", "no-navg"}, 0, "wrote"},
        {{"make", "vrm1", out}, 0, "has several nodes, which pxflatten does not flatten (it refuses VR 1.0"},
        {{"make", "vrm2", out}, 0, "wrote"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        // The rows share one output path. A movie left by a successful row would make the next
        // usage error seem to have written a file, so it goes first; when there is none, unlink
        // just fails.
        unlink(out.c_str());
        RunResult r = pxflatten(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.out + r.err, c.says)) << r.out << r.err;
        if (c.status == 2) {
            EXPECT_TRUE(contains(r.err, "run 'pxflatten make --help' for the options")) << r.err;
            EXPECT_FALSE(fileExists(out));
        }
    }
    // The last row writes a movie, so it is removed before the folder is listed; the empty list
    // then also covers the row whose output was '-'.
    unlink(out.c_str());
    EXPECT_EQ(TempDir::namesOf(dir.path()), std::vector<std::string>{}) << "no file named '-' or left-over";

    // Replaced as cp does; -n refuses an existing OUT and keeps it.
    ASSERT_EQ(pxflatten(with({"make", "vrp2", out}, kSmall)).status, 0);
    // The marker is no movie, so its survival or loss shows which way a run went: the same
    // arguments give 3 and keep it with -n, then 0 and replace it without.
    writeFile(out, "keep");
    RunResult r = pxflatten(with({"make", "vrp2", out, "-n"}, kSmall));
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(contains(r.err, "it exists, and --no-clobber keeps it (-48); nothing was written")) << r.err;
    EXPECT_EQ(readFile(out), "keep");
    r = pxflatten(with({"make", "vrp2", out}, kSmall));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readFile(out), "keep");
}

TEST(MakeOptions, AGapInAFrameSequenceIsNamed) {
    TempDir dir;
    mkdir(dir.file("f").c_str(), 0755);
    // 20 frames numbered 000..020 with 017 missing.
    ASSERT_EQ(run({"convert", "-size", "32x24", "xc:#336699", dir.file("f/base.png")}).status, 0);
    // The frames are copies of one picture, since only their numbers matter here. base.png lies in
    // the same folder but does not fit the numbered pattern.
    for (int i = 0; i <= 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f/%03d.png", i);
        if (i != 17) writeFile(dir.file(name), readFile(dir.file("f/base.png")));
    }
    const std::string pattern = dir.file("f/%03d.png");
    // The first element names its type because the list's element type is deduced from it; bare
    // braces give nothing to deduce from. The second pass asks for 36 columns, which neither 20
    // nor 21 frames fill, and the gap must still be named.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--columns", "36"}}) {
        RunResult r = pxflatten(with({"make", "vro2", dir.file("o.mov"), "--frames", pattern}, extra));
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, "the frame " + dir.file("f/017.png") + " is missing")) << r.err;
        EXPECT_TRUE(contains(r.err, "--allow-gaps")) << r.err;
        EXPECT_FALSE(fileExists(dir.file("o.mov")));
    }
    RunResult r = pxflatten({"make", "vro2", dir.file("o.mov"), "--frames", pattern, "--allow-gaps"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Numbers 0 to 20 are 21 places; less 017 that leaves 20 frames, so the columns count the
    // frames found and not the highest number.
    EXPECT_TRUE(contains(pxflatten({"info", dir.file("o.mov")}).out, "object: 20 columns x 1 rows"));
}

TEST(MakeOptions, TransparencyIsCompositedOverTheBackground) {
    TempDir dir;
    // A photo whose left half is transparent (a sky the stitcher cut out), the right half opaque grey.
    ASSERT_EQ(run({"convert", "-size", "256x64", "xc:none", "-fill", "#808080", "-draw", "rectangle 128,0 255,63",
                   "PNG32:" + dir.file("sky.png")})
                  .status,
              0);
    ASSERT_EQ(run({"convert", "-size", "256x64", "xc:#808080", "PNG24:" + dir.file("opaque.png")}).status, 0);
    struct Case {
        const char* photo;
        std::vector<std::string> options;
        const char* note;  // null: none
        double leftMean;   // of the preview's left quarter, 0..1
    };
    // The means average the three channels: #ff0000 gives (1 + 0 + 0) / 3, and grey #808080 gives
    // 128 / 255, about 0.502, which the tolerance of 0.05 lets pass as 0.5.
    const Case cases[] = {
        {"sky.png", {}, "(black; --background COLOUR for another)", 0.0},
        {"sky.png", {"--background", "white"}, "(white;", 1.0},
        {"sky.png", {"--background=#ff0000"}, "(#ff0000;", 1.0 / 3},
        {"opaque.png", {}, nullptr, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.photo) + (c.options.empty() ? "" : " " + c.options[0]));
        RunResult r = pxflatten(
            with({"make", "vrp2", dir.file("p.mov"), "--image", dir.file(c.photo), "--tiles", "2x1", "--codec", "png"},
                 c.options));
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.note != nullptr) {
            EXPECT_TRUE(contains(r.err, "has transparent parts; they were composited over the background")) << r.err;
            EXPECT_TRUE(contains(r.err, c.note)) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        // The preview is taken from the flattened movie, so the background has to survive both
        // commands. The png codec, used in both, is lossless, so the tiles keep their exact
        // colours.
        ASSERT_EQ(pxflatten({dir.file("p.mov"), dir.file("f.mov"), "--codec", "png", "-q"}).status, 0);
        ASSERT_EQ(pxflatten({"info", dir.file("f.mov"), "--preview-image", dir.file("p.png")}).status, 0);
        // The panorama's left edge is its maximum pan: the photo's left half; the middle is blurred, the edge is not.
        RunResult mean =
            run({"convert", dir.file("p.png"), "-crop", "12.5%x100%+0+0", "-format", "%[fx:mean]", "info:"});
        ASSERT_EQ(mean.status, 0) << mean.err;
        EXPECT_NEAR(std::stod(mean.out), c.leftMean, 0.05) << mean.out;
    }
    EXPECT_TRUE(contains(pxflatten({"make", "--help"}).out, "--background COLOUR"));
}
