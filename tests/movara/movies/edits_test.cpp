// Edits: insertion with merging, gaps and splits; scaling; the mapping of
// track time to media time; sample enumeration through the edits.
#include "movie_fixtures.h"

using namespace movara::ops;
using namespace movies_test;

namespace {

// Rates are 16.16 fixed point, so 0x10000 is 1.0, 2 * kOne is double speed and kOne / 2 is half.
// An edit's track duration is its media duration divided by the rate: 400 media units at 2 * kOne
// fill 200 track units.
constexpr MfFixed kOne = 0x10000;

// A track whose media holds ten samples of 100 units at media times 0, 100, ..., 900.
struct TrackWithMedia {
    // Every sample added extends the media by 100 units, so it ends at 1000. The error cases below
    // rely on that limit.
    TrackWithMedia() {
        movie = mf_new_movie(0);
        track = mf_new_movie_track(movie, 0, 0, 0);
        media = mf_new_track_media(track, mfFourCC("vide"), 600, nullptr, 0);
        Handle d(imageDescription("raw ", 1, 1, 24));
        for (int i = 0; i < 10; ++i)
            mf_add_media_sample_reference(media, 1000 + 40 * i, 3, 100, d.get(), 1, 0, nullptr);
    }
    // Only the movie is disposed here; the track and media are plain handles obtained through it.
    // The implicit copy would share the same movie and dispose it twice, so keep each fixture as
    // one local object.
    ~TrackWithMedia() { mf_dispose_movie(movie); }
    MfMovie movie;
    MfTrack track;
    MfMedia media;
};

struct Insert {
    // A trackStart of -1 appends at the current end of the track, and a mediaTime of -1 inserts an
    // empty edit.
    int32_t trackStart, mediaTime, mediaDuration;
    MfFixed rate;
};

TEST(Edits, InsertionsMergeSplitAndFillGaps) {
    struct Case {
        const char* name;
        std::vector<Insert> inserts;
        // Each entry holds track duration, media time and rate, with media time -1 for an empty
        // edit. In the split case, 400 units cut at 200 around a 100-unit insertion give 200 + 100
        // + 200: the second half moves later but still continues from media time 200.
        std::vector<EditEntry> expected;
    } cases[] = {
        {"contiguous appends merge",
         {{-1, 0, 100, kOne}, {-1, 100, 100, kOne}, {100 + 100, 200, 300, kOne}},
         {{500, 0, kOne}}},
        {"a start past the end leaves an empty edit",
         {{0, 0, 100, kOne}, {300, 100, 100, kOne}},
         {{100, 0, kOne}, {200, -1, kOne}, {100, 100, kOne}}},
        {"first insertion past zero", {{250, 0, 200, kOne}}, {{250, -1, kOne}, {200, 0, kOne}}},
        {"media that does not continue",
         {{-1, 0, 100, kOne}, {-1, 500, 100, kOne}},
         {{100, 0, kOne}, {100, 500, kOne}}},
        {"insertion inside an edit splits it",
         {{0, 0, 400, kOne}, {200, 800, 100, kOne}},
         {{200, 0, kOne}, {100, 800, kOne}, {200, 200, kOne}}},
        {"double rate halves the track time", {{-1, 0, 400, 2 * kOne}}, {{200, 0, 2 * kOne}}},
        {"a rate change keeps edits apart",
         {{-1, 0, 200, kOne}, {-1, 200, 200, 2 * kOne}},
         {{200, 0, kOne}, {100, 200, 2 * kOne}}},
        {"an empty insertion", {{-1, -1, 150, kOne}, {-1, 0, 100, kOne}}, {{150, -1, kOne}, {100, 0, kOne}}},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case, since leftover edits would shift or merge with the next case's
        // insertions.
        TrackWithMedia t;
        for (const Insert& i : c.inserts)
            ASSERT_EQ(mf_insert_media_into_track(t.track, i.trackStart, i.mediaTime, i.mediaDuration, i.rate), 0)
                << c.name;
        EXPECT_EQ(editsOf(t.movie, 0), c.expected) << c.name;
        // The edits cover the track without holes, so their durations, empty ones included, add up
        // to the track duration. With a single track, the movie is just as long.
        int64_t sum = 0;
        for (const auto& e : c.expected) sum += e.duration;
        EXPECT_EQ(mf_get_track_duration(t.track), sum) << c.name;
        EXPECT_EQ(mf_get_movie_duration(t.movie), sum) << c.name;
    }
}

TEST(Edits, InsertionErrors) {
    TrackWithMedia t;
    // 900 + 200 reaches 1100, past the media's end at 1000.
    EXPECT_EQ(mf_insert_media_into_track(t.track, -1, 900, 200, kOne), kMfInvalidDuration);
    EXPECT_EQ(mf_movie_error(), kMfInvalidDuration);
    EXPECT_EQ(mf_insert_media_into_track(t.track, -1, 0, 0, kOne), kMfParamErr);
    EXPECT_EQ(mf_insert_media_into_track(t.track, -2, 0, 100, kOne), kMfParamErr);
    EXPECT_EQ(mf_insert_media_into_track(t.track, -1, 0, 100, 0), kMfParamErr);
    MfTrack bare = mf_new_movie_track(t.movie, 0, 0, 0);
    EXPECT_EQ(mf_insert_media_into_track(bare, -1, 0, 100, kOne), kMfInvalidMedia);
    // Index 0 is the fixture's own track, created before the bare one; the refused insertions left
    // no edit in it.
    EXPECT_TRUE(editsOf(t.movie, 0).empty());
}

TEST(Edits, ScalingChangesDurationsAndRates) {
    struct Case {
        int32_t start, oldDuration, newDuration;
        // The new rate is the old duration over the new one. Stretching 200 units at 200 to 400
        // cuts the single edit in three: the middle runs at half rate, and the untouched tail
        // still starts at media time 400.
        std::vector<EditEntry> expected;
    } cases[] = {
        {0, 1000, 500, {{500, 0, 2 * kOne}}},
        {0, 1000, 2000, {{2000, 0, kOne / 2}}},
        {200, 200, 400, {{200, 0, kOne}, {400, 200, kOne / 2}, {600, 400, kOne}}},
        {0, 1000, 1000, {{1000, 0, kOne}}},
    };
    for (const auto& c : cases) {
        TrackWithMedia t;
        ASSERT_EQ(mf_insert_media_into_track(t.track, -1, 0, 1000, kOne), 0);
        ASSERT_EQ(mf_scale_track_segment(t.track, c.start, c.oldDuration, c.newDuration), 0);
        EXPECT_EQ(editsOf(t.movie, 0), c.expected) << c.start << " " << c.newDuration;
    }
    TrackWithMedia t;
    ASSERT_EQ(mf_insert_media_into_track(t.track, -1, 0, 1000, kOne), 0);
    EXPECT_EQ(mf_scale_track_segment(t.track, 500, 600, 100), kMfInvalidDuration);
    EXPECT_EQ(mf_scale_track_segment(t.track, 0, 0, 100), kMfParamErr);
}

// Edits: empty [0, 100), media 200..500 at rate 1 [100, 400), media 700..900 at rate 2 [400, 500).
struct EditedTrack : TrackWithMedia {
    EditedTrack() {
        // Starting at 100 on an empty track creates the leading empty edit.
        mf_insert_media_into_track(track, 100, 200, 300, kOne);
        mf_insert_media_into_track(track, -1, 700, 200, 2 * kOne);
    }
};

TEST(Edits, TrackTimeToMediaTimeAndRate) {
    EditedTrack t;
    ASSERT_EQ(editsOf(t.movie, 0), (std::vector<EditEntry>{{100, -1, kOne}, {300, 200, kOne}, {100, 700, 2 * kOne}}));
    struct Case {
        // Inside an edit the media time is its start plus the elapsed track time times the rate:
        // 425 gives 700 + 25 * 2 = 750. Ends are exclusive, so 500 is already outside. Both an
        // empty edit and a time outside the track give -1, but only the latter has rate 0.
        int32_t trackTime, mediaTime;
        MfFixed rate;
    } cases[] = {
        {0, -1, kOne},        {50, -1, kOne},       {100, 200, kOne}, {399, 499, kOne}, {400, 700, 2 * kOne},
        {425, 750, 2 * kOne}, {499, 898, 2 * kOne}, {500, -1, 0},     {-5, -1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mf_track_time_to_media_time(c.trackTime, t.track), c.mediaTime) << c.trackTime;
        EXPECT_EQ(mf_get_track_edit_rate(t.track, c.trackTime), c.rate) << c.trackTime;
    }
}

// The walk a sample list is built with: at-or-after for the first step, then strictly after.
std::vector<int32_t> enumerate(MfTrack track, uint16_t flags) {
    std::vector<int32_t> times;
    int32_t time = 0, next = 0, duration = 0;
    for (bool first = true;; first = false) {
        // 0x4000 lets a sample starting exactly at the given time count. Keeping it after the
        // first step would return the same sample again and again.
        mf_next_sample_time(track, uint16_t(flags | (first ? 0x4000 : 0)), time, kOne, &next, &duration);
        // The size limit ends a walk that fails to advance, so the comparison fails instead of the
        // test hanging.
        if (next == -1 || times.size() > 50) break;
        times.push_back(next);
        time = next;
    }
    return times;
}

TEST(Edits, SampleEnumerationFollowsEditsAndActiveSegment) {
    EditedTrack t;
    // At double rate a 100-unit sample lasts 50 track units, hence 400 and then 450. The empty
    // edit contributes nothing.
    EXPECT_EQ(enumerate(t.track, 0x8001), (std::vector<int32_t>{100, 200, 300, 400, 450}));
    std::vector<int32_t> media;
    for (int32_t time : enumerate(t.track, 0x8001)) media.push_back(mf_track_time_to_media_time(time, t.track));
    EXPECT_EQ(media, (std::vector<int32_t>{200, 300, 400, 700, 800}));

    struct Case {
        uint16_t flags;
        int32_t time;
        int32_t next;
        int32_t duration;
    } cases[] = {
        {0x8001, 100, 200, 100}, {0xC001, 100, 100, 100}, {0xC001, 150, 200, 100}, {0x8001, 400, 450, 50},
        {0x8001, 450, -1, 0},    {0xC001, -1, 100, 100},  {0x8001, 600, -1, 0},
    };
    for (const auto& c : cases) {
        int32_t next = 0, duration = 0;
        mf_next_sample_time(t.track, c.flags, c.time, kOne, &next, &duration);
        EXPECT_EQ(next, c.next) << std::hex << c.flags << std::dec << " " << c.time;
        // With no next sample only the -1 is checked, not the duration.
        if (c.next >= 0) {
            EXPECT_EQ(duration, c.duration) << c.time;
        }
    }

    // Without 0x8000 only the active segment counts; with it, the whole track.
    mf_set_movie_active_segment(t.movie, 250, 200);
    // The segment covers [250, 450). The sample starting at 200 is left out although it is still
    // showing at 250, and 450 falls on the exclusive end.
    EXPECT_EQ(enumerate(t.track, 0x0001), (std::vector<int32_t>{300, 400}));
    EXPECT_EQ(enumerate(t.track, 0x8001).size(), 5u);
    mf_set_movie_active_segment(t.movie, -1, -1);
    EXPECT_EQ(enumerate(t.track, 0x0001).size(), 5u);
}

TEST(Edits, EditStartingInsideASampleShowsItFirst) {
    TrackWithMedia t;
    ASSERT_EQ(mf_insert_media_into_track(t.track, 0, 150, 200, kOne), 0);
    // The edit begins halfway through the sample at media time 100, which is reported at track
    // time 0; the samples at 200 and 300 follow at 50 and 150.
    EXPECT_EQ(enumerate(t.track, 0x8001), (std::vector<int32_t>{0, 50, 150}));
    EXPECT_EQ(mf_track_time_to_media_time(0, t.track), 150);
}

TEST(Edits, EmptyTrackHasNoSamples) {
    TrackWithMedia t;
    // Here the media has samples but no edit refers to them; the bare track below has no media at
    // all.
    EXPECT_TRUE(enumerate(t.track, 0x8001).empty());
    MfTrack bare = mf_new_movie_track(t.movie, 0, 0, 0);
    EXPECT_TRUE(enumerate(bare, 0x8001).empty());
}

}  // namespace
