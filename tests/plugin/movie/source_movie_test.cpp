// The model over a real source movie: track lists and lookups, sample
// listing, and the references recorded for the destination.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "authoring/authoring.h"
#include "hand_track.h"
#include "movara/host/movies.h"
#include "movie/movie_object.h"
#include "movie/track_reference_table.h"

namespace {

using namespace authoring;

// Fixture that writes a MovieSpec to a real file and opens it, so the tests read through the
// framework. The null movie and empty dir mark what open() has not reached yet, and TearDown
// cleans up only the rest.
class SourceMovie : public ::testing::Test {
protected:
    void open(const MovieSpec& spec) {
        // mkdtemp overwrites the six X's in place, so the pattern must be a writable string;
        // afterwards it holds the name of the new directory.
        std::string pattern = (std::filesystem::temp_directory_path() / "pxmovie-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Kept before the movie is written, so that TearDown removes the directory even when
        // writing or opening fails.
        dir = pattern;
        const Status s = writeMovie(dir + "/m.mov", spec);
        ASSERT_TRUE(s.ok()) << s.message;
        ASSERT_EQ(movara::openMovieFile(dir + "/m.mov", &movie), 0);
    }
    void TearDown() override {
        // The movie is disposed of before its file is deleted. The error_code overload keeps a
        // failed removal from throwing out of the teardown.
        if (movie != nullptr) mf_dispose_movie(movie);
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
    MfMovie movie = nullptr;
};

// Builds one sample per duration. Sample i (0-based) has 10 + i bytes, all of value i, so both its
// size and its first byte tell which sample was read; start shifts the whole track in the movie.
TrackSpec videoTrack(std::vector<int32_t> durations, int32_t start = 0) {
    TrackSpec t;
    t.width = 16, t.height = 16;
    t.descriptions = {sampleDescription(mfFourCC("raw "), Bytes(70, 0))};
    for (size_t i = 0; i < durations.size(); ++i) {
        SampleSpec s;
        s.data = Bytes(10 + i, uint8_t(i));
        s.duration = durations[i];
        t.samples.push_back(s);
    }
    t.trackStart = start;
    return t;
}

TEST_F(SourceMovie, ListsTracksAndFindsThemByTypeAndReference) {
    MovieSpec spec;
    spec.tracks = {videoTrack({60}), videoTrack({60}), videoTrack({60})};
    // Only tracks 2 and 3 still count as 'vide', so the second 'vide' track is the one with ID 3.
    spec.tracks[0].mediaType = mfFourCC("pano");
    // Reference indexes are 1-based slots: 'imgt' 1 is track 3, 'imgt' 2 is empty (0) and 'imgt' 3
    // is track 2.
    spec.tracks[0].references = {{mfFourCC("imgt"), {3, 0, 2}}, {mfFourCC("hott"), {2}}};
    open(spec);
    {
        // Lives in its own block so that it is destroyed before the movie's tracks are counted at
        // the end.
        MovieObject source(movie);
        EXPECT_EQ(source.findTrackByType(mfFourCC("vide"), 1), nullptr);  // no list yet
        source.buildTrackList();
        ASSERT_EQ(source.tracks.size(), 3u);
        // Type 0 matches tracks of every type.
        EXPECT_EQ(source.countTracksOfType(0), 3);
        EXPECT_EQ(source.countTracksOfType(mfFourCC("vide")), 2);
        EXPECT_EQ(source.countTracksOfType(mfFourCC("soun")), 0);
        TrackObject* node = source.findTrackByType(mfFourCC("pano"), 1);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(source.findTrackByType(mfFourCC("pano"), 2), nullptr);
        EXPECT_EQ(source.findTrackById(3), source.findTrackByType(mfFourCC("vide"), 2));
        EXPECT_EQ(source.findReferencedTrack(node->track, mfFourCC("imgt"), 1), source.findTrackById(3));
        EXPECT_EQ(source.findReferencedTrack(node->track, mfFourCC("imgt"), 2), nullptr);  // empty slot

        // Recorded per type in the framework's order, empty slots skipped,
        // each entry with its source index.
        TrackReferenceTable table(source);
        ASSERT_EQ(table.entryCount(), 3);
        std::vector<std::pair<MfFourCC, int32_t>> entries;
        for (int32_t i = 1; i <= 3; ++i) entries.push_back({table.entryAt(i)->refType, table.entryAt(i)->index});
        // The empty slot is skipped but not closed up: track 2 keeps index 3 although it is only
        // the second 'imgt' entry.
        const std::vector<std::pair<MfFourCC, int32_t>> expected = {
            {mfFourCC("imgt"), 1}, {mfFourCC("imgt"), 3}, {mfFourCC("hott"), 1}};
        EXPECT_EQ(entries, expected);

        // A reference added to the track standing for the node takes the index
        // after the highest one mapped to it.
        HandTrack twin({}), preview({});
        table.mapTrack(node, twin.track.get());
        // The node has two 'imgt' entries, so counting them would give 3, an index already taken;
        // the highest index, 3, gives 4.
        EXPECT_EQ(table.addReference(twin.track.get(), preview.track.get(), mfFourCC("imgt")), 4);
    }
    EXPECT_EQ(mf_get_movie_track_count(movie), 3);  // the borrowed movie is left alone
}

TEST_F(SourceMovie, SamplesAreListedInTimeOrderWithTheirSizes) {
    MovieSpec spec;
    // Each sample starts where the one before ends: 0, 0 + 60, 60 + 30 in the first track, and
    // 120, 120 + 60 in the second.
    spec.tracks = {videoTrack({60, 30, 90}), videoTrack({60, 60}, 120)};
    open(spec);
    MovieObject source(movie);
    source.buildTrackList();
    struct Case {
        int32_t id;
        std::vector<int32_t> times, sizes, durations;
    };
    const Case cases[] = {
        {1, {0, 60, 90}, {10, 11, 12}, {60, 30, 90}}, {2, {120, 180}, {10, 11}, {60, 60}},  // a track that starts later
    };
    for (const Case& c : cases) {
        TrackObject* t = source.findTrackById(c.id);
        ASSERT_NE(t, nullptr);
        // With false the samples are listed without their bytes: the handles stay null until
        // load(), and offset 0 means not placed yet.
        t->loadSamples(false);
        std::vector<int32_t> times, sizes, durations;
        for (int32_t i = 1; i <= t->sampleCount(); ++i) {
            times.push_back(t->sampleAt(i)->trackTime);
            sizes.push_back(t->sampleAt(i)->size);
            durations.push_back(t->sampleAt(i)->duration);
            EXPECT_EQ(t->sampleAt(i)->outputOffset, 0);
            EXPECT_EQ(t->sampleAt(i)->dataHandle, nullptr);
        }
        EXPECT_EQ(times, c.times) << c.id;
        EXPECT_EQ(sizes, c.sizes) << c.id;
        EXPECT_EQ(durations, c.durations) << c.id;
    }
    // A track without samples lists none.
    HandTrack empty({});
    empty.track->loadSamples(false);
    EXPECT_EQ(empty.track->sampleCount(), 0);

    // Loading fetches the bytes; loading again replaces them.
    TrackObject& first = *source.findTrackById(1);
    // sampleAt is 1-based, and the loop above has already listed this track. Sample 2 was built
    // with i = 1, hence 11 bytes of value 1.
    SampleObject* s = first.sampleAt(2);
    s->load(first);
    ASSERT_NE(s->dataHandle, nullptr);
    EXPECT_EQ(mf_get_handle_size(s->dataHandle), 11);
    EXPECT_EQ((*s->dataHandle)[0], 1);
    s->load(first);
    // Still 11 and not 22: the second load does not append to the first.
    EXPECT_EQ(mf_get_handle_size(s->dataHandle), 11);
    s->release();
    EXPECT_EQ(s->dataHandle, nullptr);
}

}  // namespace
