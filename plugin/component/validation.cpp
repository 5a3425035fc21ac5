#include "component/validation.h"

#include "movie/movie_kind.h"

int32_t validateMovie(FlattenerGlobals*, MfMovie movie, MfTrack, uint8_t* valid) {
    if (valid == nullptr) return 0;
    if (movie == nullptr) {
        *valid = 0;
        return 0;
    }
    *valid = panovex::canFlatten(panovex::classifyWholeMovie(movieQueries(), movie).kind) ? 1 : 0;
    return 0;
}
