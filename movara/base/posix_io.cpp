/*
 * Moves whole buffers at given file offsets, going on after short or interrupted calls, and turns
 * errno into result codes. readAt and writeAt share one loop, while writeGatheredAt has its own
 * because it must step through several pieces. Both loops ask an optional TransferLimit before
 * each system call, so a set number of calls can go ahead before a chosen error is reported.
 */
#include "base/posix_io.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace movara::base {

MfResult resultFromErrno(int error) {
    switch (error) {
        case ENOENT:
            return kMfFileNotFound;
        case EEXIST:
            return kMfDuplicateFile;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return kMfPermission;
        case ENOTDIR:
            return kMfDirNotFound;
        case ENAMETOOLONG:
            return kMfBadName;
        case EFBIG:
            return kMfFileTooLarge;
        case EMFILE:
        case ENFILE:
            return kMfFileBusy;
        // ENOSPC and EDQUOT fall through: a full disk is an I/O error here.
        default:
            return kMfIOErr;
    }
}

// Counts calls, not bytes: with allowed at 2, two calls pass and the third fails with the stored
// error. A negative value means no limit. A call repeated after EINTR is counted again.
bool TransferLimit::take() {
    if (allowed < 0) return true;
    if (allowed == 0) {
        errno = error;
        return false;
    }
    --allowed;
    return true;
}

namespace {

// One loop for both directions: transfer(fd, at, bytes) is pread or pwrite.
template <typename Byte, typename Transfer>
MfResult whole(int fd, uint64_t offset, Byte* bytes, size_t size, size_t* done, TransferLimit* limit,
               Transfer transfer) {
    size_t moved = 0;
    MfResult result = kMfNoErr;
    while (moved < size) {
        if (limit && !limit->take()) {
            result = resultFromErrno(errno);
            break;
        }
        // Asking for 10 bytes at 100 and getting 4 leads to a call for 6 bytes at 104.
        const ssize_t n = transfer(fd, bytes + moved, size - moved, off_t(offset + moved));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = resultFromErrno(errno);
            break;
        }
        if (n == 0) {
            result = kMfEndOfFile;
            break;
        }
        moved += size_t(n);
    }
    // Set on failure too: copyRangeMapped goes on from the bytes already written.
    if (done) *done = moved;
    return result;
}

}  // namespace

MfResult readAt(int fd, uint64_t offset, void* buffer, size_t size, size_t* done, TransferLimit* limit) {
    return whole(fd, offset, static_cast<char*>(buffer), size, done, limit, ::pread);
}

MfResult writeAt(int fd, uint64_t offset, const void* buffer, size_t size, size_t* done, TransferLimit* limit) {
    const MfResult result = whole(fd, offset, static_cast<const char*>(buffer), size, done, limit, ::pwrite);
    return result == kMfEndOfFile ? MfResult(kMfIOErr) : result;  // a write that moves nothing
}

MfResult writeGatheredAt(int fd, uint64_t offset, struct iovec* pieces, int count, TransferLimit* limit) {
    while (count > 0) {
        // If only empty pieces were left, pwritev would return 0, which counts as an error below.
        if (pieces->iov_len == 0) {
            ++pieces, --count;
            continue;
        }
        if (limit && !limit->take()) return resultFromErrno(errno);
        const ssize_t n = ::pwritev(fd, pieces, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return resultFromErrno(errno);
        if (n == 0) return kMfIOErr;  // a write that moves nothing
        offset += uint64_t(n);
        // With pieces of 3 and 5 bytes and 4 written, the first is used up and the second keeps
        // its last 4 bytes. This changes the caller's array.
        for (size_t left = size_t(n); left > 0;) {
            const size_t step = std::min(left, pieces->iov_len);
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + step;
            pieces->iov_len -= step;
            left -= step;
            if (pieces->iov_len == 0) ++pieces, --count;
        }
    }
    return kMfNoErr;
}

}  // namespace movara::base
