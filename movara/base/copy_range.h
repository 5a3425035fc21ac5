// Copying a byte range from one open file to another: small and equally
// placed ranges by copy_file_range, large ones at another place within a page
// by writes from a mapping of the source, falling back
// to reads and writes through a buffer where the kernel cannot (other file
// systems, special files, old kernels).
#pragma once

#include <cstdint>

#include "movara/types.h"

namespace movara::base {

// Copies size bytes from inOffset of inFd to outOffset of outFd; neither
// descriptor's file position moves. kMfNoErr when all were copied,
// kMfEndOfFile when the source ends first, kMfIOErr (or another file result)
// when a call fails.
MfResult copyRange(int inFd, uint64_t inOffset, int outFd, uint64_t outOffset, uint64_t size);

// The same by copy_file_range (then reads and writes) only, and by writes
// from a mapping of the source (then the kernel copy); callable for tests.
MfResult copyRangeInKernel(int inFd, uint64_t inOffset, int outFd, uint64_t outOffset, uint64_t size);
MfResult copyRangeMapped(int inFd, uint64_t inOffset, int outFd, uint64_t outOffset, uint64_t size);

// The same through reads and writes only (the fallback, callable for tests).
MfResult copyRangeByReading(int inFd, uint64_t inOffset, int outFd, uint64_t outOffset, uint64_t size);

}  // namespace movara::base
