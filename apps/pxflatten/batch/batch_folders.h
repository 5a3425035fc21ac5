// The folders a batch writes into, made as `mkdir -p` would: the destination
// before the batch starts, and a movie's mirrored folders (-r) only once it is
// about to be written, so that refused movies leave no folder behind.
#pragma once

#include <string>

namespace pxhost {

// Makes dir and its missing parents; false with a sentence in *error (a part
// of it is not a folder, permission denied, ...). Safe against another
// process making the same folders at the same time.
bool makeFolders(const std::string& dir, std::string* error);

// The same for the folders of a relative output path under base, which ends
// in '/' ("a/b/c.mov": base/a and base/a/b).
bool makeParentFolders(const std::string& base, const std::string& relative, std::string* error);

}  // namespace pxhost
