// The sample table of one media, kept in the compact form of the file: runs
// of durations, chunk runs, sizes, chunk offsets. Lookups go through small
// indexes built per table entry (never per sample, except the size sums of a
// table that already holds one size per sample).
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"

namespace movara::movies {

struct SttsEntry {
    uint32_t count;
    uint32_t duration;
};
struct CttsEntry {
    uint32_t count;
    int32_t offset;
};
struct StscEntry {
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
    uint32_t descriptionIndex;
};

// Where one sample lies and how it plays.
struct SampleInfo {
    uint32_t number = 0;  // 1-based
    uint64_t time = 0;    // media decode time
    uint32_t duration = 0;
    uint64_t offset = 0;  // absolute, in the data file
    uint32_t size = 0;
    uint32_t descriptionIndex = 0;
    uint32_t chunk = 0;         // 1-based
    uint32_t firstInChunk = 0;  // number of the chunk's first sample
    uint32_t chunkSamples = 0;  // samples in the chunk
    bool sync = true;
    int32_t compositionOffset = 0;
};

class SampleReader;

class SampleTable {
public:
    std::vector<std::vector<uint8_t>> descriptions;  // 'stsd' entries, whole
    std::vector<SttsEntry> stts;
    bool hasCtts = false;
    std::vector<CttsEntry> ctts;
    bool hasStss = false;  // absent: every sample is sync
    std::vector<uint32_t> stss;
    std::vector<StscEntry> stsc;
    uint32_t constantSize = 0;  // 0: sizes holds one size per sample
    uint32_t sampleCount = 0;
    std::vector<uint32_t> sizes;
    std::vector<uint64_t> chunkOffsets;
    std::vector<std::vector<uint8_t>> extras;  // other 'stbl' children, whole atoms

    uint64_t duration() const { return duration_; }
    uint32_t sampleSize(uint32_t number) const { return constantSize ? constantSize : sizes[number - 1]; }

    // Checks the tables against each other; throws a Status. Call after reading.
    void validate();
    // Recomputes the cached totals and drops the indexes.
    void changed();

    SampleInfo info(uint32_t number) const;
    // The sample playing at media time t (the first whose end lies after t); false when none.
    bool sampleAt(uint64_t t, uint32_t& number) const;
    // The first sample starting at or after t; false when none.
    bool sampleStartingAtOrAfter(uint64_t t, uint32_t& number) const;
    uint64_t sampleTime(uint32_t number) const;
    uint32_t sampleDuration(uint32_t number) const;
    bool isSync(uint32_t number) const;
    int32_t compositionOffset(uint32_t number) const;

    // Appends count samples of `size` bytes each, stored back to back from
    // `offset`. A run continuing the last chunk in the file with the same
    // description joins it; otherwise it starts a new chunk.
    void append(uint64_t offset, uint32_t size, uint32_t duration, uint32_t count, uint32_t descriptionIndex, bool sync,
                int32_t compositionOffset = 0);
    // The next append starts a chunk of its own even when its bytes follow the last chunk's.
    void closeChunk() { lastChunkEndKnown_ = false; }
    // Calls fn(chunk index from 0, first sample number, sample count, description index) per chunk.
    template <typename Fn>
    void forEachChunk(Fn&& fn) const {
        uint32_t sample = 1;
        for (size_t j = 0; j < stsc.size(); ++j) {
            const uint64_t next = j + 1 < stsc.size() ? stsc[j + 1].firstChunk : chunkOffsets.size() + 1;
            for (uint64_t c = stsc[j].firstChunk; c < next; ++c) {
                fn(uint32_t(c - 1), sample, stsc[j].samplesPerChunk, stsc[j].descriptionIndex);
                sample += stsc[j].samplesPerChunk;
            }
        }
    }
    // Bytes of samples first .. first + count - 1.
    uint64_t bytesOf(uint32_t first, uint32_t count) const {
        if (constantSize) return uint64_t(constantSize) * count;
        uint64_t sum = 0;
        for (uint32_t n = first; n < first + count; ++n) sum += sizes[n - 1];
        return sum;
    }
    // 1-based index of an equal description, appending it when new.
    uint32_t addDescription(const std::vector<uint8_t>& description);

private:
    friend class SampleReader;
    void buildIndex() const;
    uint32_t chunkOfSample(uint32_t number, uint32_t& entry, uint32_t& firstSampleOfChunk) const;

    uint64_t duration_ = 0;
    uint64_t lastChunkEnd_ = 0;  // byte after the last chunk, valid when lastChunkEndKnown_
    bool lastChunkEndKnown_ = false;

    mutable bool indexed_ = false;
    mutable std::vector<uint32_t> sttsFirstSample_;
    mutable std::vector<uint64_t> sttsFirstTime_;
    mutable std::vector<uint32_t> stscFirstSample_;
    mutable std::vector<uint64_t> sizeSums_;  // sum of the sizes of samples 1..n-1, table sizes only
};

// Reads a table's samples in ascending order: each next sample from the one
// before (its time, offset and flags advanced), a lookup only on a jump.
class SampleReader {
public:
    explicit SampleReader(const SampleTable& table) : t_(table) {}
    // The sample numbered n (1 <= n <= sampleCount).
    const SampleInfo& at(uint32_t n);
    // The sample read last, null before the first.
    const SampleInfo* current() const { return valid_ ? &s_ : nullptr; }

private:
    void step();

    const SampleTable& t_;
    SampleInfo s_{};
    bool valid_ = false;
    size_t stts_ = 0, stsc_ = 0, stss_ = 0, ctts_ = 0;  // the entries of s_
    uint32_t sttsLeft_ = 0, cttsLeft_ = 0;              // samples after s_ in its entries
};

}  // namespace movara::movies
