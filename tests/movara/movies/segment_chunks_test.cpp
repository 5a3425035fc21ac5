// A track copied with mf_insert_track_segment keeps the chunks of its source:
// demuxers cut the packets of small constant-size samples at chunk boundaries,
// so merged chunks would change what a stream copy of the file yields.
#include <cerrno>

#include <algorithm>

#include "hand_movie.h"
#include "movara/host/core.h"
#include "movara/host/movies.h"

using namespace movara::ops;
using namespace movies_test;

namespace {

// A source movie written from h, and an empty video track of a new movie
// whose media's data file is copy.mov, both disposed of at the end.
struct Copy {
    MfMovie src = nullptr, dst = nullptr;
    MfTrack srcTrack = nullptr, copy = nullptr;
    MfMedia media = nullptr;
    MfHandle alias = nullptr;

    void prepare(const TempDir& dir, const HandMovie& h) {
        writeFile(dir.file("src.mov"), h.file());
        ASSERT_EQ(movara::openMovieFile(dir.file("src.mov"), &src), 0);
        srcTrack = mf_get_movie_track_by_index(src, 1);
        FileSpec spec{};
        ASSERT_TRUE(movara::fileSpecFromPath(dir.file("copy.mov"), &spec));
        ASSERT_EQ(mf_file_create(&spec, mfFourCC("MVPL"), mfFourCC("MooV"), -1), 0);
        ASSERT_EQ(mf_new_file_alias(nullptr, &spec, &alias), 0);
        dst = mf_new_movie(0);
        copy = mf_new_movie_track(dst, 8 << 16, 8 << 16, 0);
        media = mf_new_track_media(copy, mfFourCC("vide"), 600, alias, mfFourCC("alis"));
    }
    ~Copy() {
        mf_dispose_handle(alias);
        if (dst) mf_dispose_movie(dst);
        if (src) mf_dispose_movie(src);
    }
};

struct ChunkCase {
    const char* name;
    std::vector<uint32_t> perChunk;  // samples per chunk of the source, 3 samples in all
};

TEST(SegmentCopy, KeepsTheSourceChunks) {
    const ChunkCase cases[] = {
        {"one chunk", {3}},
        {"a chunk per sample", {1, 1, 1}},
        {"two then one", {2, 1}},
    };
    for (const ChunkCase& c : cases) {
        TempDir dir;
        HandMovie h;
        // The sample bytes stand at the same place whatever the tables say: find them.
        const Bytes plain = h.file(), data = h.sampleData();
        const uint32_t base =
            uint32_t(std::search(plain.begin(), plain.end(), data.begin(), data.end()) - plain.begin());
        const uint32_t sizes[] = {4, 6, 2};
        Bytes stsc = u32(0), stco = u32(0);
        uint32_t sample = 0, offset = base;
        for (size_t k = 0; k < c.perChunk.size(); ++k) {
            stsc = concat({stsc, u32(uint32_t(k + 1)), u32(c.perChunk[k]), u32(1)});
            stco = concat({stco, u32(offset)});
            for (uint32_t n = 0; n < c.perChunk[k]; ++n) offset += sizes[sample++];
        }
        putU32(stsc, 0, uint32_t(c.perChunk.size()));
        putU32(stco, 0, uint32_t(c.perChunk.size()));
        h.stsc = fullAtom("stsc", 0, 0, stsc);
        h.chunkOffsets = fullAtom("stco", 0, 0, stco);
        Copy x;
        x.prepare(dir, h);
        ASSERT_TRUE(x.media) << c.name;
        MfTrack srcTrack = x.srcTrack, copy = x.copy;
        MfMedia media = x.media;
        MfMovie dst = x.dst;
        ASSERT_EQ(mf_begin_media_edits(media), 0);
        ASSERT_EQ(mf_insert_track_segment(srcTrack, copy, 0, mf_get_track_duration(srcTrack), 0), 0) << c.name;
        ASSERT_EQ(mf_end_media_edits(media), 0);

        const Bytes moov = movieResource(dst);
        const std::vector<Bytes> chunks = findAtoms(moov, "moov/trak/mdia/minf/stbl/stco");
        ASSERT_EQ(chunks.size(), 1u) << c.name;
        ASSERT_EQ(getU32(chunks[0], 4), c.perChunk.size()) << c.name;
        // The copied bytes follow one another, each chunk where the previous one ended.
        uint32_t expect = getU32(chunks[0], 8);
        sample = 0;
        for (size_t k = 0; k < c.perChunk.size(); ++k) {
            EXPECT_EQ(getU32(chunks[0], 8 + 4 * k), expect) << c.name << " chunk " << k;
            for (uint32_t n = 0; n < c.perChunk[k]; ++n) expect += sizes[sample++];
        }
        const Bytes copied = readFile(dir.file("copy.mov"));
        const uint32_t first = getU32(chunks[0], 8);
        ASSERT_GE(copied.size(), first + data.size()) << c.name;
        EXPECT_EQ(Bytes(copied.begin() + first, copied.begin() + first + data.size()), data) << c.name;
    }
}

// Edits that play the same samples again copy them again, each time in full:
// runs read again and runs gathered into one write land where the tables say.
TEST(SegmentCopy, EditsPlayingSamplesAgainCopyThemAgain) {
    TempDir dir;
    HandMovie h;
    // Samples of one size: AAAA, BBBB and BBCC, of 10, 10 and 20 units.
    h.stsz = fullAtom("stsz", 0, 0, concat({u32(0), u32(3), u32(4), u32(4), u32(4)}));
    Copy x;
    x.prepare(dir, h);
    ASSERT_TRUE(x.media);
    // After the whole track: C, A, C, B, A (no play continues the one before it).
    const int32_t plays[][2] = {{20, 20}, {0, 10}, {20, 20}, {10, 10}, {0, 10}};
    for (const auto& p : plays) ASSERT_EQ(mf_insert_media_into_track(x.srcTrack, -1, p[0], p[1], 0x10000), 0);
    ASSERT_EQ(mf_begin_media_edits(x.media), 0);
    ASSERT_EQ(mf_insert_track_segment(x.srcTrack, x.copy, 0, mf_get_track_duration(x.srcTrack), 0), 0);
    ASSERT_EQ(mf_end_media_edits(x.media), 0);
    const std::string want = std::string("AAAABBBBBBCC") + "BBCC" + "AAAA" + "BBCC" + "BBBB" + "AAAA";
    const Bytes copied = readFile(dir.file("copy.mov"));
    ASSERT_GE(copied.size(), want.size());
    EXPECT_EQ(std::string(copied.end() - std::ptrdiff_t(want.size()), copied.end()), want);
    // Each play is its own sample of the copy, at its own time.
    const int32_t times[] = {0, 10, 20, 40, 60, 70, 90, 100};
    EXPECT_EQ(mf_get_media_sample_count(x.media), 8);
    for (int32_t time : times) {
        int32_t size = 0, at = -1;
        ASSERT_EQ(
            mf_get_media_sample(x.media, nullptr, 0, &size, time, &at, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
            0);
        EXPECT_EQ(size, 4) << "at " << time;
        EXPECT_EQ(at, time);
    }
}

// A copy whose data file fails part way reports the failure: the segment
// copy returns it, mf_movie_error holds it, and so does the end of the edit
// session, whose next session starts clean. A full disk is an I/O error,
// never the "does not fit the reserve" code.
TEST(SegmentCopy, ReportsADataFileThatFailsPartWay) {
    struct FailureCase {
        const char* name;
        int64_t reads, writes;  // transfers that succeed before the failure
        int error;
    };
    const FailureCase cases[] = {
        {"the second read fails", 1, -1, EIO},
        {"the append finds the disk full", -1, 0, ENOSPC},
        {"the first append is over quota", -1, 0, EDQUOT},
    };
    for (const FailureCase& c : cases) {
        TempDir dir;
        HandMovie h;
        const Bytes plain = h.file(), data = h.sampleData();
        const uint32_t base =
            uint32_t(std::search(plain.begin(), plain.end(), data.begin(), data.end()) - plain.begin());
        // Three chunks of one sample each: three reads, gathered into one append.
        h.stsc = fullAtom("stsc", 0, 0, concat({u32(1), u32(1), u32(1), u32(1)}));
        h.chunkOffsets = fullAtom("stco", 0, 0, concat({u32(3), u32(base), u32(base + 4), u32(base + 10)}));
        Copy x;
        x.prepare(dir, h);
        ASSERT_TRUE(x.media) << c.name;
        MfTrack srcTrack = x.srcTrack, copy = x.copy;
        MfMedia media = x.media;

        ASSERT_EQ(mf_begin_media_edits(media), 0);
        movara::failDataFileTransfers(c.reads, c.writes, c.error);
        const MfResult copied = mf_insert_track_segment(srcTrack, copy, 0, mf_get_track_duration(srcTrack), 0);
        const MfResult error = mf_movie_error();
        movara::failDataFileTransfers(-1, -1, 0);
        EXPECT_EQ(copied, kMfIOErr) << c.name;
        EXPECT_EQ(error, kMfIOErr) << c.name;
        EXPECT_EQ(mf_end_media_edits(media), kMfIOErr) << c.name;
        EXPECT_EQ(mf_movie_error(), kMfIOErr) << c.name;

        ASSERT_EQ(mf_begin_media_edits(media), 0);
        EXPECT_EQ(mf_end_media_edits(media), 0) << c.name;
    }
}

}  // namespace

// The copy's tables play like the source's sample by sample: durations,
// sizes and sync flags change at every kind of place (inside a chunk, at a
// chunk boundary, one sample apart), and the copy carries them over in runs.
TEST(SegmentCopy, KeepsEverySamplesDurationSizeAndSyncFlag) {
    TempDir dir;
    MfMovie src = nullptr, dst = nullptr;
    MfHandle srcRef = nullptr, dstRef = nullptr;
    ASSERT_EQ(movara::createMovieFile(dir.file("src.mov"), &src, &srcRef), 0);
    ASSERT_EQ(movara::createMovieFile(dir.file("dst.mov"), &dst, &dstRef), 0);
    MfTrack srcTrack = mf_new_movie_track(src, 0, 0, 0);
    MfMedia srcMedia = mf_new_track_media(srcTrack, mfFourCC("vide"), 600, srcRef, mfFourCC("alis"));
    ASSERT_NE(srcMedia, nullptr);
    Handle desc(imageDescription("raw ", 2, 2, 24));
    Bytes payload(64);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i);
    Handle data(payload);
    struct Added {
        int32_t size, duration, count;
        int16_t flags;  // 1: not a sync sample
    };
    // Each call appends to the media's file: the calls make the chunks.
    const Added added[] = {{4, 10, 3, 0}, {4, 10, 2, 1}, {6, 20, 1, 0}, {6, 20, 1, 0}, {2, 5, 4, 1}, {3, 5, 1, 0}};
    int32_t offset = 0, mediaDuration = 0;
    for (const Added& a : added) {
        ASSERT_EQ(mf_add_media_sample(srcMedia, data.get(), offset, a.size * a.count, a.duration, desc.get(), a.count,
                                      a.flags, nullptr),
                  0);
        offset += a.size * a.count;
        mediaDuration += a.duration * a.count;
    }
    ASSERT_EQ(mf_insert_media_into_track(srcTrack, 0, 0, mediaDuration, 0x10000), 0);

    MfTrack copy = mf_new_movie_track(dst, 0, 0, 0);
    MfMedia media = mf_new_track_media(copy, mfFourCC("vide"), 600, dstRef, mfFourCC("alis"));
    ASSERT_EQ(mf_begin_media_edits(media), 0);
    ASSERT_EQ(mf_insert_track_segment(srcTrack, copy, 0, mf_get_track_duration(srcTrack), 0), 0);
    ASSERT_EQ(mf_end_media_edits(media), 0);

    const Bytes from = movieResource(src), to = movieResource(dst);
    for (const char* table : {"stts", "stss", "stsz", "stsc"}) {
        const std::string path = std::string("moov/trak/mdia/minf/stbl/") + table;
        const std::vector<Bytes> a = findAtoms(from, path), b = findAtoms(to, path);
        ASSERT_EQ(a.size(), 1u) << table;
        ASSERT_EQ(b.size(), 1u) << table;
        EXPECT_EQ(a[0], b[0]) << table;
    }
    mf_dispose_handle(srcRef);
    mf_dispose_handle(dstRef);
    mf_dispose_movie(dst);
    mf_dispose_movie(src);
}
