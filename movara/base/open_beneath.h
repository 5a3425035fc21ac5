// Opening a file by a path below a directory descriptor without ever leaving
// that directory's tree or following a symbolic link on the way, so that what
// is opened is what lies there now, whatever is renamed or swapped meanwhile:
// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it,
// else a walk that opens one component at a time with O_NOFOLLOW.
#pragma once

#include <string>

namespace movara::base {

enum class BeneathMethod { Best, ComponentWalk };

// Opens `relative` (components separated by '/', none of them "." or "..",
// no leading '/') below the directory `dirfd` with open(2) `flags`. With
// `sameDevice`, crossing into another mounted file system fails too. Returns
// the descriptor, or -1 with errno: ELOOP for a symbolic link on the way or
// at the end, EXDEV for another file system, what open(2) sets otherwise.
// The last component is opened with O_NOFOLLOW (with O_PATH a link at the end
// is not opened, ELOOP).
int openBeneath(int dirfd, const std::string& relative, int flags, bool sameDevice,
                BeneathMethod method = BeneathMethod::Best);

}  // namespace movara::base
