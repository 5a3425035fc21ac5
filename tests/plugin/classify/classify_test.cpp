// Movie kind detection: classifyMovie's answers directly, and the validation
// selector 0x8B of the real plug-in.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "component/validation.h"
#include "movara/host/movies.h"
#include "movie/movie_kind.h"
#include "support/fixtures.h"

using namespace px;
using namespace px::fixtures;
using authoring::buildVrMovie;

namespace {

// Builds movies of the known kinds and of borderline shapes, writes each to a file, opens it and
// compares the answer of classifyMovie with the expected kind. The same open movie then goes
// through the plug-in's validation, which has to accept exactly the kinds vrp1, vrp2, vro1 and
// vro2. Kinds are compared as text, four characters taken from the high byte down, with "0" for no
// kind. Two further tests cover the counting of a track's samples and the active segment, which
// validation must leave as it was.
std::string kindName(MovieKind k) {
    if (k == 0) return "0";
    std::string s;
    for (int i = 0; i < 4; ++i) s += char(k >> (24 - 8 * i));
    return s;
}

// An opened movie file, disposed at the end of the scope.
struct OpenMovie {
    // Stays null when the file cannot be opened. The constructor can only record that with an
    // EXPECT, so tests check movie before using it, and the destructor skips a null one.
    MfMovie movie = nullptr;
    explicit OpenMovie(const std::string& path) {
        std::string detail;
        EXPECT_EQ(movara::openMovieFile(path, &movie, &detail), kMfNoErr) << detail;
    }
    ~OpenMovie() {
        if (movie) movara::ops::mf_dispose_movie(movie);
    }
};

// The tweak runs after the defaults are set, so a case can override them. A failed build is
// reported, but the spec is returned all the same.
MovieSpec specOf(MfFourCC kind, const std::function<void(VrMovieOptions&)>& tweak = nullptr) {
    VrMovieOptions o = smallOptions(kind);
    o.codec = TileCodec::Raw;
    if (tweak) tweak(o);
    MovieSpec spec;
    auto status = buildVrMovie(o, spec);
    EXPECT_TRUE(status.ok()) << status.message;
    return spec;
}

// A movie of one plain video track, with the given 'ctyp' item (none when empty).
MovieSpec plainVideo(const std::string& controller) {
    // Starts from a VR 1.0 object movie and then drops all its user data, so the 'ctyp' item added
    // here is the only one. Its bytes are the characters of the string with nothing after them:
    // "st" makes an item of two bytes.
    MovieSpec spec = specOf(mfFourCC("vro1"), [](VrMovieOptions& o) { o.variants.missingControllerType = true; });
    spec.userData.clear();
    if (!controller.empty()) spec.userData.push_back({mfFourCC("ctyp"), Bytes(controller.begin(), controller.end())});
    return spec;
}

// A track of separate samples, each with the same three bytes and 60 units long.
TrackSpec dataTrack(MfFourCC type, int samples, bool enabled = true) {
    TrackSpec t;
    t.mediaType = type;
    t.enabled = enabled;
    t.descriptions.push_back(authoring::sampleDescription(type));
    for (int i = 0; i < samples; ++i) t.samples.push_back(SampleSpec{Bytes{1, 2, 3}, 60});
    return t;
}

// The movie is a function, so a spec is built when its case runs and not when the table is set up.
struct Case {
    const char* name;
    std::function<MovieSpec()> movie;
    const char* kind;  // classifyMovie's answer, "0" for none
};

const Case kCases[] = {
    {"panorama", [] { return specOf(mfFourCC("vrp2")); }, "vrp2"},
    {"object", [] { return specOf(mfFourCC("vro2")); }, "vro2"},
    {"VR 1.0 panorama", [] { return specOf(mfFourCC("vrp1")); }, "vrp1"},
    {"VR 1.0 object", [] { return specOf(mfFourCC("vro1")); }, "vro1"},
    {"several panorama nodes", [] { return specOf(mfFourCC("vrm2")); }, "vrm2"},
    {"several VR 1.0 panorama samples", [] { return specOf(mfFourCC("vrm1")); }, "vrm1"},
    {"panorama track of two samples",
     [] { return specOf(mfFourCC("vrp2"), [](VrMovieOptions& o) { o.variants.extraNodeSamples = 1; }); }, "vrm2"},
    {"object track of two samples",
     [] { return specOf(mfFourCC("vro2"), [](VrMovieOptions& o) { o.variants.extraNodeSamples = 1; }); }, "vrm2"},
    {"world track of two samples decides first",
     [] {
         // One sample more than usual gives the world track two. With the node track erased, the
         // answer can only come from the world track.
         MovieSpec m = specOf(mfFourCC("vrp2"), [](VrMovieOptions& o) { o.variants.extraWorldSamples = 1; });
         m.tracks.erase(m.tracks.begin() + 1);  // no node track at all
         return m;
     },
     "vrm2"},
    {"world track alone",
     [] {
         // A single world sample does not settle the kind, and without a node track nothing tells
         // a panorama from an object.
         MovieSpec m = specOf(mfFourCC("vrp2"));
         m.tracks.erase(m.tracks.begin() + 1);
         return m;
     },
     "0"},
    {"disabled world track: judged by the VR 1.0 rules",
     [] { return specOf(mfFourCC("vrp2"), [](VrMovieOptions& o) { o.variants.disabledWorldTrack = true; }); }, "0"},
    {"disabled world track with a 'ctyp' of 'stna'",
     [] {
         // The same movie as in the case before plus a 'ctyp', which now gives the answer: with
         // the world track disabled, the VR 1.0 rules apply.
         MovieSpec m = specOf(mfFourCC("vrp2"), [](VrMovieOptions& o) { o.variants.disabledWorldTrack = true; });
         m.userData.push_back({mfFourCC("ctyp"), Bytes{'s', 't', 'n', 'a'}});
         return m;
     },
     "vro1"},
    {"panorama and object tracks: the panorama decides",
     [] {
         // An object track of two samples would give vrm2 by itself, so vrp2 shows that the
         // panorama track is judged first.
         MovieSpec m = specOf(mfFourCC("vrp2"));
         m.tracks.push_back(dataTrack(mfFourCC("obje"), 2));
         return m;
     },
     "vrp2"},
    {"disabled node track still counts",
     [] {
         // Track 1 is the node track. Disabling it changes nothing, whereas a disabled world track
         // is passed over.
         MovieSpec m = specOf(mfFourCC("vrp2"));
         m.tracks[1].enabled = false;
         return m;
     },
     "vrp2"},
    {"world sample starting late",
     [] {
         // The only world sample begins after time 0, so it has to be found wherever the track
         // starts.
         MovieSpec m = specOf(mfFourCC("vrp2"));
         m.tracks[0].trackStart = 600;
         return m;
     },
     "vrp2"},
    {"'ctyp' stpn", [] { return plainVideo("stpn"); }, "vrp1"},
    {"'ctyp' STpn", [] { return plainVideo("STpn"); }, "vrp1"},
    {"'ctyp' stna", [] { return plainVideo("stna"); }, "vro1"},
    {"'ctyp' STna", [] { return plainVideo("STna"); }, "0"},
    {"'ctyp' too short", [] { return plainVideo("st"); }, "0"},
    {"no VR track and no 'ctyp'", [] { return plainVideo(""); }, "0"},
    {"disabled STpn track of two samples with 'ctyp' stpn",
     [] {
         // Enabled, this track of several samples makes the movie vrm1. Disabled, it is left out
         // and the 'ctyp' decides.
         MovieSpec m = specOf(mfFourCC("vrm1"));
         m.tracks[0].enabled = false;
         return m;
     },
     "vrp1"},
    {"VR 1.0 object without its 'NAVG' item",
     [] { return specOf(mfFourCC("vro1"), [](VrMovieOptions& o) { o.variants.missingNavigation = true; }); }, "vro1"},
};

TEST(Classify, AnswersAndValidation) {
    TempDir dir;
    Plugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.message();
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The files are numbered, which keeps the quotes and spaces of the case names out of the
        // paths.
        const std::string path = makeMovie(dir.path(), "case" + std::to_string(++n) + ".mov", c.movie());
        ASSERT_FALSE(path.empty());
        OpenMovie m(path);
        ASSERT_NE(m.movie, nullptr);
        const MovieKind kind = classifyMovie(m.movie);
        EXPECT_EQ(kindName(kind), c.kind);
        const std::string k = c.kind;
        // Movies of several nodes, vrm1 and vrm2, are recognized but must not validate, and
        // neither must "0".
        const bool exportable = k == "vrp1" || k == "vrp2" || k == "vro1" || k == "vro2";
        // Starts at -1 so that the 0 expected below has to come from the call. Refusing a movie is
        // an answer, not an error, so the result is 0 either way.
        int32_t result = -1;
        EXPECT_EQ(plugin.validate(m.movie, &result), exportable);
        EXPECT_EQ(result, 0);
    }
}

TEST(Classify, CountsSampleStartTimes) {
    TempDir dir;
    MovieSpec spec;
    spec.tracks.push_back(dataTrack(mfFourCC("pnvx"), 1));
    spec.tracks.push_back(dataTrack(mfFourCC("pano"), 3));
    spec.tracks.back().samples[1].sampleCount = 3;  // three samples in one addition: 5 in all
    // Nine bytes for the three samples of this addition, 3 bytes each like the others; the count
    // is 1 + 3 + 1.
    spec.tracks.back().samples[1].data = Bytes(9, 7);
    const std::string path = makeMovie(dir.path(), "counts.mov", spec);
    ASSERT_FALSE(path.empty());
    OpenMovie m(path);
    ASSERT_NE(m.movie, nullptr);
    EXPECT_EQ(countTrackSamples(movara::ops::mf_get_movie_track_by_index(m.movie, 1)), 1);
    EXPECT_EQ(countTrackSamples(movara::ops::mf_get_movie_track_by_index(m.movie, 2)), 5);
    // A null track counts as having no samples.
    EXPECT_EQ(countTrackSamples(nullptr), 0);
}

TEST(Classify, ValidationRestoresTheActiveSegment) {
    TempDir dir;
    Plugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.message();
    const std::string path = makeMovie(dir.path(), "p.mov", specOf(mfFourCC("vrp2")));
    ASSERT_FALSE(path.empty());
    OpenMovie m(path);
    ASSERT_NE(m.movie, nullptr);
    // A segment away from the movie's start, 120 to 180, so that a reset to the beginning or to
    // the whole movie would show in the values read back.
    movara::ops::mf_set_movie_active_segment(m.movie, 120, 60);
    int32_t result = -1;
    EXPECT_TRUE(plugin.validate(m.movie, &result));
    EXPECT_EQ(result, 0);
    int32_t start = 0, duration = 0;
    movara::ops::mf_get_movie_active_segment(m.movie, &start, &duration);
    EXPECT_EQ(start, 120);
    EXPECT_EQ(duration, 60);
    // Direct call: a null movie is not valid and the call still succeeds.
    uint8_t valid = 7;
    // valid starts at 7, so the 0 checked next was written by the call.
    EXPECT_EQ(validateMovie(nullptr, nullptr, nullptr, &valid), 0);
    EXPECT_EQ(valid, 0);
    EXPECT_FALSE(plugin.validate(nullptr, &result));
    EXPECT_EQ(result, 0);
}

}  // namespace
