// pxflatten IN... DIR: each movie flattened into DIR under its own name with
// the same settings, refusals and failures reported without stopping the batch,
// and no input ever written over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host_support.h"
#include "support/fixtures.h"

namespace {

namespace fx = px::fixtures;

// Runs the built pxflatten program on small movies made for each run and judges a batch from
// outside, by its exit status, its two output streams and the files it leaves. Each test fills a
// temporary directory with fixture movies, hands their paths and a target directory to the
// program, then lists and reads the files again. Contents that must not change are read before the
// run and compared after it. The expected statuses are 0 when every movie is flattened, 3 when
// some are refused and none fail, 1 when one fails, and 2 when the preview image cannot be read.
px::CommandResult pxflatten(std::vector<std::string> args) {
    args.insert(args.begin(), px::pxflattenPath());
    return px::runCommand(args);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// mkdir makes one level only, so the parent must exist already, and a directory that is already
// there counts as a failure. The failure is recorded without ending the test, and the path comes
// back either way so that calls can be nested.
std::string makeDir(const std::string& path) {
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    return path;
}

// One video track of raw 2 x 2 frames: a movie, but not a VR movie.
std::string makePlainVideo(const std::string& dir, const std::string& name) {
    fx::MovieSpec spec;
    fx::TrackSpec track;
    track.width = 2;
    track.height = 2;
    track.descriptions.push_back(authoring::imageDescription(mfFourCC("raw "), 2, 2, 24, 12));
    // The sample size has to agree with the description above: 2 x 2 pixels of 24 bits are 12
    // bytes. The three frames are filled with 0, 40 and 80, so they differ from each other.
    for (int i = 0; i < 3; ++i) track.samples.push_back(fx::SampleSpec{fx::Bytes(12, uint8_t(40 * i)), 60});
    spec.tracks.push_back(track);
    return fx::makeMovie(dir, name, spec);
}

TEST(BatchHost, MixedBatchFlattensTheVrMoviesAndRefusesTheRest) {
    struct Input {
        const char* name;
        // A function rather than a finished path, because the movies are built afresh in the
        // directory of each round.
        std::function<std::string(const std::string& dir)> make;
        const char* refusal;  // null: flattened
    };
    // A movie to flatten comes after the first refused one, so the count of two flattened holds
    // only if the batch goes on past a refusal.
    const Input inputs[] = {
        {"vrp2",
         [](const std::string& d) { return fx::makePanoramaV2(d, fx::smallOptions(mfFourCC("vrp2")), "pano.mov"); },
         nullptr},
        {"plain video", [](const std::string& d) { return makePlainVideo(d, "plain.mov"); }, "not a VR movie"},
        {"vro1",
         [](const std::string& d) { return fx::makeObjectV1(d, fx::smallOptions(mfFourCC("vro1")), "object.mov"); },
         nullptr},
        {"multi-node 1.0",
         [](const std::string& d) { return fx::makeMultiNodeV1(d, fx::smallOptions(mfFourCC("vrm1")), "tour.mov"); },
         "multi-node VR 1.0"},
    };
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "not quiet");
        px::TempDir dir;
        const std::string out = makeDir(dir.file("out"));
        std::vector<std::string> args;
        if (quiet) args.push_back("--quiet");
        std::vector<std::string> sources;
        for (const Input& input : inputs) {
            // The new movie's path becomes the next argument and the file is read back at once,
            // before the run, so that sources[i] is the untouched content of input i.
            args.push_back(input.make(dir.path()));
            sources.push_back(hosttest::readFile(args.back()));
        }
        args.push_back(out);
        px::CommandResult r = pxflatten(args);

        EXPECT_EQ(r.exitCode, 3) << r.err;
        EXPECT_TRUE(contains(r.out, "2 flattened, 2 refused, 0 failed\n")) << r.out;
        std::vector<std::string> flattened;
        for (size_t i = 0; i < std::size(inputs); ++i) {
            const Input& input = inputs[i];
            SCOPED_TRACE(input.name);
            // With --quiet the option takes args[0] and the inputs move up by one: input 2 is
            // args[3] then, and args[2] otherwise.
            const std::string& in = args[i + (quiet ? 1 : 0)];
            const std::string name = in.substr(in.rfind('/') + 1);
            EXPECT_EQ(hosttest::readFile(in), sources[i]);
            if (input.refusal != nullptr) {
                EXPECT_TRUE(contains(r.err, "cannot flatten " + in + ": ")) << r.err;
                EXPECT_TRUE(contains(r.err, input.refusal)) << r.err;
                // The summary names the refused movies.
                const size_t list = r.out.find("refused:");
                // This has to stop the test, since substr with npos as its start would throw.
                ASSERT_NE(list, std::string::npos) << r.out;
                EXPECT_TRUE(contains(r.out.substr(list), in)) << r.out;
                continue;
            }
            flattened.push_back(name);
            // Standard error is shared by the whole batch, so a flattened movie's path must not
            // turn up there beside the refusals of the others.
            EXPECT_FALSE(contains(r.err, in)) << r.err;
            // --quiet silences the progress only.
            EXPECT_TRUE(contains(r.out, "flattened " + in + " into " + out + "/" + name)) << r.out;
            px::CommandResult probe = px::ffprobe(out + "/" + name);
            EXPECT_EQ(probe.exitCode, 0) << probe.err;
            EXPECT_TRUE(contains(probe.out, "codec_type=video")) << probe.out;
        }
        // The vectors are compared in order, so the batch order pano.mov, object.mov is sorted to
        // object.mov, pano.mov first. Equality also shows that the refused movies left no file in
        // the folder.
        std::sort(flattened.begin(), flattened.end());
        EXPECT_EQ(hosttest::TempDir::namesOf(out), flattened);
    }
}

// Refusals that protect the batch's own files, and the exit status of each mix.
TEST(BatchHost, NoInputIsWrittenOverAndNamesAreNotShared) {
    struct Case {
        const char* name;
        std::vector<std::string> inputs;  // a/, b/ and out/ are directories of the run
        std::vector<std::string> options;
        int status;
        const char* summary;
        std::vector<const char*> says;      // on standard error
        std::vector<std::string> outAfter;  // out/ afterwards
        // Each row has to set this, because it is turned into a std::string below and a null
        // pointer cannot be.
        const char* kindOfP = nullptr;      // the kind out/p.mov holds afterwards
    };
    const Case cases[] = {
        {"same name twice",
         {"a/p.mov", "b/p.mov"},
         {},
         3,
         "1 flattened, 1 refused, 0 failed",
         {"cannot flatten b/p.mov: another movie of this batch, a/p.mov, has the same name p.mov"},
         {"p.mov"},
         "VR 2.0 panorama"},
        {"the same input twice",
         {"a/p.mov", "a/p.mov"},
         {"--quiet"},
         3,
         "1 flattened, 1 refused, 0 failed",
         {"another movie of this batch"},
         {"p.mov"},
         "VR 2.0 panorama"},
        {"input inside DIR",
         {"out/p.mov", "a/q.mov"},
         {},
         3,
         "1 flattened, 1 refused, 0 failed",
         {"cannot flatten out/p.mov: it would be written over itself"},
         {"p.mov", "q.mov"},
         "VR 1.0 object movie"},
        {"output is a later input",
         {"a/p.mov", "out/p.mov"},
         {},
         3,
         "0 flattened, 2 refused, 0 failed",
         {"cannot flatten a/p.mov: it would be written over out/p.mov, another movie of this batch",
          "cannot flatten out/p.mov: it would be written over itself"},
         {"p.mov"},
         "VR 1.0 object movie"},
        {"a missing input fails",
         {"a/gone.mov", "a/q.mov"},
         {},
         1,
         "1 flattened, 0 refused, 1 failed",
         {"cannot read a/gone.mov"},
         {"p.mov", "q.mov"},
         "VR 1.0 object movie"},
        {"all flattened",
         {"a/p.mov", "a/q.mov"},
         {},
         0,
         "2 flattened, 0 refused, 0 failed",
         {},
         {"p.mov", "q.mov"},
         "VR 2.0 panorama"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        px::TempDir dir;
        makeDir(dir.file("a"));
        makeDir(dir.file("b"));
        const std::string out = makeDir(dir.file("out"));
        // Three movies of different kinds share the name p.mov: a 2.0 panorama in a/, a 2.0 object
        // movie in b/ and a 1.0 object movie in out/. The kind that info reports after the run
        // therefore tells which of them out/p.mov holds.
        fx::makePanoramaV2(dir.file("a"), fx::smallOptions(mfFourCC("vrp2")), "p.mov");
        fx::makeObjectV1(dir.file("a"), fx::smallOptions(mfFourCC("vro1")), "q.mov");
        fx::makeObjectV2(dir.file("b"), fx::smallOptions(mfFourCC("vro2")), "p.mov");
        // Already in out/ before the run: an object movie named p.mov.
        fx::makeObjectV1(out, fx::smallOptions(mfFourCC("vro1")), "p.mov");
        const std::string before = hosttest::readFile(dir.file("out/p.mov"));

        // Relative paths, as a user types them, from the run's directory.
        std::vector<std::string> args{"env", "-C", dir.path(), px::pxflattenPath()};
        // Options come first, then the inputs, and the target directory last. As env -C changes
        // the directory before it starts the program, messages name paths just as the table spells
        // them, such as b/p.mov.
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        args.push_back("out");
        px::CommandResult r = px::runCommand(args);

        EXPECT_EQ(r.exitCode, c.status) << r.err;
        EXPECT_TRUE(contains(r.out, c.summary)) << r.out;
        for (const char* text : c.says) EXPECT_TRUE(contains(r.err, text)) << r.err;
        // A row that expects no message demands silence on standard error, which applies to the
        // batch where everything is flattened.
        if (c.says.empty()) {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(hosttest::TempDir::namesOf(out), c.outAfter);
        // This second run starts in the test's own directory, not in the run's, so it needs the
        // full path.
        px::CommandResult info = pxflatten({"info", dir.file("out/p.mov")});
        EXPECT_TRUE(contains(info.out, c.kindOfP)) << info.out;
        // The kind alone could not tell the old movie from a rewritten one of the same kind, so
        // where the old one must survive its bytes are compared as well.
        if (std::string(c.kindOfP) == "VR 1.0 object movie") {
            EXPECT_EQ(hosttest::readFile(dir.file("out/p.mov")), before);
        }
        // Nothing may be added beside the inputs or taken away from them, whatever the outcome of
        // the batch.
        EXPECT_EQ(hosttest::TempDir::namesOf(dir.file("a")), (std::vector<std::string>{"p.mov", "q.mov"}));
    }
}

// The settings hold for every movie: an imported preview image goes into each panorama.
TEST(BatchHost, EveryPanoramaGetsThePreviewImage) {
    px::TempDir dir;
    const std::string out = makeDir(dir.file("out"));
    // A 32 x 256 PNG (the half-size preview of a small VR 1.0 panorama), unlike
    // the 128 x 48 a small VR 2.0 panorama would get.
    const std::string v1 = fx::makePanoramaV1(dir.path(), fx::smallOptions(mfFourCC("vrp1")), "v1.mov");
    // The image is made by the program itself: flattening with a half-size preview puts it into
    // flat.mov, and info then writes it out as look.png.
    ASSERT_EQ(pxflatten({"--quiet", "--preview", "half", v1, dir.file("flat.mov")}).exitCode, 0);
    ASSERT_EQ(pxflatten({"info", dir.file("flat.mov"), "--preview-image", dir.file("look.png")}).exitCode, 0);
    const std::string look = hosttest::readFile(dir.file("look.png"));
    // A PNG starts with an 8-byte signature and the 8-byte length and type of its first chunk, so
    // the width is the big-endian number at 16 and the height the one at 20. Both end within the
    // first 24 bytes.
    ASSERT_GT(look.size(), 24u);
    ASSERT_EQ(hosttest::bigEndian32(look, 16), 32u);
    ASSERT_EQ(hosttest::bigEndian32(look, 20), 256u);

    std::vector<std::string> args{"--preview-image", dir.file("look.png")};
    for (const char* name : {"p1.mov", "p2.mov", "p3.mov"})
        args.push_back(fx::makePanoramaV2(dir.path(), fx::smallOptions(mfFourCC("vrp2")), name));
    // An object movie rides along to show that the preview setting does not get it refused: the
    // batch must still end with 0 and count four flattened.
    args.push_back(fx::makeObjectV2(dir.path(), fx::smallOptions(mfFourCC("vro2")), "o.mov"));
    args.push_back(out + "/");
    px::CommandResult r = pxflatten(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "4 flattened, 0 refused, 0 failed")) << r.out;
    for (const char* name : {"p1.mov", "p2.mov", "p3.mov"}) {
        SCOPED_TRACE(name);
        const std::string png = dir.file(std::string(name) + ".png");
        px::CommandResult info = pxflatten({"info", out + "/" + name, "--preview-image", png});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        const std::string bytes = hosttest::readFile(png);
        ASSERT_GT(bytes.size(), 24u);
        // Only the size is compared, not the pixels. 32 x 256 can come from the imported image,
        // while a panorama's own preview would measure 128 x 48.
        EXPECT_EQ(hosttest::bigEndian32(bytes, 16), 32u);
        EXPECT_EQ(hosttest::bigEndian32(bytes, 20), 256u);
    }

    // A directory that does not exist is made, as `mkdir -p` would; a preview
    // image that cannot be read stops the batch before any movie or folder.
    r = pxflatten({dir.file("p1.mov"), dir.file("made/here/")});
    // With a single input, the slash at the end makes the target a folder, so the movie lands in
    // it as p1.mov.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(hosttest::TempDir::namesOf(dir.file("made/here")), (std::vector<std::string>{"p1.mov"}));
    r = pxflatten({"--preview-image", dir.file("missing.png"), dir.file("p1.mov"), dir.file("p2.mov"), out});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, "missing.png")) << r.err;
    r = pxflatten({"--preview-image", dir.file("missing.png"), dir.file("p1.mov"), dir.file("empty/")});
    EXPECT_EQ(r.exitCode, 2);
    // The image is checked before the target directory is made, so the refused command leaves no
    // empty folder behind.
    EXPECT_FALSE(hosttest::fileExists(dir.file("empty")));
    // Still the four names of the first batch: the stopped run into the same folder added none.
    EXPECT_EQ(hosttest::TempDir::namesOf(out), (std::vector<std::string>{"o.mov", "p1.mov", "p2.mov", "p3.mov"}));
}

}  // namespace
