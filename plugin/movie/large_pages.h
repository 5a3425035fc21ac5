// Advice that a large block about to be filled be held in large pages.
#pragma once

#include <cstddef>

// Advises the whole large pages inside [block, block + bytes) into large
// pages: a block of a million samples filled at once then costs a few dozen
// page faults instead of thousands. Advice refused changes nothing.
void adviseLargePages(void* block, size_t bytes);
