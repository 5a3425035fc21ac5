#include "component/validation.h"

#include "component/globals.h"
#include "movie/movie_kind.h"

int32_t validateMovie(FlattenerGlobals* globals, MfMovie movie, MfTrack, uint8_t* valid) {
    if (valid == nullptr) return 0;
    if (movie == nullptr) {
        *valid = 0;
        return 0;
    }
    const MovieKind kind = panovex::classifyWholeMovie(movieQueries(), movie).kind;
    const bool tours = globals != nullptr && globals->previewSettings.tours != 0;
    *valid = panovex::canFlatten(kind) || (tours && kind == panovex::kMultiNodeV2) ? 1 : 0;
    return 0;
}
