// POSIX file I/O for every area of the framework: whole transfers at an
// offset, retried while the system moves fewer bytes or is interrupted, and
// the one translation of errno values into result codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "movara/types.h"

struct iovec;

namespace movara::base {

// The result code of a failed file call's errno. A full disk (ENOSPC, EDQUOT)
// is kMfIOErr, never kMfDiskFull: exporters read kMfDiskFull as "the movie
// resource does not fit its reserve" and retry with a larger one.
MfResult resultFromErrno(int error);

// A countdown that makes transfers fail, for tests: after `allowed` more
// transfers every further one fails with errno `error`, as a failing disk
// would, until disarmed. A negative `allowed` means no limit.
struct TransferLimit {
    int64_t allowed = -1;
    int error = 0;

    void arm(int64_t transfers, int errorValue) {
        allowed = transfers;
        error = errorValue;
    }
    // True when this transfer may go ahead; otherwise sets errno.
    bool take();
};

// Reads size bytes at offset. kMfNoErr when all were read; kMfEndOfFile when
// the file ends first; the errno result otherwise. *done (when given)
// receives the bytes read either way.
MfResult readAt(int fd, uint64_t offset, void* buffer, size_t size, size_t* done = nullptr,
                TransferLimit* limit = nullptr);

// Writes size bytes at offset. kMfNoErr when all were written, else the errno
// result; *done (when given) receives the bytes written either way.
MfResult writeAt(int fd, uint64_t offset, const void* buffer, size_t size, size_t* done = nullptr,
                 TransferLimit* limit = nullptr);

// Writes the pieces of `pieces` (count of them, at most IOV_MAX) one after
// another from offset, in as few calls as the system takes. kMfNoErr when all
// were written, else the errno result. The pieces may be changed (a short
// write moves the first one left on).
MfResult writeGatheredAt(int fd, uint64_t offset, struct iovec* pieces, int count, TransferLimit* limit = nullptr);

}  // namespace movara::base
