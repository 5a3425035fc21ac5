// The movie's kind by the contract's rules (panovex/movie_kind.h), and its name.
#pragma once

#include <string>

#include "movara/types.h"

namespace pxhost {

// 'vrp1', 'vrp2', 'vro1', 'vro2', 'vrm1', 'vrm2' or 0, for the whole movie.
MfFourCC hostMovieKind(MfMovie movie);

// "VR 2.0 panorama", "VR 1.0 object movie", ...
std::string kindName(MfFourCC kind);

}  // namespace pxhost
