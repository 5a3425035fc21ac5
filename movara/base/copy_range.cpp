#include "base/copy_range.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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

namespace {

// File systems whose copy_file_range shares the blocks of page-aligned
// ranges instead of copying them (reflinks): there an equal phase costs
// almost nothing.
bool sharesBlocks(int fd) {
    constexpr long kBtrfs = 0x9123683E, kXfs = 0x58465342;
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    return long(fs.f_type) == kBtrfs || long(fs.f_type) == kXfs;
}

}  // namespace

MfResult copyRange(int inFd, uint64_t inOffset, int outFd, uint64_t outOffset, uint64_t size) {
    // Measured side by side on ext4 (bench/flatten.sh, 1 GB in runs of
    // 1.4 MB): writes from a mapping of the source cost what cp costs, warm
    // and cold, at any phase, while copy_file_range costs 1.3 x even at an
    // equal phase. The kernel copy is kept for small ranges, where a mapping
    // costs more than it saves, and for equally placed ranges on file systems
    // that share blocks.
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    if (size < kMappedAtLeast || ((inOffset - outOffset) % page == 0 && sharesBlocks(outFd)))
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
