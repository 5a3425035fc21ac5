// The progress protocol towards the host, refusals at each point of it, and
// the reserve-and-retry loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "flatten/export_skeleton.h"
#include "flatten_support.h"
#include "movie/output_movie_file.h"
#include "platform/framework.h"

namespace flattest {
namespace {

constexpr MfFixed kOne = 0x10000;

struct Flattening {
    TempDir dir;
    std::string in = dir / "source.mov";
    std::string flat = dir / "flat.mov";
    int16_t result = 0;

    explicit Flattening(MfFourCC kind) {
        const auto status = authoring::writeVrMovie(in, fixtureOptions(kind));
        EXPECT_TRUE(status.ok()) << status.message;
    }
    int16_t run(MfFourCC kind, ProgressRecorder* recorder) {
        OpenedMovie source(in);
        EXPECT_EQ(source.result, 0);
        result = runExporter(kind, source.movie, specFor(flat), nullptr,
                             recorder ? &ProgressRecorder::callback : nullptr, 0);
        return result;
    }
};

TEST(Progress, OpenStepsSamplesAndClose) {
    struct Case {
        MfFourCC kind;
        int32_t stepTotal, steps;
    };
    for (const Case& c : {Case{mfFourCC("vro1"), 10, 5}, Case{mfFourCC("vrp2"), 12, 6}}) {
        SCOPED_TRACE(c.stepTotal);
        Flattening f(c.kind);
        ProgressRecorder recorder;
        ASSERT_EQ(f.run(c.kind, &recorder), 0);
        const auto& calls = recorder.calls;
        ASSERT_GT(calls.size(), size_t(c.steps + 2));
        for (const ProgressCall& call : calls) EXPECT_EQ(call.operation, 1);
        EXPECT_EQ(calls.front().message, 0);
        EXPECT_EQ(calls.front().fraction, 0);
        EXPECT_EQ(calls.back().message, 2);
        EXPECT_EQ(calls.back().fraction, kOne);
        for (int32_t k = 1; k <= c.steps; ++k) {
            EXPECT_EQ(calls[size_t(k)].message, 1);
            EXPECT_EQ(calls[size_t(k)].fraction, mf_ratio_as_fixed(k, c.stepTotal)) << "step " << k;
        }
        // One update per sample written, rising from above one half to one.
        MfFixed last = calls[size_t(c.steps)].fraction;
        EXPECT_EQ(last, kOne / 2);
        for (size_t i = size_t(c.steps) + 1; i + 1 < calls.size(); ++i) {
            EXPECT_EQ(calls[i].message, 1);
            EXPECT_GT(calls[i].fraction, last) << i;
            EXPECT_LE(calls[i].fraction, kOne);
            last = calls[i].fraction;
        }
        EXPECT_EQ(last, kOne);
    }
}

TEST(Progress, NoCallbackRunsTheSame) {
    Flattening f(mfFourCC("vro1"));
    ASSERT_EQ(f.run(mfFourCC("vro1"), nullptr), 0);
    Flattening g(mfFourCC("vro1"));
    ProgressRecorder recorder;
    ASSERT_EQ(g.run(mfFourCC("vro1"), &recorder), 0);
    MovieFile a, b;
    std::string message;
    ASSERT_TRUE(readMovieFile(f.flat, a, message)) << message;
    ASSERT_TRUE(readMovieFile(g.flat, b, message)) << message;
    EXPECT_EQ(a.bytes.size(), b.bytes.size());
}

TEST(Progress, RefusalEndsTheExportRemovesTheFileAndStillCloses) {
    struct Case {
        const char* name;
        MfFourCC kind;
        bool atOpen;
        int32_t atUpdate;
        int16_t value;
        bool afterTheFile;  // refused once the export has made its output file
    };
    // vro1 reports steps 1 and 2 before it makes the file, 3 to 5 after, then
    // one update per view; vro2 makes it after step 3.
    const Case cases[] = {
        {"at the open message", mfFourCC("vro1"), true, 0, 5, false},
        {"at the third step", mfFourCC("vro1"), false, 3, -128, true},
        {"at the fourth sample", mfFourCC("vro1"), false, 5 + 4, 17, true},
        {"at a step before the file", mfFourCC("vro2"), false, 2, -1, false},
        {"at a step after the file", mfFourCC("vro2"), false, 5, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Flattening f(c.kind);
        // A file already there is replaced by the export, or left alone when
        // the export ends before creating its own.
        { std::ofstream(f.flat) << "earlier file"; }
        ProgressRecorder recorder;
        recorder.refuseOpen = c.atOpen;
        recorder.refuseUpdate = c.atUpdate;
        recorder.value = c.value;
        EXPECT_EQ(f.run(c.kind, &recorder), c.value);
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(recorder.calls.back().message, 2);
        EXPECT_EQ(recorder.calls.size(), size_t(c.atUpdate) + 2);
        if (c.afterTheFile) {
            EXPECT_FALSE(fileExists(f.flat));
        } else {
            std::ifstream kept(f.flat);
            std::string text;
            std::getline(kept, text);
            EXPECT_EQ(text, "earlier file");
        }
    }
}

TEST(Progress, CloseRefusalCountsExceptForVr2Panoramas) {
    for (MfFourCC kind : {mfFourCC("vro1"), mfFourCC("vrp2")}) {
        Flattening f(kind);
        ProgressRecorder recorder;
        recorder.refuseClose = true;
        recorder.value = 9;
        EXPECT_EQ(f.run(kind, &recorder), kind == mfFourCC("vrp2") ? 0 : 9);
        MovieFile out;
        std::string message;
        EXPECT_TRUE(readMovieFile(f.flat, out, message)) << message;  // the file stays complete
    }
}

// Progress while a preview is built, for a host that asks for it
// (progressWhileBuilt, from the settings): the panoramas and tours of a
// preview report their steps as without it, and between the step before the
// preview and the one after it also the preview's share, rising.
struct PreviewProgressCase {
    const char* name;
    authoring::VrMovieOptions options;
    int32_t before, stepTotal;  // the preview is built between step `before` and the next
    size_t leastWithin;         // updates at least, between those two
};

std::vector<PreviewProgressCase> previewProgressCases() {
    auto panorama = fixtureOptions(mfFourCC("vrp2"));
    panorama.panoramaWidth = 1024, panorama.panoramaHeight = 128, panorama.tilesAcross = 32, panorama.tilesDown = 4;
    auto tour = fixtureOptions(mfFourCC("vrp2"));
    tour.kind = mfFourCC("vrm2");
    tour.nodeCount = 2;
    tour.sound = false;
    return {
        // 128 tiles drawn in 4 pieces of 32, then the blur.
        {"VR 2.0 panorama of 128 tiles", panorama, 3, 12, 5},
        // 8 tiles in one piece, then the blur.
        {"VR 1.0 panorama", fixtureOptions(mfFourCC("vrp1")), 1, 10, 2},
        // Each node's preview its half of the step.
        {"tour of two nodes", tour, 3, 12, 4},
    };
}

PreviewRequest halfPreview(bool progressWhileBuilt) {
    PreviewRequest request{};
    request.resolutionDivisor = 2;
    request.spatial = {mfFourCC("jpeg"), 0, 24, 0x200};
    request.blur = 1;
    request.progressWhileBuilt = progressWhileBuilt ? 1 : 0;
    return request;
}

int16_t flattenWith(const std::string& in, const std::string& out, MfFourCC kind, const PreviewRequest& request,
                    ProgressRecorder& recorder) {
    OpenedMovie source(in);
    EXPECT_EQ(source.result, 0);
    return runExporter(kind, source.movie, specFor(out), &request, &ProgressRecorder::callback, 0);
}

std::vector<authoring::Bytes> allSamples(const std::string& path) {
    MovieFile file;
    std::string message;
    EXPECT_TRUE(readMovieFile(path, file, message)) << message;
    std::vector<authoring::Bytes> samples;
    for (const TrackInfo& t : file.tracks)
        for (const SampleEntry& s : t.samples) samples.push_back(file.sampleBytes(s));
    return samples;
}

TEST(Progress, APreviewReportsItsShareOnlyToAHostThatAsks) {
    for (const PreviewProgressCase& c : previewProgressCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir / "source.mov";
        ASSERT_TRUE(authoring::writeVrMovie(in, c.options).ok());
        ProgressRecorder stepwise;
        ASSERT_EQ(flattenWith(in, dir / "stepwise.mov", c.options.kind, halfPreview(false), stepwise), 0);
        const std::vector<ProgressCall>& steps = stepwise.calls;
        ProgressRecorder fine;
        ASSERT_EQ(flattenWith(in, dir / "fine.mov", c.options.kind, halfPreview(true), fine), 0);

        // Without asking: exactly one update per step.
        for (int32_t k = 1; k <= c.before + 1; ++k)
            EXPECT_EQ(steps.at(size_t(k)).fraction, mf_ratio_as_fixed(k, c.stepTotal)) << "step " << k;

        // Asking: the same updates, with the preview's between those two steps.
        const MfFixed from = mf_ratio_as_fixed(c.before, c.stepTotal);
        const MfFixed to = mf_ratio_as_fixed(c.before + 1, c.stepTotal);
        const auto isStep = [from](const ProgressCall& call) { return call.message == 1 && call.fraction == from; };
        const auto isWithin = [from, to](const ProgressCall& call) {
            return call.message == 1 && call.fraction > from && call.fraction < to;
        };
        const auto step = std::find_if(fine.calls.begin(), fine.calls.end(), isStep);
        ASSERT_NE(step, fine.calls.end());
        const auto end = std::find_if_not(step + 1, fine.calls.end(), isWithin);
        const std::vector<ProgressCall> within(step + 1, end);
        for (size_t i = 1; i < within.size(); ++i) EXPECT_GT(within[i].fraction, within[i - 1].fraction) << i;
        std::vector<ProgressCall> others(fine.calls.begin(), step + 1);
        others.insert(others.end(), end, fine.calls.end());
        EXPECT_GE(within.size(), c.leastWithin);
        EXPECT_LE(within.size(), 64u);
        ASSERT_EQ(others.size(), steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(others[i].message, steps[i].message) << i;
            EXPECT_EQ(others[i].fraction, steps[i].fraction) << i;
        }
        // A preview drawn in pieces is the one drawn at once.
        EXPECT_EQ(allSamples(dir / "fine.mov"), allSamples(dir / "stepwise.mov"));
    }
}

TEST(Progress, ARefusalWhileThePreviewIsBuiltEndsTheExport) {
    for (const PreviewProgressCase& c : previewProgressCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir / "source.mov", out = dir / "flat.mov";
        ASSERT_TRUE(authoring::writeVrMovie(in, c.options).ok());
        ProgressRecorder recorder;
        recorder.refuseUpdate = c.before + 2;  // the preview's second update
        recorder.value = kMfUserCanceled;
        EXPECT_EQ(flattenWith(in, out, c.options.kind, halfPreview(true), recorder), kMfUserCanceled);
        // Open, the steps before, two updates of the preview, then only the close.
        ASSERT_EQ(recorder.calls.size(), size_t(c.before) + 4);
        const ProgressCall& refused = recorder.calls[size_t(c.before) + 2];
        EXPECT_GT(refused.fraction, mf_ratio_as_fixed(c.before, c.stepTotal));
        EXPECT_LT(refused.fraction, mf_ratio_as_fixed(c.before + 1, c.stepTotal));
        EXPECT_EQ(recorder.calls.back().message, 2);
        EXPECT_FALSE(fileExists(out));
    }
}

// A VR 1.0 object whose views lie in one chunk: its movie resource is small,
// while the flattened one needs a chunk per view, so the first reserve
// cannot hold it.
authoring::MovieSpec oneChunkObject() {
    authoring::MovieSpec spec;
    EXPECT_TRUE(authoring::buildVrMovie(fixtureOptions(mfFourCC("vro1")), spec).ok());
    auto& track = spec.tracks.at(0);
    authoring::Bytes all;
    size_t size = track.samples.at(0).data.size();
    for (auto& s : track.samples) {
        s.data.resize(size, 0);  // equal sizes, so that one entry describes them
        all.insert(all.end(), s.data.begin(), s.data.end());
    }
    authoring::SampleSpec one = track.samples[0];
    one.data = all;
    one.sampleCount = int32_t(track.samples.size());
    track.samples = {one};
    return spec;
}

TEST(ReserveLoop, TooSmallAReserveIsGrownByHalfAndTheLayoutMoves) {
    TempDir dir;
    const std::string in = dir / "source.mov", flat = dir / "flat.mov";
    writeFixture(in, oneChunkObject());
    ProgressRecorder recorder;
    int32_t firstReserve = 0;
    {
        OpenedMovie source(in);
        ASSERT_EQ(source.result, 0);
        MovieObject wrapped(source.movie);
        firstReserve = reserveSizeForMovie(wrapped);
        ASSERT_EQ(runExporter(mfFourCC("vro1"), source.movie, specFor(flat), nullptr, &ProgressRecorder::callback, 0),
                  0);
    }
    MovieFile out;
    std::string message;
    ASSERT_TRUE(readMovieFile(flat, out, message)) << message;
    const uint32_t reserve = uint32_t(out.atoms.at(0).size + out.atoms.at(1).size + 8);
    EXPECT_EQ(reserve, uint32_t(firstReserve + firstReserve / 2));
    uint64_t first = UINT64_MAX;
    for (const SampleEntry& s : out.tracks.at(0).samples) first = std::min(first, s.offset);
    EXPECT_EQ(first, reserve + 16);

    // Steps 1 and 2, then 3 and 4 of the discarded attempt; the second
    // attempt's 3 and 4 are not reported again, so progress never goes back.
    std::vector<MfFixed> steps;
    for (size_t i = 1; i <= 5; ++i) steps.push_back(recorder.calls.at(i).fraction);
    std::vector<MfFixed> expected;
    for (int32_t k : {1, 2, 3, 4, 5}) expected.push_back(mf_ratio_as_fixed(k, 10));
    EXPECT_EQ(steps, expected);
    for (size_t i = 1; i < recorder.calls.size(); ++i)
        EXPECT_GE(recorder.calls[i].fraction, recorder.calls[i - 1].fraction) << i;
}

// Views of 128 x 128 uncompressed pixels (12 pages each) in one chunk: the
// first reserve is too small, and every view can keep its source's place
// within a page. The reserve is the rule's (grown by half until the movie
// resource fits) plus less than a page of padding, never less, and the views
// stand at their source's offset within a page.
TEST(ReserveLoop, PagePaddingAlignsTheViewsAndKeepsTheRulesReserve) {
    TempDir dir;
    const std::string in = dir / "source.mov", flat = dir / "flat.mov";
    auto options = fixtureOptions(mfFourCC("vro1"));
    options.codec = authoring::TileCodec::Raw;
    options.viewWidth = 128, options.viewHeight = 128;
    authoring::MovieSpec spec;
    ASSERT_TRUE(authoring::buildVrMovie(options, spec).ok());
    auto& track = spec.tracks.at(0);
    authoring::SampleSpec one = track.samples.at(0);
    one.data.clear();
    for (auto& s : track.samples) one.data.insert(one.data.end(), s.data.begin(), s.data.end());
    one.sampleCount = int32_t(track.samples.size());
    track.samples = {one};
    writeFixture(in, spec);
    int32_t firstReserve = 0;
    {
        OpenedMovie source(in);
        ASSERT_EQ(source.result, 0);
        MovieObject wrapped(source.movie);
        firstReserve = reserveSizeForMovie(wrapped);
        ASSERT_EQ(runExporter(mfFourCC("vro1"), source.movie, specFor(flat), nullptr, nullptr, 0), 0);
    }
    MovieFile src, out;
    std::string message;
    ASSERT_TRUE(readMovieFile(in, src, message)) << message;
    ASSERT_TRUE(readMovieFile(flat, out, message)) << message;
    const int64_t moov = int64_t(out.atoms.at(0).size);
    const int64_t reserve = int64_t(out.atoms.at(0).size + out.atoms.at(1).size + 8);
    int64_t rule = firstReserve;
    while (rule < moov + 16) rule += rule / 2;
    EXPECT_GT(rule, firstReserve);  // the first guess was too small
    EXPECT_GE(reserve, rule);
    EXPECT_LT(reserve - rule, 4096);
    const auto& from = src.tracks.at(0).samples;
    const auto& to = out.tracks.at(0).samples;
    ASSERT_EQ(from.size(), to.size());
    ASSERT_GE(from.size(), 36u);
    for (size_t i = 0; i < from.size(); ++i)
        EXPECT_EQ((int64_t(from[i].offset) - int64_t(to[i].offset)) % 4096, 0) << "view " << i;
    // The padding lengthens the 'free' atom.
    EXPECT_EQ(out.atoms.at(1).type, mfFourCC("free"));
}

// The same trick for a VR 2.0 panorama of many uncompressed tiles: its image
// and hot-spot tiles lie in one chunk each.
authoring::MovieSpec oneChunkPanorama() {
    auto options = fixtureOptions(mfFourCC("vrp2"));
    options.codec = authoring::TileCodec::Raw;
    options.panoramaWidth = 1024, options.panoramaHeight = 32, options.tilesAcross = 128, options.tilesDown = 1;
    options.sound = false;
    authoring::MovieSpec spec;
    EXPECT_TRUE(authoring::buildVrMovie(options, spec).ok());
    for (auto& track : spec.tracks) {
        if (track.samples.size() < 2) continue;
        // Hot-spot tiles are compressed, each its own size: not one run of equal samples.
        bool equal = true;
        for (const auto& s : track.samples) equal = equal && s.data.size() == track.samples[0].data.size();
        if (!equal) continue;
        authoring::SampleSpec one = track.samples[0];
        one.data.clear();
        for (auto& s : track.samples) one.data.insert(one.data.end(), s.data.begin(), s.data.end());
        one.sampleCount = int32_t(track.samples.size());
        track.samples = {one};
    }
    return spec;
}

TEST(ReserveLoop, ARetryKeepsThePreviewAndPlacesItAfresh) {
    TempDir dir;
    const std::string in = dir / "source.mov", flat = dir / "flat.mov";
    writeFixture(in, oneChunkPanorama());
    PreviewRequest request{};
    request.resolutionDivisor = 2;
    request.spatial = {mfFourCC("jpeg"), 0, 24, 0x200};
    int32_t firstReserve = 0;
    {
        OpenedMovie source(in);
        ASSERT_EQ(source.result, 0);
        MovieObject wrapped(source.movie);
        firstReserve = reserveSizeForMovie(wrapped);
        ASSERT_EQ(runExporter(mfFourCC("vrp2"), source.movie, specFor(flat), &request, nullptr, 0), 0);
    }
    MovieFile out;
    std::string message;
    ASSERT_TRUE(readMovieFile(flat, out, message)) << message;
    const uint32_t reserve = uint32_t(out.atoms.at(0).size + out.atoms.at(1).size + 8);
    EXPECT_GE(reserve, uint32_t(firstReserve + firstReserve / 2));
    // World, node, then the preview right behind them; the node names it as
    // its second image track, and no reference of the discarded attempt is left.
    ASSERT_EQ(out.tracks.size(), 5u);
    const TrackInfo& world = out.tracks[0];
    const TrackInfo& node = out.tracks[1];
    const TrackInfo& preview = out.tracks[4];
    EXPECT_EQ(world.samples.at(0).offset, reserve + 16);
    EXPECT_EQ(node.samples.at(0).offset, world.samples.at(0).offset + world.samples.at(0).size);
    EXPECT_EQ(preview.samples.at(0).offset, node.samples.at(0).offset + node.samples.at(0).size);
    EXPECT_EQ(out.referencesOf(node, fourCC("imgt")), (std::vector<uint32_t>{out.tracks[2].id, preview.id}));
    EXPECT_EQ(node.references.size(), 2u);
}

TEST(ReserveLoop, AMovieResourceThatLeavesNoRoomForTheHeadersDoesNotFit) {
    TempDir dir;
    ExportRun run(mf_new_movie(0), specFor(dir / "out.mov"), nullptr, 0, ExportTraits{});
    run.reserve = 4096;
    run.createOutput();
    run.beginAttempt();
    MovieObject probe(run.destination.movie);
    const int32_t m = movieResourceSize(probe);
    for (int32_t room : {0, 8, 15, 16, 40}) {
        run.reserve = m + room;
        EXPECT_EQ(run.writeMovieResource(), room < 16 ? kMfDiskFull : 0) << room;
    }
    mf_dispose_movie(run.hostMovie);
}

}  // namespace
}  // namespace flattest
