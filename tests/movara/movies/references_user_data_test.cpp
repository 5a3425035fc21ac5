// Track references, user data items and track lookups of an in-memory movie.
#include "movie_fixtures.h"

using namespace movara::ops;
using namespace movies_test;

namespace {

// Tracks 0 and 1 carry "vide" media and tracks 2 and 3 carry "pano", so both types have a first
// and a second match to look up. The tracks are never disposed one by one: disposing the movie in
// TearDown is all the cleanup there is.
struct MovieWithTracks : ::testing::Test {
    void SetUp() override {
        movie = mf_new_movie(0);
        for (int i = 0; i < 4; ++i) {
            tracks[i] = mf_new_movie_track(movie, 0, 0, 0);
            mf_new_track_media(tracks[i], i < 2 ? mfFourCC("vide") : mfFourCC("pano"), 600, nullptr, 0);
        }
    }
    void TearDown() override { mf_dispose_movie(movie); }
    MfMovie movie = nullptr;
    MfTrack tracks[4] = {};
};

// References sit in numbered slots, kept per type and starting at 1. Adding appends a slot and
// reports its number, while setting writes a chosen slot, even one past the end.
TEST_F(MovieWithTracks, ReferencesKeepIndicesAndEmptySlots) {
    MfTrack from = tracks[0];
    int32_t index = 0;
    ASSERT_EQ(mf_add_track_reference(from, tracks[1], mfFourCC("imgt"), &index), 0);
    EXPECT_EQ(index, 1);
    // The list has one entry here, so writing slot 4 leaves slots 2 and 3 empty.
    ASSERT_EQ(mf_set_track_reference(from, tracks[3], mfFourCC("imgt"), 4), 0);  // grows with empty slots
    ASSERT_EQ(mf_add_track_reference(from, tracks[2], mfFourCC("hott"), &index), 0);
    EXPECT_EQ(index, 1);
    // Adding goes behind the highest slot and does not fill the empty ones, so this lands in slot
    // 5, while "hott" above counted from 1 by itself.
    ASSERT_EQ(mf_add_track_reference(from, tracks[2], mfFourCC("imgt"), &index), 0);
    EXPECT_EQ(index, 5);

    struct Case {
        const char* type;
        int32_t index;
        MfTrack expected;
    } cases[] = {
        {"imgt", 1, tracks[1]}, {"imgt", 2, nullptr}, {"imgt", 3, nullptr}, {"imgt", 4, tracks[3]},
        {"imgt", 5, tracks[2]}, {"imgt", 6, nullptr}, {"imgt", 0, nullptr}, {"hott", 1, tracks[2]},
        {"hott", 2, nullptr},   {"chap", 1, nullptr},
    };
    // An empty slot, an index outside the list and an unused type all read as nullptr, so only the
    // count tells an empty slot from a missing one.
    for (const auto& c : cases)
        EXPECT_EQ(mf_get_track_reference(from, fcc(c.type), c.index), c.expected) << c.type << " " << c.index;
    // Empty slots count too: tracks[1], empty, empty, tracks[3], tracks[2] make 5.
    EXPECT_EQ(mf_get_track_reference_count(from, mfFourCC("imgt")), 5);
    EXPECT_EQ(mf_get_track_reference_count(from, mfFourCC("hott")), 1);
    EXPECT_EQ(mf_get_track_reference_count(from, mfFourCC("chap")), 0);

    // Types enumerate in the order they were first used.
    EXPECT_EQ(mf_get_next_track_reference_type(from, 0), mfFourCC("imgt"));
    // The previous type is passed in to get the next one; 0 starts the enumeration and also ends
    // it.
    EXPECT_EQ(mf_get_next_track_reference_type(from, mfFourCC("imgt")), mfFourCC("hott"));
    EXPECT_EQ(mf_get_next_track_reference_type(from, mfFourCC("hott")), 0u);
    // A reference belongs to the track it starts from. Being the target of one gives tracks[1] no
    // types of its own.
    EXPECT_EQ(mf_get_next_track_reference_type(tracks[1], 0), 0u);

    // Overwriting a slot in place.
    ASSERT_EQ(mf_set_track_reference(from, tracks[0], mfFourCC("imgt"), 2), 0);
    EXPECT_EQ(mf_get_track_reference(from, mfFourCC("imgt"), 2), tracks[0]);
    EXPECT_EQ(mf_get_track_reference_count(from, mfFourCC("imgt")), 5);
}

TEST_F(MovieWithTracks, ReferenceErrors) {
    MfMovie other = mf_new_movie(0);
    MfTrack stranger = mf_new_movie_track(other, 0, 0, 0);
    // Both ends must be in the same movie, and this track lives in another one.
    EXPECT_NE(mf_add_track_reference(tracks[0], stranger, mfFourCC("imgt"), nullptr), 0);
    EXPECT_NE(mf_movie_error(), 0);
    EXPECT_NE(mf_set_track_reference(tracks[0], tracks[1], mfFourCC("imgt"), 0), 0);
    EXPECT_NE(mf_add_track_reference(tracks[0], nullptr, mfFourCC("imgt"), nullptr), 0);
    // None of the refused calls may leave a slot behind, not even an empty one.
    EXPECT_EQ(mf_get_track_reference_count(tracks[0], mfFourCC("imgt")), 0);
    mf_dispose_movie(other);
}

TEST_F(MovieWithTracks, FindTrackByTypeAmongAllOrEnabled) {
    // With the first "pano" track disabled, flags 1 and 5 must give different answers for the same
    // type and index.
    mf_set_track_enabled(tracks[2], 0);
    struct Case {
        MfFourCC type;
        int32_t index;
        int32_t flags;
        MfTrack expected;
    } cases[] = {
        {mfFourCC("vide"), 1, 1, tracks[0]}, {mfFourCC("vide"), 2, 1, tracks[1]}, {mfFourCC("vide"), 3, 1, nullptr},
        {mfFourCC("pano"), 1, 1, tracks[2]}, {mfFourCC("pano"), 1, 5, tracks[3]}, {mfFourCC("pano"), 2, 5, nullptr},
        {mfFourCC("soun"), 1, 1, nullptr},   {mfFourCC("vide"), 0, 1, nullptr},
    };
    // The index counts matches, not tracks. With flags 5 the disabled tracks[2] is passed over, so
    // "pano" 1 is tracks[3] and "pano" 2 does not exist.
    for (const auto& c : cases) EXPECT_EQ(mf_find_track_by_type(movie, c.index, c.type, c.flags), c.expected);
    EXPECT_EQ(mf_get_movie_track_by_id(movie, int32_t(mf_get_track_id(tracks[3]))), tracks[3]);
    EXPECT_EQ(mf_get_movie_track_by_index(movie, 4), tracks[3]);
    EXPECT_EQ(mf_get_movie_track_by_index(movie, 5), nullptr);
    // The lookup returns just a track, so the reason for the nullptr has to be read from the movie
    // error.
    EXPECT_NE(mf_movie_error(), 0);
}

TEST(UserData, ItemsByTypeAndIndex) {
    MfMovie movie = mf_new_movie(0);
    MfUserData ud = mf_get_movie_user_data(movie);
    // The "ctyp" item is put between "NAVG" items to show that indices count within a type:
    // "BBBBBB" is added third but is "NAVG" number 2.
    ASSERT_EQ(mf_add_user_data_item(ud, "AAAA", 4, mfFourCC("NAVG")), 0);
    ASSERT_EQ(mf_add_user_data_item(ud, "vrpn", 4, mfFourCC("ctyp")), 0);
    ASSERT_EQ(mf_add_user_data_item(ud, "BBBBBB", 6, mfFourCC("NAVG")), 0);
    // An item of size 0 is still an item: it takes index 3 and reports size 0, where a missing one
    // reports -1.
    ASSERT_EQ(mf_add_user_data_item(ud, "", 0, mfFourCC("NAVG")), 0);

    // Index 0 reads the same item as index 1. A null `data` marks the rows that must not be found.
    struct Case {
        MfFourCC type;
        int32_t index;
        const char* data;
        int32_t size;
    } cases[] = {
        {mfFourCC("NAVG"), 0, "AAAA", 4},   {mfFourCC("NAVG"), 1, "AAAA", 4},   {mfFourCC("NAVG"), 2, "BBBBBB", 6},
        {mfFourCC("NAVG"), 3, "", 0},       {mfFourCC("ctyp"), 0, "vrpn", 4},   {mfFourCC("NAVG"), 4, nullptr, -1},
        {mfFourCC("ctyp"), 2, nullptr, -1}, {mfFourCC("none"), 1, nullptr, -1}, {mfFourCC("NAVG"), -1, nullptr, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mf_get_user_data_item_size(ud, c.type, c.index), c.size) << c.index;
        // Eight bytes hold the longest item, which has six, so no row of the table is cut short.
        char buffer[8] = {};
        MfResult err = mf_get_user_data_item(ud, buffer, sizeof buffer, c.type, c.index);
        if (c.data) {
            EXPECT_EQ(err, 0);
            EXPECT_EQ(std::string(buffer, size_t(c.size)), c.data);
        } else {
            EXPECT_EQ(err, kMfUserDataItemNotFound);
            EXPECT_EQ(mf_movie_error(), kMfUserDataItemNotFound);
        }
    }
    // A smaller buffer receives the front of the item only.
    char two[3] = {'x', 'x', 'x'};
    EXPECT_EQ(mf_get_user_data_item(ud, two, 2, mfFourCC("NAVG"), 2), 0);
    // The third byte keeps its 'x', which shows that nothing is written past the given size.
    EXPECT_EQ(std::string(two, 3), "BBx");

    EXPECT_EQ(mf_count_user_data_type(ud, mfFourCC("NAVG")), 3);
    EXPECT_EQ(mf_count_user_data_type(ud, mfFourCC("none")), 0);
    EXPECT_EQ(mf_get_next_user_data_type(ud, 0), mfFourCC("NAVG"));
    EXPECT_EQ(mf_get_next_user_data_type(ud, mfFourCC("NAVG")), mfFourCC("ctyp"));
    EXPECT_EQ(mf_get_next_user_data_type(ud, mfFourCC("ctyp")), 0u);
    mf_dispose_movie(movie);
}

TEST(MovieSettings, ActiveSegmentAndTimeScale) {
    MfMovie movie = mf_new_movie(0);
    int32_t start = 0, duration = 0;
    mf_get_movie_active_segment(movie, &start, &duration);
    // A start and duration of -1 stand for no active segment, both in a new movie and after being
    // set that way below.
    EXPECT_EQ(start, -1);
    EXPECT_EQ(duration, -1);
    mf_set_movie_active_segment(movie, 100, 50);
    mf_get_movie_active_segment(movie, &start, &duration);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(duration, 50);
    mf_set_movie_active_segment(movie, -1, -1);
    mf_get_movie_active_segment(movie, &start, &duration);
    EXPECT_EQ(start, -1);

    // Changing the time scale keeps each track's length in seconds.
    MfTrack t = mf_new_movie_track(movie, 0, 0, 0);
    MfMedia m = mf_new_track_media(t, mfFourCC("vide"), 600, nullptr, 0);
    // Two samples of 300 units fill 600 units of media, one second at scale 600. Just a reference
    // is stored, so no sample bytes are needed.
    ASSERT_EQ(
        mf_add_media_sample_reference(m, 100, 10, 300, Handle(imageDescription("raw ", 1, 1, 24)).get(), 2, 0, nullptr),
        0);
    ASSERT_EQ(mf_insert_media_into_track(t, 0, 0, 600, 0x10000), 0);
    EXPECT_EQ(mf_get_movie_duration(movie), 600);
    mf_set_movie_time_scale(movie, 1000);
    EXPECT_EQ(mf_get_movie_time_scale(movie), 1000);
    // One second was 600 units and is now 1000. The media keeps its own scale of 600, so track
    // time 500 maps to 500 * 600 / 1000 = 300.
    EXPECT_EQ(mf_get_movie_duration(movie), 1000);
    EXPECT_EQ(mf_get_track_duration(t), 1000);
    EXPECT_EQ(mf_track_time_to_media_time(500, t), 300);

    // Settings go to another movie together with the user data.
    ASSERT_EQ(mf_add_user_data_item(mf_get_movie_user_data(movie), "vrp2", 4, mfFourCC("ctyp")), 0);
    MfMovie copy = mf_new_movie(0);
    ASSERT_EQ(mf_copy_movie_settings(movie, copy), 0);
    EXPECT_EQ(mf_get_movie_time_scale(copy), 1000);
    EXPECT_EQ(mf_get_user_data_item_size(mf_get_movie_user_data(copy), mfFourCC("ctyp"), 1), 4);
    // 0x10000 is 1.0 in 16.16 fixed point, the rate the source movie has without this test setting
    // one.
    EXPECT_EQ(mf_get_movie_preferred_rate(copy), 0x10000);
    mf_dispose_movie(copy);
    mf_dispose_movie(movie);
}

}  // namespace
