// Handles, fixed blocks and byte moves of the framework.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "movara/framework.h"

using namespace movara::ops;

namespace {

std::string bytesOf(MfHandle h) { return std::string(*h, size_t(mf_get_handle_size(h))); }

MfHandle handleWith(const std::string& text) {
    MfHandle h = mf_new_handle(int32_t(text.size()));
    std::memcpy(*h, text.data(), text.size());
    return h;
}

}  // namespace

TEST(Memory, HandleKeepsContentsAcrossGrowthAndMasterPointerStaysValid) {
    MfHandle h = handleWith("abcd");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mf_memory_error(), 0);
    mf_set_handle_size(h, 1 << 20);
    EXPECT_EQ(mf_memory_error(), 0);
    EXPECT_EQ(mf_get_handle_size(h), 1 << 20);
    EXPECT_EQ(std::string(*h, 4), "abcd");
    mf_set_handle_size(h, 2);
    EXPECT_EQ(bytesOf(h), "ab");
    mf_dispose_handle(h);
}

TEST(Memory, LockedHandleNeverMovesAndLargeGrowthFails) {
    MfHandle h = handleWith("0123456789");
    EXPECT_EQ(mf_get_handle_state(h), 0);
    mf_lock_handle(h);
    EXPECT_EQ(mf_get_handle_state(h) & 0x80, 0x80);
    char* pinned = *h;
    mf_set_handle_size(h, 4);  // shrinking stays in place
    EXPECT_EQ(mf_memory_error(), 0);
    mf_set_handle_size(h, 10);  // back within the block
    EXPECT_EQ(mf_memory_error(), 0);
    mf_set_handle_size(h, 1 << 22);  // would have to move
    EXPECT_EQ(mf_memory_error(), kMfMemFull);
    EXPECT_EQ(*h, pinned);
    EXPECT_EQ(mf_get_handle_size(h), 10);
    EXPECT_EQ(mf_append_to_handle("x", h, 1 << 20), kMfMemFull);
    EXPECT_EQ(*h, pinned);

    // Restoring the saved state unlocks it; then it may grow.
    mf_set_handle_state(h, 0);
    EXPECT_EQ(mf_get_handle_state(h), 0);
    mf_set_handle_size(h, 1 << 22);
    EXPECT_EQ(mf_memory_error(), 0);
    EXPECT_EQ(std::string(*h, 4), "0123");
    mf_unlock_handle(h);
    mf_dispose_handle(h);
}

TEST(Memory, ErrorsOfBadArguments) {
    EXPECT_EQ(mf_new_handle(-1), nullptr);
    EXPECT_EQ(mf_memory_error(), kMfParamErr);
    EXPECT_EQ(mf_get_handle_size(nullptr), 0);
    EXPECT_EQ(mf_memory_error(), kMfNilHandle);
    char* fake[1] = {nullptr};
    mf_dispose_handle(fake);  // not a handle: refused, nothing freed
    EXPECT_EQ(mf_memory_error(), kMfNilHandle);
    int local = 0;
    mf_dispose_pointer(&local);
    EXPECT_EQ(mf_memory_error(), kMfParamErr);
    mf_dispose_pointer(nullptr);
    EXPECT_EQ(mf_memory_error(), 0);
}

TEST(Memory, FixedBlocks) {
    auto* p = static_cast<uint8_t*>(mf_new_pointer_clear(64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mf_memory_error(), 0);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
    mf_dispose_pointer(p);
    EXPECT_EQ(mf_memory_error(), 0);
    MfHandle empty = mf_new_handle(0);  // an empty handle still has a usable master pointer
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(*empty, nullptr);
    mf_dispose_handle(empty);
}

TEST(Memory, OverlappingMoves) {
    struct Case {
        int src, dst, n;
        const char* expected;
    };
    const Case cases[] = {
        {0, 2, 6, "ababcdefij"},  // forwards over itself
        {2, 0, 6, "cdefghghij"},  // backwards over itself
        {0, 0, 10, "abcdefghij"},
        {3, 5, 0, "abcdefghij"},  // nothing to move
    };
    for (const Case& c : cases) {
        char buffer[] = "abcdefghij";
        mf_move_bytes(buffer + c.src, buffer + c.dst, c.n);
        EXPECT_STREQ(buffer, c.expected) << c.src << "->" << c.dst;
        char copy[] = "abcdefghij";
        mf_copy_bytes(copy + c.src, copy + c.dst, c.n);
        EXPECT_STREQ(copy, c.expected);
    }
}

TEST(Memory, AppendIncludingFromItsOwnBytes) {
    MfHandle h = handleWith("abc");
    EXPECT_EQ(mf_append_to_handle("de", h, 2), 0);
    EXPECT_EQ(mf_append_to_handle(*h, h, 5), 0);  // source inside the block that grows
    EXPECT_EQ(bytesOf(h), "abcdeabcde");
    EXPECT_EQ(mf_append_to_handle(nullptr, h, 3), kMfParamErr);
    EXPECT_EQ(mf_append_to_handle("x", nullptr, 1), kMfNilHandle);
    mf_dispose_handle(h);
}

TEST(Memory, ReplaceHandleBytes) {
    struct Case {
        int32_t offset;
        const char* pattern;
        int32_t patternLength;
        const char* replacement;
        int32_t replacementLength;
        int32_t result;
        const char* expected;
    };
    const Case cases[] = {
        {2, nullptr, 3, "", 0, 2, "abfgh"},           // removal at an offset
        {2, nullptr, 3, "XY", 2, 4, "abXYfgh"},       // shorter replacement
        {0, nullptr, 0, "123", 3, 3, "123abcdefgh"},  // insertion at the front
        {6, nullptr, 99, "Z", 1, 7, "abcdefZ"},       // length cut at the end
        {8, nullptr, 0, "++", 2, 10, "abcdefgh++"},   // at the very end
        {0, "cde", 3, "C", 1, 3, "abCfgh"},           // pattern found
        {3, "cde", 3, "C", 1, -1, "abcdefgh"},        // pattern only before the offset
        {0, "de", 2, nullptr, 0, 3, "abcdefgh"},      // no replacement: where it is
        {9, nullptr, 1, "x", 1, -1, "abcdefgh"},      // offset beyond the end
    };
    for (const Case& c : cases) {
        MfHandle h = handleWith("abcdefgh");
        EXPECT_EQ(mf_replace_handle_bytes(h, c.offset, c.pattern, c.patternLength, c.replacement, c.replacementLength),
                  c.result)
            << c.expected;
        EXPECT_EQ(bytesOf(h), c.expected);
        mf_dispose_handle(h);
    }
}

// Several threads at once make, grow, lock, fill and free handles and
// blocks, some made on one thread and freed on another: every handle keeps
// its own bytes and every call its own result.
TEST(Memory, ManyThreadsUseTheTablesAtOnce) {
    constexpr int kThreads = 8, kRounds = 1500;
    std::mutex passing;
    std::vector<MfHandle> passed;  // made by one thread, freed by the next that comes by
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
            const char mark = char('A' + t);
            for (int i = 0; i < kRounds; ++i) {
                MfHandle h = handleWith(std::string(size_t(i % 13), mark));
                mf_set_handle_size(h, 200 + i % 50);
                std::memset(*h, mark, size_t(200 + i % 50));
                mf_lock_handle(h);
                if ((mf_get_handle_state(h) & 0x80) == 0 || mf_memory_error() != kMfNoErr) ++wrong;
                mf_unlock_handle(h);
                const char tail[2] = {mark, mark};
                if (mf_append_to_handle(tail, h, 2) != kMfNoErr) ++wrong;
                if (bytesOf(h) != std::string(size_t(202 + i % 50), mark)) ++wrong;
                void* block = mf_new_pointer_clear(32);
                mf_dispose_pointer(block);
                if (block == nullptr || mf_memory_error() != kMfNoErr) ++wrong;
                std::lock_guard<std::mutex> held(passing);
                passed.push_back(h);
                if (passed.size() > 4) {
                    mf_dispose_handle(passed.front());
                    if (mf_memory_error() != kMfNoErr) ++wrong;
                    passed.erase(passed.begin());
                }
            }
        });
    for (std::thread& t : pool) t.join();
    for (MfHandle h : passed) mf_dispose_handle(h);
    EXPECT_EQ(wrong.load(), 0);
}

// Threads freeing one handle at once: one frees it, the others are told it is
// not a handle (and nothing is freed twice).
TEST(Memory, OneHandleFreedByManyThreadsIsFreedOnce) {
    constexpr int kThreads = 6;
    for (int round = 0; round < 50; ++round) {
        MfHandle h = handleWith("shared");
        std::atomic<int> ready{0}, freed{0}, refused{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < kThreads; ++t)
            pool.emplace_back([&] {
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                mf_dispose_handle(h);
                (mf_memory_error() == kMfNoErr ? freed : refused)++;
            });
        for (std::thread& t : pool) t.join();
        ASSERT_EQ(freed.load(), 1);
        ASSERT_EQ(refused.load(), kThreads - 1);
    }
}
