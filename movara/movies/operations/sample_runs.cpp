// mf_copy_media_sample_runs: many runs of sample bytes copied into an open
// output file in one call. Every run is checked before a byte is written.
// Large runs are copied in the order of their bytes in the source (sequential
// reads on a cold disk, with a larger read-ahead window asked for);
// small runs are read in source order in few large reads and written from
// where they were read in gathered writes, so a million tiny samples cost a
// few thousand system calls instead of a million, and each byte is copied
// once into memory and once out.
#include <fcntl.h>
#include <sys/uio.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/copy_range.h"
#include "base/posix_io.h"
#include "files/file_table.h"
#include "movara/framework.h"
#include "movies/file_io/data_files.h"
#include "movies/model/handle_bytes.h"

using namespace movara::movies;

namespace {

// One run resolved to bytes: from `in` of the data file fd to `out`.
struct Piece {
    int fd;
    uint64_t in;
    uint64_t out;
    uint64_t size;
};

// Small runs are read in windows of at most kWindowBytes of the source,
// read in extents that join neighbours up to kReadGap apart (reading the
// hole costs less than another call) up to kReadExtent bytes each, and
// written from where they were read, as gathered writes in output order.
constexpr uint64_t kWindowBytes = uint64_t(1) << 20;
constexpr uint64_t kReadGap = uint64_t(64) << 10;
constexpr uint64_t kReadExtent = uint64_t(1) << 20;
// Pieces a gathered write takes at most (the system's limit is IOV_MAX).
constexpr int kGatheredPieces = 1024;

// Memory that a copy reuses from call to call (a flattening makes hundreds of
// calls): never zeroed, given back only when the thread ends.
class ScratchBytes {
public:
    char* reserve(size_t size) {
        if (size > capacity_) {
            bytes_.reset(new char[size]);
            capacity_ = size;
        }
        return bytes_.get();
    }

private:
    std::unique_ptr<char[]> bytes_;
    size_t capacity_ = 0;
};
thread_local ScratchBytes readScratch;

uint32_t dataRefOf(const SampleTable& t, uint32_t descriptionIndex) {
    return readBigEndian16(t.descriptions[descriptionIndex - 1].data() + 14);
}

class RunResolver {
public:
    explicit RunResolver(Media& media) : media_(media), table_(media.table) {}

    // The run as bytes of one data file; kMfParamErr when its samples are
    // not back to back in one file.
    MfResult resolve(const MfSampleRun& r, Piece* piece) {
        const SampleTable& t = table_;
        if (r.firstSample < 1 || r.sampleCount < 1 || r.outOffset < 0 || uint64_t(r.firstSample) > t.sampleCount ||
            uint64_t(r.sampleCount) > t.sampleCount - uint64_t(r.firstSample) + 1)
            return kMfParamErr;
        const uint32_t first = uint32_t(r.firstSample);
        const uint32_t last = first + uint32_t(r.sampleCount) - 1;
        const SampleInfo head = t.info(first);
        const uint32_t ref = dataRefOf(t, head.descriptionIndex);
        // Samples of one chunk lie back to back; across chunks each next
        // chunk must start where the run has come to, in the same file.
        uint64_t end = head.offset;
        SampleInfo chunk = head;
        for (uint32_t n = first;;) {
            const uint32_t chunkEnd = chunk.firstInChunk + chunk.chunkSamples - 1;
            const uint32_t upTo = std::min(last, chunkEnd);
            end += t.bytesOf(n, upTo - n + 1);
            if (upTo == last) break;
            n = upTo + 1;
            chunk = t.info(n);
            if (chunk.offset != end || dataRefOf(t, chunk.descriptionIndex) != ref) return kMfParamErr;
        }
        const uint64_t bytes = end - head.offset;
        if (uint64_t(r.outOffset) + bytes > uint64_t(INT64_MAX)) return kMfFileTooLarge;
        int fd = -1;
        if (MfResult err = descriptorFor(head.descriptionIndex, &fd)) return err;
        *piece = Piece{fd, head.offset, uint64_t(r.outOffset), bytes};
        return kMfNoErr;
    }

private:
    MfResult descriptorFor(uint32_t descriptionIndex, int* fd) {
        auto it = fds_.find(descriptionIndex);
        if (it != fds_.end()) {
            *fd = it->second;
            return kMfNoErr;
        }
        std::string path;
        if (!sampleDataPath(media_, descriptionIndex, path)) return kMfInvalidDataRef;
        if (MfResult err = dataFileDescriptor(*media_.track->movie, path, fd)) return err;
        // The runs come in source order: a larger read-ahead window helps a cold disk.
        ::posix_fadvise(*fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        fds_[descriptionIndex] = *fd;
        return kMfNoErr;
    }

    Media& media_;
    const SampleTable& table_;
    std::map<uint32_t, int> fds_;
};

bool bySource(const Piece& a, const Piece& b) { return a.fd != b.fd ? a.fd < b.fd : a.in < b.in; }

// Large runs, each by itself, in source order: with the data files read
// sequentially the kernel's read-ahead runs ahead of the copy. (Asking for
// the next run's bytes as well, POSIX_FADV_WILLNEED, measured slower cold:
// the mapping then finds its pages still being read and faults them in one
// at a time.)
MfResult copyLarge(std::vector<Piece>& pieces, int out) {
    std::stable_sort(pieces.begin(), pieces.end(), bySource);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (MfResult err = movara::base::copyRange(p.fd, p.in, out, p.out, p.size)) return err;
    }
    return kMfNoErr;
}

// A piece read into the window, by where it goes.
struct Staged {
    uint64_t out;
    uint64_t size;
    const char* bytes;
};

// Writes staged (in output order) as gathered writes, one stretch without a
// hole or an overlap after another.
MfResult writeInOrder(const std::vector<Staged>& staged, int out) {
    struct iovec pieces[kGatheredPieces];
    int count = 0;
    uint64_t start = 0, end = 0;
    const auto flush = [&]() -> MfResult {
        MfResult err = count > 0 ? movara::base::writeGatheredAt(out, start, pieces, count) : MfResult(kMfNoErr);
        count = 0;
        return err;
    };
    for (const Staged& s : staged) {
        if (count > 0 && s.out != end) {
            if (MfResult err = flush()) return err;
        }
        if (count == 0) start = end = s.out;
        struct iovec& last = pieces[count > 0 ? count - 1 : 0];
        if (count > 0 && static_cast<const char*>(last.iov_base) + last.iov_len == s.bytes) {
            last.iov_len += size_t(s.size);
        } else {
            if (count == kGatheredPieces) {
                if (MfResult err = flush()) return err;
                start = s.out;
            }
            pieces[count++] = iovec{const_cast<char*>(s.bytes), size_t(s.size)};
        }
        end = s.out + s.size;
    }
    return flush();
}

// Read in source order, the pieces of a window mostly continue one of a few
// stretches of the output (a layout that moves a view's first frame to the
// front continues two). Those are put in output order by stretch, without a
// sort; other windows (more stretches, or stretches that overlap) are sorted.
constexpr size_t kStretches = 8;

bool orderByStretches(std::vector<Staged>& staged, std::vector<Staged>& spare) {
    struct Stretch {
        uint64_t start, end;
        size_t count, at;
    };
    Stretch stretches[kStretches];
    size_t open = 0;
    std::vector<uint8_t> of(staged.size());
    for (size_t i = 0; i < staged.size(); ++i) {
        const Staged& s = staged[i];
        size_t k = 0;
        while (k < open && stretches[k].end != s.out) ++k;
        if (k == open) {
            if (open == kStretches) return false;
            stretches[open++] = Stretch{s.out, s.out, 0, 0};
        }
        stretches[k].end = s.out + s.size;
        ++stretches[k].count;
        of[i] = uint8_t(k);
    }
    // The stretches by where they start, each ending before the next starts.
    size_t order[kStretches];
    for (size_t k = 0; k < open; ++k) order[k] = k;
    // At most kStretches of them: an insertion sort.
    for (size_t k = 1; k < open; ++k)
        for (size_t j = k; j > 0 && stretches[order[j - 1]].start > stretches[order[j]].start; --j)
            std::swap(order[j - 1], order[j]);
    size_t at = 0;
    for (size_t j = 0; j < open; ++j) {
        Stretch& t = stretches[order[j]];
        if (j > 0 && stretches[order[j - 1]].end > t.start) return false;
        t.at = at;
        at += t.count;
    }
    spare.resize(staged.size());
    for (size_t i = 0; i < staged.size(); ++i) spare[stretches[of[i]].at++] = staged[i];
    staged.swap(spare);
    return true;
}

MfResult writeStaged(std::vector<Staged>& staged, std::vector<Staged>& spare, int out) {
    if (!orderByStretches(staged, spare))
        std::stable_sort(staged.begin(), staged.end(), [](const Staged& a, const Staged& b) { return a.out < b.out; });
    return writeInOrder(staged, out);
}

// Small runs in source order, a window at a time: each source byte is read
// once and written from the window, however the output orders the runs.
MfResult copySmall(std::vector<Piece>& pieces, int out) {
    // Callers mostly give their runs in source order already.
    if (!std::is_sorted(pieces.begin(), pieces.end(), bySource))
        std::stable_sort(pieces.begin(), pieces.end(), bySource);
    std::vector<Staged> staged, spare;
    for (size_t i = 0; i < pieces.size();) {
        const int fd = pieces[i].fd;
        char* const window = readScratch.reserve(size_t(std::max(kWindowBytes, kReadExtent)));
        uint64_t used = 0;
        staged.clear();
        size_t j = i;
        while (j < pieces.size() && pieces[j].fd == fd) {
            const uint64_t start = pieces[j].in;
            uint64_t end = start + pieces[j].size;
            size_t k = j + 1;
            while (k < pieces.size() && pieces[k].fd == fd && pieces[k].in <= end + kReadGap &&
                   std::max(end, pieces[k].in + pieces[k].size) - start <= kReadExtent) {
                end = std::max(end, pieces[k].in + pieces[k].size);
                ++k;
            }
            if (used + (end - start) > kWindowBytes && j > i) break;  // the next window reads it
            char* const at = window + used;
            if (MfResult err = movara::base::readAt(fd, start, at, size_t(end - start)))
                return err == kMfEndOfFile ? MfResult(kMfBadDataFile) : err;
            for (size_t m = j; m < k; ++m)
                staged.push_back(Staged{pieces[m].out, pieces[m].size, at + (pieces[m].in - start)});
            used += end - start;
            j = k;
        }
        if (MfResult err = writeStaged(staged, spare, out)) return err;
        i = j;
    }
    return kMfNoErr;
}

MfResult copyRuns(Media& media, const MfSampleRun* runs, int32_t runCount, int out) {
    RunResolver resolver(media);
    std::vector<Piece> large, small;
    for (int32_t i = 0; i < runCount; ++i) {
        Piece p{};
        if (MfResult err = resolver.resolve(runs[i], &p)) return err;
        (p.size >= uint64_t(kMfGatheredRunBytes) ? large : small).push_back(p);
    }
    if (MfResult err = copySmall(small, out)) return err;
    MfResult err = copyLarge(large, out);
    return err == kMfEndOfFile ? MfResult(kMfBadDataFile) : err;  // sample data past the end of the file
}

}  // namespace

namespace movara::ops {

MfResult mf_copy_media_sample_runs(MfMedia media, const MfSampleRun* runs, int32_t runCount, int16_t refNum) {
    if (!media) return done(kMfInvalidMedia);
    if (!media->track || !media->track->movie) return done(kMfInvalidMedia);
    if (runCount < 0 || (runCount > 0 && runs == nullptr)) return done(kMfParamErr);
    const int out = movara::files::descriptorForRefNum(refNum);
    if (out < 0) return done(kMfFileNotOpen);
    const int mode = ::fcntl(out, F_GETFL);
    if (mode < 0 || (mode & O_ACCMODE) == O_RDONLY) return done(kMfPermission);
    try {
        return done(copyRuns(*media, runs, runCount, out));
    } catch (const std::bad_alloc&) {
        return done(kMfMemFull);
    }
}

}  // namespace movara::ops
