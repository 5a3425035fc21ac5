// The fingerprint of a track's sample listing: the same while nothing the
// listing reads has changed, another one after any change to it.
#include <cstring>

#include "movara/host/core.h"
#include "movara/host/movies.h"
#include "movie_fixtures.h"

using namespace movara::ops;
using namespace movies_test;

namespace {

// Checks that a track's sample fingerprint can be asked for again with the same answer, is equal
// for two movies of the same contents, and differs after each of four changes. Every change gets
// its own pair of freshly made movies: a first reading serves as the reference, a second reading
// and the twin's must match it, and then the change is applied to one movie and its fingerprint
// read once more. Two fingerprints are equal when both of their halves are.
bool operator==(const MfSampleFingerprint& a, const MfSampleFingerprint& b) {
    return a.low == b.low && a.high == b.high;
}

MfSampleFingerprint fingerprintOf(MfTrack track) {
    MfSampleFingerprint f{1, 1};
    EXPECT_EQ(mf_get_track_sample_fingerprint(track, &f), 0);
    return f;
}

}  // namespace

TEST(SampleFingerprint, FollowsEveryInputOfTheListing) {
    struct Change {
        const char* name;
        void (*apply)(MfMovie movie, MfTrack track);
    };
    const Change changes[] = {
        {"an edit scaled",
         [](MfMovie, MfTrack track) {
             // The whole track, from 0 to d, is stretched to 2 * d, so the same media plays at
             // another rate.
             const int32_t d = mf_get_track_duration(track);
             ASSERT_EQ(mf_scale_track_segment(track, 0, d, 2 * d), 0);
         }},
        {"the movie's time scale",
         [](MfMovie movie, MfTrack) { mf_set_movie_time_scale(movie, mf_get_movie_time_scale(movie) * 2); }},
        {"a sample appended to the media, not played",
         [](MfMovie, MfTrack track) {
             // No edit is inserted after the addition, so the track plays what it played before;
             // the fingerprint has to take in the media's tables too.
             MfMedia media = mf_get_track_media(track);
             Handle description;
             mf_get_media_sample_description(media, 1, description.get());
             ASSERT_EQ(mf_begin_media_edits(media), 0);
             ASSERT_EQ(mf_add_media_sample_reference64(media, 0, 192, 100, description.get(), 1, 0, nullptr), 0);
             ASSERT_EQ(mf_end_media_edits(media), 0);
         }},
        {"the media played again at the end",
         [](MfMovie, MfTrack track) { ASSERT_EQ(mf_insert_media_into_track(track, -1, 0, 100, 0x10000), 0); }},
    };
    TempDir dir;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        FixtureMovie in(dir, "in.mov"), twin(dir, "twin.mov");
        ASSERT_NE(in.track, nullptr);
        const MfSampleFingerprint before = fingerprintOf(in.track);
        EXPECT_TRUE(fingerprintOf(in.track) == before);    // asked again
        EXPECT_TRUE(fingerprintOf(twin.track) == before);  // the same contents, another movie
        change.apply(in.movie, in.track);
        EXPECT_FALSE(fingerprintOf(in.track) == before);
    }
}

TEST(SampleFingerprint, RefusesWhatIsNotATrackWithMedia) {
    MfSampleFingerprint f{1, 1};
    // Both halves of f start at 1, so the zeros below show that the refused call cleared them.
    EXPECT_EQ(mf_get_track_sample_fingerprint(nullptr, &f), kMfInvalidTrack);
    EXPECT_EQ(f.low, 0u);
    EXPECT_EQ(f.high, 0u);
    TempDir dir;
    FixtureMovie in(dir, "in.mov");
    EXPECT_EQ(mf_get_track_sample_fingerprint(in.track, nullptr), kMfParamErr);
}
