// Bulk sample access for exporters: a track's samples listed in one call, and
// runs of sample bytes copied from their data file into an open output file.
#include <fcntl.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/copy_range.h"
#include "files/file_table.h"
#include "movara/framework.h"
#include "movies/file_io/data_files.h"
#include "movies/model/handle_bytes.h"
#include "movies/model/limits.h"

using namespace movara::movies;

namespace {

constexpr uint16_t kNextMediaSample = 0x0001;
constexpr uint16_t kIncludeStartTime = 0x4000;
constexpr uint16_t kIgnoreActiveSegment = 0x8000;
constexpr MfFixed kNormalRate = 0x10000;

MfResult done(MfResult err) {
    setError(err);
    return err;
}

uint32_t dataRefOf(const SampleTable& t, uint32_t descriptionIndex) {
    return readBigEndian16(t.descriptions[descriptionIndex - 1].data() + 14);
}

// Lists the track's samples into the handle; the codes as mf_get_track_samples.
MfResult listTrackSamples(MfTrack track, MfHandle list, int32_t* count) {
    const SampleTable& t = track->media->table;
    if (t.sampleCount > kMaxListedSamples) return kMfLimitExceeded;
    // The records are written straight into the caller's handle, sized for
    // every sample (edits that play a sample twice list it twice: the handle
    // grows) and cut to those listed at the end.
    size_t capacity = std::max<size_t>(t.sampleCount, 1);
    if (MfResult err = resizeHandle(list, capacity * sizeof(MfTrackSample))) return err;
    size_t listedCount = 0;
    // The walk of the track's sample start times, as one caller of
    // mf_next_sample_time and mf_track_time_to_media_time would make it.
    int32_t time = 0;
    bool first = true;
    uint64_t listed = 0;  // media units
    for (;;) {
        uint16_t flags = kNextMediaSample | kIgnoreActiveSegment;
        if (first) flags |= kIncludeStartTime;
        int32_t next = -1, ignored = 0;
        movara::ops::mf_next_sample_time(track, flags, time, kNormalRate, &next, &ignored);
        if (next == -1) break;
        // A walk that stands still or goes back would list a sample twice or never end.
        if (!first && next <= time) return kMfInvalidTrack;
        first = false;
        const int32_t mediaTime = movara::ops::mf_track_time_to_media_time(next, track);
        uint32_t n = 0;
        if (mediaTime < 0 || !t.sampleAt(uint64_t(mediaTime), n)) return kMfSampleNotFound;
        const SampleInfo info = t.info(n);
        if (info.duration == 0 || info.duration > uint32_t(INT32_MAX) || info.size > uint32_t(INT32_MAX))
            return kMfInvalidTrack;
        if (listedCount == capacity) {
            if (capacity >= kMaxListedSamples) return kMfLimitExceeded;
            capacity = std::min<size_t>(2 * capacity, kMaxListedSamples);
            if (MfResult err = resizeHandle(list, capacity * sizeof(MfTrackSample))) return err;
        }
        MfTrackSample s{};
        s.trackTime = next;
        s.mediaTime = mediaTime;
        s.duration = int32_t(info.duration);
        s.size = int32_t(info.size);
        s.descriptionIndex = int32_t(info.descriptionIndex);
        s.number = int32_t(n);
        s.dataOffset = int64_t(info.offset);
        s.dataRefIndex = int32_t(dataRefOf(t, info.descriptionIndex));
        std::memcpy(*list + listedCount * sizeof s, &s, sizeof s);
        ++listedCount;
        listed += info.duration;
        time = next;
    }
    // A sample of no duration shares its start with the next one, so a walk
    // by start times never sees it. When the listed samples cover the whole
    // media and still fall short of its sample count, such samples would be lost.
    if (listedCount < t.sampleCount && listed >= std::min<uint64_t>(t.duration(), INT32_MAX)) return kMfInvalidTrack;
    if (MfResult err = resizeHandle(list, listedCount * sizeof(MfTrackSample))) return err;
    *count = int32_t(listedCount);
    return kMfNoErr;
}

}  // namespace

namespace movara::ops {

MfResult mf_get_track_samples(MfTrack track, MfHandle list, int32_t* count) {
    if (count) *count = 0;
    if (!track) return done(kMfInvalidTrack);
    if (!track->media) return done(kMfInvalidMedia);
    if (!list || !count) return done(kMfParamErr);
    try {
        return done(listTrackSamples(track, list, count));
    } catch (const std::bad_alloc&) {
        return done(kMfMemFull);
    }
}

MfResult mf_copy_media_samples(MfMedia media, int32_t firstSample, int32_t sampleCount, int16_t refNum,
                               int64_t outOffset) {
    if (!media) return done(kMfInvalidMedia);
    if (!media->track || !media->track->movie) return done(kMfInvalidMedia);
    const SampleTable& t = media->table;
    if (firstSample < 1 || sampleCount < 1 || outOffset < 0 || uint64_t(firstSample) > t.sampleCount ||
        uint64_t(sampleCount) > t.sampleCount - uint64_t(firstSample) + 1)
        return done(kMfParamErr);
    const int out = movara::files::descriptorForRefNum(refNum);
    if (out < 0) return done(kMfFileNotOpen);
    const int mode = ::fcntl(out, F_GETFL);
    if (mode < 0 || (mode & O_ACCMODE) == O_RDONLY) return done(kMfPermission);

    // The run must lie back to back in one data file.
    const SampleInfo head = t.info(uint32_t(firstSample));
    const uint32_t ref = dataRefOf(t, head.descriptionIndex);
    uint64_t end = head.offset + head.size;
    for (uint32_t n = uint32_t(firstSample) + 1; n < uint32_t(firstSample) + uint32_t(sampleCount); ++n) {
        const SampleInfo s = t.info(n);
        if (s.offset != end || dataRefOf(t, s.descriptionIndex) != ref) return done(kMfParamErr);
        end += s.size;
    }
    const uint64_t bytes = end - head.offset;
    if (uint64_t(outOffset) + bytes > uint64_t(INT64_MAX)) return done(kMfFileTooLarge);

    std::string path;
    if (!sampleDataPath(*media, head.descriptionIndex, path)) return done(kMfInvalidDataRef);
    int in = -1;
    if (MfResult err = dataFileDescriptor(*media->track->movie, path, &in)) return done(err);
    MfResult err = movara::base::copyRange(in, head.offset, out, uint64_t(outOffset), bytes);
    if (err == kMfEndOfFile) err = kMfBadDataFile;  // sample data past the end of the file
    return done(err);
}

}  // namespace movara::ops
