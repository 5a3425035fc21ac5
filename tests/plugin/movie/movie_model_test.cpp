// The movie model's own bookkeeping: sample lists and their orders, reserve
// sizing, reference indices and the node sample's image-track reference atom.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "authoring/authoring.h"
#include "foundation/fail.h"
#include "hand_track.h"
#include "movie/movie_object.h"
#include "movie/output_movie_file.h"
#include "movie/track_reference_table.h"
#include "movie/vr_records.h"

namespace {

// Makes a handle of exactly the vector's size and copies the bytes in; *h is the start of its
// block.
MfHandle handleWith(const std::vector<uint8_t>& bytes) {
    MfHandle h = mf_new_handle(int32_t(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

TEST(SampleList, IndicesOutsideTheListGiveNull) {
    HandTrack t({1, 2, 3});
    EXPECT_EQ(t.track->sampleCount(), 3);
    EXPECT_EQ(t.track->sampleAt(0), nullptr);
    EXPECT_EQ(t.track->sampleAt(4), nullptr);
    EXPECT_EQ(t.track->sampleAt(-1), nullptr);
    // kLastSample is the one special index that is accepted, and it gives the sample of size 3.
    EXPECT_EQ(t.track->sampleAt(kLastSample)->size, 3);
    t.track->deleteSamples();
    EXPECT_EQ(t.track->sampleCount(), 0);
    EXPECT_EQ(t.track->sampleAt(1), nullptr);
}

TEST(SampleList, ForgetSamplesLeavesThemToTheirOwner) {
    HandTrack t({});
    // The test owns this sample while the track merely lists it. If the track deleted it on reset,
    // the calls below would use freed memory and the unique_ptr would free it a second time.
    std::unique_ptr<SampleObject> kept(new SampleObject(mf_new_handle(4), mf_new_handle(9), 0, 0, 60, 9, 1, 1));
    t.track->listSample(kept.get());
    t.track->forgetSamples();
    EXPECT_EQ(t.track->sampleCount(), 0);
    t.track.reset();
    kept->updateSize();  // still alive, handles intact
    EXPECT_EQ(kept->size, 9);
}

TEST(SampleList, UpdateSizeFollowsTheDataHandle) {
    HandTrack t({});
    // Without a data handle there is nothing to measure, so the size given at construction, 42,
    // stays. With a 17-byte handle the same 42 is replaced by 17.
    SampleObject unloaded(0, 0, 60, 42, 1, 1);
    unloaded.updateSize();
    EXPECT_EQ(unloaded.size, 42);
    SampleObject loaded(mf_new_handle(4), mf_new_handle(17), 0, 0, 60, 42, 1, 1);
    loaded.updateSize();
    EXPECT_EQ(loaded.size, 17);
}

TEST(SampleOrders, OffsetsSortAndSearch) {
    HandTrack t({1, 1, 1, 1});
    // The value 1 << 33 has zero low 32 bits, so a sort that cut offsets to 32 bits would put it
    // first. The two tens cover a tie.
    const int64_t offsets[] = {40, 10, int64_t(1) << 33, 10};
    for (int32_t i = 0; i < 4; ++i) t.sample(i + 1).outputOffset = offsets[i];
    t.track->samples.sortByOffset();
    std::vector<int64_t> sorted;
    for (int32_t i = 1; i <= 4; ++i) sorted.push_back(t.sample(i).outputOffset);
    EXPECT_EQ(sorted, (std::vector<int64_t>{10, 10, 40, int64_t(1) << 33}));  // past 32 bits sorts last
    EXPECT_EQ(t.track->samples.find(40), 3);
    // Equal in its low 32 bits to 40: no match.
    EXPECT_EQ(t.track->samples.find((int64_t(1) << 33) - (int64_t(1) << 32) + 40), 0);
}

TEST(ReserveSizing, GrowsByHalfAndRefusesToWrap) {
    // Half is rounded down: 1001 + 500 = 1501. For 1 the half is 0, so the growth has to be at
    // least 1.
    EXPECT_EQ(grownReserve(1001), 1501);
    EXPECT_EQ(grownReserve(1), 2);  // a reserve that cannot grow by half still grows
    try {
        // The argument is 1431655767 and its half 715827883. Their sum, 2147483650, is 3 above
        // INT32_MAX.
        grownReserve(INT32_MAX / 3 * 2 + 3);
        FAIL() << "no failure";
    } catch (const Status& failure) {
        EXPECT_EQ(failure.code, kMfFileTooLarge);
    }
}

TEST(ReserveSizing, FirstReserveIsTheMovieResourcePlusHalf) {
    MovieObject source(mf_new_movie(0));
    const int32_t s = movieResourceSize(source);
    EXPECT_GT(s, 8);
    // The size is measured on the movie itself, since even an empty one has a resource of some
    // length.
    EXPECT_EQ(reserveSizeForMovie(source), s + s / 2);
    mf_dispose_movie(source.movie);
}

TEST(TrackReferences, AddedReferencesTakeTheNextIndexAndGoWithTheirAttempt) {
    MovieObject source(mf_new_movie(0));
    source.buildTrackList();
    TrackReferenceTable table(source);
    EXPECT_EQ(table.entryCount(), 0);
    HandTrack a({}), b({}), c({});
    // Indices count from 1 separately for each pair of source track and type: the second 'imgt'
    // from a gets 2, while 'hott' from a and 'imgt' from b both start again at 1.
    EXPECT_EQ(table.addReference(a.track.get(), b.track.get(), mfFourCC("imgt")), 1);
    EXPECT_EQ(table.addReference(a.track.get(), c.track.get(), mfFourCC("imgt")), 2);
    EXPECT_EQ(table.addReference(a.track.get(), c.track.get(), mfFourCC("hott")), 1);
    EXPECT_EQ(table.addReference(b.track.get(), c.track.get(), mfFourCC("imgt")), 1);
    EXPECT_EQ(table.entryCount(), 4);
    // Starting an attempt drops the entries added before it, as they point to track objects of the
    // earlier one.
    table.beginAttempt();
    EXPECT_EQ(table.entryCount(), 0);
    table.writeReferences();  // nothing left that names the old tracks
    mf_dispose_movie(source.movie);
}

// The parent 0 stands for the root of the container.
int32_t countRootAtoms(MfHandle h, MfFourCC type) { return mf_count_child_atoms(h, 0, type); }

TEST(ImageTrackReferenceAtom, ReplacesOnlyTheFirstTrefAtTheRoot) {
    authoring::PanoramaRecord record;
    // The node starts with two 'imgt' entries in one 'tref' atom, so the test can tell replacing
    // the atom's data from adding to it.
    const auto node =
        authoring::panoramaNodeContainer(record, {authoring::trackReferenceEntry(mfFourCC("imgt"), 0, 1),
                                                  authoring::trackReferenceEntry(mfFourCC("imgt"), 0, 2)});
    for (bool secondTref : {false, true}) {
        SCOPED_TRACE(secondTref ? "two 'tref' atoms" : "one 'tref' atom");
        HandTrack t({});
        SampleObject sample(mf_new_handle(0), handleWith(node), 0, 0, 480, int32_t(node.size()), 1, 1);
        const uint8_t other[4] = {9, 9, 9, 9};
        if (secondTref) {
            // Adds a second root 'tref' with four bytes of its own, which must come through
            // unchanged.
            ASSERT_EQ(mf_insert_child_atom(sample.dataHandle, 0, mfFourCC("tref"), 2, 0, 4, other, nullptr), 0);
        }
        writeImageTrackReferenceAtom(sample, 7);
        // The atom data changes length, so the sample's recorded size has to be brought in line
        // with the handle.
        EXPECT_EQ(sample.size, mf_get_handle_size(sample.dataHandle));
        EXPECT_EQ(countRootAtoms(sample.dataHandle, mfFourCC("tref")), secondTref ? 2 : 1);
        EXPECT_EQ(countRootAtoms(sample.dataHandle, mfFourCC("pdat")), 1);

        MfAtom a = mf_find_child_atom(sample.dataHandle, 0, mfFourCC("tref"), 1, nullptr);
        ASSERT_NE(a, 0);
        int32_t size = 0;
        void* data = nullptr;
        ASSERT_EQ(mf_get_atom_data_pointer(sample.dataHandle, a, &size, &data), 0);
        // One entry is left of the two: the type, then six bytes that end in the index 7 passed
        // above, high byte first.
        const uint8_t expected[10] = {'i', 'm', 'g', 't', 0x80, 0, 0, 0, 0, 7};
        ASSERT_EQ(size, 10);
        EXPECT_EQ(0, std::memcmp(data, expected, 10));
        if (secondTref) {
            MfAtom b = mf_find_child_atom(sample.dataHandle, 0, mfFourCC("tref"), 2, nullptr);
            ASSERT_NE(b, 0);
            ASSERT_EQ(mf_get_atom_data_pointer(sample.dataHandle, b, &size, &data), 0);
            // Still the four bytes inserted above, so the second atom was not rewritten.
            EXPECT_EQ(size, 4);
        }
    }
}

}  // namespace
