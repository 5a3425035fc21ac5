/*
 * Ties a framework movie's lifetime to a HostMovie, which is filled only by a successful open.
 */
#include "common/host_movie.h"

#include "movara/host/movies.h"

namespace pxhost {

HostMovie::~HostMovie() { reset(nullptr); }

void HostMovie::reset(MfMovie movie) {
    if (movie_ != nullptr) movara::ops::mf_dispose_movie(movie_);
    movie_ = movie;
}

int32_t openHostMovie(const std::string& path, HostMovie& movie, std::string* detail) {
    MfMovie opened = nullptr;
    std::string why;
    MfResult result = movara::openMovieFile(path, &opened, &why);
    if (result != 0) {
        // A failed open may still have produced a movie; it is disposed here, and the caller's
        // HostMovie keeps what it held.
        if (opened != nullptr) movara::ops::mf_dispose_movie(opened);
        if (detail != nullptr) *detail = why;
        return result;
    }
    movie.reset(opened);
    return 0;
}

}  // namespace pxhost
