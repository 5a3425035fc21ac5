// What a file that is not a movie looks like, from its first bytes, so that
// the refusal can say "it looks like a JPEG image".
#pragma once

#include <string>

namespace pxhost {

// "a JPEG image", "an MP4 video", "a text file", ...; empty when unknown.
std::string lookalikeKind(const std::string& path);

// A refusal of a movie that is not a VR movie, with what the file looks like
// ("... (it looks like an MP4 video)"), as flatten and info both give it.
std::string notVrReason(const std::string& reason, const std::string& path);

}  // namespace pxhost
