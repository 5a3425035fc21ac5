#include "atoms/movie_error.h"

namespace movara::atoms {
// Until the movies area provides its setter, the last atom result is kept here.
static MfResult gLastAtomResult = 0;
void setMovieError(MfResult err) { gLastAtomResult = err; }
}  // namespace movara::atoms
