// Atom container operations report their result through mf_movie_error.
#pragma once

#include "movara/types.h"

namespace movara::atoms {
void setMovieError(MfResult err);
}
