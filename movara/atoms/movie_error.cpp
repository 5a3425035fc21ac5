#include "atoms/movie_error.h"

#include "movies/model/model.h"

namespace movara::atoms {
// The movies area keeps the result that mf_movie_error reports.
void setMovieError(MfResult err) { movies::setError(err); }
}  // namespace movara::atoms
