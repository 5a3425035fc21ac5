// The smaller promises of the commands: --version, hints that point to the
// right command, info --preview-image, view's URLs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "host_support.h"

using namespace hosttest;

namespace {

// Runs single pxflatten commands and checks the wording, exit status and files a user would see.
// One test makes a panorama and its flattened copy, then feeds them, a folder, a photo and an
// ordinary video to the commands. Later steps reuse these files, so the steps that make them must
// succeed before the rest can mean anything.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(CommandNotes, VersionHintsPreviewImageAndViewUrls) {
    TempDir dir;
    RunResult version = pxflatten({"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix. The prefix is 10 characters long, which makes version.out[10] the first character
    // of the version.
    EXPECT_EQ(version.out.rfind("pxflatten ", 0), 0u) << version.out;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version.out[10]))) << version.out;

    // The two differ in what info finds: the movie as made has no preview to export, while its
    // flattened copy has one.
    const std::string pano = dir.file("p.mov"), flat = dir.file("flat.mov");
    ASSERT_EQ(pxflatten({"make", "vrp2", pano, "--size", "256x64", "--tiles", "2x1"}).status, 0);
    ASSERT_EQ(pxflatten({pano, flat}).status, 0);
    mkdir(dir.file("folder").c_str(), 0755);
    ASSERT_EQ(run({"convert", "-size", "8x8", "xc:red", dir.file("photo.jpg")}).status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;  // part of standard error
        const char* out;  // part of standard output; null: must be empty
    };
    const Case cases[] = {
        {{dir.file("folder"), dir.file("o.mov")},
         3,
         "it is a directory (-2048); nothing was written; give -r",
         nullptr},
        {{dir.file("photo.jpg"), dir.file("o.mov")}, 3, "it looks like a JPEG image", nullptr},
        {{dir.file("photo.jpg"), dir.file("o.mov")}, 3, "'pxflatten make vrp2 OUT --image ", nullptr},
        {{"info", pano, "--preview-image", dir.file("none.png")}, 1, "carries no preview", nullptr},
        {{"info", flat, "--preview-image", dir.file("p.png")}, 0, "", "wrote the preview of"},
        {{"info", flat, "--preview-image", dir.file("q.png"), "--json"}, 2, "contradict each other", nullptr},
        {{"view", "--prot", "0", flat}, 2, "did you mean --port?", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        RunResult r = pxflatten(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        if (c.out == nullptr) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_TRUE(contains(r.out, c.out) && !contains(r.out, "kind")) << r.out;
        }
    }
    // Several rows above name o.mov as their output, and one asks for none.png. Neither file may
    // appear, not even empty.
    EXPECT_FALSE(fileExists(dir.file("o.mov")));
    EXPECT_FALSE(fileExists(dir.file("none.png")));

    // An object movie carries no preview, and the note on one already laid out does not claim it.
    ASSERT_EQ(pxflatten({"make", "vro2", dir.file("obj.mov")}).status, 0);
    ASSERT_EQ(pxflatten({dir.file("obj.mov"), dir.file("obj-flat.mov")}).status, 0);
    RunResult again = pxflatten({dir.file("obj-flat.mov"), dir.file("obj-again.mov")});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(contains(again.out, "already laid out for streaming (movie resource first, VR samples first)"))
        << again.out;
    // The same note for a flattened panorama does mention the preview, unlike the one for the
    // object movie above.
    again = pxflatten({flat, dir.file("again.mov")});
    EXPECT_TRUE(contains(again.out, "VR samples first, preview present)")) << again.out;

    // info's refusal is flatten's, word for word (here an ordinary video).
    ASSERT_EQ(run({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:duration=0.2", "-c:v",
                   "mpeg4", dir.file("v.mp4")})
                  .status,
              0);
    RunResult refused = pxflatten({dir.file("v.mp4"), dir.file("o.mov")});
    RunResult described = pxflatten({"info", dir.file("v.mp4")});
    // Adding 2 skips the colon and space, so the reason begins with "it". It ends before the last
    // " (-", where the error number starts, so a bracketed remark inside the reason is kept: ": it
    // is X (remark) (-5)" gives "it is X (remark)".
    const size_t from = refused.err.find(": it ") + 2, to = refused.err.rfind(" (-");
    ASSERT_NE(to, std::string::npos) << refused.err;
    const std::string reason = refused.err.substr(from, to - from);
    EXPECT_TRUE(contains(reason, "(it looks like an MP4 video)")) << reason;
    EXPECT_TRUE(contains(described.out, "exportable: no: " + reason + " (")) << described.out << reason;

    // Every movie served gets its URL.
    RunResult view = run({"timeout", "-s", "INT", "2", pxflattenPath(), "view", "--port=0", pano, flat});
    // The server would run on, so timeout interrupts it after two seconds and its exit status is
    // not checked. Port 0 lets the system choose a free port, so only the end of each URL can be
    // compared.
    EXPECT_TRUE(contains(view.out, "?src=/movies/p.mov\n")) << view.out << view.err;
    EXPECT_TRUE(contains(view.out, "?src=/movies/flat.mov\n")) << view.out << view.err;
}
