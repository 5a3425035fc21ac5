// Recording many sample references and their edits in one call: the track
// comes out as the same references and inserts made one by one leave it.
#include <random>

#include "movie_fixtures.h"
#include "movies/model/model.h"

using namespace movara::ops;
using namespace movies_test;

namespace {

// Sends the same sample references down two paths, separate calls for the description, the samples
// and the edit on one movie and a single batch call on another, and then compares the edits and
// sample tables of the two tracks field by field. One test draws random references; the other puts
// a refused reference in the middle and expects the same error and the same partial result.
// References name their description by index, so a third movie holds the descriptions that both
// paths look up.
constexpr MfFixed kOne = 0x10000;

// One side of a comparison: a movie with one empty video track. Movie and media have separate time
// scales, so track times and media times are in different units. Disposing of the movie is the
// only cleanup; track and media are not released on their own.
struct Twin {
    Twin(int32_t movieScale, int32_t mediaScale) {
        movie = mf_new_movie(0);
        mf_set_movie_time_scale(movie, movieScale);
        track = mf_new_movie_track(movie, 0, 0, 0);
        media = mf_new_track_media(track, mfFourCC("vide"), mediaScale, nullptr, 0);
    }
    ~Twin() { mf_dispose_movie(movie); }
    MfMovie movie;
    MfTrack track;
    MfMedia media;
};

// A media of two descriptions to describe the references with.
struct Describing {
    // Two additions with different descriptions give the media the indices 1 and 2. The samples
    // only carry the descriptions, and index 3 stays free for the test that needs a missing one.
    Describing() {
        movie = mf_new_movie(0);
        MfTrack t = mf_new_movie_track(movie, 0, 0, 0);
        media = mf_new_track_media(t, mfFourCC("vide"), 600, nullptr, 0);
        Handle a(imageDescription("raw ", 8, 8, 24)), b(imageDescription("jpeg", 8, 8, 24));
        mf_add_media_sample_reference64(media, 0, 1, 1, a.get(), 1, 0, nullptr);
        mf_add_media_sample_reference64(media, 1, 1, 1, b.get(), 1, 0, nullptr);
    }
    ~Describing() { mf_dispose_movie(movie); }
    MfMovie movie;
    MfMedia media;
};

// The one-by-one way: the description fetched, the samples recorded, the edit inserted.
MfResult addOneByOne(Twin& t, MfMedia describing, const MfSampleReference& r) {
    Handle d;
    mf_get_media_sample_description(describing, r.descriptionIndex, d.get());
    // The description call's error is picked up from mf_movie_error, so an index without a
    // description ends here, before the media or the track is touched.
    if (MfResult err = mf_movie_error()) return err;
    // The size passed is that of all the samples together, 2 bytes * 3 samples = 6, while the
    // duration is that of one sample.
    if (MfResult err = mf_add_media_sample_reference64(t.media, r.dataOffset, r.sampleSize * r.sampleCount, r.duration,
                                                       d.get(), r.sampleCount, 0, nullptr))
        return err;
    // The edit covers all the samples just recorded: 3 of 10 units make 30 units of media time.
    // When the insert is refused, the samples recorded above are not taken back here.
    return mf_insert_media_into_track(t.track, r.trackTime, r.mediaTime, r.duration * r.sampleCount, kOne);
}

// Reads the model itself, not a written file. The ASSERTs on the sizes come before the loops that
// index both vectors, as a shorter one would be read past its end; a failed ASSERT leaves this
// function but not the calling test.
void expectSameTracks(const Twin& a, const Twin& b) {
    ASSERT_EQ(a.track->edits.size(), b.track->edits.size());
    for (size_t i = 0; i < a.track->edits.size(); ++i) {
        const MfTrackEdit &x = a.track->edits[i], &y = b.track->edits[i];
        EXPECT_EQ(x.duration, y.duration) << i;
        EXPECT_EQ(x.mediaTime, y.mediaTime) << i;
        EXPECT_EQ(x.rate, y.rate) << i;
        EXPECT_EQ(x.mediaDuration, y.mediaDuration) << i;
    }
    const auto &s = a.media->table, &u = b.media->table;
    EXPECT_EQ(s.descriptions, u.descriptions);
    EXPECT_EQ(s.sampleCount, u.sampleCount);
    EXPECT_EQ(s.chunkOffsets, u.chunkOffsets);
    EXPECT_EQ(s.sizes, u.sizes);
    EXPECT_EQ(s.constantSize, u.constantSize);
    ASSERT_EQ(s.stts.size(), u.stts.size());
    for (size_t i = 0; i < s.stts.size(); ++i) {
        EXPECT_EQ(s.stts[i].count, u.stts[i].count);
        EXPECT_EQ(s.stts[i].duration, u.stts[i].duration);
    }
    ASSERT_EQ(s.stsc.size(), u.stsc.size());
    for (size_t i = 0; i < s.stsc.size(); ++i) {
        EXPECT_EQ(s.stsc[i].firstChunk, u.stsc[i].firstChunk);
        EXPECT_EQ(s.stsc[i].samplesPerChunk, u.stsc[i].samplesPerChunk);
        EXPECT_EQ(s.stsc[i].descriptionIndex, u.stsc[i].descriptionIndex);
    }
}

}  // namespace

// Random references inserted anywhere (appended, inside edits, at their
// boundaries, past the end, empty), in tracks of several time scales, some
// starting with edits of their own (one of no duration among them): the
// batch leaves what the calls one by one leave.
TEST(SampleReferences, ABatchLeavesWhatCallsOneByOneLeave) {
    // Equal scales, finer media and coarser media: at 1000/30 one media unit is 33.3 movie units,
    // so converted edit durations often do not come out whole.
    struct Scales {
        int32_t movie, media;
    } scales[] = {{600, 600}, {600, 1000}, {600, 22050}, {1000, 30}};
    Describing describing;
    for (const Scales& sc : scales) {
        for (uint32_t seed = 1; seed <= 60; ++seed) {
            SCOPED_TRACE(testing::Message() << sc.movie << "/" << sc.media << " seed " << seed);
            std::mt19937 rng(seed);
            // Both bounds are included, so pick(1, 3) can give 3.
            auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
            Twin one(sc.movie, sc.media), batch(sc.movie, sc.media);
            // Seeds divisible by 3 start with three edits, and of these only the odd seeds, such
            // as 3 and 9 but not 6, get the middle edit without duration.
            const int startingEdits = seed % 3 == 0 ? 3 : 0;
            for (int i = 0; i < startingEdits; ++i) {
                // Edits of an empty media are empty edits; the middle one has no duration.
                const MfTrackEdit e{i == 1 && seed % 2 ? 0 : pick(1, 40), -1, kOne, 0};
                // Drawn once and pushed twice, as both tracks have to start from identical edits.
                one.track->edits.push_back(e);
                batch.track->edits.push_back(e);
            }
            std::vector<MfSampleReference> refs;
            int64_t mediaTotal = 0, offset = 0;
            for (int i = 0; i < 120; ++i) {
                MfSampleReference r{};
                r.sampleSize = int32_t(pick(1, 4));
                r.sampleCount = int32_t(pick(1, 3));
                r.duration = int32_t(pick(1, 50));
                r.descriptionIndex = int32_t(pick(1, 2));
                // Mostly placed one after another, as a flattening places them.
                r.dataOffset = pick(0, 4) == 0 ? pick(0, 5000) : offset;
                offset = r.dataOffset + r.sampleSize * r.sampleCount;
                // The new reference is counted before its media time is drawn, so the draws below
                // can reach its own samples.
                mediaTotal += int64_t(r.duration) * r.sampleCount;
                const int64_t md = int64_t(r.duration) * r.sampleCount;
                // The track's end is read from the side that already holds the earlier references.
                // The batch side stays at its starting edits until the loop is over.
                const int64_t trackEnd = one.track->duration();
                switch (pick(0, 5)) {
                    case 0:
                        r.trackTime = -1;
                        break;
                    case 1:
                        r.trackTime = int32_t(trackEnd);
                        break;
                    case 2:
                        r.trackTime = int32_t(trackEnd + pick(1, 30));
                        break;
                    default:
                        r.trackTime = int32_t(pick(0, std::max<int64_t>(trackEnd, 0)));
                        break;
                }
                switch (pick(0, 4)) {
                    case 0:
                        r.mediaTime = -1;
                        break;
                    case 1:
                        // Plays the samples this reference adds: with 130 units in all and 30 of
                        // them new, the edit starts at 100.
                        r.mediaTime = int32_t(mediaTotal - md);
                        break;
                    default:
                        // A start of at most mediaTotal - md keeps the whole edit inside the
                        // media; a later one would be refused with kMfInvalidDuration.
                        r.mediaTime = int32_t(pick(0, mediaTotal - md));
                        break;
                }
                ASSERT_EQ(addOneByOne(one, describing.media, r), 0) << i;
                refs.push_back(r);
            }
            ASSERT_EQ(mf_add_track_sample_references(batch.track, describing.media, refs.data(), int32_t(refs.size())),
                      0);
            expectSameTracks(one, batch);
        }
    }
}

TEST(SampleReferences, RefusesWhatTheCallsOneByOneRefuse) {
    Describing describing;
    // Three samples of 2 bytes and 10 units, so the media is 30 units long and the data ends at
    // offset 6, where most of the second references begin. A second reference of one sample brings
    // the media to 40 units, and the case starting at 31 would end at 41, one unit too far.
    const MfSampleReference good{0, 2, 10, 3, 1, -1, 0};
    struct Case {
        const char* name;
        MfSampleReference second;
        MfResult result;
    } cases[] = {
        {"no such description", {6, 2, 10, 1, 3, -1, 0}, kMfParamErr},
        {"a negative offset", {-1, 2, 10, 1, 1, -1, 0}, kMfParamErr},
        {"no samples", {6, 2, 10, 0, 1, -1, 0}, kMfParamErr},
        {"media past the media's end", {6, 2, 10, 1, 1, -1, 31}, kMfInvalidDuration},
        {"a start before -1", {6, 2, 10, 1, 1, -2, 0}, kMfParamErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Twin one(600, 600), batch(600, 600);
        ASSERT_EQ(addOneByOne(one, describing.media, good), 0);
        EXPECT_EQ(addOneByOne(one, describing.media, c.second), c.result);
        // The last reference is valid but has no counterpart on the one-by-one side. Equal tracks
        // therefore show that the batch stops at the refused reference and keeps what was recorded
        // up to the error.
        const MfSampleReference refs[] = {good, c.second, good};
        EXPECT_EQ(mf_add_track_sample_references(batch.track, describing.media, refs, 3), c.result);
        expectSameTracks(one, batch);
    }
    Twin t(600, 600);
    EXPECT_EQ(mf_add_track_sample_references(nullptr, describing.media, &good, 1), kMfInvalidTrack);
    EXPECT_EQ(mf_add_track_sample_references(t.track, nullptr, &good, 1), kMfInvalidMedia);
    EXPECT_EQ(mf_add_track_sample_references(t.track, describing.media, nullptr, 1), kMfParamErr);
    // A null array is accepted when the count is 0, unlike the call above with a count of 1.
    EXPECT_EQ(mf_add_track_sample_references(t.track, describing.media, nullptr, 0), 0);
}
