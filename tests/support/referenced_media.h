// Movies whose media live in another file: a sound track added to an existing
// movie file, its samples read through an alias record naming any path.
#pragma once

#include <string>

namespace px {

// Rewrites the movie file at `path` with one more track: `count` one-byte
// sound samples from offset 0 of the file `target` names (which need not
// exist). The old movie resource becomes 'free'; the new one ends the file.
bool addReferencedSoundTrack(const std::string& path, const std::string& target, int32_t count, std::string* error);

}  // namespace px
