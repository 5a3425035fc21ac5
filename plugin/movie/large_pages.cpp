/*
 * Shrinks a block inward to 2 MiB boundaries and passes what remains to madvise, ignoring its
 * result.
 */
#include "movie/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

void adviseLargePages(void* block, size_t bytes) {
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    if (block == nullptr || bytes < kLargePage) return;
    // Start rounds up and end down, keeping neighbouring memory out: 3 MiB at address 1 MiB gives
    // 2 to 4 MiB.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kLargePage - 1);
    // Even 2 MiB can hold no aligned page: at address 1 MiB, start and end both become 2 MiB.
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
