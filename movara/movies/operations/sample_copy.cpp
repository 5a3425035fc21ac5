// Runs of sample bytes copied from their data file into an open output file.
#include <fcntl.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/copy_range.h"
#include "files/file_table.h"
#include "movara/framework.h"
#include "movies/file_io/data_files.h"
#include "movies/model/handle_bytes.h"

using namespace movara::movies;

namespace {

// Description indexes start at 1. The data reference index is the 16-bit big-endian field at byte
// 14 of a sample description, after its size, format and six reserved bytes.
uint32_t dataRefOf(const SampleTable& t, uint32_t descriptionIndex) {
    return readBigEndian16(t.descriptions[descriptionIndex - 1].data() + 14);
}

}  // namespace

namespace movara::ops {

MfResult mf_copy_media_samples(MfMedia media, int32_t firstSample, int32_t sampleCount, int16_t refNum,
                               int64_t outOffset) {
    if (!media) return done(kMfInvalidMedia);
    if (!media->track || !media->track->movie) return done(kMfInvalidMedia);
    const SampleTable& t = media->table;
    // The count is compared with the samples left, not added to firstSample, so nothing overflows.
    // With 10 samples and firstSample 8, at most 3 can be asked for.
    if (firstSample < 1 || sampleCount < 1 || outOffset < 0 || uint64_t(firstSample) > t.sampleCount ||
        uint64_t(sampleCount) > t.sampleCount - uint64_t(firstSample) + 1)
        return done(kMfParamErr);
    const int out = movara::files::descriptorForRefNum(refNum);
    if (out < 0) return done(kMfFileNotOpen);
    // A descriptor open for reading only is refused before any sample is looked at.
    const int mode = ::fcntl(out, F_GETFL);
    if (mode < 0 || (mode & O_ACCMODE) == O_RDONLY) return done(kMfPermission);

    // The run must lie back to back in one data file.
    const SampleInfo head = t.info(uint32_t(firstSample));
    const uint32_t ref = dataRefOf(t, head.descriptionIndex);
    uint64_t end = head.offset + head.size;
    for (uint32_t n = uint32_t(firstSample) + 1; n < uint32_t(firstSample) + uint32_t(sampleCount); ++n) {
        const SampleInfo s = t.info(n);
        // A gap, an overlap or another data reference refuses the whole run before a byte is
        // copied. After 100 bytes at offset 1000, the next sample must start at 1100.
        if (s.offset != end || dataRefOf(t, s.descriptionIndex) != ref) return done(kMfParamErr);
        end += s.size;
    }
    const uint64_t bytes = end - head.offset;
    if (uint64_t(outOffset) + bytes > uint64_t(INT64_MAX)) return done(kMfFileTooLarge);

    std::string path;
    // The first sample's description is enough to find the file, since the loop proved that the
    // run shares one data reference.
    if (!sampleDataPath(*media, head.descriptionIndex, path)) return done(kMfInvalidDataRef);
    int in = -1;
    if (MfResult err = dataFileDescriptor(*media->track->movie, path, &in)) return done(err);
    MfResult err = movara::base::copyRange(in, head.offset, out, uint64_t(outOffset), bytes);
    if (err == kMfEndOfFile) err = kMfBadDataFile;  // sample data past the end of the file
    return done(err);
}

}  // namespace movara::ops
