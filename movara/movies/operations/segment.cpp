// mf_insert_track_segment: copies a stretch of one track into another,
// sample bytes included. The bytes go to the end of the destination media's
// data file one chunk run at a time, through bounded buffers: small runs are
// gathered into large writes, and a run read again (edits that play the same
// media over and over) comes from the bytes read last.
#include <map>

#include "movara/framework.h"
#include "movies/file_io/data_files.h"
#include "movies/model/edit_inserter.h"
#include "movies/model/edits.h"

using namespace movara::movies;

namespace {

constexpr size_t kCopyBuffer = 1u << 20;

// A failed copy into a media being edited is also its session's failure.
MfResult copyFailed(Media& destination, MfResult err) {
    if (destination.editing && destination.editError == kMfNoErr) destination.editError = err;
    return done(err);
}

// Reads the durations, sync flags and composition offsets of samples in
// ascending order, one table entry at a time.
class SampleCursor {
public:
    struct Entry {
        uint32_t duration;
        bool sync;
        int32_t compositionOffset;
    };
    explicit SampleCursor(const SampleTable& t) : t_(t) {}

    // Positions the cursors at sample n (1-based); later calls go forward from it.
    void seek(uint32_t n) {
        if (n < sttsFirst_ || n < cttsFirst_) reset();
        advanceTo(n);
    }
    Entry at(uint32_t n) {
        advanceTo(n);
        return Entry{stts_ < t_.stts.size() ? t_.stts[stts_].duration : 0, syncAt(n),
                     t_.hasCtts && ctts_ < t_.ctts.size() ? t_.ctts[ctts_].offset : 0};
    }
    // How many samples from n on (at most limit) play like n: the rest of
    // its duration and offset entries, and of its sync or non-sync stretch.
    uint32_t alikeFrom(uint32_t n, uint32_t limit) {
        advanceTo(n);
        uint64_t count = limit;
        if (stts_ < t_.stts.size()) count = std::min<uint64_t>(count, sttsFirst_ + uint64_t(t_.stts[stts_].count) - n);
        if (t_.hasCtts && ctts_ < t_.ctts.size())
            count = std::min<uint64_t>(count, cttsFirst_ + uint64_t(t_.ctts[ctts_].count) - n);
        if (t_.hasStss) {
            if (syncAt(n)) {
                size_t j = stss_;
                while (j + 1 < t_.stss.size() && t_.stss[j + 1] == t_.stss[j] + 1 && t_.stss[j + 1] < n + count) ++j;
                count = std::min<uint64_t>(count, uint64_t(t_.stss[j]) + 1 - n);
            } else if (stss_ < t_.stss.size()) {
                count = std::min<uint64_t>(count, uint64_t(t_.stss[stss_]) - n);
            }
        }
        return uint32_t(std::max<uint64_t>(count, 1));
    }

private:
    void reset() {
        stts_ = ctts_ = stss_ = 0;
        sttsFirst_ = cttsFirst_ = 1;
    }
    void advanceTo(uint32_t n) {
        while (stts_ < t_.stts.size() && uint64_t(n) >= uint64_t(sttsFirst_) + t_.stts[stts_].count) {
            sttsFirst_ += t_.stts[stts_].count;
            ++stts_;
        }
        while (t_.hasCtts && ctts_ < t_.ctts.size() && uint64_t(n) >= uint64_t(cttsFirst_) + t_.ctts[ctts_].count) {
            cttsFirst_ += t_.ctts[ctts_].count;
            ++ctts_;
        }
    }
    bool syncAt(uint32_t n) {
        if (!t_.hasStss) return true;
        if (stss_ > 0 && t_.stss[stss_ - 1] > n) stss_ = 0;  // went back: search again
        while (stss_ < t_.stss.size() && t_.stss[stss_] < n) ++stss_;
        return stss_ < t_.stss.size() && t_.stss[stss_] == n;
    }

    const SampleTable& t_;
    size_t stts_ = 0, ctts_ = 0, stss_ = 0;
    uint32_t sttsFirst_ = 1, cttsFirst_ = 1;
};

class SegmentCopier {
public:
    SegmentCopier(Track& source, Track& destination) : src_(source), dst_(destination) {}

    // Copies samples first..last of the source media; *firstTime receives
    // the destination media time of the first.
    MfResult copySamples(uint32_t first, uint32_t last, uint64_t* firstTime) {
        Media& sm = *src_.media;
        Media& dm = *dst_.media;
        *firstTime = dm.table.duration();
        if (!outOpen_) {
            std::string path;
            if (!mediaDataPath(dm, path)) return kMfInvalidDataRef;
            if (MfResult err = out_.open(path)) return err;
            outOpen_ = true;
        }
        const SampleTable& t = sm.table;
        SampleCursor cursor(t);
        for (uint32_t n = first; n <= last;) {
            const SampleInfo head = t.info(n);
            // A run: the samples of one chunk from n on, back to back in the file.
            const uint32_t runEnd = std::min<uint32_t>(last + 1, head.firstInChunk + head.chunkSamples);
            uint64_t runBytes = 0;
            for (uint32_t k = n; k < runEnd; ++k) runBytes += t.sampleSize(k);
            std::string path;
            if (!sampleDataPath(sm, head.descriptionIndex, path)) return kMfInvalidDataRef;
            uint32_t desc = 0;
            if (MfResult err = mapDescription(head.descriptionIndex, desc)) return err;
            uint64_t at = end();
            if (MfResult err = copyRun(path, head.offset, runBytes)) return err;
            // Each source chunk stays a chunk: demuxers cut packets of small
            // constant-size samples (PCM sound) at chunk boundaries.
            dm.table.closeChunk();
            // The chunk's samples go over in runs of equal size, duration,
            // sync flag and composition offset, read off the tables with
            // cursors rather than a lookup per sample.
            cursor.seek(n);
            for (uint32_t k = n; k < runEnd;) {
                const uint32_t size = t.sampleSize(k);
                const SampleCursor::Entry e = cursor.at(k);
                const uint32_t alike = cursor.alikeFrom(k, runEnd - k);
                uint32_t count = 1;
                if (t.constantSize)
                    count = alike;
                else
                    while (count < alike && t.sizes[k + count - 1] == size) ++count;
                const uint64_t duration = uint64_t(rescale(e.duration, sm.timeScale, dm.timeScale));
                if (dm.table.duration() + duration * count > uint64_t(INT32_MAX)) return kMfInvalidDuration;
                dm.table.append(at, size, uint32_t(duration), count, desc, e.sync, e.compositionOffset);
                at += uint64_t(size) * count;
                k += count;
            }
            n = runEnd;
        }
        return kMfNoErr;
    }

    // Writes what is gathered; the copy is complete only after this.
    MfResult flush() {
        if (gathered_.empty()) return kMfNoErr;
        const MfResult err = out_.append(gathered_.data(), gathered_.size(), nullptr);
        gathered_.clear();
        return err;
    }

private:
    uint64_t end() const { return out_.end() + gathered_.size(); }

    MfResult copyRun(const std::string& path, uint64_t offset, uint64_t bytes) {
        if (bytes <= kCopyBuffer) {
            const bool again = path == readPath_ && offset == readOffset_ && bytes == buffer_.size();
            if (!again) {
                readPath_.clear();
                buffer_.resize(size_t(bytes));
                if (MfResult err = readData(*src_.movie, path, offset, buffer_.data(), buffer_.size())) return err;
                readPath_ = path, readOffset_ = offset;
            }
            return gather(buffer_.data(), buffer_.size());
        }
        readPath_.clear();
        if (MfResult err = flush()) return err;
        for (uint64_t done = 0; done < bytes;) {
            const size_t piece = size_t(std::min<uint64_t>(kCopyBuffer, bytes - done));
            buffer_.resize(piece);
            if (MfResult err = readData(*src_.movie, path, offset + done, buffer_.data(), piece)) return err;
            if (MfResult err = out_.append(buffer_.data(), piece, nullptr)) return err;
            done += piece;
        }
        return kMfNoErr;
    }

    MfResult gather(const uint8_t* data, size_t size) {
        if (gathered_.size() + size > kCopyBuffer)
            if (MfResult err = flush()) return err;
        gathered_.insert(gathered_.end(), data, data + size);
        return kMfNoErr;
    }

    MfResult mapDescription(uint32_t sourceIndex, uint32_t& index) {
        auto it = map_.find(sourceIndex);
        if (it != map_.end()) {
            index = it->second;
            return kMfNoErr;
        }
        Bytes d = src_.media->table.descriptions[sourceIndex - 1];
        writeBigEndian16(d.data() + 14, 1);  // the destination's own data file
        index = dst_.media->table.addDescription(d);
        map_[sourceIndex] = index;
        return kMfNoErr;
    }

    Track& src_;
    Track& dst_;
    DataAppender out_;
    bool outOpen_ = false;
    std::map<uint32_t, uint32_t> map_;
    Bytes buffer_;  // the run read last: readPath_ at readOffset_ (no path: none)
    std::string readPath_;
    uint64_t readOffset_ = 0;
    Bytes gathered_;  // runs not yet written, at most kCopyBuffer
};

}  // namespace

namespace movara::ops {

MfResult mf_insert_track_segment(MfTrack source, MfTrack destination, int32_t sourceStart, int32_t sourceDuration,
                                 int32_t destinationStart) {
    if (!source || !destination) return done(kMfInvalidTrack);
    if (!source->media || !destination->media) return done(kMfInvalidMedia);
    if (!source->movie || !destination->movie) return done(kMfInvalidMovie);
    if (sourceStart < 0 || sourceDuration < 0 || destinationStart < -1) return done(kMfParamErr);
    Track& src = *source;
    Track& dst = *destination;
    const int64_t srcScale = src.movie->timeScale, dstScale = dst.movie->timeScale;
    const int64_t ms = mediaScaleOf(src), Ms = srcScale;
    const int64_t segStart = sourceStart;
    const int64_t segEnd = std::min<int64_t>(int64_t(sourceStart) + sourceDuration, src.duration());
    int64_t pos = destinationStart < 0 ? dst.duration() : destinationStart;
    const std::vector<Edit> edits = src.edits;
    SegmentCopier copier(src, dst);
    const SampleTable& table = src.media->table;
    // A segment of many edits is inserted as one: each insert costs its
    // distance from the last, not the destination's whole edit list.
    EditInserter inserted(dst);
    int64_t start = 0;
    for (const Edit& e : edits) {
        const int64_t end = start + e.duration;
        const int64_t a = std::max(start, segStart), b = std::min(end, segEnd);
        start = end;
        if (a >= b) continue;
        const int64_t pieceDuration = rescale(b - a, srcScale, dstScale);
        if (e.mediaTime < 0) {
            inserted.insert(pos, Edit{pieceDuration, -1, 0x10000, 0});
            pos += pieceDuration;
            continue;
        }
        auto mediaAt = [&](int64_t t) {
            __int128 m = __int128(t - (end - e.duration)) * ms * e.rate / (Ms * 0x10000);
            return saturate64(e.mediaTime + m);
        };
        const int64_t mA = mediaAt(a);
        const int64_t mB = b == end ? saturate64(__int128(e.mediaTime) + e.mediaDuration) : mediaAt(b);
        uint32_t first = 0, last = 0;
        if (mB <= mA) continue;
        // An edit playing media the track does not hold would be lost quietly.
        if (mA < 0 || !table.sampleAt(uint64_t(mA), first)) return copyFailed(*dst.media, kMfSampleNotFound);
        if (!table.sampleAt(uint64_t(mB - 1), last)) last = table.sampleCount;
        uint64_t firstTime = 0;
        if (MfResult err = copier.copySamples(first, last, &firstTime)) return copyFailed(*dst.media, err);
        const int64_t dm =
            int64_t(firstTime) + rescale(mA - int64_t(table.sampleTime(first)), ms, dst.media->timeScale);
        const int64_t dmd = rescale(mB - mA, ms, dst.media->timeScale);
        inserted.insert(pos, Edit{pieceDuration, dm, e.rate, dmd});
        pos += pieceDuration;
    }
    if (MfResult err = copier.flush()) return copyFailed(*dst.media, err);
    inserted.finish();
    return done(kMfNoErr);
}

}  // namespace movara::ops
