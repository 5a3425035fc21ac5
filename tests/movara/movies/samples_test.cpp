// Adding samples keeps the tables compact; fetching samples returns their
// bytes, description, duration and flags.
#include "movie_fixtures.h"

using namespace movara::ops;
using namespace movies_test;

namespace {

// Adds samples to a media and checks what comes of them: compact tables, one stored copy of a
// repeated description, bytes and times that read back as added, and no sample left behind by a
// refused call. The table test reads the atoms of the movie's serialized resource into this
// struct, so it sees the written form of the tables. The other tests ask the media through its own
// calls.
struct Table {
    std::vector<std::array<uint32_t, 3>> stsc;
    std::vector<std::array<uint32_t, 2>> stts;
    std::vector<uint32_t> chunks;
    uint32_t descriptions = 0;
    bool hasStss = false;
};

// Each table is read big-endian from the atom's contents: four bytes of version and flags, the
// entry count at 4, and the entries from 8 on. A missing stbl returns an empty Table after the
// failed check, while a missing table inside it makes at(0) throw.
Table tableOf(MfMovie movie) {
    Table t;
    auto stbl = findAtoms(movieResource(movie), "moov/trak/mdia/minf/stbl");
    EXPECT_EQ(stbl.size(), 1u);
    if (stbl.empty()) return t;
    Bytes stsc = findAtoms(stbl[0], "stsc").at(0), stts = findAtoms(stbl[0], "stts").at(0);
    Bytes stco = findAtoms(stbl[0], "stco").at(0), stsd = findAtoms(stbl[0], "stsd").at(0);
    // An entry is 12 bytes: first chunk, samples per chunk, description index. The second one is
    // read at 20, 24 and 28.
    for (uint32_t i = 0; i < getU32(stsc, 4); ++i)
        t.stsc.push_back({getU32(stsc, 8 + 12 * i), getU32(stsc, 12 + 12 * i), getU32(stsc, 16 + 12 * i)});
    // An entry is 8 bytes, a count of samples and the duration they share.
    for (uint32_t i = 0; i < getU32(stts, 4); ++i)
        t.stts.push_back({getU32(stts, 8 + 8 * i), getU32(stts, 12 + 8 * i)});
    for (uint32_t i = 0; i < getU32(stco, 4); ++i) t.chunks.push_back(getU32(stco, 8 + 4 * i));
    t.descriptions = getU32(stsd, 4);
    t.hasStss = !findAtoms(stbl[0], "stss").empty();
    return t;
}

// One call's arguments. The size covers all its samples and the duration just one: {100, 40, 2, 4,
// 0} is four samples of 10 bytes and 2 units each. A description of 0 picks descA, anything else
// descB.
struct Add {
    int32_t offset, size, duration, count;
    int description;
};

TEST(Samples, ReferencesMakeCompactTables) {
    const Bytes descA = imageDescription("raw ", 4, 4, 24), descB = imageDescription("jpeg", 4, 4, 24);
    struct Case {
        const char* name;
        std::vector<Add> adds;
        // An entry holds for the chunks up to the next entry's first chunk, so the single {1, 1,
        // 1} of the scattered case describes all three chunks.
        std::vector<std::array<uint32_t, 3>> stsc;
        std::vector<std::array<uint32_t, 2>> stts;
        std::vector<uint32_t> chunks;
        uint32_t descriptions;
    } cases[] = {
        {"back to back samples share one chunk",
         {{100, 10, 5, 1, 0}, {110, 10, 5, 1, 0}, {120, 10, 5, 1, 0}},
         {{1, 3, 1}},
         {{3, 5}},
         {100},
         1},
        {"scattered samples get a chunk each",
         {{300, 10, 5, 1, 0}, {100, 10, 5, 1, 0}, {200, 10, 7, 1, 0}},
         {{1, 1, 1}},
         {{2, 5}, {1, 7}},
         {300, 100, 200},
         1},
        {"a new description starts a chunk",
         {{100, 10, 5, 1, 0}, {110, 10, 5, 1, 1}, {120, 10, 5, 1, 0}},
         {{1, 1, 1}, {2, 1, 2}, {3, 1, 1}},
         {{3, 5}},
         {100, 110, 120},
         2},
        {"several samples in one call",
         {{100, 40, 2, 4, 0}, {500, 20, 2, 2, 0}, {520, 10, 2, 1, 0}},
         {{1, 4, 1}, {2, 3, 1}},
         {{7, 2}},
         {100, 500},
         1},
        {"joining a chunk after equal chunks",
         {{100, 10, 1, 1, 0}, {300, 10, 1, 1, 0}, {310, 10, 1, 1, 0}},
         {{1, 1, 1}, {2, 2, 1}},
         {{3, 1}},
         {100, 300},
         1},
    };
    for (const auto& c : cases) {
        MfMovie movie = mf_new_movie(0);
        MfTrack track = mf_new_movie_track(movie, 0, 0, 0);
        MfMedia media = mf_new_track_media(track, mfFourCC("vide"), 600, nullptr, 0);
        // Each call has to report the media's end before it as its sample time. In the case of
        // several samples in one call these are 0, 8 and 12, and the media ends at 14.
        int32_t expectedTime = 0;
        for (const Add& a : c.adds) {
            Handle d(a.description ? descB : descA);
            // Starts at -1 because the first sample's time is 0, which an untouched variable must
            // not match.
            int32_t sampleTime = -1;
            ASSERT_EQ(
                mf_add_media_sample_reference(media, a.offset, a.size, a.duration, d.get(), a.count, 0, &sampleTime), 0)
                << c.name;
            EXPECT_EQ(sampleTime, expectedTime) << c.name;
            expectedTime += a.duration * a.count;
        }
        Table t = tableOf(movie);
        EXPECT_EQ(t.stsc, c.stsc) << c.name;
        EXPECT_EQ(t.stts, c.stts) << c.name;
        EXPECT_EQ(t.chunks, c.chunks) << c.name;
        EXPECT_EQ(t.descriptions, c.descriptions) << c.name;
        EXPECT_EQ(mf_get_media_sample_description_count(media), int32_t(c.descriptions)) << c.name;
        EXPECT_EQ(mf_get_media_duration(media), expectedTime) << c.name;
        mf_dispose_movie(movie);
    }
}

TEST(Samples, StoredDescriptionNamesTheDataReference) {
    MfMovie movie = mf_new_movie(0);
    MfMedia media = mf_new_track_media(mf_new_movie_track(movie, 0, 0, 0), mfFourCC("vide"), 600, nullptr, 0);
    Bytes free = imageDescription("jpeg", 4, 4, 24);
    // The low byte of the data reference index is 0 in the description handed in, so the 1 found
    // later was put there by the addition.
    ASSERT_EQ(free[15], 0);
    Handle d(free);
    ASSERT_EQ(mf_add_media_sample_reference(media, 0, 10, 1, d.get(), 1, 0, nullptr), 0);
    Handle out;
    mf_get_media_sample_description(media, 1, out.get());
    ASSERT_EQ(mf_movie_error(), 0);
    Bytes stored = out.bytes();
    ASSERT_EQ(stored.size(), free.size());
    // Bytes 14 and 15 hold the index with the high byte first: 0 * 256 + 1.
    EXPECT_EQ(stored[14] * 256 + stored[15], 1);
    stored[15] = 0;
    EXPECT_EQ(stored, free);
    // The same description, as stored, is not added twice.
    Handle again(out.bytes());
    ASSERT_EQ(mf_add_media_sample_reference(media, 50, 10, 1, again.get(), 1, 0, nullptr), 0);
    EXPECT_EQ(mf_get_media_sample_description_count(media), 1);
    // Indices start at 1 and there is one description, so 2 is past the end; the error is read
    // from mf_movie_error.
    mf_get_media_sample_description(media, 2, out.get());
    EXPECT_EQ(mf_movie_error(), kMfParamErr);
    mf_dispose_movie(movie);
}

TEST(Samples, AddedSamplesReadBackFromTheFile) {
    TempDir dir;
    MfMovie movie = nullptr;
    MfHandle dataRef = nullptr;
    ASSERT_EQ(movara::createMovieFile(dir.file("a.mov"), &movie, &dataRef), 0);
    MfMedia media =
        mf_new_track_media(mf_new_movie_track(movie, 0, 0, 0), mfFourCC("vide"), 600, dataRef, mfFourCC("alis"));
    ASSERT_NE(media, nullptr);
    Handle desc(imageDescription("raw ", 2, 2, 24));
    // Each byte is its offset plus one, so the bytes read back tell where they came from: the
    // sample at offset 8 starts with 9.
    const Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Handle data(payload);
    // Three samples of 4 bytes (the first not a sync sample), then one of 4 bytes from offset 12.
    ASSERT_EQ(mf_add_media_sample(media, data.get(), 0, 12, 10, desc.get(), 3, 1, nullptr), 0);
    ASSERT_EQ(mf_add_media_sample(media, data.get(), 12, 4, 20, desc.get(), 1, 0, nullptr), 0);
    // Bytes 14 to 18 would run past the 16 in the handle. The refused call adds nothing, and the
    // count stays at 3 + 1.
    EXPECT_NE(mf_add_media_sample(media, data.get(), 14, 4, 20, desc.get(), 1, 0, nullptr), 0);
    EXPECT_EQ(mf_get_media_sample_count(media), 4);

    // The samples start at 0, 10, 20 and 30, the last one lasting 20 units. A time inside a sample
    // finds that sample, as 15 finds the one at 10. Asking for nine from 10 returns two, because
    // the fourth sample differs in duration and flags.
    struct Case {
        int32_t time, maxCount;
        Bytes bytes;
        int32_t sampleTime, duration, count;
        int16_t flags;
    } cases[] = {
        {0, 1, {1, 2, 3, 4}, 0, 10, 1, 1},
        {15, 1, {5, 6, 7, 8}, 10, 10, 1, 1},
        {0, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0, 10, 3, 1},
        {10, 9, {5, 6, 7, 8, 9, 10, 11, 12}, 10, 10, 2, 1},
        {45, 1, {13, 14, 15, 16}, 30, 20, 1, 0},
    };
    for (const auto& c : cases) {
        Handle bytes, description;
        int32_t size = 0, sampleTime = 0, duration = 0, index = 0, count = 0;
        int16_t flags = -1;
        ASSERT_EQ(mf_get_media_sample(media, bytes.get(), 0, &size, c.time, &sampleTime, &duration, description.get(),
                                      &index, c.maxCount, &count, &flags),
                  0)
            << c.time;
        EXPECT_EQ(bytes.bytes(), c.bytes) << c.time;
        EXPECT_EQ(size, int32_t(c.bytes.size()));
        EXPECT_EQ(sampleTime, c.sampleTime);
        EXPECT_EQ(duration, c.duration);
        EXPECT_EQ(count, c.count) << c.time;
        EXPECT_EQ(flags, c.flags) << c.time;
        EXPECT_EQ(index, 1);
        EXPECT_EQ(description.bytes().size(), 86u);
    }
    // Only size, duration and index: no bytes are read.
    int32_t size = 0, duration = 0, index = 0;
    // 30 is where the third sample ends and the fourth begins; the time belongs to the fourth.
    ASSERT_EQ(
        mf_get_media_sample(media, nullptr, 0, &size, 30, nullptr, &duration, nullptr, &index, 1, nullptr, nullptr), 0);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(duration, 20);
    // The media is 3 * 10 + 20 = 50 units long, and its end is no longer inside a sample.
    EXPECT_EQ(
        mf_get_media_sample(media, nullptr, 0, &size, 50, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
        kMfSampleNotFound);
    EXPECT_EQ(
        mf_get_media_sample(media, nullptr, 0, &size, -1, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
        kMfSampleNotFound);
    mf_dispose_movie(movie);
    mf_dispose_handle(dataRef);
}

TEST(Samples, ArgumentErrors) {
    MfMovie movie = mf_new_movie(0);
    MfMedia media = mf_new_track_media(mf_new_movie_track(movie, 0, 0, 0), mfFourCC("vide"), 600, nullptr, 0);
    Handle d(imageDescription("raw ", 2, 2, 24)), shortDesc(Bytes(10, 0));
    // In order: a negative offset, size and duration, no samples, 5 bytes that do not divide into
    // 2 samples, a description of only 10 bytes, and no description.
    struct Case {
        int32_t offset, size, duration, count;
        MfHandle desc;
    } cases[] = {
        {-1, 4, 1, 1, d.get()}, {0, -4, 1, 1, d.get()},        {0, 4, -1, 1, d.get()}, {0, 4, 1, 0, d.get()},
        {0, 5, 1, 2, d.get()},  {0, 4, 1, 1, shortDesc.get()}, {0, 4, 1, 1, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_NE(mf_add_media_sample_reference(media, c.offset, c.size, c.duration, c.desc, c.count, 0, nullptr), 0);
        // The failure has to be left in mf_movie_error as well as returned.
        EXPECT_NE(mf_movie_error(), 0);
    }
    EXPECT_EQ(mf_get_media_sample_count(media), 0);
    mf_dispose_movie(movie);
}

}  // namespace
