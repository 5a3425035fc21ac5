// Compression from several threads at once: each result is the bytes of a
// one-thread run, and each thread sees only its own error codes and port.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codecs/pixels.h"

using namespace pxt;

namespace {

struct Coding {
    const char* type;
    int16_t depth;
    uint32_t quality;
};

const Coding kCodings[] = {
    {"jpeg", 24, 512}, {"jpeg", 40, 900}, {"png ", 24, 0}, {"png ", 32, 0}, {"png ", 40, 0}, {"raw ", 24, 0},
};

MfFourCC typeOf(const Coding& c) { return mfFourCC(*reinterpret_cast<const char(*)[5]>(c.type)); }

// The bytes of one compression: the description and the data, or the failure.
struct Result {
    MfResult code = 0;
    std::vector<uint8_t> description, data;
    bool operator==(const Result& o) const { return code == o.code && description == o.description && data == o.data; }
};

Result compressed(const Offscreen& image, const Coding& c) {
    Compressed packed;
    compress(image, typeOf(c), c.depth, c.quality, packed);
    Result r;
    r.code = packed.result;
    if (r.code == 0) {
        r.description.assign(packed.description.bytes(), packed.description.bytes() + packed.description.size());
        r.data = std::move(packed.data);
    }
    return r;
}

// Images of several sizes, each its own pattern; the last one 8-bit (its
// pixels looked up in its palette, and its port found among the live ones).
std::vector<std::unique_ptr<Offscreen>> images() {
    std::vector<std::unique_ptr<Offscreen>> out;
    const int sizes[][2] = {{64, 48}, {97, 61}, {33, 17}, {160, 90}};
    for (int k = 0; k < 4; ++k) {
        out.push_back(std::make_unique<Offscreen>(sizes[k][0], sizes[k][1]));
        const Offscreen& image = *out.back();
        image.fillPattern();
        for (int y = 0; y < image.height(); y += 3)
            for (int x = k; x < image.width(); x += 7) image.set(x, y, Rgb{uint8_t(40 * k), uint8_t(x), uint8_t(y)});
    }
    out.push_back(std::make_unique<Offscreen>(50, 30, int16_t(8)));
    const Offscreen& indexed = *out.back();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x)
            indexed.map()->baseAddr[size_t(y) * size_t(mfRowStride(*indexed.map())) + size_t(x)] = uint8_t(x * 5 + y);
    return out;
}

}  // namespace

TEST(CompressionThreads, ManyThreadsAtOnceGiveTheBytesOfOneThread) {
    const std::vector<std::unique_ptr<Offscreen>> sources = images();
    for (const auto& s : sources) ASSERT_EQ(s->result, 0);
    const size_t codings = sizeof kCodings / sizeof kCodings[0];
    std::vector<Result> expected;
    for (const auto& image : sources)
        for (const Coding& c : kCodings) {
            expected.push_back(compressed(*image, c));
            ASSERT_EQ(expected.back().code, 0) << c.type << " " << c.depth;
            ASSERT_FALSE(expected.back().data.empty());
        }

    // Each thread compresses every image in every coding, from its own
    // starting point, while another thread keeps failing memory calls and
    // churning handles: neither its errors nor its handles may reach them.
    constexpr int kThreads = 6, kRounds = 3;
    std::atomic<int> mismatches{0}, working{kThreads};
    std::atomic<long> churned{0};
    std::thread noise([&] {
        uint8_t notAHandle[16] = {};
        while (working.load() > 0) {
            mf_get_handle_size(reinterpret_cast<MfHandle>(notAHandle));
            MfHandle h = mf_new_handle(64);
            mf_set_handle_size(h, 4096);
            mf_lock_handle(h);
            mf_dispose_handle(h);
            mf_dispose_pointer(notAHandle);
            churned.fetch_add(1);
        }
    });
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (size_t k = 0; k < expected.size(); ++k) {
                    const size_t i = (k + size_t(t) * 5) % expected.size();
                    if (!(compressed(*sources[i / codings], kCodings[i % codings]) == expected[i])) ++mismatches;
                }
            --working;
        });
    for (std::thread& t : pool) t.join();
    noise.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(churned.load(), 0);
}

TEST(CompressionThreads, ErrorCodesAndTheCurrentPortAreEachThreadsOwn) {
    Offscreen first(8, 8), second(8, 8);
    ASSERT_EQ(first.result, 0);
    ASSERT_EQ(second.result, 0);
    MfPort mainPort = nullptr;
    mf_get_port(&mainPort);

    // One thread fails a call of each area and makes its port current; while
    // it waits, another succeeds at each and makes another port current; then
    // the first still sees its own failures and port.
    std::promise<void> failed, checked;
    std::thread failing([&] {
        uint8_t notAHandle[16] = {};
        mf_set_current_port(first.port, nullptr);
        mf_get_handle_size(reinterpret_cast<MfHandle>(notAHandle));
        mf_draw_picture(nullptr, nullptr);
        mf_get_movie_track_count(nullptr);
        failed.set_value();
        std::future<void>(checked.get_future()).wait();
        EXPECT_EQ(mf_memory_error(), kMfNilHandle);
        EXPECT_EQ(mf_picture_error(), kMfParamErr);
        EXPECT_NE(mf_movie_error(), kMfNoErr);
        MfPort port = nullptr;
        mf_get_port(&port);
        EXPECT_EQ(port, first.port);
    });
    failed.get_future().wait();
    std::thread succeeding([&] {
        MfPort port = nullptr;
        mf_get_port(&port);
        EXPECT_EQ(port, nullptr);  // a new thread starts with no port
        EXPECT_EQ(mf_memory_error(), kMfNoErr);
        mf_set_current_port(second.port, nullptr);
        mf_dispose_handle(mf_new_handle(4));
        EXPECT_EQ(mf_draw_pictures(nullptr, nullptr, 0), kMfNoErr);
        mf_dispose_movie(nullptr);
        EXPECT_EQ(mf_memory_error(), kMfNoErr);
        EXPECT_EQ(mf_picture_error(), kMfNoErr);
        EXPECT_EQ(mf_movie_error(), kMfNoErr);
        mf_get_port(&port);
        EXPECT_EQ(port, second.port);
    });
    succeeding.join();
    checked.set_value();
    failing.join();

    MfPort port = nullptr;
    mf_get_port(&port);
    EXPECT_EQ(port, mainPort);  // neither thread changed this one's
}
