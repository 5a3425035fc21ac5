// Listing a track's samples in one call, copying runs of sample bytes into an
// open file, and 64-bit chunk offsets written only where they are needed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "base/copy_range.h"
#include "movara/host/core.h"
#include "movara/host/movies.h"
#include "movie_fixtures.h"
#include "movies/model/limits.h"

using namespace movara::ops;
using namespace movies_test;

namespace {

// The handle's bytes are copied into a vector, so the records outlive the handle. `count` starts
// at -1 and is clamped to 0, which turns a call that fails without setting it into an empty list.
// Callers that need to tell failure from an empty track pass `result`.
std::vector<MfTrackSample> listOf(MfTrack track, MfResult* result = nullptr) {
    Handle list;
    int32_t count = -1;
    MfResult r = mf_get_track_samples(track, list.get(), &count);
    if (result) *result = r;
    Bytes bytes = list.bytes();
    std::vector<MfTrackSample> out(size_t(std::max(count, 0)));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(MfTrackSample));
    return out;
}

// The same listing in parts of at most `capacity` records.
std::vector<MfTrackSample> partsOf(MfTrack track, int32_t capacity, MfResult* result) {
    std::vector<MfTrackSample> out;
    std::vector<MfTrackSample> part(static_cast<size_t>(capacity));
    // A zeroed cursor starts at the beginning of the track; from then on the calls themselves move
    // it along.
    MfTrackSampleCursor cursor{};
    *result = 0;
    // The bound on calls ends the test if a cursor never finishes. It is far above what the tests
    // need: even one record a call allows 100000 records.
    for (int calls = 0; cursor.finished == 0 && calls < 100000; ++calls) {
        int32_t count = -1;
        *result = mf_get_track_samples_part(track, &cursor, part.data(), capacity, &count);
        // After a failure the records gathered so far are still returned, so `result` has to be
        // looked at before the list is trusted to be whole.
        if (*result != 0) break;
        EXPECT_GE(count, 0);
        EXPECT_LE(count, capacity);
        // A part may be filled only partly; what lies behind `count` is left from an earlier call
        // and must not be taken.
        out.insert(out.end(), part.begin(), part.begin() + count);
    }
    return out;
}

// Whole records are compared as raw bytes, any padding included, so two listings match only if
// they fill the records identically. The empty check keeps null pointers away from memcmp.
bool sameRecords(const std::vector<MfTrackSample>& a, const std::vector<MfTrackSample>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

TEST(SampleList, MatchesTheWalkOfSampleTimes) {
    TempDir dir;
    FixtureMovie in(dir);
    ASSERT_NE(in.track, nullptr);
    MfResult result = -1;
    const auto samples = listOf(in.track, &result);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(samples.size(), 6u);
    MfMedia media = mf_get_track_media(in.track);
    int32_t time = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        int32_t next = -1;
        // The first call alone has bit 0x4000 set, which lets a sample that starts at the given
        // time itself be found. The later calls leave it out, as they would otherwise return the
        // same sample again.
        mf_next_sample_time(in.track, i == 0 ? 0xC001 : 0x8001, time, 0x10000, &next, nullptr);
        time = next;
        const MfTrackSample& s = samples[i];
        EXPECT_EQ(s.trackTime, next) << i;
        EXPECT_EQ(s.mediaTime, mf_track_time_to_media_time(next, in.track)) << i;
        EXPECT_EQ(s.number, int32_t(i) + 1);
        int32_t size = 0, duration = 0, index = 0;
        // With no buffer passed, this fetches the sample's size, duration and description index
        // without its bytes, as a second source to check the record against.
        ASSERT_EQ(mf_get_media_sample(media, nullptr, 0, &size, s.mediaTime, nullptr, &duration, nullptr, &index, 1,
                                      nullptr, nullptr),
                  0);
        EXPECT_EQ(s.size, size);
        EXPECT_EQ(s.duration, duration);
        EXPECT_EQ(s.descriptionIndex, index);
        EXPECT_EQ(s.dataRefIndex, 1);
        // The offset names the sample's bytes in the file.
        const Bytes file = readFile(in.path);
        // Being an ASSERT, this stops the test before the iterators below could be moved past the
        // end of the file.
        ASSERT_LE(uint64_t(s.dataOffset) + uint64_t(s.size), file.size());
        EXPECT_EQ(Bytes(file.begin() + s.dataOffset, file.begin() + s.dataOffset + s.size), videoFrame(int(i))) << i;
    }
    Handle list;
    int32_t count = 0;
    EXPECT_EQ(mf_get_track_samples(nullptr, list.get(), &count), kMfInvalidTrack);
    EXPECT_EQ(mf_get_track_samples(in.track, nullptr, &count), kMfParamErr);
}

// The listing as a caller would walk the track: sample start after sample
// start by mf_next_sample_time, each mapped to media time.
std::vector<std::pair<int32_t, int32_t>> walkOf(MfTrack track) {
    std::vector<std::pair<int32_t, int32_t>> walked;
    int32_t time = 0;
    // The loop has no condition of its own: it ends when no further sample start is found and
    // `next` is negative.
    for (bool first = true;; first = false) {
        int32_t next = -1;
        mf_next_sample_time(track, first ? 0xC001 : 0x8001, time, 0x10000, &next, nullptr);
        if (next < 0) break;
        walked.emplace_back(next, mf_track_time_to_media_time(next, track));
        time = next;
    }
    return walked;
}

// Tracks whose edits play their media at other rates and time scales, skip
// and repeat it, leave gaps, or cut samples: the listing is the walk's.
TEST(SampleList, ListsWhatTheWalkOfSampleStartsSees) {
    // `at` is in movie time and the media fields are in media time. An `at` of -1 appends to the
    // end of the track, and a `mediaTime` of -1 inserts an empty edit. The rate is 16.16 fixed
    // point: 0x10000 is normal, 0x20000 double, 0x5555 about a third.
    struct Insert {
        int32_t at, mediaTime, mediaDuration;
        MfFixed rate;
    };
    // The cases aim at rounding between the two scales and at edit borders inside samples. For
    // example, 7 media units at scale 30 become 140 movie units at 600, and an edit of media 25 to
    // 45 over samples of 10 takes half a sample, a whole one and half a sample again.
    struct Case {
        const char* name;
        int32_t movieScale, mediaScale;
        std::vector<int32_t> durations;  // one per sample
        std::vector<Insert> edits;
        int32_t scaledTo;  // the track's duration scaled to this, 0: kept
    } cases[] = {
        {"one edit, equal scales", 600, 600, {10, 10, 20, 5, 7, 7, 7, 9, 1, 1, 3, 10}, {{0, 0, 87, 0x10000}}, 0},
        {"media scale finer than the movie's", 600, 22050, {300, 300, 301, 7, 1000}, {{0, 0, 1908, 0x10000}}, 0},
        {"media scale coarser", 600, 30, {1, 2, 1, 3}, {{0, 0, 7, 0x10000}}, 0},
        {"double rate", 600, 600, {10, 11, 12, 13, 14}, {{0, 0, 60, 0x20000}}, 0},
        {"a third of the rate", 600, 1000, {9, 9, 9, 9}, {{0, 0, 36, 0x5555}}, 0},
        {"edits that skip, repeat and cut samples",
         600,
         600,
         {10, 10, 10, 10, 10, 10},
         {{0, 25, 20, 0x10000}, {-1, 0, 15, 0x10000}, {-1, 5, 3, 0x10000}, {-1, 40, 20, 0x10000}},
         0},
        {"a gap before and between edits", 600, 600, {10, 10, 10}, {{50, 0, 10, 0x10000}, {90, 10, 20, 0x10000}}, 0},
        {"an empty edit inside",
         600,
         600,
         {10, 10},
         {{0, 0, 10, 0x10000}, {-1, -1, 30, 0x10000}, {-1, 10, 10, 0x10000}},
         0},
        {"one-unit edits of the first unit",
         600,
         22050,
         {37, 37, 37},
         {{0, 0, 1, 0x10000}, {-1, 0, 1, 0x10000}, {-1, 0, 1, 0x10000}},
         0},
        {"an edit inserted inside another",
         600,
         600,
         {10, 10, 10, 10},
         {{0, 0, 40, 0x10000}, {15, 20, 10, 0x10000}},
         0},
        {"scaled to a third", 600, 600, {10, 10, 10, 10, 10, 10}, {{0, 0, 60, 0x10000}}, 20},
        {"stretched", 600, 1000, {3, 4, 5, 6}, {{0, 0, 18, 0x10000}}, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        MfMovie movie = nullptr;
        MfHandle dataRef = nullptr;
        ASSERT_EQ(movara::createMovieFile(dir.file("m.mov"), &movie, &dataRef), 0);
        mf_set_movie_time_scale(movie, c.movieScale);
        MfTrack track = mf_new_movie_track(movie, 8 << 16, 8 << 16, 0);
        // The media refers to the file through `dataRef`, which stays the test's own handle and is
        // disposed separately at the end of the case.
        MfMedia media = mf_new_track_media(track, fcc("vide"), c.mediaScale, dataRef, fcc("alis"));
        // Sizes that differ, a gap now and then (a new chunk), two descriptions.
        Handle descs[] = {Handle(imageDescription("raw ", 1, 1, 8)), Handle(imageDescription("jpeg", 1, 1, 8))};
        // What was put in is recorded here while the media is built, so the listing is checked
        // against the test's own numbers and not against another call.
        struct Placed {
            int64_t offset;
            int32_t size, description;
        };
        std::vector<Placed> placed;
        int64_t offset = 0;
        for (size_t i = 0; i < c.durations.size(); ++i) {
            // Sizes cycle through 1 to 4 and the description changes after each four samples:
            // samples 0 to 3 use the first, 4 to 7 the second, 8 to 11 the first again.
            const int32_t size = 1 + int32_t(i % 4), description = 1 + int32_t(i / 4 % 2);
            // A jump of 100 bytes comes before samples 2, 5, 8 and so on. Samples 0 and 1 lie at 0
            // and 1 with sizes 1 and 2, so sample 2 lies at 3 + 100 = 103.
            if (i % 3 == 2) offset += 100;
            // Offsets are stored as given and no sample bytes are written, which is enough because
            // the checks below compare offsets and never read through them.
            ASSERT_EQ(mf_add_media_sample_reference64(media, offset, size, c.durations[i], descs[description - 1].get(),
                                                      1, 0, nullptr),
                      0);
            placed.push_back({offset, size, description});
            offset += size;
        }
        // The order matters: appended edits start where the earlier ones end, and the edit put in
        // at 15 needs the 40-unit edit already there to split it.
        for (const Insert& e : c.edits)
            ASSERT_EQ(mf_insert_media_into_track(track, e.at, e.mediaTime, e.mediaDuration, e.rate), 0);
        if (c.scaledTo) {
            // The whole track is squeezed or stretched after editing. Scaling 60 units to 20 makes
            // samples of 10 units take 3 1/3 each, so their starts no longer fall on whole units.
            ASSERT_EQ(mf_scale_track_segment(track, 0, mf_get_track_duration(track), c.scaledTo), 0);
        }

        const auto walked = walkOf(track);
        MfResult result = -1;
        const auto listed = listOf(track, &result);
        ASSERT_EQ(result, 0);
        // In parts, whatever their size, the same records.
        for (int32_t capacity : {1, 2, 3, 1000}) {
            // Small capacities make parts end in the middle of an edit, so the cursor has to carry
            // the position across calls; 1000 is more than any case lists and takes everything at
            // once.
            MfResult partResult = -1;
            EXPECT_TRUE(sameRecords(partsOf(track, capacity, &partResult), listed)) << capacity;
            EXPECT_EQ(partResult, 0) << capacity;
        }
        // Equal lengths are required before the loop, which uses one index for both lists.
        ASSERT_EQ(listed.size(), walked.size());
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].trackTime, walked[i].first) << i;
            EXPECT_EQ(listed[i].mediaTime, walked[i].second) << i;
            // `number` is the sample's place in the media, counted from 1, not its place in the
            // listing. A sample played twice therefore leads to the same entry twice. A number of
            // 0 would wrap to a huge index and be caught by the next check.
            const size_t n = size_t(listed[i].number - 1);
            ASSERT_LT(n, placed.size());
            EXPECT_EQ(listed[i].dataOffset, placed[n].offset) << i;
            EXPECT_EQ(listed[i].size, placed[n].size) << i;
            EXPECT_EQ(listed[i].descriptionIndex, placed[n].description) << i;
            // The duration is the sample's full length in media units, even where an edit shows
            // just a piece of it or plays it at another rate.
            EXPECT_EQ(listed[i].duration, c.durations[n]) << i;
        }
        mf_dispose_movie(movie);
        mf_dispose_handle(dataRef);
    }
}

TEST(SampleList, PartsRefuseACursorOfAnotherTrackAndBadArguments) {
    TempDir dir, otherDir;
    FixtureMovie in(dir);
    FixtureMovie other(otherDir);
    MfTrackSample record{};
    MfTrackSampleCursor cursor{};
    int32_t count = -1;
    // This first call ties the cursor to its track, which is what the next call runs into.
    ASSERT_EQ(mf_get_track_samples_part(in.track, &cursor, &record, 1, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(mf_get_track_samples_part(other.track, &cursor, &record, 1, &count), kMfParamErr);
    // A refused call sets the count to 0 instead of leaving the 1 from before, so a caller cannot
    // take old records for new ones.
    EXPECT_EQ(count, 0);
    // The refusals from here on leave the cursor usable: the loop below goes on with it and
    // reaches the end of the track.
    EXPECT_EQ(mf_get_track_samples_part(in.track, &cursor, &record, 0, &count), kMfParamErr);
    EXPECT_EQ(mf_get_track_samples_part(in.track, nullptr, &record, 1, &count), kMfParamErr);
    EXPECT_EQ(mf_get_track_samples_part(nullptr, &cursor, &record, 1, &count), kMfInvalidTrack);
    // A finished cursor lists nothing more.
    std::vector<MfTrackSample> all(16);
    while (cursor.finished == 0) ASSERT_EQ(mf_get_track_samples_part(in.track, &cursor, all.data(), 16, &count), 0);
    // Asking again after the end is a success with no records, not an error.
    EXPECT_EQ(mf_get_track_samples_part(in.track, &cursor, all.data(), 16, &count), 0);
    EXPECT_EQ(count, 0);
}

// A track of `count` one-byte samples, one tick each, in one chunk.
void writeManySampleMovie(const std::string& path, int32_t count) {
    // The function has to return void because ASSERT macros return from it. A failure in here is
    // recorded but does not by itself stop the calling test.
    MfMovie movie = nullptr;
    MfHandle dataRef = nullptr;
    ASSERT_EQ(movara::createMovieFile(path, &movie, &dataRef), 0);
    MfTrack video = mf_new_movie_track(movie, 8 << 16, 8 << 16, 0);
    MfMedia media = mf_new_track_media(video, fcc("vide"), 600, dataRef, fcc("alis"));
    Handle desc(imageDescription("raw ", 1, 1, 8));
    // Parentheses make this `count` bytes of value 7; braces would make a list of two bytes.
    Handle data(Bytes(size_t(count), 7));
    // The first `count` is the number of bytes and the second the number of samples, which gives
    // one byte a sample. At one tick each, the media is `count` ticks long, the length inserted
    // below.
    ASSERT_EQ(mf_add_media_sample(media, data.get(), 0, count, 1, desc.get(), count, 0, nullptr), 0);
    ASSERT_EQ(mf_insert_media_into_track(video, 0, 0, count, 0x10000), 0);
    ASSERT_EQ(movara::finishMovieFile(movie), 0);
    mf_dispose_movie(movie);
    mf_dispose_handle(dataRef);
}

// One record per listed sample is the memory a listing takes, so a track
// lists at most kMaxListedSamples; past it the call fails before allocating.
TEST(SampleList, ListsUpToItsLimitAndRefusesMore) {
    const int32_t limit = int32_t(movara::movies::kMaxListedSamples);
    // Both sides of the border are tried: the largest track that is still listed, and one with a
    // single sample more.
    for (int32_t count : {limit, limit + 1}) {
        SCOPED_TRACE(count);
        TempDir dir;
        const std::string path = dir.file("many.mov");
        writeManySampleMovie(path, count);
        MfMovie movie = nullptr;
        ASSERT_EQ(movara::openMovieFile(path, &movie), 0);
        MfResult result = 0;
        MfTrack track = mf_find_track_by_type(movie, 1, fcc("vide"), 1);
        const auto samples = listOf(track, &result);
        MfResult partResult = 0;
        const auto parts = partsOf(track, 65536, &partResult);
        // Listing in parts is held to the same limit as listing at once, although a part needs
        // memory for no more than its own records.
        EXPECT_EQ(partResult, result);
        if (count == limit) {
            EXPECT_TRUE(sameRecords(parts, samples));
            EXPECT_EQ(result, 0);
            ASSERT_EQ(samples.size(), size_t(count));
            EXPECT_EQ(samples.back().number, count);
            // Samples last one tick and the first starts at 0, so the last starts at count - 1.
            EXPECT_EQ(samples.back().trackTime, count - 1);
        } else {
            EXPECT_EQ(result, kMfLimitExceeded);
            // The refused call leaves no records, so a caller never sees a list that was cut off
            // at the limit.
            EXPECT_TRUE(samples.empty());
        }
        mf_dispose_movie(movie);
    }
}

TEST(SampleCopy, CopiesRunsAtTheOffsetInBothWays) {
    TempDir dir;
    FixtureMovie in(dir);
    ASSERT_NE(in.track, nullptr);
    MfMedia media = mf_get_track_media(in.track);
    const auto samples = listOf(in.track);
    ASSERT_EQ(samples.size(), 6u);
    // The fixture's frames lie back to back.
    for (size_t i = 1; i < samples.size(); ++i)
        ASSERT_EQ(samples[i].dataOffset, samples[i - 1].dataOffset + samples[i - 1].size);

    FileSpec spec{};
    ASSERT_TRUE(movara::fileSpecFromPath(dir.file("out"), &spec));
    ASSERT_EQ(mf_file_create(&spec, 0, 0, 0), 0);
    int16_t ref = 0;
    ASSERT_EQ(mf_file_open_data_fork(&spec, 3, &ref), 0);
    // The position is moved to an odd place as a marker. The copies take their offsets as
    // arguments and must leave it there.
    ASSERT_EQ(mf_file_set_position(ref, 1, 7), 0);
    // Samples count from 1 and the fixture's frames from 0, so samples 2 to 4 are frames 1 to 3.
    EXPECT_EQ(mf_copy_media_samples(media, 2, 3, ref, 300), 0);  // frames 1..3
    EXPECT_EQ(mf_copy_media_samples(media, 6, 1, ref, 10), 0);   // frame 5, before them
    int32_t position = 0;
    EXPECT_EQ(mf_file_get_position(ref, &position), 0);
    EXPECT_EQ(position, 7);  // untouched

    // The rows try each border of the six samples: {6, 2} starts inside and runs one past the end,
    // {7, 1} starts past it. With INT32_MAX the sum of first and count does not fit 32 bits, so
    // the range check must not overflow into accepting it. 0x7000 is a reference number that is
    // not open.
    struct Refused {
        int32_t first, count;
        int16_t ref;
        int64_t at;
        MfResult result;
    } refused[] = {
        {0, 1, ref, 0, kMfParamErr},         {6, 2, ref, 0, kMfParamErr},       {1, 0, ref, 0, kMfParamErr},
        {1, 1, ref, -1, kMfParamErr},        {1, 1, 0x7000, 0, kMfFileNotOpen}, {7, 1, ref, 0, kMfParamErr},
        {1, INT32_MAX, ref, 0, kMfParamErr},
    };
    for (const Refused& r : refused) EXPECT_EQ(mf_copy_media_samples(media, r.first, r.count, r.ref, r.at), r.result);
    EXPECT_EQ(mf_copy_media_samples(nullptr, 1, 1, ref, 0), kMfInvalidMedia);
    EXPECT_EQ(mf_file_close(ref), 0);

    const Bytes out = readFile(dir.file("out"));
    // The highest byte written is the end of the three 192-byte frames at 300, 876 in all. An
    // exact size also shows that the refused calls did not extend the file.
    ASSERT_EQ(out.size(), 300u + 3 * 192);
    EXPECT_EQ(Bytes(out.begin() + 10, out.begin() + 10 + 192), videoFrame(5));
    EXPECT_EQ(Bytes(out.begin() + 300, out.end()), concat({videoFrame(1), videoFrame(2), videoFrame(3)}));

    // A read-only output is refused.
    ASSERT_EQ(mf_file_open_data_fork(&spec, 1, &ref), 0);
    // The sample and offset are valid here, so the way the file was opened is the one thing left
    // to refuse.
    EXPECT_EQ(mf_copy_media_samples(media, 1, 1, ref, 0), kMfPermission);
    EXPECT_EQ(mf_file_close(ref), 0);
}

TEST(SampleCopy, KernelCopyAndItsFallbackGiveTheSameBytes) {
    TempDir dir;
    // More than two mapped windows, ending inside a page (a mapping reads
    // zeros past the end there, which must never be copied over bytes 4 to 8).
    Bytes source((9 << 20) + 1000);
    // The low byte of i * 7 repeats every 256 bytes, which would make all pages alike. Adding the
    // page number makes neighbouring pages differ, so a copy that is off by a page is noticed.
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + (i >> 12) + 1);
    writeFile(dir.file("src"), source);
    const int in = ::open(dir.file("src").c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    // The four functions share one signature: source descriptor and offset, output descriptor and
    // offset, then the length.
    struct Way {
        const char* name;
        MfResult (*copy)(int, uint64_t, int, uint64_t, uint64_t);
    } ways[] = {{"chosen", movara::base::copyRange},
                {"kernel", movara::base::copyRangeInKernel},
                {"mapped", movara::base::copyRangeMapped},
                {"reading", movara::base::copyRangeByReading}};
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        const std::string to = dir.file(std::string("dst-") + w.name);
        const int out = ::open(to.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
        ASSERT_GE(out, 0);
        // Source offset 5 and output offset 3 are off page borders and differ from each other, so
        // a way that works in whole pages has to correct for both.
        EXPECT_EQ(w.copy(in, 5, out, 3, source.size() - 5), 0);
        // Only 4 of the 8 bytes asked for exist. The call has to report the end of the file and
        // leave output bytes 4 to 7, written by the copy before, as they are.
        EXPECT_EQ(w.copy(in, source.size() - 4, out, 0, 8), kMfEndOfFile);  // the source ends first
        ::close(out);
        const Bytes got = readFile(to);
        // The first copy ends at 3 + (size - 5), which is size - 2, and the second writes nothing
        // beyond that.
        ASSERT_EQ(got.size(), source.size() - 2);
        // Bytes 0 to 3 are left out because the second copy may have written there. Output byte p
        // came from source byte p + 2, so output 4 pairs with source 6.
        EXPECT_TRUE(std::equal(got.begin() + 4, got.end(), source.begin() + 6));
    }
    ::close(in);
}

// Runs copied in one call land where copying them one by one puts them,
// whatever the order of the runs and of their places: the call reads the
// source a window at a time and writes in gathered writes, so the cases span
// several windows, more pieces than one gathered write takes, and outputs
// that run backwards, interleave or leave holes.
TEST(SampleCopy, RunsInOneCallLandWhereOneByOneCopiesPutThem) {
    TempDir dir;
    constexpr int kFrames = 8000;  // 192 bytes each: 1.5 MB of source
    FixtureOptions options;
    options.frames = kFrames;
    options.soundChunks = 0;
    writeFixtureMovie(dir.file("in.mov"), options);
    MfMovie movie = nullptr;
    ASSERT_EQ(movara::openMovieFile(dir.file("in.mov"), &movie), 0);
    MfMedia media = mf_get_track_media(mf_find_track_by_type(movie, 1, fcc("vide"), 1));
    // The runs below are computed from kFrames, so the movie must really have that many samples.
    ASSERT_EQ(listOf(mf_find_track_by_type(movie, 1, fcc("vide"), 1)).size(), size_t(kFrames));
    constexpr int64_t kFrame = 192;

    // Each case: runs of (first sample, count) and where each goes.
    std::mt19937 random(7);
    // A fixed seed gives the same runs each time with the same standard library, so a failing case
    // can be repeated.
    struct Case {
        const char* name;
        std::vector<MfSampleRun> runs;
    };
    std::vector<Case> cases;
    {
        Case c{"one sample a run, given backwards, in sample order in the output", {}};
        // The runs come in reverse, but sample i goes to slot i - 1, so the output ends up in
        // source order and the pieces could be joined once sorted.
        for (int i = kFrames; i >= 1; --i) c.runs.push_back({i, 1, kFrame * (i - 1)});
        cases.push_back(c);
    }
    {
        Case c{"in source order, each view's first frame in front and its other four behind", {}};
        // The front part takes one frame from each of the 1600 views, so the back part starts at
        // 192 * 1600 = 307200. For the first view, sample 1 goes to 0 and samples 2 to 5 to
        // 307200; the writes then alternate between two growing stretches.
        int64_t front = 0, back = kFrame * (kFrames / 5);
        for (int v = 0; v < kFrames / 5; ++v) {
            c.runs.push_back({5 * v + 1, 1, front});
            c.runs.push_back({5 * v + 2, 4, back});
            front += kFrame, back += 4 * kFrame;
        }
        cases.push_back(c);
    }
    {
        Case c{"in source order, dealt to three stretches of the output, the last dealt first there", {}};
        // 8000 / 3 is 2666, so a stretch is 511872 bytes and the loop stops at 7998 samples. The
        // last two are left out, as they would not fill a round.
        const int64_t third = kFrame * (kFrames / 3);
        const int64_t at[3] = {third, 2 * third, 0};
        // Sample 1 goes to the middle stretch, sample 2 to the last and sample 3 to the first;
        // then the next round follows one frame further on in each.
        for (int i = 0; i < kFrames / 3 * 3; ++i) c.runs.push_back({i + 1, 1, at[i % 3] + kFrame * (i / 3)});
        cases.push_back(c);
    }
    {
        Case c{"in source order, the output backwards", {}};
        // Neighbours in the source are neighbours in the output too, but in the opposite order, so
        // no two of them can be joined into one longer piece.
        for (int i = 1; i <= kFrames; ++i) c.runs.push_back({i, 1, kFrame * (kFrames - i)});
        cases.push_back(c);
    }
    {
        Case c{"runs of 1 to 7 samples shuffled, with holes between their places", {}};
        std::vector<MfSampleRun> runs;
        for (int i = 1; i <= kFrames;) {
            // The length is cut to what is left, so the runs cover all samples exactly once. The
            // loop moves on by that length, which is why its header has no step.
            const int n = std::min(kFrames - i + 1, int(random() % 7) + 1);
            runs.push_back({i, n, 0});
            i += n;
        }
        // `places` is the order in which the runs lie in the output. It is shuffled apart from the
        // runs, so that order has nothing to do with the source.
        std::vector<size_t> places(runs.size());
        for (size_t k = 0; k < places.size(); ++k) places[k] = k;
        std::shuffle(places.begin(), places.end(), random);
        int64_t at = 0;
        std::vector<int64_t> offsets(runs.size());
        for (size_t k : places) {
            offsets[k] = at;
            // The hole behind a run is 0, 100 or 200 bytes, so some runs touch and others do not.
            at += kFrame * runs[k].sampleCount + int64_t(random() % 3) * 100;
        }
        for (size_t k = 0; k < runs.size(); ++k) runs[k].outOffset = offsets[k];
        // Offsets are already stored in the runs, so this second shuffle changes the order they
        // are passed in and not where they go.
        std::shuffle(runs.begin(), runs.end(), random);
        c.runs = runs;
        cases.push_back(c);
    }
    {
        Case c{"samples far apart in the source, next to each other in the output", {}};
        for (int i = 0; i < kFrames / 2; ++i) {
            // The first half of the samples goes to the even slots and the second half to the odd
            // ones. Adjacent output frames thus come from places about 4000 frames, or 768000
            // bytes, apart in the source.
            c.runs.push_back({1 + i, 1, kFrame * 2 * i});
            c.runs.push_back({1 + kFrames / 2 + i, 1, kFrame * (2 * i + 1)});
        }
        cases.push_back(c);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda returns the file's bytes, so it uses EXPECT: ASSERT needs a function that
        // returns void.
        const auto copyInto = [&](const std::string& name, bool oneCall) {
            FileSpec spec{};
            EXPECT_TRUE(movara::fileSpecFromPath(dir.file(name), &spec));
            EXPECT_EQ(mf_file_create(&spec, 0, 0, 0), 0);
            int16_t ref = 0;
            EXPECT_EQ(mf_file_open_data_fork(&spec, 3, &ref), 0);
            if (oneCall) {
                EXPECT_EQ(mf_copy_media_sample_runs(media, c.runs.data(), int32_t(c.runs.size()), ref), 0);
            } else {
                for (const MfSampleRun& r : c.runs)
                    EXPECT_EQ(mf_copy_media_samples(media, r.firstSample, r.sampleCount, ref, r.outOffset), 0);
            }
            EXPECT_EQ(mf_file_close(ref), 0);
            return readFile(dir.file(name));
        };
        // The case's index, taken from its address in the vector, makes the file names unique.
        // That works because `c` is a reference to the element and not a copy.
        const Bytes together = copyInto(std::string("together-") + std::to_string(&c - cases.data()), true);
        const Bytes alone = copyInto(std::string("alone-") + std::to_string(&c - cases.data()), false);
        EXPECT_EQ(together.size(), alone.size());
        // The whole files are compared, so the holes must match as well as the frames.
        EXPECT_TRUE(together == alone);
        // And each run holds its frames.
        for (const MfSampleRun& r : c.runs) {
            const size_t at = size_t(r.outOffset);
            ASSERT_LE(at + size_t(kFrame), together.size());
            // This checks the first frame of the run against the fixture's own picture, which ties
            // the result to the source. The frames after it are covered by the comparison with the
            // one-by-one copy.
            EXPECT_TRUE(std::equal(together.begin() + long(at), together.begin() + long(at) + kFrame,
                                   videoFrame(r.firstSample - 1).begin()));
        }
    }

    // Every run is checked before a byte is written: one bad run among good
    // ones leaves the file empty.
    FileSpec spec{};
    ASSERT_TRUE(movara::fileSpecFromPath(dir.file("refused"), &spec));
    ASSERT_EQ(mf_file_create(&spec, 0, 0, 0), 0);
    int16_t ref = 0;
    ASSERT_EQ(mf_file_open_data_fork(&spec, 3, &ref), 0);
    // Each pair starts with a good run, so a copy that checks as it goes would already have
    // written a frame. The second run goes past the last sample, starts at sample 0 or has a
    // negative offset.
    const MfSampleRun bad[][2] = {{{1, 1, 0}, {kFrames, 2, 192}}, {{1, 1, 0}, {0, 1, 192}}, {{1, 1, 0}, {2, 1, -1}}};
    for (const auto& runs : bad) EXPECT_EQ(mf_copy_media_sample_runs(media, runs, 2, ref), kMfParamErr);
    EXPECT_EQ(mf_copy_media_sample_runs(media, nullptr, 1, ref), kMfParamErr);
    EXPECT_EQ(mf_copy_media_sample_runs(media, bad[0], -1, ref), kMfParamErr);
    // With a count of 1 just the good first run of the pair is passed, so here the file number,
    // and below the media, is what gets refused.
    EXPECT_EQ(mf_copy_media_sample_runs(media, bad[0], 1, 0x7000), kMfFileNotOpen);
    EXPECT_EQ(mf_copy_media_sample_runs(nullptr, bad[0], 1, ref), kMfInvalidMedia);
    EXPECT_EQ(mf_file_close(ref), 0);
    // The good runs at the head of the refused calls have left no bytes either.
    EXPECT_TRUE(readFile(dir.file("refused")).empty());
    mf_dispose_movie(movie);
}

TEST(ChunkOffsets, SixtyFourBitOnlyPastFourGiB) {
    // The offsets lie on both sides of 2^32. The sample at 0xFFFFFF00 still fits the 32-bit table,
    // and 0x100000000 is the first value that does not.
    struct Case {
        int64_t offset;
        const char* atom;
    } cases[] = {{0x10, "stco"}, {0xFFFFFF00ll, "stco"}, {0x100000000ll, "co64"}, {0x123456789ll, "co64"}};
    for (const Case& c : cases) {
        MfMovie movie = mf_new_movie(0);
        MfTrack track = mf_new_movie_track(movie, 8 << 16, 8 << 16, 0);
        // The media has no data reference and its bytes are never read, so offsets past 4 GiB need
        // no file of that size.
        MfMedia media = mf_new_track_media(track, fcc("vide"), 600, nullptr, 0);
        Handle description(imageDescription("raw ", 8, 8, 24));
        ASSERT_EQ(mf_add_media_sample_reference64(media, c.offset, 192, 100, description.get(), 1, 0, nullptr), 0);
        // The movie is turned into its stored form, so the check sees the atoms as written and not
        // the values kept in memory.
        const Bytes moov = movieResource(movie);
        const auto stbl = findAtoms(moov, "moov/trak/mdia/minf/stbl");
        ASSERT_EQ(stbl.size(), 1u);
        const auto table = findAtoms(stbl[0], c.atom);
        ASSERT_EQ(table.size(), 1u) << c.atom;
        // A sample table has one kind of offset table or the other; with both, a reader could not
        // tell which one counts.
        EXPECT_TRUE(findAtoms(stbl[0], std::string(c.atom) == "stco" ? "co64" : "stco").empty());
        const Bytes& t = table[0];
        // Version, flags and the entry count take the first 8 bytes, so the first offset starts at
        // 8. A "co64" entry has its high half first: 0x123456789 is stored as 1 at 8 and
        // 0x23456789 at 12.
        const uint64_t got =
            std::string(c.atom) == "stco" ? getU32(t, 8) : (uint64_t(getU32(t, 8)) << 32) | getU32(t, 12);
        EXPECT_EQ(got, uint64_t(c.offset));
        mf_dispose_movie(movie);
    }
}

}  // namespace
