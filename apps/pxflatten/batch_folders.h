// The folders a batch writes into: the destination made as `mkdir -p` would,
// the mirrored folders of -r made just before a movie is written in them, and
// every folder the batch made removed again when nothing was written in it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pxhost {

class BatchFolders {
public:
    ~BatchFolders();  // removes the folders this batch made that stayed empty

    // Makes dir and its missing parents; false with a sentence in *error (a
    // part of it is not a folder, permission denied, ...).
    bool makeDestination(const std::string& dir, std::string* error);

    // Makes the folders of a relative output path under base ("a/b/c.mov":
    // base/a, base/a/b) for a movie about to be written there.
    bool enter(const std::string& base, const std::string& relative, std::string* error);
    // The movie written under that path has ended: a folder this batch made
    // that no running movie still needs and that stayed empty is removed.
    void leave(const std::string& base, const std::string& relative);

private:
    std::vector<std::string> madeDestination_;  // parents first
    std::map<std::string, int> inUse_;          // folder -> movies in work under it
    std::map<std::string, bool> made_;          // folders this batch made
};

}  // namespace pxhost
