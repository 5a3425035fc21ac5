// The movie's kind by the contract's rules (panovex/movie_kind.h), and the
// plug-in's refusal reasons (panovex/export_check.h) as sentences.
#pragma once

#include <cstdint>
#include <string>

#include "movara/types.h"

namespace pxhost {

// 'vrp1', 'vrp2', 'vro1', 'vro2', 'vrm1', 'vrm2' or 0, for the whole movie.
MfFourCC hostMovieKind(MfMovie movie);

// "VR 2.0 panorama", "VR 1.0 object movie", ...
std::string kindName(MfFourCC kind);

// The plug-in's refusal (a panovex::ExportRefusal and its detail) as a
// sentence fragment ("it is a multi-node VR 2.0 panorama (3 nodes): only
// single-node movies can be flattened"); the movie only lends names and
// counts. Empty for a reason without words of its own.
std::string refusalSentence(MfMovie movie, int32_t reason, int32_t detail);

}  // namespace pxhost
