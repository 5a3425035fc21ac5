#include "base/copy_range.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/posix_io.h"

namespace movara::base {
namespace {

// Errors after which reads and writes may still succeed.
bool kernelCannotCopy(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ETXTBSY ||
           error == EOVERFLOW;
}

// A mapped window of the source, unmapped before the next: resident memory
// stays small whatever the range.
constexpr uint64_t kMapWindow = uint64_t(4) << 20;
// Below this a mapping costs more than it saves.
constexpr uint64_t kMappedAtLeast = uint64_t(64) << 10;

}  // namespace

MfResult copyRangeByReading(int inFd, uint64_t inOffset, int outFd, uint64_t outOffset, uint64_t size) {
    constexpr size_t kPiece = size_t(1) << 20;
    std::vector<char> buffer(size_t(std::min<uint64_t>(size, kPiece)));
    while (size > 0) {
        const size_t piece = size_t(std::min<uint64_t>(size, kPiece));
        if (MfResult err = readAt(inFd, inOffset, buffer.data(), piece)) return err;
        if (MfResult err = writeAt(outFd, outOffset, buffer.data(), piece)) return err;
        inOffset += piece;
        outOffset += piece;
        size -= piece;
    }
    return kMfNoErr;
}

MfResult copyRangeMapped(int inFd, uint64_t inOffset, int outFd, uint64_t outOffset, uint64_t size) {
    struct stat st {};
    if (::fstat(inFd, &st) != 0 || !S_ISREG(st.st_mode))
        return copyRangeInKernel(inFd, inOffset, outFd, outOffset, size);
    // Past the source's end a mapping reads zeros up to the end of its last
    // page; only the bytes the file holds are written from the mapping.
    const uint64_t fileSize = uint64_t(st.st_size);
    uint64_t mappable = inOffset < fileSize ? std::min(size, fileSize - inOffset) : 0;
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    while (mappable > 0) {
        const uint64_t mapStart = inOffset & ~(page - 1);
        const uint64_t skip = inOffset - mapStart;
        const uint64_t piece = std::min(mappable, kMapWindow - skip);
        void* map = ::mmap(nullptr, size_t(skip + piece), PROT_READ, MAP_SHARED | MAP_POPULATE, inFd, off_t(mapStart));
        if (map == MAP_FAILED) break;  // not mappable: the kernel copy (or reads) take the rest
        // The mapping is only read by the kernel inside pwrite: a page that
        // vanished (the source shrank meanwhile) ends the write short with
        // EFAULT, never with a signal; the reads below then tell the end.
        size_t written = 0;
        const MfResult err =
            writeAt(outFd, outOffset, static_cast<const char*>(map) + skip, size_t(piece), &written, nullptr);
        const int error = errno;
        ::munmap(map, size_t(skip + piece));
        inOffset += written;
        outOffset += written;
        size -= written;
        mappable -= written;
        if (err != kMfNoErr) {
            if (error == EFAULT) break;
            return err;
        }
    }
    return size > 0 ? copyRangeInKernel(inFd, inOffset, outFd, outOffset, size) : MfResult(kMfNoErr);
}

MfResult copyRange(int inFd, uint64_t inOffset, int outFd, uint64_t outOffset, uint64_t size) {
    // Equally placed ranges (the flattening pads its reserve so that they
    // are) go through the kernel copy: measured side by side on ext4 on a
    // busy machine (1 GB in runs of 1.4 MB, medians of 6 and 7 interleaved
    // runs), 481 ms cold and 399 ms warm against 1230 ms and 942 ms (359 to
    // 1275) for writes from a mapping, cp 491 and 375 ms. Ranges at another
    // phase are written from a mapping, which an earlier measurement found
    // cheaper there; small ranges always go through the kernel, where a
    // mapping costs more than it saves.
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    if (size < kMappedAtLeast || (inOffset - outOffset) % page == 0)
        return copyRangeInKernel(inFd, inOffset, outFd, outOffset, size);
    return copyRangeMapped(inFd, inOffset, outFd, outOffset, size);
}

MfResult copyRangeInKernel(int inFd, uint64_t inOffset, int outFd, uint64_t outOffset, uint64_t size) {
    while (size > 0) {
        off_t in = off_t(inOffset), out = off_t(outOffset);
        const size_t want = size_t(std::min<uint64_t>(size, uint64_t(1) << 30));
        ssize_t n = ::copy_file_range(inFd, &in, outFd, &out, want, 0);
        if (n < 0 && errno == EINTR) continue;
        // No progress from the kernel (an error it cannot copy through, or 0,
        // which some file systems answer before the end): reads and writes
        // finish the range and tell a real end of the source apart.
        if ((n < 0 && kernelCannotCopy(errno)) || n == 0)
            return copyRangeByReading(inFd, inOffset, outFd, outOffset, size);
        if (n < 0) return resultFromErrno(errno);
        inOffset += uint64_t(n);
        outOffset += uint64_t(n);
        size -= uint64_t(n);
    }
    return kMfNoErr;
}

}  // namespace movara::base
