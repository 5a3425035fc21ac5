// The host's view of a movie's kind, by the rules the plug-in classifies with,
// so that a refusal can say why.
#pragma once

#include <cstdint>
#include <string>

#include "movara/types.h"

namespace pxhost {

// 'vrp1', 'vrp2', 'vro1', 'vro2', 'vrm1', 'vrm2' or 0, for the whole movie.
MfFourCC hostMovieKind(MfMovie movie);

// "VR 2.0 panorama", "VR 1.0 object movie", ...
std::string kindName(MfFourCC kind);

// Why the movie cannot be flattened, as a sentence fragment ("a multi-node VR
// 2.0 panorama (3 nodes): only single-node movies can be flattened"). Empty when
// the host sees no reason.
std::string refusalReason(MfMovie movie, bool tours);

}  // namespace pxhost
