// The samples a track lists from its media, held in one allocation: a track
// of a million samples costs one heap block, not one (and a pool lock) each.
// Addresses stay put until the block is cleared.
#pragma once

#include <cstddef>
#include <cstdint>

class SampleObject;
struct MfTrackSample;

class SampleBlock {
public:
    SampleBlock() = default;
    ~SampleBlock() { clear(); }
    SampleBlock(const SampleBlock&) = delete;
    SampleBlock& operator=(const SampleBlock&) = delete;
    SampleBlock(SampleBlock&& other) noexcept { swap(other); }
    SampleBlock& operator=(SampleBlock&& other) noexcept {
        swap(other);
        return *this;
    }
    void swap(SampleBlock& other) noexcept;

    // Deletes the samples held, then makes room for capacity samples (throws
    // std::bad_alloc, leaving the block empty).
    void reset(size_t capacity);
    // A sample made from a listed entry, owned by the block; at most capacity of them.
    SampleObject* add(const MfTrackSample& entry);
    void clear();
    size_t size() const { return size_; }
    SampleObject* item(size_t i) const;  // 0 <= i < size()

private:
    SampleObject* items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
