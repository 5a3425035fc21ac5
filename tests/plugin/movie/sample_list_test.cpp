// The sample list the exporters work through: stable sorts by time and by
// output offset, and the search by key that the object layouts use.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "hand_track.h"
#include "movie/sample_list.h"
#include "movie/streaming_order.h"

namespace {

// The sizes of the listed samples, in list order (each sample's size names it).
std::vector<int32_t> sizesOf(const SampleList& list) {
    std::vector<int32_t> sizes;
    for (const SampleObject* s : list) sizes.push_back(s->size);
    return sizes;
}

// Gives the samples (1-based) their offsets in this order, from 1000.
void placeInOrder(HandTrack& t, const std::vector<int32_t>& order) {
    int64_t running = 1000;
    for (int32_t i : order) placeSample(*t.track, i, &running);
}

}  // namespace

TEST(SampleList, SortsAreStableAndFollowChangedKeys) {
    // Sizes name the samples; times 120, 0, 120, 60, 0.
    HandTrack t({1, 2, 3, 4, 5}, 60, {120, 0, 120, 60, 0});
    SampleList& list = t.track->samples;
    list.sortByTime();
    EXPECT_EQ(sizesOf(list), (std::vector<int32_t>{2, 5, 4, 1, 3}));  // equal times keep their order

    // Offsets given after the sort by time; then given again in reverse.
    for (int32_t i = 1; i <= 5; ++i) list.at(i)->outputOffset = 100 - i;
    list.sortByOffset();
    EXPECT_EQ(sizesOf(list), (std::vector<int32_t>{3, 1, 4, 5, 2}));
    for (int32_t i = 1; i <= 5; ++i) list.at(i)->outputOffset = 100 - i;
    list.sortByOffset();  // the same order asked again still sorts by the new keys
    EXPECT_EQ(sizesOf(list), (std::vector<int32_t>{2, 5, 4, 1, 3}));
}

TEST(SampleList, LongListsSortStablyOverEveryKeyRange) {
    // Long enough for the radix sort; keys drawn from a few values so that
    // many are equal, over ranges that need one, several or all passes.
    struct Case {
        const char* name;
        int64_t low, step;
    };
    const Case cases[] = {
        {"small offsets", 1, 3},
        {"offsets past 4 GB", int64_t(5) << 32, int64_t(1) << 33},
        {"offsets near the top of the range", int64_t(1) << 61, int64_t(1) << 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t n = 5000;
        std::vector<int32_t> sizes(static_cast<size_t>(n)), times(static_cast<size_t>(n));
        uint32_t seed = 7;
        for (int32_t i = 0; i < n; ++i) {
            sizes[size_t(i)] = i;  // names the sample
            seed = seed * 1103515245u + 12345u;
            times[size_t(i)] = int32_t(seed >> 20) % 97 - 40;  // negative times too
        }
        HandTrack t(sizes, 60, times);
        SampleList& list = t.track->samples;
        std::vector<SampleObject*> expected(list.begin(), list.end());
        auto byTime = [](const SampleObject* a, const SampleObject* b) { return a->trackTime < b->trackTime; };
        std::stable_sort(expected.begin(), expected.end(), byTime);
        list.sortByTime();
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), list.begin()));

        for (SampleObject* s : list) s->outputOffset = c.low + c.step * ((s->size * 31) % 53);
        expected.assign(list.begin(), list.end());
        auto byOffset = [](const SampleObject* a, const SampleObject* b) { return a->outputOffset < b->outputOffset; };
        std::stable_sort(expected.begin(), expected.end(), byOffset);
        list.sortByOffset();
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), list.begin()));
    }
}

TEST(SampleList, TheOrderOfPlacementStandsForTheSortOnlyWhereItIsTheSortedOrder) {
    // Each case places the samples of a list of six (sizes name them, times
    // in list order) through placeSample's record, then sorts by offset:
    // the result is always what a stable sort of the list gives.
    struct Case {
        const char* name;
        std::vector<int32_t> sizes;
        void (*place)(HandTrack& t);
    };
    const Case cases[] = {
        {"all placed out of list order",
         {10, 20, 30, 40, 50, 60},
         [](HandTrack& t) {
             placeInOrder(t, {4, 2, 6, 1, 5, 3});
         }},
        {"samples of no bytes share an offset, placed against list order",
         {10, 0, 0, 0, 50, 60},
         [](HandTrack& t) {
             placeInOrder(t, {1, 4, 3, 2, 6, 5});
         }},
        {"offsets taken back and placed again",
         {10, 20, 30, 40, 50, 60},
         [](HandTrack& t) {
             placeInOrder(t, {6, 5, 4, 3, 2, 1});
             t.track->setSampleOffsets(0);
             placeInOrder(t, {2, 1, 4, 3, 6, 5});
         }},
        {"a sample offset by hand after its placement",
         {10, 20, 30, 40, 50, 60},
         [](HandTrack& t) {
             placeInOrder(t, {3, 1, 2, 6, 4, 5});
             t.sample(4).outputOffset = 5;
         }},
        {"one sample not placed, one placed twice",
         {10, 20, 30, 40, 50, 60},
         [](HandTrack& t) {
             placeInOrder(t, {1, 2, 3, 4, 5});
             t.sample(5).outputOffset = 0;
             placeInOrder(t, {5});
             t.sample(6).outputOffset = 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandTrack t(c.sizes);
        c.place(t);
        SampleList& list = t.track->samples;
        std::vector<SampleObject*> expected(list.begin(), list.end());
        std::stable_sort(expected.begin(), expected.end(), [](const SampleObject* a, const SampleObject* b) {
            return a->outputOffset < b->outputOffset;
        });
        list.sortByOffset();
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), list.begin()));
    }

    // A sample listed after the placement is sorted into its place.
    HandTrack t({10, 20, 30});
    placeInOrder(t, {3, 2, 1});
    auto extra = std::make_unique<SampleObject>(500, 500, 60, 99, 1, 1);
    extra->outputOffset = 1;
    t.track->listSample(extra.get());
    t.track->samples.sortByOffset();
    EXPECT_EQ(sizesOf(t.track->samples), (std::vector<int32_t>{99, 30, 20, 10}));
    t.track->forgetSamples();
}

TEST(SampleList, InSourceOrderWhenTheBytesComeFrontToBack) {
    // Each sample: its number (0: not from a data file), data reference and source offset.
    struct Where {
        int32_t number, dataRef;
        int64_t offset;
    };
    struct Case {
        const char* name;
        std::vector<Where> samples;
        bool inOrder;
    };
    const Case cases[] = {
        {"empty", {}, true},
        {"offsets rising", {{1, 1, 100}, {2, 1, 200}, {3, 1, 300}}, true},
        {"two at one offset", {{1, 1, 100}, {2, 1, 100}, {3, 1, 300}}, true},
        {"one offset going back", {{1, 1, 100}, {2, 1, 300}, {3, 1, 200}}, false},
        {"the first data reference's bytes, then the second's", {{1, 1, 500}, {2, 2, 100}, {3, 2, 200}}, true},
        {"back to the first data reference", {{1, 1, 100}, {2, 2, 100}, {3, 1, 200}}, false},
        {"samples not from a data file are passed over", {{1, 1, 100}, {0, 0, 0}, {3, 1, 300}, {0, 0, 50}}, true},
        {"passed over, still out of order", {{1, 1, 300}, {0, 0, 400}, {3, 1, 200}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandTrack t(std::vector<int32_t>(c.samples.size(), 10));
        for (size_t i = 0; i < c.samples.size(); ++i) {
            SampleObject& s = t.sample(int32_t(i) + 1);
            s.number = c.samples[i].number;
            s.dataRefIndex = c.samples[i].dataRef;
            s.sourceOffset = c.samples[i].offset;
        }
        EXPECT_EQ(t.track->samples.inSourceOrder(), c.inOrder);
    }
}

TEST(SampleList, FindByKey) {
    struct Case {
        const char* name;
        std::vector<int32_t> times;
        void (*order)(SampleList&);
        int64_t key;
        int32_t found;
    };
    const Case cases[] = {
        {"sorted by time: binary search", {0, 60, 120, 180, 240}, [](SampleList& l) { l.sortByTime(); }, 180, 4},
        {"sorted by time: a time between samples", {0, 60, 120}, [](SampleList& l) { l.sortByTime(); }, 90, 0},
        {"sorted, then a sample added: a walk in list order",
         {0, 60, 120},
         [](SampleList& l) {
             l.sortByTime();
             l.add(l.at(1));  // the list is out of order now; the first match counts
         },
         0,
         1},
        {"never sorted: nothing is found", {0, 60}, [](SampleList&) {}, 60, 0},
        {"a span from 600: times from its start", {600, 660, 720}, [](SampleList& l) { l.sortByTimeFrom(600); }, 60, 2},
        {"a span from 600: its absolute times do not match",
         {600, 660},
         [](SampleList& l) { l.sortByTimeFrom(600); },
         660,
         0},
        {"empty", {}, [](SampleList& l) { l.sortByTime(); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandTrack t(std::vector<int32_t>(c.times.size(), 1), 60, c.times);
        c.order(t.track->samples);
        EXPECT_EQ(t.track->samples.find(c.key), c.found);
    }
}

TEST(SampleList, BorrowedSamplesStayWithTheirOwner) {
    HandTrack t({7});
    auto borrowed = std::make_unique<SampleObject>(0, 0, 60, 9, 1, 1);
    t.track->listSample(borrowed.get());
    EXPECT_EQ(t.track->sampleCount(), 2);
    EXPECT_EQ(t.track->sampleAt(kLastSample), borrowed.get());
    t.track->deleteSamples();  // deletes the owned one only
    EXPECT_EQ(t.track->sampleCount(), 0);
    EXPECT_EQ(borrowed->size, 9);
}
