/*
 * Turns the plug-in's own classification of a movie into a kind, a display name or a sentence
 * saying why flattening is refused. Both hostMovieKind and refusalReason run classifyWholeMovie
 * over the same query table, so the kind and the reason rest on one set of rules. An empty reason
 * means that no objection was found.
 */
#include "movie_reasons.h"

#include "movara/framework.h"
#include "panovex/movie_kind.h"

namespace pxhost {
namespace {

using namespace movara::ops;

// Hands the classifier the framework calls it needs as function pointers; the order has to match
// the fields of MovieQueries.
const panovex::MovieQueries kQueries = {
    &mf_find_track_by_type, &mf_next_sample_time,         &mf_get_movie_user_data,
    &mf_get_user_data_item, &mf_get_movie_active_segment, &mf_set_movie_active_segment,
};

std::string nodes(int32_t n) { return std::to_string(n) + (n == 1 ? " node" : " nodes"); }

// Starts with a colon because it is appended right after the closing parenthesis of the node
// count, as in "(3 nodes): only ...".
const char* kSingleNodeOnly = ": only single-node movies can be flattened";

}  // namespace

MfFourCC hostMovieKind(MfMovie movie) {
    if (movie == nullptr) return 0;
    return panovex::classifyWholeMovie(kQueries, movie).kind;
}

std::string kindName(MfFourCC kind) { return panovex::namesOf(kind).name; }

std::string refusalReason(MfMovie movie, bool tours) {
    if (movie == nullptr) return "there is no movie";
    const panovex::Classification found = panovex::classifyWholeMovie(kQueries, movie);
    const std::string n = nodes(found.nodes);
    // Has to come before the switch, whose multi-node cases would refuse the tour. It waives VR
    // 2.0 tours only, so a multi-node VR 1.0 panorama is still refused with tours set.
    if (tours && found.kind == panovex::kMultiNodeV2) return "";
    switch (found.finding) {
        case panovex::Finding::multiNodeWorld:
            return "it is a multi-node VR 2.0 movie (" + n + " in its world track)" + kSingleNodeOnly;
        case panovex::Finding::multiNodePanorama:
            return "it is a multi-node VR 2.0 panorama (" + n + ")" + kSingleNodeOnly;
        case panovex::Finding::multiNodeObject:
            return "it is a multi-node VR 2.0 object movie (" + n + ")" + kSingleNodeOnly;
        case panovex::Finding::multiNodePanoramaV1:
            return "it is a multi-node VR 1.0 panorama (" + n +
                   "): VR 1.0 movies of several nodes cannot be flattened, only single-node ones and VR 2.0 tours";
        case panovex::Finding::worldWithoutNode:
            return "it is not a VR movie: its VR 2.0 world track has neither a panorama nor an object track";
        case panovex::Finding::disabledWorld:
            return "it is not a VR movie this plug-in can flatten: its VR 2.0 world track is disabled";
        case panovex::Finding::noVrTrack:
            return "it is not a VR movie: it has no VR track and no VR controller type";
        case panovex::Finding::unknownController:
            return "it is not a VR movie this plug-in knows (its controller type is not a VR one)";
        case panovex::Finding::vrMovie:
            break;
    }
    // Reached only when the switch found no objection, so a structural reason is reported in
    // preference to the sound track.
    if (panovex::refusesSoundTrack(found.kind) && mf_find_track_by_type(movie, 1, mfFourCC("soun"), 1) != nullptr)
        return "it is an object movie with a sound track, which cannot be flattened";
    return "";
}

}  // namespace pxhost
