// Whether a movie file is already laid out for streaming by this plug-in, so
// that flattening it again would only stack another preview on it.
#pragma once

#include <string>

#include "movara/types.h"

namespace pxhost {

struct StreamingLayout {
    bool ready = false;
    std::string why;  // what is missing when not ready ("the movie resource is not first")
};

// path's layout: the movie resource first, the 'free' reserve filled by the
// plug-in and one 'mdat' to the end; the VR tracks' samples at the start of the
// media data, before every other track's; and a preview when wantPreview is
// set and the movie is a panorama.
StreamingLayout streamingLayout(const std::string& path, MfMovie movie, bool wantPreview);

}  // namespace pxhost
