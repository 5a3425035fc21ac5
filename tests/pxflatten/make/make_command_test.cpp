// pxflatten make authors each kind so that the contract's rules (which the
// plug-in's classification runs) classify it as that kind, and pxflatten info
// reports the same kind and the file's layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movara/framework.h"
#include "movara/host/movies.h"
#include "panovex/movie_kind.h"
#include "support/fixtures.h"

using namespace px;

namespace {

// The plug-in's classification: the contract's rules on the framework's calls.
MfFourCC classifyMovie(MfMovie movie) {
    using namespace movara::ops;
    // The initialiser is positional: each function lands in the MovieQueries member at the same
    // place, so this list must keep the order in which that struct declares its members.
    static const panovex::MovieQueries queries = {
        &mf_find_track_by_type, &mf_next_sample_time,         &mf_get_movie_user_data,
        &mf_get_user_data_item, &mf_get_movie_active_segment, &mf_set_movie_active_segment,
    };
    return panovex::classifyMovie(queries, movie).kind;
}

// Unpacks the code from its highest byte down, with shifts of 24, 16, 8 and 0, so 0x76727032 gives
// "vrp2". A code of zero gives "0", the spelling the case table below uses for a movie of no kind.
std::string kindName(MfFourCC k) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += char(k >> (24 - 8 * i));
    return k ? s : "0";
}

// Each movie is made by the command, then classified twice: in this process through classifyMovie,
// and by a separate info run. Both must agree with the table.
TEST(MakeCommand, EachKindClassifiesAsMade) {
    TempDir dir;
    // `kind` is what make is asked for and `classified` what the rules must answer; the two differ
    // for the test variants.
    struct Case {
        const char* kind;
        std::vector<std::string> options;
        const char* classified;
    };
    // The first six rows cover each kind once with varied options. The last three use
    // --test-variant to alter the movie, so that the rules find no kind ("0") or another one: the
    // extra node sample turns a vrp2 into a vrm2.
    const Case cases[] = {
        {"vrp2", {"--size", "512x192", "--hot-spots", "--sound"}, "vrp2"},
        {"vro2", {"--columns", "4", "--rows", "2", "--view-size", "64x48", "--view-states", "2"}, "vro2"},
        {"vrp1", {"--size", "64x512", "--tiles", "1x4", "--hot-spots"}, "vrp1"},
        {"vro1", {"--columns", "4", "--rows", "2", "--view-size", "64x48", "--frames-per-view", "2"}, "vro1"},
        {"vrm2", {"--size", "256x64", "--tiles", "4x1", "--nodes", "3", "--codec", "raw"}, "vrm2"},
        {"vrm1", {"--size", "64x256", "--tiles", "1x4"}, "vrm1"},
        {"vrp2", {"--size", "512x192", "--test-variant", "disabled-world"}, "0"},
        {"vrp2", {"--size", "512x192", "--test-variant", "extra-node-sample"}, "vrm2"},
        {"vro1", {"--columns", "4", "--rows", "2", "--test-variant", "no-ctyp"}, "0"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter keeps the file names apart, since a kind can occur in several rows.
        const std::string out = dir.file("made" + std::to_string(++n) + ".mov");
        std::vector<std::string> argv = {pxflattenPath(), "make", c.kind, out};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(n));
        CommandResult made = runCommand(argv);
        // A failed ASSERT leaves the whole test, so the rows after it are not run; the trace above
        // tells which row it was.
        ASSERT_EQ(made.exitCode, 0) << made.err;
        MfMovie movie = nullptr;
        ASSERT_EQ(movara::openMovieFile(out, &movie), kMfNoErr);
        // EXPECT rather than ASSERT, so that a wrong kind still reaches the dispose call below.
        EXPECT_EQ(kindName(classifyMovie(movie)), c.classified);
        movara::ops::mf_dispose_movie(movie);
        // info computes the kind in the host with the same rules.
        CommandResult info = runCommand({pxflattenPath(), "info", out, "--json"});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        // No kind is a bare JSON null, while a kind is a quoted string. The match is on text, so
        // the single space after the colon counts too.
        const std::string kindField =
            std::string(c.classified) == "0" ? "\"kind\": null" : "\"kind\": \"" + std::string(c.classified) + "\"";
        EXPECT_NE(info.out.find(kindField), std::string::npos) << info.out;
    }
}

TEST(MakeCommand, InfoShowsTracksReferencesUserDataAndLayout) {
    TempDir dir;
    const std::string out = dir.file("p.mov");
    ASSERT_EQ(runCommand({pxflattenPath(), "make", "vrp1", out, "--size", "64x256", "--tiles", "1x4", "--hot-spots"})
                  .exitCode,
              0);
    CommandResult info = runCommand({pxflattenPath(), "info", out});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    movara::MovieFileLayout layout;
    ASSERT_EQ(movara::inspectMovieFile(out, &layout), kMfNoErr);
    // The track rows are matched with their exact column spacing, so a change to the table's
    // widths fails here. The size and offset of the movie resource are read from the same file by
    // inspectMovieFile instead of being fixed numbers.
    for (const std::string& expected :
         {std::string("kind: vrp1"), std::string("1  STpn   yes             1           64"),
          std::string("2  vide   no              4"), std::string("3  vide   no              4"),
          std::string("movie: 'ctyp'"),
          "movie resource: " + std::to_string(layout.moovSize) + " bytes at " + std::to_string(layout.moovOffset)})
        EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out;
    EXPECT_NE(info.out.find("'mdat'"), std::string::npos);

    CommandResult json = runCommand({pxflattenPath(), "info", dir.file("p.mov"), "--json"});
    EXPECT_NE(json.out.find("\"userData\": [{\"type\": \"ctyp\", \"count\": 1}]"), std::string::npos) << json.out;
    CommandResult v2 = runCommand(
        {pxflattenPath(), "make", "vrp2", dir.file("r.mov"), "--size", "256x64", "--tiles", "4x1", "--hot-spots"});
    ASSERT_EQ(v2.exitCode, 0) << v2.err;
    CommandResult refs = runCommand({pxflattenPath(), "info", dir.file("r.mov")});
    // The track numbers are part of the expectation: with hot spots, track 2 must refer to track 3
    // for the images and track 4 for the hot spots.
    EXPECT_NE(refs.out.find("track 2 'imgt' -> [3]"), std::string::npos) << refs.out;
    EXPECT_NE(refs.out.find("track 2 'hott' -> [4]"), std::string::npos) << refs.out;
}

TEST(MakeCommand, RefusesBadArguments) {
    TempDir dir;
    const std::string out = dir.file("x.mov");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // Status 2 is for a command line that is incomplete or has an unknown or misplaced word;
    // status 1 is for one that can be read but fails on its values or files, such as the 500x192
    // size or a missing input.
    const Case cases[] = {
        {{"make"}, 2},
        {{"make", "vrx9", out}, 2},
        {{"make", "vrp2", out, "--tiles", "8"}, 2},
        {{"make", "vrp2", out, "--size"}, 2},
        {{"make", "vrp2", out, "--codec", "gif"}, 2},
        {{"make", "vrp2", out, "--frobnicate"}, 2},
        {{"make", "vrp2", out, "--size", "500x192"}, 1},
        {{"make", "vro2", out, "--sound"}, 2},  // a panorama's option
        {{"make", "vrp2", out, "--image", dir.file("none.png")}, 1},
        {{"info"}, 2},
        {{"info", dir.file("none.mov")}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {pxflattenPath()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandResult r = runCommand(argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << argv.size() << ": " << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    // Run after all the refusals, because they share one directory: an empty listing shows that
    // none of them left an output file there.
    EXPECT_EQ(runCommand({"ls", dir.path()}).out, "");  // nothing left behind
    // Help that is asked for is a success and goes to standard output, unlike the refusals, which
    // must write to standard error.
    CommandResult help = runCommand({pxflattenPath(), "make", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--view-states"), std::string::npos);
}

}  // namespace
