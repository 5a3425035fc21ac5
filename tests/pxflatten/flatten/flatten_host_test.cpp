// pxflatten as a user runs it: the flattened layout of every kind, what
// independent readers make of it, refusals, failures and interruptions that
// leave OUT as it was, saved settings, and the carried preview as PNG.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_support.h"
#include "movara/framework.h"

using namespace hosttest;

namespace {

void make(const std::vector<std::string>& args) {
    std::vector<std::string> all{"make"};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = pxflatten(all);
    ASSERT_EQ(r.status, 0) << r.err;
}

struct KindCase {
    const char* name;
    std::vector<std::string> makeArgs;  // after "make KIND FILE"
    std::vector<std::string> flattenArgs;
    const char* filler;
    const char* kindName;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class FlattenEachKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(FlattenEachKind, LayoutAndPacketsOfTheFlattenedFile) {
    const KindCase& c = GetParam();
    TempDir dir;
    std::string in = dir.file("in.mov"), out = dir.file("out.mov");
    std::vector<std::string> makeArgs{c.makeArgs[0], in};
    makeArgs.insert(makeArgs.end(), c.makeArgs.begin() + 1, c.makeArgs.end());
    make(makeArgs);
    const std::string source = readFile(in);

    std::vector<std::string> args = c.flattenArgs;
    args.push_back(in);
    args.push_back(out);
    RunResult r = pxflatten(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // --quiet silences the progress only: the summary is always printed.
    EXPECT_NE(r.out.find(out), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.kindName), std::string::npos) << r.out;
    EXPECT_EQ(readFile(in), source);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.mov", "out.mov"}));

    // moov at 0, then 'free' holding the filler code, then 'mdat' of size 0 at R - 8.
    const std::string bytes = readFile(out);
    std::vector<TopAtom> atoms = topLevelAtoms(bytes);
    ASSERT_EQ(atoms.size(), 3u);
    EXPECT_EQ(atoms[0].type, "moov");
    EXPECT_EQ(atoms[0].offset, 0u);
    ASSERT_EQ(atoms[1].type, "free");
    ASSERT_GE(atoms[1].size, 8u);
    const uint64_t fillers = (atoms[1].size - 8) / 4;
    for (uint64_t i = 0; i < fillers; ++i) ASSERT_EQ(bytes.substr(atoms[1].offset + 8 + 4 * i, 4), c.filler) << i;
    EXPECT_EQ(atoms[2].type, "mdat");
    EXPECT_EQ(atoms[2].size, 0u);
    const uint64_t reserve = atoms[2].offset + 8;
    std::vector<uint64_t> positions = videoPacketPositions(out);
    ASSERT_FALSE(positions.empty());
    EXPECT_GE(*std::min_element(positions.begin(), positions.end()), reserve + 16);

    // Every video and audio stream of the source comes through packet for packet.
    auto sourceStreams = packetHashes(in);
    auto flatStreams = packetHashes(out);
    ASSERT_FALSE(sourceStreams.empty());
    ASSERT_FALSE(flatStreams.empty()) << "ffmpeg cannot read " << out;
    for (const auto& stream : sourceStreams) {
        bool found = std::any_of(flatStreams.begin(), flatStreams.end(),
                                 [&](const auto& flat) { return flat.second == stream.second; });
        EXPECT_TRUE(found) << "source stream " << stream.first << " has no equal stream in the flattened file";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FlattenEachKind,
    ::testing::Values(
        KindCase{"panorama2_sound", {"vrp2", "--sound"}, {}, "pdng", "VR 2.0 panorama"},
        KindCase{
            "panorama2_no_preview", {"vrp2", "--hot-spots"}, {"--quiet", "--no-preview"}, "pdng", "VR 2.0 panorama"},
        KindCase{"panorama1", {"vrp1"}, {"--quiet", "--preview", "half"}, "xfll", "VR 1.0 panorama"},
        KindCase{"object2", {"vro2", "--view-states", "2"}, {}, "xfll", "VR 2.0 object movie"},
        KindCase{"object1", {"vro1"}, {}, "xfll", "VR 1.0 object movie"}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// A movie pxflatten must refuse, or that fails, leaves OUT as it was and no file
// behind; every message names the result code, and what a non-movie looks like.
TEST(FlattenHost, RefusalsAndFailuresLeaveOutAsItWas) {
    struct Case {
        const char* name;
        std::vector<std::string> makeArgs;  // "text", "jpeg", "mp4": IN is such a file
        std::vector<std::string> options;
        int status;
        std::vector<const char*> says;
        const char* fileSizeLimit = nullptr;  // a limit that makes the writes fail part way
    };
    const Case cases[] = {
        {"text file", {"text"}, {}, 3, {"not a movie file: it looks like a text file", "(-2048)"}},
        {"JPEG image", {"jpeg"}, {}, 3, {"not a movie file: it looks like a JPEG image", "(-2048)"}},
        {"MP4 video",
         {"mp4"},
         {},
         3,
         {"it is not a VR movie: it has no VR track", "(it looks like an MP4 video) (-2010)"}},
        {"multi-node 2.0 without tours",
         {"vrm2"},
         {"--no-tours"},
         3,
         {"multi-node VR 2.0 movie (2 nodes in its world track): only single-node movies can be flattened", "(-2010)"}},
        {"multi-node 1.0",
         {"vrm1", "--nodes", "3"},
         {},
         3,
         {"multi-node VR 1.0 panorama (3 nodes): VR 1.0 movies of several nodes cannot be flattened", "(-2010)"}},
        {"disabled world track",
         {"vrp2", "--test-variant", "disabled-world"},
         {},
         3,
         {"world track is disabled", "(-2010)"}},
        {"object with sound", {"vro2", "--test-variant", "sound-in-object"}, {}, 3, {"sound track", "(-2009)"}},
        {"object without navigation",
         {"vro1", "--test-variant", "no-navg"},
         {},
         3,
         {"no 'NAVG' item number 1 (the video track's ID) among its 0 'NAVG' items", "(-2026)"}},
        {"preview image hidden by the file filter",
         {"vrp2"},
         {"--preview-image", "a.b.png"},
         1,
         {"the preview image", "a.b.png was not imported", "(-2006)"}},
        {"preview image that is a video",
         {"vrp2"},
         {"--preview-image", "clip.mp4"},
         1,
         {"clip.mp4 is not a JPEG or PNG image: it looks like an MP4 video", "(-2006)"}},
        {"unknown codec", {"vrp2"}, {"--codec", "zzzz"}, 2, {"no codec of type 'zzzz'"}},
        {"writes fail part way", {"vrp2", "--sound"}, {}, 1, {"out.mov is as it was", "(-"}, "--fsize=65536"},
    };
    // Past the limit a write fails instead of ending the process (the disposition survives exec).
    signal(SIGXFSZ, SIG_IGN);
    auto ffmpeg = [](const std::vector<std::string>& args) {
        std::vector<std::string> all{"ffmpeg", "-v", "error", "-y", "-f", "lavfi"};
        all.insert(all.end(), args.begin(), args.end());
        RunResult r = run(all);
        ASSERT_EQ(r.status, 0) << r.err;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string in = dir.file("in.mov"), out = dir.file("out.mov");
        if (c.makeArgs[0] == "text") {
            writeFile(in, "these are not the bytes of a movie\n");
        } else if (c.makeArgs[0] == "jpeg") {
            ffmpeg({"-i", "color=c=red:s=32x32", "-frames:v", "1", "-f", "mjpeg", in});
        } else if (c.makeArgs[0] == "mp4") {
            ffmpeg({"-i", "testsrc=s=32x32:d=0.2", "-f", "mp4", in});
        } else {
            std::vector<std::string> args{c.makeArgs[0], in};
            args.insert(args.end(), c.makeArgs.begin() + 1, c.makeArgs.end());
            make(args);
        }
        ffmpeg({"-i", "color=c=blue:s=64x16", "-frames:v", "1", dir.file("a.b.png")});  // a PNG the file filter hides
        ffmpeg({"-i", "testsrc=s=32x32:d=0.2", dir.file("clip.mp4")});
        writeFile(out, "keep me");
        const std::string source = readFile(in);
        const std::vector<std::string> before = dir.names();

        std::vector<std::string> args = c.options;
        for (std::string& a : args)
            if (a == "a.b.png" || a == "clip.mp4") a = dir.file(a);
        args.push_back(in);
        args.push_back(out);
        if (c.fileSizeLimit != nullptr) args.insert(args.begin(), {"prlimit", c.fileSizeLimit, pxflattenPath()});
        RunResult r = c.fileSizeLimit != nullptr ? run(args) : pxflatten(args);

        EXPECT_EQ(r.status, c.status) << r.err;
        for (const char* text : c.says) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
        EXPECT_EQ(readFile(out), "keep me");
        EXPECT_EQ(readFile(in), source);
        EXPECT_EQ(dir.names(), before);
    }
    signal(SIGXFSZ, SIG_DFL);
}

TEST(FlattenHost, OutThatIsInIsRefused) {
    TempDir dir;
    std::string in = dir.file("in.mov");
    make({"vro1", in});
    const std::string source = readFile(in);
    ASSERT_EQ(link(in.c_str(), dir.file("link.mov").c_str()), 0);
    ASSERT_EQ(symlink("in.mov", dir.file("sym.mov").c_str()), 0);
    for (const std::string& out : {in, dir.path() + "/./in.mov", dir.file("link.mov"), dir.file("sym.mov")}) {
        SCOPED_TRACE(out);
        RunResult r = pxflatten({in, out});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("same file"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(in), source);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.mov", "link.mov", "sym.mov"}));
    }
}

// With the progress bar's terminal stopped (XOFF), pxflatten blocks in its first
// draw, inside the export; the signal then arrives at a known point.
// In the batch form the interruption also ends the batch: the second movie is never started.
TEST(FlattenHost, InterruptionRemovesTheTemporaryFileAndKeepsOut) {
    struct Case {
        int signo;
        bool batch;  // in.mov in2.mov out/ instead of in.mov out.mov
    };
    for (const Case& c : {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGINT, true}}) {
        const int signo = c.signo;
        SCOPED_TRACE(std::to_string(signo) + (c.batch ? " batch" : ""));
        TempDir dir;
        std::string in = dir.file("in.mov"), out = c.batch ? dir.file("out") : dir.file("out.mov");
        make({"vrp2", in, "--sound"});
        std::vector<std::string> args{pxflattenPath(), in};
        if (c.batch) {
            make({"vrp2", dir.file("in2.mov")});
            ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
            // One movie at a time: the movie in work is the one drawing the progress.
            args.insert(args.begin() + 1, {"--jobs", "1"});
            args.push_back(dir.file("in2.mov"));
        } else {
            writeFile(out, "keep me");
        }
        args.push_back(out);
        const std::vector<std::string> namesBefore = dir.names();

        StoppedTerminal terminal;
        const pid_t pid = terminal.spawn(args);
        ASSERT_GE(pid, 0);
        ASSERT_TRUE(terminal.waitUntilBlocked(pid)) << "pxflatten never drew its progress bar";
        // The temporary file beside OUT exists while the export runs.
        if (c.batch) {
            EXPECT_EQ(TempDir::namesOf(out).size(), 1u);
        } else {
            EXPECT_EQ(dir.names().size(), 3u);
        }

        kill(pid, signo);
        terminal.resume();
        int status = 0;
        const std::string shown = terminal.readUntilExit(pid, &status);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signo);
        EXPECT_NE(shown.find("interrupted"), std::string::npos) << shown;
        EXPECT_EQ(dir.names(), namesBefore);
        if (c.batch) {
            EXPECT_NE(shown.find("2 of 2 movies were left undone"), std::string::npos) << shown;
            EXPECT_EQ(TempDir::namesOf(out).size(), 0u);
        } else {
            EXPECT_EQ(readFile(out), "keep me");
        }
    }
}

TEST(FlattenHost, SavedSettingsRoundTripAndApply) {
    TempDir dir;
    RunResult r = pxflatten({"--codec", "png", "--quality", "high", "--preview", "half", "--no-blur", "--save-settings",
                             dir.file("a.set")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(pxflatten({"--save-settings", dir.file("defaults.set")}).status, 0);
    r = pxflatten({"--load-settings", dir.file("a.set"), "--save-settings", dir.file("b.set")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("b.set")), readFile(dir.file("a.set")));
    EXPECT_NE(readFile(dir.file("defaults.set")), readFile(dir.file("a.set")));

    // The loaded settings are the ones the export uses: a half-size PNG preview.
    make({"vrp2", dir.file("in.mov"), "--size", "1024x256", "--tiles", "4x1"});
    r = pxflatten({"--load-settings", dir.file("a.set"), dir.file("in.mov"), dir.file("out.mov")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("512 x 128 'png '"), std::string::npos) << r.out;
    // An option given beside the loaded file wins over it.
    r = pxflatten({"--load-settings", dir.file("a.set"), "--preview", "quarter", "--codec", "jpeg", dir.file("in.mov"),
                   dir.file("out.mov")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("256 x 64 'jpeg'"), std::string::npos) << r.out;

    writeFile(dir.file("bad.set"), "not a container");
    r = pxflatten({"--load-settings", dir.file("bad.set"), dir.file("in.mov"), dir.file("bad.mov")});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fileExists(dir.file("bad.mov")));
}

uint32_t pngDimension(const std::string& png, size_t offset) { return bigEndian32(png, offset); }

TEST(FlattenHost, CarriedPreviewAsPng) {
    struct Case {
        const char* name;
        std::vector<std::string> makeArgs;
        std::vector<std::string> options;
        uint32_t width, height;  // 0: no preview carried
    };
    const Case cases[] = {
        {"2.0 panorama, quarter", {"vrp2", "--size", "1024x256", "--tiles", "4x1"}, {}, 256, 64},
        {"1.0 panorama, half", {"vrp1"}, {"--preview", "half"}, 128, 512},
        {"2.0 panorama without preview", {"vrp2"}, {"--no-preview"}, 0, 0},
        {"object movie", {"vro2"}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> makeArgs{c.makeArgs[0], dir.file("in.mov")};
        makeArgs.insert(makeArgs.end(), c.makeArgs.begin() + 1, c.makeArgs.end());
        make(makeArgs);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--quiet", dir.file("in.mov"), dir.file("out.mov")});
        ASSERT_EQ(pxflatten(args).status, 0);

        RunResult r = pxflatten({"info", dir.file("out.mov"), "--preview-image", dir.file("p.png")});
        if (c.width == 0) {
            EXPECT_NE(r.status, 0);
            EXPECT_NE(r.err.find("no preview"), std::string::npos) << r.err;
            EXPECT_FALSE(fileExists(dir.file("p.png")));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        std::string png = readFile(dir.file("p.png"));
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        EXPECT_EQ(pngDimension(png, 16), c.width);
        EXPECT_EQ(pngDimension(png, 20), c.height);
        EXPECT_EQ(run({"ffmpeg", "-v", "error", "-i", dir.file("p.png"), "-f", "null", "-"}).status, 0);
    }
}

}  // namespace

namespace {

// What a saved settings file holds, read back through the framework: the
// compression record through the standard compression component, the
// plug-in's own options from its 'PxFl' atom.
struct SavedSettings {
    MfSpatialSettingsRecord spatial{};
    int16_t divisor = 0;
    uint8_t createPreview = 0, importPreview = 0, blur = 0;
    std::string importName;
};

bool readSavedSettings(const std::string& path, SavedSettings& saved) {
    using namespace movara::ops;
    std::string bytes = readFile(path);
    MfHandle container = mf_new_handle(int32_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), *container);
    MfComponentInstance compression = mf_open_default_component(mfFourCC("scdi"), mfFourCC("imag"));
    bool ok = compression != nullptr && mf_compression_dialog_settings_from_container(compression, container) == 0 &&
              mf_compression_dialog_get_info(compression, mfFourCC("sptl"), &saved.spatial) == 0;
    if (compression != nullptr) mf_close_component(compression);
    MfAtom parent = mf_find_child_atom(container, 0, mfFourCC("PxFl"), 1, nullptr);
    auto child = [&](const char(&type)[5], int32_t size) -> const uint8_t* {
        MfAtom atom = mf_find_child_atom(container, parent, mfFourCC(type), 1, nullptr);
        int32_t actual = 0;
        void* data = nullptr;
        if (atom == 0 || mf_get_atom_data_pointer(container, atom, &actual, &data) != 0 || actual != size)
            return nullptr;
        return static_cast<const uint8_t*>(data);
    };
    const uint8_t* pres = child("PRes", 2);
    const uint8_t* prev = child("Prev", 1);
    const uint8_t* ipre = child("IPre", 1);
    const uint8_t* blur = child("Blur", 1);
    const uint8_t* ispe = child("ISpe", 262);
    ok = ok && parent != 0 && pres && prev && ipre && blur && ispe;
    if (ok) {
        saved.divisor = int16_t(pres[0] << 8 | pres[1]);
        saved.createPreview = *prev;
        saved.importPreview = *ipre;
        saved.blur = *blur;
        saved.importName.assign(reinterpret_cast<const char*>(ispe + 7), ispe[6]);
    }
    mf_dispose_atom_container(container);
    return ok;
}

TEST(FlattenHost, OptionsBecomeSettings) {
    struct Case {
        std::vector<std::string> options;
        MfFourCC codec;
        uint32_t quality;
        int16_t divisor;
        uint8_t createPreview, importPreview, blur;
        const char* importName;
    };
    const MfFourCC jpeg = mfFourCC("jpeg");
    const Case cases[] = {
        {{}, jpeg, 256, 4, 1, 0, 1, ""},
        {{"--quality", "minimum"}, jpeg, 0, 4, 1, 0, 1, ""},
        {{"--quality", "normal", "--codec", "raw"}, mfFourCC("raw "), 512, 4, 1, 0, 1, ""},
        {{"--quality", "maximum", "--codec", "png"}, mfFourCC("png "), 1023, 4, 1, 0, 1, ""},
        {{"--quality", "lossless"}, jpeg, 1024, 4, 1, 0, 1, ""},
        {{"--quality", "700", "--preview", "half", "--no-blur"}, jpeg, 700, 2, 1, 0, 0, ""},
        {{"--no-preview"}, jpeg, 256, 4, 0, 0, 1, ""},
        {{"--preview-image", "look.png"}, jpeg, 256, 4, 1, 1, 1, "look.png"},
    };
    TempDir dir;
    writeFile(dir.file("look.png"), "only its name matters here");
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        std::string label;
        for (const std::string& a : args) label += a + " ";
        SCOPED_TRACE(label);
        for (std::string& a : args)
            if (a == "look.png") a = dir.file(a);
        args.insert(args.end(), {"--save-settings", dir.file("s.set")});
        RunResult r = pxflatten(args);
        ASSERT_EQ(r.status, 0) << r.err;
        SavedSettings saved;
        ASSERT_TRUE(readSavedSettings(dir.file("s.set"), saved));
        const MfFourCC codec = saved.spatial.codecType;  // copies: the record is packed
        const uint32_t quality = saved.spatial.spatialQuality;
        EXPECT_EQ(codec, c.codec);
        EXPECT_EQ(quality, c.quality);
        EXPECT_EQ(saved.divisor, c.divisor);
        EXPECT_EQ(saved.createPreview, c.createPreview);
        EXPECT_EQ(saved.importPreview, c.importPreview);
        EXPECT_EQ(saved.blur, c.blur);
        EXPECT_EQ(saved.importName, c.importName);
    }
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--quality", "1025"},
                                               {"--quality", "best"},
                                               {"--preview", "third"},
                                               {"--codec", "jp"},
                                               {"--no-preview", "--preview-image", "x.png"},
                                               {"--frobnicate"},
                                               {"--quality"},
                                               {"only-in.mov"}}) {
        std::vector<std::string> args = bad;
        args.insert(args.end(), {"--save-settings", dir.file("bad.set")});
        RunResult r = pxflatten(args);
        EXPECT_EQ(r.status, 2) << bad[0];
        EXPECT_FALSE(fileExists(dir.file("bad.set"))) << bad[0];
    }
}

}  // namespace
