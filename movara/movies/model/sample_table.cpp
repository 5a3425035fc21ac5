/*
 * Answers questions about single samples from run-length tables, and extends those tables as
 * samples are added. After a read, validate cross-checks the tables and ends in changed, which
 * recomputes the cached totals and marks the indexes stale; code that edits the public tables
 * directly has to call changed too. Lookups by time or number build the indexes on first use and
 * search them. SampleReader keeps a cursor into the same tables, so the table must stay unchanged
 * while a reader walks it.
 */
#include "movies/model/sample_table.h"

#include <algorithm>
#include <climits>

namespace movara::movies {

using base::fail;

void SampleTable::validate() {
    if (sampleCount > uint32_t(INT32_MAX)) fail("sample count out of range");
    if (constantSize == 0 && sizes.size() != sampleCount) fail("'stsz' table disagrees with its count");
    for (const auto& d : descriptions)
        if (d.size() < 16) fail("sample description shorter than its header");

    uint64_t timed = 0, total = 0;
    for (const auto& e : stts) {
        timed += e.count;
        total += uint64_t(e.count) * e.duration;
        // Stopping once a bound is passed keeps both sums far from wrapping; the two checks after
        // the loop then report the failure.
        if (timed > sampleCount || total > uint64_t(INT32_MAX)) break;
    }
    if (timed != sampleCount) fail("'stts' and 'stsz' disagree on the sample count");
    if (total > uint64_t(INT32_MAX)) fail("sample durations sum past 32 bits");

    uint64_t covered = 0;
    const uint64_t chunks = chunkOffsets.size();
    if (!stsc.empty() && stsc.front().firstChunk != 1) fail("'stsc' does not start at chunk 1");
    for (size_t j = 0; j < stsc.size(); ++j) {
        const StscEntry& e = stsc[j];
        if (e.samplesPerChunk == 0) fail("'stsc' entry without samples");
        if (e.descriptionIndex == 0 || e.descriptionIndex > descriptions.size())
            fail("'stsc' names a missing sample description");
        if (e.firstChunk > chunks) fail("'stsc' names a missing chunk");
        // An entry runs up to the chunk before the next entry's first, and the last one runs to
        // the final chunk. With 5 chunks, entries of 3 samples from chunk 1 and 1 sample from
        // chunk 4 cover (4 - 1) * 3 + (6 - 4) * 1 = 11 samples.
        uint64_t next = j + 1 < stsc.size() ? stsc[j + 1].firstChunk : chunks + 1;
        if (next <= e.firstChunk) fail("'stsc' chunks do not increase");
        covered += (next - e.firstChunk) * uint64_t(e.samplesPerChunk);
        if (covered > sampleCount) break;
    }
    if (stsc.empty() && chunks != 0) fail("chunks without 'stsc'");
    if (covered != sampleCount) fail("'stsc' and 'stsz' disagree on the sample count");

    uint32_t previous = 0;
    for (uint32_t n : stss) {
        // Strictly ascending numbers are what the binary search in isSync and the forward cursor
        // in SampleReader rely on.
        if (n <= previous || n > sampleCount) fail("'stss' entries out of order or range");
        previous = n;
    }
    if (hasCtts) {
        uint64_t c = 0;
        for (const auto& e : ctts) c += e.count;
        if (c != sampleCount) fail("'ctts' and 'stsz' disagree on the sample count");
    }
    changed();
}

void SampleTable::changed() {
    duration_ = 0;
    for (const auto& e : stts) duration_ += uint64_t(e.count) * e.duration;
    lastChunkEndKnown_ = false;
    if (!chunkOffsets.empty() && !stsc.empty() && sampleCount > 0) {
        // The last chunk holds the last spc samples of the table: with 10 samples and spc 3,
        // sizes[7] to sizes[9] are summed. If spc exceeds the sample count the end stays unknown,
        // and the next append starts a new chunk.
        uint32_t spc = stsc.back().samplesPerChunk;
        if (spc <= sampleCount) {
            uint64_t bytes = 0;
            if (constantSize) {
                bytes = uint64_t(constantSize) * spc;
            } else {
                for (uint32_t n = sampleCount - spc; n < sampleCount; ++n) bytes += sizes[n];
            }
            lastChunkEnd_ = chunkOffsets.back() + bytes;
            lastChunkEndKnown_ = true;
        }
    }
    indexed_ = false;
}

// Records where each duration and chunk run begins: runs of 3 samples lasting 100 and 2 lasting 50
// give first samples 1 and 4, and first times 0 and 300. The members are mutable, so a const
// lookup may write them; threads sharing a table need their own locking.
void SampleTable::buildIndex() const {
    if (indexed_) return;
    sttsFirstSample_.resize(stts.size());
    sttsFirstTime_.resize(stts.size());
    uint32_t s = 1;
    uint64_t t = 0;
    for (size_t j = 0; j < stts.size(); ++j) {
        sttsFirstSample_[j] = s;
        sttsFirstTime_[j] = t;
        s += stts[j].count;
        t += uint64_t(stts[j].count) * stts[j].duration;
    }
    stscFirstSample_.resize(stsc.size());
    uint64_t first = 1;
    for (size_t j = 0; j < stsc.size(); ++j) {
        stscFirstSample_[j] = uint32_t(first);
        uint64_t next = j + 1 < stsc.size() ? stsc[j + 1].firstChunk : chunkOffsets.size() + 1;
        first += (next - stsc[j].firstChunk) * stsc[j].samplesPerChunk;
    }
    sizeSums_.clear();
    if (constantSize == 0) {
        // One entry more than there are samples, so the bytes of samples a to b are sizeSums_[b] -
        // sizeSums_[a - 1] without a special case at either end.
        sizeSums_.resize(size_t(sampleCount) + 1);
        uint64_t sum = 0;
        for (uint32_t n = 0; n < sampleCount; ++n) {
            sizeSums_[n] = sum;
            sum += sizes[n];
        }
        sizeSums_[sampleCount] = sum;
    }
    indexed_ = true;
}

// Needs the index built and a number from 1 to sampleCount. With chunk runs of 3 samples from
// chunk 1 and 1 sample from chunk 4, sample 8 falls in entry 0: (8 - 1) / 3 = 2 chunks in, so it
// lies in chunk 3, whose first sample is 7.
uint32_t SampleTable::chunkOfSample(uint32_t number, uint32_t& entry, uint32_t& firstSampleOfChunk) const {
    auto it = std::upper_bound(stscFirstSample_.begin(), stscFirstSample_.end(), number);
    entry = uint32_t(it - stscFirstSample_.begin()) - 1;
    const StscEntry& e = stsc[entry];
    uint32_t within = (number - stscFirstSample_[entry]) / e.samplesPerChunk;
    firstSampleOfChunk = stscFirstSample_[entry] + within * e.samplesPerChunk;
    return e.firstChunk + within;
}

uint64_t SampleTable::sampleTime(uint32_t number) const {
    buildIndex();
    // An entry of zero samples has the same first sample as the one after it. Taking the last
    // entry that starts at or before the number therefore lands on the one that really holds it.
    auto it = std::upper_bound(sttsFirstSample_.begin(), sttsFirstSample_.end(), number);
    size_t j = size_t(it - sttsFirstSample_.begin()) - 1;
    return sttsFirstTime_[j] + uint64_t(number - sttsFirstSample_[j]) * stts[j].duration;
}

uint32_t SampleTable::sampleDuration(uint32_t number) const {
    buildIndex();
    auto it = std::upper_bound(sttsFirstSample_.begin(), sttsFirstSample_.end(), number);
    return stts[size_t(it - sttsFirstSample_.begin()) - 1].duration;
}

bool SampleTable::isSync(uint32_t number) const {
    // A table that is present but empty makes no sample sync, unlike an absent one.
    return !hasStss || std::binary_search(stss.begin(), stss.end(), number);
}

// Walks the runs from the start, so the cost grows with their number; SampleReader avoids this on
// consecutive samples by keeping its place.
int32_t SampleTable::compositionOffset(uint32_t number) const {
    if (!hasCtts) return 0;
    uint64_t first = 1;
    for (const auto& e : ctts) {
        if (number < first + e.count) return e.offset;
        first += e.count;
    }
    return 0;
}

SampleInfo SampleTable::info(uint32_t number) const {
    buildIndex();
    SampleInfo s;
    s.number = number;
    s.time = sampleTime(number);
    s.duration = sampleDuration(number);
    s.size = sampleSize(number);
    uint32_t entry = 0, first = 0;
    s.chunk = chunkOfSample(number, entry, first);
    s.firstInChunk = first;
    s.chunkSamples = stsc[entry].samplesPerChunk;
    s.descriptionIndex = stsc[entry].descriptionIndex;
    // Bytes between the start of the chunk and this sample, since samples in a chunk lie back to
    // back.
    uint64_t before =
        constantSize ? uint64_t(constantSize) * (number - first) : sizeSums_[number - 1] - sizeSums_[first - 1];
    s.offset = chunkOffsets[s.chunk - 1] + before;
    s.sync = isSync(number);
    s.compositionOffset = compositionOffset(number);
    return s;
}

// With runs of 3 samples lasting 100 and 2 lasting 50, time 360 falls in the second run, (360 -
// 300) / 50 = 1 sample in, which is sample 5. Time 400 is past the end and gives false.
bool SampleTable::sampleAt(uint64_t t, uint32_t& number) const {
    buildIndex();
    auto it = std::upper_bound(sttsFirstTime_.begin(), sttsFirstTime_.end(), t);
    if (it == sttsFirstTime_.begin()) return false;
    size_t j = size_t(it - sttsFirstTime_.begin()) - 1;
    uint64_t span = uint64_t(stts[j].count) * stts[j].duration;
    // A run of zero duration has an empty span and returns here, before the division by its
    // duration.
    if (t >= sttsFirstTime_[j] + span) return false;
    number = sttsFirstSample_[j] + uint32_t((t - sttsFirstTime_[j]) / stts[j].duration);
    return true;
}

bool SampleTable::sampleStartingAtOrAfter(uint64_t t, uint32_t& number) const {
    buildIndex();
    // The last sample time of each entry never decreases: find the first entry reaching t.
    size_t lo = 0, hi = stts.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        uint64_t last = sttsFirstTime_[mid] + uint64_t(stts[mid].count - 1) * stts[mid].duration;
        if (stts[mid].count == 0 || last < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == stts.size()) return false;
    uint64_t i = 0;
    // Rounds up to the next sample start: in a run from time 0 with duration 100, time 110 gives
    // (110 + 99) / 100 = 2, the sample starting at 200. A time at or before the run's start takes
    // its first sample.
    if (t > sttsFirstTime_[lo] && stts[lo].duration)
        i = (t - sttsFirstTime_[lo] + stts[lo].duration - 1) / stts[lo].duration;
    number = sttsFirstSample_[lo] + uint32_t(i);
    return true;
}

// The caller keeps the totals within range, as appendDescribedSamples does. sampleCount grows near
// the end because the steps before it need the count of samples already present.
void SampleTable::append(uint64_t offset, uint32_t size, uint32_t duration, uint32_t count, uint32_t descriptionIndex,
                         bool sync, int32_t cto) {
    if (count == 0) return;
    if (!stts.empty() && stts.back().duration == duration)
        stts.back().count += count;
    else
        stts.push_back({count, duration});

    // The first nonzero offset creates the table, and the earlier samples get one run of offset 0
    // so that its counts still add up to sampleCount.
    if (!hasCtts && cto != 0) {
        hasCtts = true;
        if (sampleCount) ctts.push_back({sampleCount, 0});
    }
    if (hasCtts) {
        if (!ctts.empty() && ctts.back().offset == cto)
            ctts.back().count += count;
        else
            ctts.push_back({count, cto});
    }

    // Until now all samples were sync without a list. The first one that is not forces the earlier
    // ones to be listed: after 3 sync samples the list becomes 1, 2, 3, and sample 4 is left out.
    if (!sync && !hasStss) {
        hasStss = true;
        for (uint32_t n = 1; n <= sampleCount; ++n) stss.push_back(n);
    }
    if (sync && hasStss)
        for (uint32_t n = 1; n <= count; ++n) stss.push_back(sampleCount + n);

    // One shared size is kept while all samples agree. Adding 2 samples of 80 bytes after 4 of 100
    // expands the table to four entries of 100, and the insert below adds two of 80. A size of 0
    // is listed per sample, because constantSize 0 means that sizes is in use.
    if (sampleCount == 0 && size != 0) {
        constantSize = size;
        sizes.clear();
    } else if (constantSize != 0 && constantSize != size) {
        sizes.assign(sampleCount, constantSize);
        constantSize = 0;
    }
    if (constantSize == 0) sizes.insert(sizes.end(), count, size);

    const uint32_t chunks = uint32_t(chunkOffsets.size());
    if (chunks && lastChunkEndKnown_ && offset == lastChunkEnd_ && stsc.back().descriptionIndex == descriptionIndex) {
        StscEntry& last = stsc.back();
        // The last entry covers just the last chunk, so it can grow in place. If it then equals
        // the entry before, it is dropped, as that entry now extends over the chunk.
        if (last.firstChunk == chunks) {
            last.samplesPerChunk += count;
            if (stsc.size() >= 2) {
                const StscEntry& before = stsc[stsc.size() - 2];
                if (before.samplesPerChunk == last.samplesPerChunk && before.descriptionIndex == last.descriptionIndex)
                    stsc.pop_back();
            }
        } else {
            // The last entry covers several chunks but only the final one grows, so that chunk
            // gets its own entry: 3 chunks of 4 samples plus 2 more samples add an entry of 6 from
            // chunk 3.
            stsc.push_back({chunks, last.samplesPerChunk + count, descriptionIndex});
        }
    } else {
        chunkOffsets.push_back(offset);
        // When the count and description match the last entry, no new one is needed, since the
        // last entry reaches to the final chunk.
        if (stsc.empty() || stsc.back().samplesPerChunk != count || stsc.back().descriptionIndex != descriptionIndex)
            stsc.push_back({chunks + 1, count, descriptionIndex});
        lastChunkEnd_ = offset;
    }
    lastChunkEnd_ += uint64_t(size) * count;
    lastChunkEndKnown_ = true;
    sampleCount += count;
    duration_ += uint64_t(duration) * count;
    indexed_ = false;
}

uint32_t SampleTable::addDescription(const std::vector<uint8_t>& description) {
    for (size_t i = 0; i < descriptions.size(); ++i)
        if (descriptions[i] == description) return uint32_t(i + 1);
    descriptions.push_back(description);
    return uint32_t(descriptions.size());
}

// The result refers to the reader's own record, which the next call may overwrite; copy it to keep
// it. Going back or skipping ahead costs a full lookup, while the next number costs one step.
const SampleInfo& SampleReader::at(uint32_t n) {
    if (valid_ && n == s_.number) return s_;
    if (valid_ && n == s_.number + 1) {
        step();
        return s_;
    }
    s_ = t_.info(n);
    // The entries that hold n, for the steps that follow.
    // (info built the index: the last duration entry starting at or before n, as sampleDuration finds it.)
    const auto& firsts = t_.sttsFirstSample_;
    stts_ = size_t(std::upper_bound(firsts.begin(), firsts.end(), n) - firsts.begin()) - 1;
    // Samples remaining in the run after n: a run of 5 samples starting at 4, read at 6, leaves 4
    // + 5 - 1 - 6 = 2.
    sttsLeft_ = uint32_t(uint64_t(firsts[stts_]) + t_.stts[stts_].count - 1 - n);
    uint64_t first = 1;
    for (ctts_ = 0; ctts_ < t_.ctts.size() && first + t_.ctts[ctts_].count <= n; ++ctts_) first += t_.ctts[ctts_].count;
    cttsLeft_ = ctts_ < t_.ctts.size() ? uint32_t(first + t_.ctts[ctts_].count - 1 - n) : 0;
    stsc_ = size_t(std::upper_bound(t_.stsc.begin(), t_.stsc.end(), s_.chunk,
                                    [](uint32_t c, const StscEntry& e) { return c < e.firstChunk; }) -
                   t_.stsc.begin()) -
            1;
    stss_ = size_t(std::lower_bound(t_.stss.begin(), t_.stss.end(), n) - t_.stss.begin());
    valid_ = true;
    return s_;
}

// The next sample must exist, since the cursors move on without testing for the end of the table.
void SampleReader::step() {
    const uint32_t n = s_.number + 1;
    // Has to come before the duration is replaced, because the next sample starts when the
    // previous one ends.
    s_.time += s_.duration;
    // Durations: the next entry of any samples when this one's are used up.
    if (sttsLeft_ > 0) {
        --sttsLeft_;
    } else {
        do ++stts_;
        while (stts_ < t_.stts.size() && t_.stts[stts_].count == 0);
        sttsLeft_ = t_.stts[stts_].count - 1;
        s_.duration = t_.stts[stts_].duration;
    }
    if (t_.hasCtts) {
        if (cttsLeft_ > 0) {
            --cttsLeft_;
        } else {
            do ++ctts_;
            while (ctts_ < t_.ctts.size() && t_.ctts[ctts_].count == 0);
            cttsLeft_ = t_.ctts[ctts_].count - 1;
            s_.compositionOffset = t_.ctts[ctts_].offset;
        }
    }
    if (n < s_.firstInChunk + s_.chunkSamples) {
        // s_.size is still the previous sample's size here, which is why the size is updated
        // further down.
        s_.offset += s_.size;
    } else {
        // The next chunk: its own offset, and perhaps the next 'stsc' entry.
        ++s_.chunk;
        // One move is enough: the chunk number rose by one and entries start at increasing chunks.
        if (stsc_ + 1 < t_.stsc.size() && t_.stsc[stsc_ + 1].firstChunk <= s_.chunk) ++stsc_;
        s_.firstInChunk = n;
        s_.chunkSamples = t_.stsc[stsc_].samplesPerChunk;
        s_.descriptionIndex = t_.stsc[stsc_].descriptionIndex;
        s_.offset = t_.chunkOffsets[s_.chunk - 1];
    }
    s_.number = n;
    s_.size = t_.sampleSize(n);
    if (t_.hasStss) {
        while (stss_ < t_.stss.size() && t_.stss[stss_] < n) ++stss_;
        s_.sync = stss_ < t_.stss.size() && t_.stss[stss_] == n;
    }
}

}  // namespace movara::movies
