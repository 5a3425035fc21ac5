/*
 * Classifies a whole movie by handing the framework's own calls to the shared panovex rules
 * through a table of function pointers; a null movie gives kind 0 without any call.
 */
#include "inspect/kind_names.h"

#include "movara/framework.h"
#include "panovex/movie_kind.h"

namespace pxhost {
namespace {

using namespace movara::ops;

const panovex::MovieQueries kQueries = {
    &mf_find_track_by_type, &mf_next_sample_time,         &mf_get_movie_user_data,
    &mf_get_user_data_item, &mf_get_movie_active_segment, &mf_set_movie_active_segment,
};

}  // namespace

MfFourCC hostMovieKind(MfMovie movie) {
    if (movie == nullptr) return 0;
    return panovex::classifyWholeMovie(kQueries, movie).kind;
}

std::string kindName(MfFourCC kind) { return panovex::namesOf(kind).name; }

}  // namespace pxhost
