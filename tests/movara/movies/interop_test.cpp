// Files the framework writes open in an independent reader, and their video
// and audio packets hash the same as the source's.
#include <algorithm>

#include "movara/host/core.h"
#include "movie_fixtures.h"

using namespace movara::ops;
using namespace movies_test;

namespace {

// Returns the byte count as the write call leaves it in n, so a caller can advance its own offset
// by it. The checks are EXPECT because gtest's ASSERT macros return without a value and compile
// only in void functions.
int32_t fileWrite(int16_t ref, int32_t offset, const Bytes& bytes) {
    EXPECT_EQ(mf_file_set_position(ref, 1, offset), 0);
    int32_t n = int32_t(bytes.size());
    EXPECT_EQ(mf_file_write(ref, &n, bytes.data()), 0);
    return n;
}

TEST(Interop, AuthoredAndCopiedFilesOpenWithTheSamePackets) {
    TempDir dir;
    writeFixtureMovie(dir.file("source.mov"));
    std::string probe;
    ASSERT_TRUE(ffprobeOpens(dir.file("source.mov"), &probe)) << probe;
    EXPECT_NE(probe.find("codec_type=audio"), std::string::npos);
    const std::string hashes = packetHashes(dir.file("source.mov"));
    // Six video frames and three sound chunks, the FixtureOptions defaults, must give nine lines.
    // The text of a failed ffmpeg run would be caught here too, before it serves as the reference
    // for the copy.
    ASSERT_EQ(std::count(hashes.begin(), hashes.end(), '\n'), 6 + 3) << hashes;

    MfMovie movie = nullptr;
    ASSERT_EQ(movara::openMovieFile(dir.file("source.mov"), &movie), 0);
    ASSERT_EQ(movara::saveMovieAs(movie, dir.file("copy.mov")), 0);
    mf_dispose_movie(movie);
    ASSERT_TRUE(ffprobeOpens(dir.file("copy.mov"), &probe)) << probe;
    // The framemd5 lines hold stream index, timestamps, duration and size beside the hash, so
    // equal text means equal timing as well as equal bytes.
    EXPECT_EQ(packetHashes(dir.file("copy.mov")), hashes);
}

// Builds a file the way a flattening export does: movie resource in a reserve
// at the front, samples placed by the caller in reverse order, another track
// copied by the framework behind them.
TEST(Interop, ReserveLayoutWithReferencesAndCopiedTrack) {
    TempDir dir;
    writeFixtureMovie(dir.file("source.mov"));
    MfMovie src = nullptr;
    ASSERT_EQ(movara::openMovieFile(dir.file("source.mov"), &src), 0);
    // Track indexes start at 1 and follow the order of creation: writeFixtureMovie makes the video
    // track first, then the sound track.
    MfTrack srcVideo = mf_get_movie_track_by_index(src, 1), srcSound = mf_get_movie_track_by_index(src, 2);

    const std::string out = dir.file("flat.mov");
    FileSpec spec{};
    ASSERT_TRUE(movara::fileSpecFromPath(out, &spec));
    ASSERT_EQ(mf_file_create(&spec, mfFourCC("MVPL"), mfFourCC("MooV"), -1), 0);
    int16_t ref = 0;
    ASSERT_EQ(mf_file_open_data_fork(&spec, 3, &ref), 0);
    const int32_t reserve = 4000;
    // The first 4000 bytes exist before any sample is placed, so the movie resource can be written
    // in front of the samples at the end.
    ASSERT_EQ(mf_file_set_end_of_file(ref, reserve), 0);
    MfHandle alias = nullptr;
    ASSERT_EQ(mf_new_file_alias(nullptr, &spec, &alias), 0);

    MfMovie dst = mf_new_movie(0);
    ASSERT_EQ(mf_copy_movie_settings(src, dst), 0);
    MfTrack twin = nullptr;
    ASSERT_EQ(mf_add_empty_track_to_movie(srcVideo, dst, alias, mfFourCC("alis"), &twin), 0);
    MfMedia twinMedia = mf_get_track_media(twin);
    EXPECT_EQ(mf_get_media_time_scale(twinMedia), 600);
    // The twin has no samples yet but must already carry the source track's user data: 5 is the
    // length of "first", the 'name' item that writeFixtureMovie stores.
    EXPECT_EQ(mf_get_user_data_item_size(mf_get_track_user_data(twin), mfFourCC("name"), 1), 5);

    // The samples of the video track, listed through the track's edits.
    struct Sample {
        int32_t trackTime, mediaTime, size, duration;
        Bytes data, description;
    };
    std::vector<Sample> samples;
    // The first query differs from the later ones in the bit 0x4000. Later queries start from the
    // time just found, and a negative next ends the loop.
    for (int32_t time = 0, flags = 0xC001;; flags = 0x8001) {
        int32_t next = 0, d = 0;
        mf_next_sample_time(srcVideo, uint16_t(flags), time, 0x10000, &next, &d);
        if (next < 0) break;
        // Both times are kept: the track time says where the sample is inserted again, the media
        // time which part of the media is shown there.
        Sample s{next, mf_track_time_to_media_time(next, srcVideo), 0, 0, {}, {}};
        Handle data, desc;
        ASSERT_EQ(mf_get_media_sample(mf_get_track_media(srcVideo), data.get(), 0, &s.size, s.mediaTime, nullptr,
                                      &s.duration, desc.get(), nullptr, 1, nullptr, nullptr),
                  0);
        // The bytes are copied out because both handles are disposed of at the end of this pass.
        s.data = data.bytes();
        s.description = desc.bytes();
        samples.push_back(s);
        time = next;
    }
    ASSERT_EQ(samples.size(), 6u);
    // Bytes 3992 to 3999 are left for the 'mdat' header written last, so samples from 4016 on lie
    // inside that atom's payload.
    int32_t offset = reserve + 16;
    std::vector<int32_t> offsets(samples.size());
    // Walks from the last sample to the first. With 192-byte frames, frame 5 lands at 4016, frame
    // 4 at 4208 and frame 0 at 4976, which leaves offset at 5168.
    for (size_t i = samples.size(); i-- > 0;) {
        offsets[i] = offset;
        offset += fileWrite(ref, offset, samples[i].data);
    }
    ASSERT_EQ(mf_begin_media_edits(twinMedia), 0);
    // References are added in playing order although their file offsets descend. Sample i thus
    // gets the same media time as in the source, i * 100, which the insert below relies on.
    for (size_t i = 0; i < samples.size(); ++i) {
        Handle desc(samples[i].description);
        ASSERT_EQ(mf_add_media_sample_reference(twinMedia, offsets[i], samples[i].size, samples[i].duration, desc.get(),
                                                1, 0, nullptr),
                  0);
        ASSERT_EQ(
            mf_insert_media_into_track(twin, samples[i].trackTime, samples[i].mediaTime, samples[i].duration, 0x10000),
            0);
    }
    ASSERT_EQ(mf_end_media_edits(twinMedia), 0);
    // The six inserts follow one another without a gap in track time and in media time, so they
    // must be stored as one edit entry, not six.
    EXPECT_EQ(editsOf(dst, 0).size(), 1u);

    // The sound track is copied whole by the framework, behind the placed samples.
    ASSERT_EQ(mf_file_set_end_of_file(ref, offset), 0);
    // The test gives up its own access to the file while the framework copies the sound through
    // the alias, and opens it again afterwards.
    ASSERT_EQ(mf_file_close(ref), 0);
    MfFixed w = 0, h = 0;
    mf_get_track_dimensions(srcSound, &w, &h);
    MfTrack copy = mf_new_movie_track(dst, w, h, mf_get_track_volume(srcSound));
    MfMedia copyMedia = mf_new_track_media(
        copy, mfFourCC("soun"), mf_get_media_time_scale(mf_get_track_media(srcSound)), alias, mfFourCC("alis"));
    ASSERT_EQ(mf_copy_track_settings(srcSound, copy), 0);
    ASSERT_EQ(mf_begin_media_edits(copyMedia), 0);
    ASSERT_EQ(mf_insert_track_segment(srcSound, copy, 0, mf_get_track_duration(srcSound), 0), 0);
    ASSERT_EQ(mf_end_media_edits(copyMedia), 0);
    EXPECT_EQ(mf_get_track_duration(copy), mf_get_track_duration(srcSound));
    EXPECT_EQ(mf_get_media_sample_count(copyMedia), mf_get_media_sample_count(mf_get_track_media(srcSound)));
    ASSERT_EQ(mf_add_track_reference(copy, twin, mfFourCC("sync"), nullptr), 0);
    ASSERT_EQ(mf_file_open_data_fork(&spec, 3, &ref), 0);

    // Too small a reserve writes nothing.
    const Bytes before = readFile(out);
    // The refusal must show in the returned code, in mf_movie_error and in the unchanged bytes of
    // the file. The same call with the full reserve succeeds next.
    EXPECT_EQ(mf_write_movie_resource(dst, ref, 0, 100), kMfDiskFull);
    EXPECT_EQ(mf_movie_error(), kMfDiskFull);
    EXPECT_EQ(readFile(out), before);

    ASSERT_EQ(mf_write_movie_resource(dst, ref, 0, reserve), 0);
    int32_t m = 0;
    // The position after the write is taken as the length of the movie resource, which starts at
    // 0. The filler atom and the slice checked below both depend on it.
    ASSERT_EQ(mf_file_get_position(ref, &m), 0);
    Handle resource;
    ASSERT_EQ(mf_serialize_movie_to_handle(dst, resource.get()), 0);
    // Two 8-byte headers must still fit behind the resource, one for 'free' and one for 'mdat'.
    // With m = 1500, 'free' gets size 2492 and ends at 3992, just where the 'mdat' header begins.
    EXPECT_LT(m, reserve - 16);
    Bytes freeAtom = concat({u32(uint32_t(reserve - m - 8)), Bytes{'f', 'r', 'e', 'e'}});
    fileWrite(ref, m, freeAtom);
    // Size 0 means that the atom runs to the end of the file, so it takes in the placed frames and
    // the sound copied behind them.
    fileWrite(ref, reserve - 8, concat({u32(0), Bytes{'m', 'd', 'a', 't'}}));
    ASSERT_EQ(mf_file_close(ref), 0);

    // The movie resource names the file itself as a self-reference, never by its alias.
    const Bytes file = readFile(out);
    const Bytes moov(file.begin(), file.begin() + m);
    // After version and flags and a count of one comes an entry of just 12 bytes: size, type and
    // flags, with the self-reference flag set and no room for an alias record.
    for (const Bytes& dref : findAtoms(moov, "moov/trak/mdia/minf/dinf/dref"))
        EXPECT_EQ(dref, concat({u32(0), u32(1), u32(12), Bytes{'a', 'l', 'i', 's'}, u32(1)}));

    std::string probe;
    ASSERT_TRUE(ffprobeOpens(out, &probe)) << probe;
    // The hash lines hold no file offsets, so the reversed order of the frames must not show in
    // them.
    EXPECT_EQ(packetHashes(out), packetHashes(dir.file("source.mov")));

    mf_dispose_handle(alias);
    mf_dispose_movie(dst);
    mf_dispose_movie(src);
}

}  // namespace
