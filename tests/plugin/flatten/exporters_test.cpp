// The four exporters, each flattening a fixture movie: the file's layout, the
// streaming order of the laid-out samples, every sample's bytes, and what the
// flattened movie keeps of the source (tracks, references, settings).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "flatten_support.h"
#include "movie/vr_records.h"
#include "platform/framework.h"

namespace flattest {
namespace {

using authoring::MovieSpec;

// 8 tiles, default pan 180 of 0..360. Stored rotated (VR 1.0) the first tile
// holds the minimum pan; 'hcyl' (the VR 2.0 fixtures) starts at the maximum pan.
const std::vector<int32_t> kPanoramaOrder = {5, 4, 6, 3, 7, 2, 8, 1};
// With 8 tiles of 45 degrees, counting down from 360 puts 180..225 in tile 4, counting up from 0
// puts it in tile 5. Both orders start with that tile and then alternate outward, so each entry
// here is 9 minus the entry above.
const std::vector<int32_t> kHorizontalCylinderOrder = {4, 5, 3, 6, 2, 7, 1, 8};
// 12 x 3 views, default pan 0 and tilt 0: row 2 first, led by columns 1, 4, 7, 10.
const std::vector<int32_t> kObjectOrder = {13, 16, 19, 22, 14, 15, 17, 18, 20, 21, 23, 24, 1,  4,  7,  10, 2,  3,
                                           5,  6,  8,  9,  11, 12, 25, 28, 31, 34, 26, 27, 29, 30, 32, 33, 35, 36};

// Plain file order: the numbers 1 to n, since samples are numbered from 1; empty for n = 0.
std::vector<int32_t> sampleOrder(size_t n) {
    std::vector<int32_t> order;
    for (size_t i = 1; i <= n; ++i) order.push_back(int32_t(i));
    return order;
}

// The pointer leads into f.tracks, so it holds only as long as that vector is neither changed nor
// destroyed. Null when no track has the type.
const TrackInfo* firstOfType(const MovieFile& f, const char* type) {
    for (const TrackInfo& t : f.tracks)
        if (t.mediaType == fourCC(type)) return &t;
    return nullptr;
}

// Which source track each output track stands for, and the laid-out tracks
// with the order their samples must have in the media data.
struct Plan {
    std::vector<const TrackInfo*> sources;  // per output track; null for the preview
    struct Block {
        const TrackInfo* source;  // null for the preview
        std::vector<int32_t> order;
    };
    // In the order of the media data, which differs from the track order in "sources": a VR 2.0
    // image is the third track but its samples come last.
    std::vector<Block> blocks;
};

// Works out the expected output from the source alone, without looking at the flattened file. The
// plan keeps pointers into src.tracks, so src has to outlive it unchanged.
Plan planFor(MfFourCC kind, const MovieFile& src, bool preview) {
    Plan plan;
    std::vector<const TrackInfo*> laid;
    auto byId = [&](uint32_t id) { return src.trackById(id); };
    if (kind == mfFourCC("vrp2") || kind == mfFourCC("vro2")) {
        const bool panorama = kind == mfFourCC("vrp2");
        const TrackInfo* world = firstOfType(src, "pnvx");
        const TrackInfo* node = firstOfType(src, panorama ? "pano" : "obje");
        // The first 'imgt' reference is the picture track; a flattened node may name a preview
        // behind it. at(0) throws when there is no reference, which fails the test.
        const TrackInfo* image = byId(src.referencesOf(*node, fourCC("imgt")).at(0));
        const auto hotRefs = src.referencesOf(*node, fourCC("hott"));
        const TrackInfo* hot = hotRefs.empty() ? nullptr : byId(hotRefs[0]);
        // The order of the output's tracks: world, node, image, then the hot spots if there are
        // any. Tests that read tracks.at(1) or at(2) rely on it.
        laid = {world, node, image};
        if (hot) laid.push_back(hot);
        plan.sources = laid;
        // The preview's track follows the laid-out ones and precedes the copied ones; null marks
        // it, as it has no source.
        if (preview) plan.sources.push_back(nullptr);
        // For the 12 x 3 object, row 2 is samples 13 to 24. Its columns 1, 4, 7 and 10 give 13,
        // 16, 19, 22, the rest of the row follows, and rows 1 and 3 are treated the same way.
        const std::vector<int32_t>& tiles = panorama ? kHorizontalCylinderOrder : kObjectOrder;
        plan.blocks.push_back({world, sampleOrder(world->samples.size())});
        plan.blocks.push_back({node, sampleOrder(node->samples.size())});
        if (preview) plan.blocks.push_back({nullptr, {1}});
        // The hot spots of a panorama are tiles and follow the tile order; those of an object stay
        // in file order.
        if (hot) plan.blocks.push_back({hot, panorama ? kHorizontalCylinderOrder : sampleOrder(hot->samples.size())});
        plan.blocks.push_back({image, tiles});
    } else if (kind == mfFourCC("vrp1")) {
        const TrackInfo* pano = firstOfType(src, "STpn");
        const Bytes& d = pano->descriptions.at(0);
        // A VR 1.0 panorama names its tracks by ID inside its sample description: the scene at
        // byte 20, the hot spots at byte 52, where 0 means none.
        const TrackInfo* scene = byId(be32(&d[20]));
        const TrackInfo* hot = be32(&d[52]) ? byId(be32(&d[52])) : nullptr;
        laid = {pano};
        if (hot) laid.push_back(hot);
        laid.push_back(scene);
        plan.sources = laid;
        // Here tracks and media data share one order: panorama, hot spots, scene.
        plan.blocks.push_back({pano, {1}});
        if (hot) plan.blocks.push_back({hot, kPanoramaOrder});
        plan.blocks.push_back({scene, kPanoramaOrder});
    } else {
        // A VR 1.0 object lays out only its first video track; the source's other tracks are
        // expected as copies.
        const TrackInfo* video = firstOfType(src, "vide");
        laid = {video};
        plan.sources = laid;
        plan.blocks.push_back({video, kObjectOrder});
    }
    // What is not laid out follows in source order. Addresses are compared, which works because
    // "laid" points into this same vector.
    for (const TrackInfo& t : src.tracks)
        if (std::find(laid.begin(), laid.end(), &t) == laid.end()) plan.sources.push_back(&t);
    return plan;
}

struct Layout {
    uint32_t moovSize = 0, reserve = 0, end = 0;
};

// Movie resource at 0, the 'free' atom with its filler, the 'mdat' header at
// R - 8 with size 0, the laid-out samples back to back from R + 16 in the
// planned order, the copied tracks' media behind them.
Layout checkLayout(const MovieFile& out, const Plan& plan, const char* filler) {
    Layout layout;
    EXPECT_GE(out.atoms.size(), 3u);
    // The checks below index three atoms, so a shorter file stops here with a layout of zeros.
    if (out.atoms.size() < 3) return layout;
    EXPECT_EQ(out.atoms[0].type, fourCC("moov"));
    EXPECT_EQ(out.atoms[0].offset, 0u);
    layout.moovSize = uint32_t(out.atoms[0].size);
    EXPECT_EQ(out.atoms[1].type, fourCC("free"));
    EXPECT_EQ(out.atoms[1].offset, layout.moovSize);
    const uint32_t p = uint32_t(out.atoms[1].size);
    // R, the position just behind the 'mdat' header. With a movie resource of 1000 bytes and a
    // 'free' atom of 24, the header stands at 1024, R is 1032 and the samples start at 1048.
    layout.reserve = layout.moovSize + p + 8;
    EXPECT_EQ(out.atoms[2].type, fourCC("mdat"));
    EXPECT_EQ(out.atoms[2].offset, layout.reserve - 8);
    // A size of 0 means that the atom reaches to the end of the file.
    EXPECT_EQ(out.atoms[2].size, 0u);
    // Whole four-byte fillers behind the atom's 8-byte header: a size of 24 gives 4. Below 12
    // there is no room for one, and the test also keeps the unsigned subtraction from wrapping.
    const uint32_t fillers = p >= 12 ? (p - 8) / 4 : 0;
    for (uint32_t j = 0; j < fillers; ++j)
        EXPECT_EQ(be32(&out.bytes[layout.moovSize + 8 + 4 * j]), fourCC(filler)) << "filler " << j;

    uint64_t at = layout.reserve + 16;
    for (size_t b = 0; b < plan.blocks.size(); ++b) {
        // Turns the block's source into the index of its output track. A null source finds the
        // preview's place in the same way.
        const TrackInfo& t = out.tracks.at(
            size_t(std::find(plan.sources.begin(), plan.sources.end(), plan.blocks[b].source) - plan.sources.begin()));
        EXPECT_EQ(t.samples.size(), plan.blocks[b].order.size()) << "block " << b;
        for (int32_t i : plan.blocks[b].order) {
            // A track that is too short was already reported by the count above; this only keeps
            // the index in range.
            if (size_t(i) > t.samples.size()) break;
            EXPECT_EQ(t.samples[size_t(i) - 1].offset, at) << "block " << b << " sample " << i;
            // Each sample has to start where the one before it ended, across block borders as
            // well, so a gap or an overlap shows at the first sample behind it.
            at += t.samples[size_t(i) - 1].size;
        }
    }
    layout.end = uint32_t(at);
    uint64_t fileEnd = at;
    for (size_t i = 0; i < out.tracks.size(); ++i) {
        // The preview counts as laid out too: its null source equals that of its block.
        const bool laid = std::any_of(plan.blocks.begin(), plan.blocks.end(),
                                      [&](const Plan::Block& b) { return b.source == plan.sources[i]; });
        if (laid) continue;
        for (const SampleEntry& s : out.tracks[i].samples) {
            // Copied tracks may hold their samples in whatever order they like, as long as these
            // lie behind the laid-out ones.
            EXPECT_GE(s.offset, at) << "copied track " << out.tracks[i].id;
            fileEnd = std::max(fileEnd, s.offset + s.size);
        }
    }
    // The file has to end with its last sample, so bytes appended behind the media fail here.
    EXPECT_EQ(out.bytes.size(), fileEnd);
    return layout;
}

// Tracks, samples, references and settings that the flattened movie keeps.
// Source track IDs in changedSample have their first sample rewritten, those
// in changedDescription their description.
void checkKept(const MovieFile& src, const MovieFile& out, const Plan& plan,
               const std::vector<uint32_t>& changedSample = {}, const std::vector<uint32_t>& changedDescription = {}) {
    // The loops index both lists together, so a different number of tracks ends the check.
    ASSERT_EQ(out.tracks.size(), plan.sources.size());
    // Source track ID to output track ID. Filled completely before the references are compared,
    // since a track may refer to one that comes later.
    std::map<uint32_t, uint32_t> idMap;
    for (size_t i = 0; i < out.tracks.size(); ++i)
        if (plan.sources[i]) idMap[plan.sources[i]->id] = out.tracks[i].id;
    for (size_t i = 0; i < out.tracks.size(); ++i) {
        const TrackInfo* s = plan.sources[i];
        const TrackInfo& o = out.tracks[i];
        if (s == nullptr) continue;
        SCOPED_TRACE("source track " + std::to_string(s->id));
        EXPECT_EQ(o.mediaType, s->mediaType);
        EXPECT_EQ(o.enabled, s->enabled);
        EXPECT_EQ(o.layer, s->layer);
        ASSERT_EQ(o.samples.size(), s->samples.size());
        const bool rewritten = std::count(changedSample.begin(), changedSample.end(), s->id) > 0;
        // A rewritten first sample is left out, its duration included; the samples behind it must
        // still match byte for byte.
        for (size_t k = rewritten ? 1 : 0; k < s->samples.size(); ++k) {
            EXPECT_EQ(out.sampleBytes(o.samples[k]), src.sampleBytes(s->samples[k])) << "sample " << k + 1;
            EXPECT_EQ(o.samples[k].duration, s->samples[k].duration) << "sample " << k + 1;
        }
        if (std::count(changedDescription.begin(), changedDescription.end(), s->id) == 0) {
            EXPECT_EQ(o.descriptions, s->descriptions);
        }
        for (const auto& ref : s->references) {
            std::vector<uint32_t> expected;
            // Expected references are translated into output IDs; one to an ID without an output
            // track is expected as 0.
            for (uint32_t id : ref.second) expected.push_back(idMap.count(id) ? idMap[id] : 0);
            std::vector<uint32_t> got = out.referencesOf(o, ref.first);
            // The output may have more references at the end: a node that names {image, preview}
            // is cut to {image} before the comparison. A list that is too short is not filled up
            // and still fails.
            got.resize(std::min(got.size(), expected.size()));
            EXPECT_EQ(got, expected) << "references of one type";
        }
    }
    EXPECT_EQ(out.timeScale, src.timeScale);
    // Each source item has to be there, wherever it stands; items that the output has in addition
    // are accepted.
    for (const auto& item : src.userData)
        EXPECT_TRUE(std::count(out.userData.begin(), out.userData.end(), item) > 0) << "user data item";
}

// A second opinion on the media from a reader other than the test's own: the packets of each
// source stream must turn up unchanged. extraStreams is 1 where a preview track was added.
void checkWithFfprobe(const std::string& source, const std::string& flattened, size_t extraStreams) {
    std::string error;
    const auto before = packetHashes(source, error);
    const auto after = packetHashes(flattened, error);
    EXPECT_EQ(error, "");
    // Without streams in the source the loop below would check nothing and pass.
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(after.size(), before.size() + extraStreams);
    // Searched for and not compared by position, because flattening changes the order of the
    // tracks.
    for (const auto& stream : before)
        EXPECT_TRUE(std::count(after.begin(), after.end(), stream) > 0) << "a stream's packets changed";
}

// A movie kind with the four characters expected to fill its 'free' atom.
struct Kind {
    MfFourCC kind;
    const char* filler;
};

// Found by GoogleTest when it prints a parameter, so a failure shows "vrp2" and not the struct's
// raw bytes.
void PrintTo(const Kind& k, std::ostream* os) {
    *os << char(k.kind >> 24) << char(k.kind >> 16) << char(k.kind >> 8) << char(k.kind);
}

class Exporters : public ::testing::TestWithParam<Kind> {};

TEST_P(Exporters, FlattenIntoTheStreamingLayout) {
    const Kind k = GetParam();
    TempDir dir;
    const std::string in = dir / "source.mov", flat = dir / "flat.mov";
    ASSERT_TRUE(authoring::writeVrMovie(in, fixtureOptions(k.kind)).ok());
    MovieFile src, out;
    std::string message;
    ASSERT_TRUE(readMovieFile(in, src, message)) << message;
    {
        // Lives only in this block, so the source is no longer held when the output is read.
        OpenedMovie source(in);
        ASSERT_EQ(source.result, 0);
        ASSERT_EQ(runExporter(k.kind, source.movie, specFor(flat), nullptr, nullptr, 0), 0);
    }
    ASSERT_TRUE(readMovieFile(flat, out, message)) << message;
    const Plan plan = planFor(k.kind, src, false);
    checkLayout(out, plan, k.filler);
    if (k.kind == mfFourCC("vrp1")) {
        // The description names the twins in the output; the rest of it is kept.
        const TrackInfo* pano = firstOfType(src, "STpn");
        // Only the description may differ. The comparison with the two track IDs blanked, below,
        // then pins down the rest of it.
        checkKept(src, out, plan, {}, {pano->id});
        Bytes d = out.tracks.at(0).descriptions.at(0), s = pano->descriptions.at(0);
        EXPECT_EQ(be32(&d[52]), out.tracks.at(1).id);
        EXPECT_EQ(be32(&d[20]), out.tracks.at(2).id);
        // Blanks the two four-byte IDs in both copies: they name source tracks on one side and
        // output tracks on the other, so they may differ while the other bytes may not.
        std::memset(&d[20], 0, 4), std::memset(&d[52], 0, 4), std::memset(&s[20], 0, 4), std::memset(&s[52], 0, 4);
        EXPECT_EQ(d, s);
    } else {
        checkKept(src, out, plan);
    }
    checkWithFfprobe(in, flat, 0);

    // Opens the result through the framework as well, so that the file is accepted by more than
    // the test's own parser.
    OpenedMovie reread(flat);
    ASSERT_EQ(reread.result, 0);
    EXPECT_EQ(size_t(mf_get_movie_track_count(reread.movie)), out.tracks.size());
}

// kScaledKinds picks from this table by index, so a new kind belongs at the end.
const Kind kKinds[] = {
    {mfFourCC("vrp2"), "pdng"}, {mfFourCC("vrp1"), "xfll"}, {mfFourCC("vro2"), "xfll"}, {mfFourCC("vro1"), "xfll"}};

// Test names may hold only letters, digits and underscores, which the four characters of these
// kinds satisfy.
std::string kindName(const ::testing::TestParamInfo<Kind>& info) {
    const uint32_t k = info.param.kind;
    return std::string(1, char(k >> 24)) + char(k >> 16) + char(k >> 8) + char(k);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, Exporters, ::testing::ValuesIn(kKinds), kindName);

// Media time scales other than the movie's (tracks of 30 and of 1000 units a
// second in a movie of 600): the same layout and order, every sample kept;
// flattening the result again gives the same order.
// Uneven: a scale in which a view of 60 movie units is no whole number of
// media units (25 a second: 2.5), so the views last 2 and 3 units in turn and
// every other view starts between two multiples of the record's view duration:
// each view is still the sample playing at its time.
struct ScaledKind {
    Kind kind;
    int32_t mediaScale;
    bool uneven = false;
};

void PrintTo(const ScaledKind& k, std::ostream* os) {
    PrintTo(k.kind, os);
    *os << " media " << k.mediaScale << (k.uneven ? " uneven" : "");
}

class ScaledMedia : public ::testing::TestWithParam<ScaledKind> {};

TEST_P(ScaledMedia, KeepTheLayoutAndFlattenAgainTheSame) {
    const ScaledKind k = GetParam();
    TempDir dir;
    const std::string in = dir / "source.mov", flat = dir / "flat.mov", again = dir / "again.mov";
    MovieSpec spec;
    ASSERT_TRUE(authoring::buildVrMovie(fixtureOptions(k.kind.kind), spec).ok());
    // The scaling below divides by 600, so the fixture must have that scale.
    ASSERT_EQ(spec.timeScale, 600);
    for (auto& track : spec.tracks) {
        // Sound keeps its own time scale and durations; the scaling is meant for the VR and
        // picture media.
        if (track.mediaType == fourCC("soun")) continue;
        ASSERT_EQ(track.timeScale, 600);
        track.timeScale = k.mediaScale;
        // Tracks with a single sample run skip this branch and are scaled exactly below.
        if (k.uneven && track.samples.size() > 1) {
            // One sample spec per view, 2 and 3 units in turn.
            std::vector<authoring::SampleSpec> split;
            for (const auto& run : track.samples)
                for (int32_t i = 0; i < run.sampleCount; ++i) {
                    authoring::SampleSpec one = run;
                    one.sampleCount = 1;
                    // A run keeps its samples' bytes in one block of equal parts: 300 bytes for 3
                    // samples are cut at 100 and 200.
                    const size_t each = run.data.size() / size_t(run.sampleCount);
                    one.data.assign(run.data.begin() + long(each * size_t(i)),
                                    run.data.begin() + long(each * size_t(i + 1)));
                    // The parity of the views split so far, so that 2 and 3 go on alternating from
                    // one run to the next. 36 views make 18 x 5 = 90 units at 25 a second, the
                    // same 3.6 seconds as 36 x 60 at 600.
                    one.duration = split.size() % 2 == 0 ? 2 : 3;
                    split.push_back(one);
                }
            track.samples = split;
            continue;
        }
        for (auto& sample : track.samples) {
            // The scaled duration has to be a whole number. 60 units become 3 at a scale of 30 and
            // 100 at 1000.
            ASSERT_EQ(int64_t(sample.duration) * k.mediaScale % 600, 0);
            sample.duration = int32_t(int64_t(sample.duration) * k.mediaScale / 600);
        }
    }
    writeFixture(in, spec);
    MovieFile src, out, out2;
    std::string message;
    ASSERT_TRUE(readMovieFile(in, src, message)) << message;
    {
        OpenedMovie source(in);
        ASSERT_EQ(source.result, 0);
        ASSERT_EQ(runExporter(k.kind.kind, source.movie, specFor(flat), nullptr, nullptr, 0), 0);
    }
    ASSERT_TRUE(readMovieFile(flat, out, message)) << message;
    const Plan plan = planFor(k.kind.kind, src, false);
    checkLayout(out, plan, k.kind.filler);
    if (k.kind.kind == mfFourCC("vrp1")) {
        checkKept(src, out, plan, {}, {firstOfType(src, "STpn")->id});
    } else {
        checkKept(src, out, plan);
    }
    for (size_t i = 0; i < out.tracks.size(); ++i) {
        if (plan.sources[i]) {
            // A track's media keeps its own scale; it is not converted to that of the movie.
            EXPECT_EQ(out.tracks[i].mediaTimeScale, plan.sources[i]->mediaTimeScale);
        }
    }
    checkWithFfprobe(in, flat, 0);

    {
        OpenedMovie source(flat);
        ASSERT_EQ(source.result, 0);
        ASSERT_EQ(runExporter(k.kind.kind, source.movie, specFor(again), nullptr, nullptr, 0), 0);
    }
    ASSERT_TRUE(readMovieFile(again, out2, message)) << message;
    // The first output is now the source, and its plan is read from its own tracks and references.
    // The picture and hot-spot tracks thus have to be found again through the IDs that the first
    // flattening wrote.
    checkLayout(out2, planFor(k.kind.kind, out, false), k.kind.filler);
    checkWithFfprobe(flat, again, 0);
}

const ScaledKind kScaledKinds[] = {{kKinds[0], 30},       {kKinds[0], 1000},    {kKinds[1], 30}, {kKinds[1], 1000},
                                   {kKinds[2], 30},       {kKinds[2], 1000},    {kKinds[3], 30}, {kKinds[3], 1000},
                                   {kKinds[2], 25, true}, {kKinds[3], 25, true}};

INSTANTIATE_TEST_SUITE_P(AllKinds, ScaledMedia, ::testing::ValuesIn(kScaledKinds),
                         [](const ::testing::TestParamInfo<ScaledKind>& info) {
                             // Gives names such as "vro2_media25_uneven". The scale and the suffix
                             // are needed because a kind occurs more than once in the table and
                             // names must be unique.
                             const uint32_t c = info.param.kind.kind;
                             return std::string(1, char(c >> 24)) + char(c >> 16) + char(c >> 8) + char(c) + "_media" +
                                    std::to_string(info.param.mediaScale) + (info.param.uneven ? "_uneven" : "");
                         });

// A preview built from the panorama at a quarter of its size, 64 x 16 for 256 x 64. importPreview
// is 0, so no file has to be chosen.
PreviewRequest quarterPreview() {
    PreviewRequest r{};
    r.resolutionDivisor = 4;
    r.spatial = {mfFourCC("jpeg"), 0, 24, 0x200};
    r.blur = 1;
    r.importPreview = 0;
    return r;
}

TEST(PanoramaV2, PreviewBecomesADisabledImageTrackOfTheNode) {
    TempDir dir;
    const std::string in = dir / "source.mov", flat = dir / "flat.mov";
    ASSERT_TRUE(authoring::writeVrMovie(in, fixtureOptions(mfFourCC("vrp2"))).ok());
    MovieFile src, out;
    std::string message;
    ASSERT_TRUE(readMovieFile(in, src, message)) << message;
    const PreviewRequest request = quarterPreview();
    {
        OpenedMovie source(in);
        ASSERT_EQ(runExporter(mfFourCC("vrp2"), source.movie, specFor(flat), &request, nullptr, 0), 0);
    }
    ASSERT_TRUE(readMovieFile(flat, out, message)) << message;
    const Plan plan = planFor(mfFourCC("vrp2"), src, true);
    checkLayout(out, plan, "pdng");
    const TrackInfo* node = firstOfType(src, "pano");
    // The node's first sample is exempt because it now mentions the preview; its contents are
    // checked separately below.
    checkKept(src, out, plan, {node->id});
    checkWithFfprobe(in, flat, 1);

    // The only null in the plan marks the preview, so its place does not depend on whether the
    // fixture has a hot-spot track.
    const size_t previewAt =
        size_t(std::find(plan.sources.begin(), plan.sources.end(), nullptr) - plan.sources.begin());
    const TrackInfo& preview = out.tracks.at(previewAt);
    const TrackInfo& image = out.tracks.at(2);
    EXPECT_EQ(preview.mediaType, fourCC("vide"));
    EXPECT_FALSE(preview.enabled);
    EXPECT_EQ(preview.width, (256u / 4) << 16);
    EXPECT_EQ(preview.height, (64u / 4) << 16);
    EXPECT_EQ(preview.mediaTimeScale, image.mediaTimeScale);
    ASSERT_EQ(preview.samples.size(), 1u);

    // The node twin names the image track first and the preview next, and its
    // sample says so in its first 'tref' atom.
    const TrackInfo& nodeOut = out.tracks.at(1);
    EXPECT_EQ(out.referencesOf(nodeOut, fourCC("imgt")), (std::vector<uint32_t>{image.id, preview.id}));
    const Bytes sample = out.sampleBytes(nodeOut.samples.at(0));
    // The atom functions work on a handle, so the sample's bytes are copied into one and read as
    // an atom container.
    MfHandle h = mf_new_handle(int32_t(sample.size()));
    std::memcpy(*h, sample.data(), sample.size());
    MfAtom tref = mf_find_child_atom_by_index(h, 0, fourCC("tref"), 1, nullptr);
    ASSERT_NE(tref, 0);
    int32_t size = 0;
    void* data = nullptr;
    ASSERT_EQ(mf_get_atom_data_pointer(h, tref, &size, &data), 0);
    const uint8_t expected[10] = {'i', 'm', 'g', 't', 0x80, 0, 0, 0, 0, 2};
    ASSERT_EQ(size, 10);
    EXPECT_EQ(0, std::memcmp(data, expected, 10));
    // The node's own data has to survive the rewriting that added the 'tref' atom.
    EXPECT_NE(mf_find_child_atom(h, 0, fourCC("pdat"), 1, nullptr), 0);
    mf_dispose_handle(h);
}

TEST(PanoramaV1, PreviewTravelsInThePanoramaSample) {
    TempDir dir;
    const std::string in = dir / "source.mov", flat = dir / "flat.mov";
    ASSERT_TRUE(authoring::writeVrMovie(in, fixtureOptions(mfFourCC("vrp1"))).ok());
    MovieFile src, out;
    std::string message;
    ASSERT_TRUE(readMovieFile(in, src, message)) << message;
    const PreviewRequest request = quarterPreview();
    {
        OpenedMovie source(in);
        ASSERT_EQ(runExporter(mfFourCC("vrp1"), source.movie, specFor(flat), &request, nullptr, 0), 0);
    }
    ASSERT_TRUE(readMovieFile(flat, out, message)) << message;
    // Planned without a preview, since VR 1.0 gets no extra track for it: the picture makes the
    // panorama's sample longer.
    const Plan plan = planFor(mfFourCC("vrp1"), src, false);
    checkLayout(out, plan, "xfll");
    const TrackInfo* pano = firstOfType(src, "STpn");
    // Both the first sample and the description of the panorama track change; their contents are
    // compared by hand below.
    checkKept(src, out, plan, {pano->id}, {pano->id});

    // The record is back in file order, the preview picture follows it.
    const Bytes before = src.sampleBytes(pano->samples.at(0));
    const Bytes after = out.sampleBytes(out.tracks.at(0).samples.at(0));
    // An ASSERT, because the comparison and the read behind it go past the old length.
    ASSERT_GT(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    // An atom starts with four bytes of size, so its type stands 4 behind the end of the record:
    // for a record of 400 bytes, at 404.
    EXPECT_EQ(be32(&after[before.size() + 4]), fourCC("cprl"));
    // The description names the twins.
    const Bytes& d = out.tracks.at(0).descriptions.at(0);
    EXPECT_EQ(be32(&d[52]), out.tracks.at(1).id);
    EXPECT_EQ(be32(&d[20]), out.tracks.at(2).id);
}

// The preview sample lasts as long as the image track, in the image media's
// own time scale, so the movie keeps its duration whatever that scale is.
TEST(PanoramaV2, PreviewLastsAsLongAsTheImageTrack) {
    // 600 leaves the durations as they are; 30 and 1000 lie below and above the movie's scale, so
    // a preview measured in movie units would come out too long or too short.
    for (const int32_t mediaScale : {600, 30, 1000}) {
        SCOPED_TRACE("media time scale " + std::to_string(mediaScale));
        TempDir dir;
        const std::string in = dir / "source.mov", flat = dir / "flat.mov";
        MovieSpec spec;
        ASSERT_TRUE(authoring::buildVrMovie(fixtureOptions(mfFourCC("vrp2")), spec).ok());
        for (auto& track : spec.tracks) {
            if (track.mediaType == fourCC("soun")) continue;
            track.timeScale = mediaScale;
            for (auto& sample : track.samples) sample.duration = sample.duration * mediaScale / 600;
        }
        writeFixture(in, spec);
        const PreviewRequest request = quarterPreview();
        {
            OpenedMovie source(in);
            ASSERT_EQ(source.result, 0);
            ASSERT_EQ(runExporter(mfFourCC("vrp2"), source.movie, specFor(flat), &request, nullptr, 0), 0);
        }
        MovieFile src, out;
        std::string message;
        ASSERT_TRUE(readMovieFile(in, src, message)) << message;
        ASSERT_TRUE(readMovieFile(flat, out, message)) << message;
        const Plan plan = planFor(mfFourCC("vrp2"), src, true);
        checkLayout(out, plan, "pdng");
        const size_t previewAt =
            size_t(std::find(plan.sources.begin(), plan.sources.end(), nullptr) - plan.sources.begin());
        const TrackInfo& preview = out.tracks.at(previewAt);
        const TrackInfo& image = out.tracks.at(2);
        ASSERT_EQ(preview.samples.size(), 1u);
        EXPECT_EQ(preview.mediaTimeScale, uint32_t(mediaScale));
        // The sum is in the image media's units, like the preview's duration. Eight samples of 60
        // would make 480 at 600, 24 at 30 and 800 at 1000.
        uint64_t imageDuration = 0;
        for (const SampleEntry& s : image.samples) imageDuration += s.duration;
        EXPECT_EQ(preview.samples[0].duration, imageDuration);
    }
}

// The layout setting "view": each hot-spot tile right after the picture tile
// it covers (the same 8 x 1 grid here), the picture tiles in their own order;
// VR 1.0 and VR 2.0 alike.
TEST(PanoramaTiles, HotSpotTilesInViewOrderFollowTheirPictureTiles) {
    for (const MfFourCC kind : {mfFourCC("vrp2"), mfFourCC("vrp1")}) {
        SCOPED_TRACE(kind == mfFourCC("vrp2") ? "VR 2.0" : "VR 1.0");
        TempDir dir;
        const std::string in = dir / "source.mov", flat = dir / "flat.mov";
        authoring::VrMovieOptions options = fixtureOptions(kind);
        options.hotSpots = true;
        MovieSpec spec;
        ASSERT_TRUE(authoring::buildVrMovie(options, spec).ok());
        writeFixture(in, spec);
        {
            OpenedMovie source(in);
            ASSERT_EQ(source.result, 0);
            // The last argument, 1, selects the view layout; the other tests leave it out and get
            // the hot spots as a block of their own.
            ASSERT_EQ(runExporter(kind, source.movie, specFor(flat), nullptr, nullptr, 0, 1), 0);
        }
        MovieFile src, out;
        std::string message;
        ASSERT_TRUE(readMovieFile(in, src, message)) << message;
        ASSERT_TRUE(readMovieFile(flat, out, message)) << message;
        // Used only for its sources and tile orders. checkLayout does not fit here, as it expects
        // one track's samples to follow each other without a break.
        const Plan plan = planFor(kind, src, false);
        // The plan's last two blocks: hot spots, then pictures (each in its own order).
        ASSERT_GE(plan.blocks.size(), 2u);
        const Plan::Block& hotBlock = plan.blocks[plan.blocks.size() - 2];
        const Plan::Block& imageBlock = plan.blocks.back();
        // Finds the output track that stands for a source track. The return type is spelled out to
        // give a reference and not a copy.
        auto outputOf = [&](const TrackInfo* source) -> const TrackInfo& {
            return out.tracks.at(
                size_t(std::find(plan.sources.begin(), plan.sources.end(), source) - plan.sources.begin()));
        };
        const TrackInfo& hot = outputOf(hotBlock.source);
        const TrackInfo& image = outputOf(imageBlock.source);
        ASSERT_EQ(hot.samples.size(), 8u);
        ASSERT_EQ(image.samples.size(), 8u);
        // Both grids are 8 x 1, so the hot-spot tile with number i covers picture tile i, and one
        // loop can walk both tracks.
        EXPECT_EQ(hotBlock.order, imageBlock.order);
        // Starts from where the first picture tile was really put, so only the tiles' places
        // relative to each other are checked.
        uint64_t at = image.samples.at(size_t(imageBlock.order[0]) - 1).offset;
        for (int32_t i : imageBlock.order) {
            EXPECT_EQ(image.samples.at(size_t(i) - 1).offset, at) << "picture tile " << i;
            at += image.samples.at(size_t(i) - 1).size;
            // Picture and hot spots alternate without gaps. With pictures of 100 bytes and hot
            // spots of 20, the pairs start at 0, 120, 240 and so on behind the first tile.
            EXPECT_EQ(hot.samples.at(size_t(i) - 1).offset, at) << "hot-spot tile " << i;
            at += hot.samples.at(size_t(i) - 1).size;
        }
        checkWithFfprobe(in, flat, 0);
    }
}

}  // namespace
}  // namespace flattest
