// Outputs that read back right: the VR 1.0 object grid survives the renumbering
// of the tracks, and a movie already laid out for streaming is left alone
// (no stacked previews) unless --force is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "authoring/authoring.h"
#include "host_support.h"
#include "movara/framework.h"
#include "movara/host/movies.h"

using namespace hosttest;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The 'NAVG' item a reader picks: the one numbered by the video track's ID.
std::string gridRecordOf(const std::string& path, int32_t* videoId) {
    using namespace movara::ops;
    MfMovie movie = nullptr;
    if (movara::openMovieFile(path, &movie) != kMfNoErr) return "";
    MfTrack video = mf_find_track_by_type(movie, 1, mfFourCC("vide"), 1);
    *videoId = video ? mf_get_track_id(video) : 0;
    std::string record(48, '\0');
    if (video == nullptr ||
        mf_get_user_data_item(mf_get_movie_user_data(movie), &record[0], 48, mfFourCC("NAVG"), *videoId) != 0)
        record.clear();
    mf_dispose_movie(movie);
    return record;
}

// Ranks of the video packets by file position: the order the views are laid out in.
std::vector<size_t> layoutOrder(const std::string& path) {
    std::vector<uint64_t> positions = videoPacketPositions(path);
    std::vector<size_t> order(positions.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return positions[a] < positions[b]; });
    return order;
}

// A VR 1.0 object movie whose video track is track `videoId`: tracks before it
// are text-like 'tmcd' tracks, and the 'NAVG' items before the grid record
// describe another grid.
std::string objectWithVideoAt(const TempDir& dir, int32_t videoId) {
    authoring::VrMovieOptions options;
    options.kind = mfFourCC("vro1");
    options.columns = 6, options.rows = 3, options.viewWidth = 32, options.viewHeight = 24;
    options.defaultPan = 120, options.defaultTilt = 30;
    authoring::MovieSpec spec;
    EXPECT_TRUE(authoring::buildVrMovie(options, spec).ok());
    authoring::NavigationRecord decoy;
    decoy.columns = 3, decoy.rows = 6;
    for (int32_t i = 1; i < videoId; ++i) {
        authoring::TrackSpec filler;
        filler.mediaType = mfFourCC("tmcd");
        filler.descriptions.push_back(authoring::sampleDescription(mfFourCC("tmcd")));
        filler.samples.push_back({authoring::Bytes(4, uint8_t(i)), 60 * 18});
        spec.tracks.insert(spec.tracks.begin(), filler);
        auto grid = std::find_if(spec.userData.begin(), spec.userData.end(),
                                 [](const auto& item) { return item.first == mfFourCC("NAVG"); });
        spec.userData.insert(grid, {mfFourCC("NAVG"), authoring::navigationRecordBytes(decoy)});
    }
    const std::string path = dir.file("object" + std::to_string(videoId) + ".mov");
    EXPECT_TRUE(authoring::writeMovie(path, spec).ok());
    return path;
}

}  // namespace

TEST(OutputsReadBack, ObjectGridSurvivesRenumbering) {
    TempDir dir;
    for (int32_t videoId : {1, 2, 3}) {
        SCOPED_TRACE("video track " + std::to_string(videoId));
        const std::string in = objectWithVideoAt(dir, videoId);
        int32_t sourceId = 0, flatId = 0, againId = 0;
        const std::string grid = gridRecordOf(in, &sourceId);
        ASSERT_EQ(sourceId, videoId);
        ASSERT_EQ(grid.size(), 48u);

        const std::string flat = dir.file("flat" + std::to_string(videoId) + ".mov");
        const std::string again = dir.file("again" + std::to_string(videoId) + ".mov");
        RunResult r = pxflatten({"--quiet", in, flat});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(gridRecordOf(flat, &flatId), grid) << "the flattened movie reads back another grid";
        r = pxflatten({"--quiet", "--force", flat, again});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(gridRecordOf(again, &againId), grid);
        EXPECT_EQ(layoutOrder(again), layoutOrder(flat)) << "flattening again lays the views out in another order";
    }
    // The grid's default view (pan 120 of 360 in 6 columns, tilt 30 of the top row) comes first.
    EXPECT_EQ(layoutOrder(dir.file("flat3.mov")), layoutOrder(dir.file("flat1.mov")));
}

// Flattening a flattened movie: refused as already done in single and batch
// runs (nothing written, exit 0); with --force a new export as before.
TEST(OutputsReadBack, AlreadyFlattenedMoviesAreNotFlattenedAgain) {
    TempDir dir;
    const std::string in = dir.file("in.mov"), flat = dir.file("flat.mov");
    ASSERT_EQ(pxflatten({"make", "vrp2", in, "--size", "512x128", "--tiles", "4x1", "--sound"}).status, 0);
    ASSERT_EQ(pxflatten({in, flat}).status, 0);
    const std::string flatBytes = readFile(flat);
    auto trackCount = [](const std::string& path) {
        RunResult info = pxflatten({"info", path, "--json"});
        size_t n = 0;
        for (size_t at = info.out.find("\"mediaType\""); at != std::string::npos;
             at = info.out.find("\"mediaType\"", at + 1))
            ++n;
        return n;
    };
    const size_t tracks = trackCount(flat);

    struct Case {
        const char* name;
        std::vector<std::string> args;  // FLAT is replaced by the flattened movie, OUT by the output
        int status;
        const char* says;
        bool written;
        size_t tracksAfter;  // of OUT, when written
    };
    const Case cases[] = {
        {"single", {"FLAT", "OUT"}, 0, "is already laid out for streaming", false, 0},
        {"batch", {"FLAT", "DIR"}, 0, "1 already laid out for streaming", false, 0},
        {"no preview asked: still laid out", {"--no-preview", "FLAT", "OUT"}, 0, "already laid out", false, 0},
        {"--force", {"--force", "FLAT", "OUT"}, 0, "pxflatten: wrote", true, tracks + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir run;
        const std::string out = run.file("out.mov");
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a == "FLAT" ? flat : a == "OUT" ? out : a == "DIR" ? run.path() : a);
        RunResult r = pxflatten(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.out + r.err, c.says)) << r.out << r.err;
        EXPECT_EQ(readFile(flat), flatBytes);
        if (c.written) {
            EXPECT_EQ(trackCount(out), c.tracksAfter);
        } else {
            EXPECT_EQ(run.names(), std::vector<std::string>{});
        }
    }
    // A source movie is not taken for a flattened one.
    RunResult r = pxflatten({"info", in});
    EXPECT_TRUE(contains(r.out, "streaming-ready: no: the movie resource is not first")) << r.out;
}
