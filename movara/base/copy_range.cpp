#include "base/copy_range.h"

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

MfResult copyRange(int inFd, uint64_t inOffset, int outFd, uint64_t outOffset, uint64_t size) {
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
