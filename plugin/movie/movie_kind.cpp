/*
 * Runs the panovex classification and counting on framework movies through one shared table of
 * function pointers.
 */
#include "movie/movie_kind.h"

#include "platform/framework.h"

const panovex::MovieQueries& movieQueries() {
    // Initialised by position: the order must follow the fields of panovex::MovieQueries.
    static const panovex::MovieQueries queries = {
        &mf_find_track_by_type, &mf_next_sample_time,         &mf_get_movie_user_data,
        &mf_get_user_data_item, &mf_get_movie_active_segment, &mf_set_movie_active_segment,
    };
    return queries;
}

MovieKind classifyMovie(MfMovie movie) { return panovex::classifyMovie(movieQueries(), movie).kind; }

int32_t countTrackSamples(MfTrack track) { return panovex::countTrackSamples(movieQueries(), track); }
