/*
 * Compares a block's size with the lowest of the soft address-space limit, the soft data limit and
 * total physical memory; memory already in use is not subtracted.
 */
#include "base/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace movara::base {

bool blockFits(uint64_t bytes) {
    uint64_t limit = UINT64_MAX;
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit r {};
        // A limit that is unlimited or cannot be read leaves the bound unchanged.
        if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY) limit = std::min<uint64_t>(limit, r.rlim_cur);
    }
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) limit = std::min<uint64_t>(limit, uint64_t(pages) * uint64_t(pageSize));
    return bytes <= limit;
}

}  // namespace movara::base
