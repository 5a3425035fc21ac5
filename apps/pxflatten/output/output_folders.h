// The folders outputs are written into, made as `mkdir -p` would: a batch's
// destination before it starts, and a movie's mirrored folders (-r) only once
// it is about to be written, so that refused movies leave no folder behind;
// those a movie's failed export made are removed again when they stayed
// empty, and a temporary file whose folder vanished meanwhile remakes it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pxhost {

// Makes dir and its missing parents; false with a sentence in *error (a part
// of it is not a folder, permission denied, ...). Safe against another
// process making the same folders at the same time. The folders this call
// made are appended to *made, parents first, when it is given.
bool makeFolders(const std::string& dir, std::string* error, std::vector<std::string>* made = nullptr);

// The same for the folders of a relative output path under base, which ends
// in '/' ("a/b/c.mov": base/a and base/a/b).
bool makeParentFolders(const std::string& base, const std::string& relative, std::string* error,
                       std::vector<std::string>* made = nullptr);

// Removes the folders in made (as makeFolders lists them) that are empty,
// the deepest first; one that holds anything, a file another batch has just
// written there included, stays.
void removeEmptyFolders(const std::vector<std::string>& made);

// Runs create, which makes a file in folder; when it fails because the folder
// is gone (another batch whose movie there failed removed it, empty, after
// this one had found it), remakes the folders with remake and runs create
// once more. The result of the last create.
bool createRemakingFolder(const std::string& folder, const std::function<bool()>& create,
                          const std::function<bool()>& remake);

}  // namespace pxhost
