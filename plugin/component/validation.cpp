/*
 * Answers two questions about a movie: whether its kind can be exported, and whether an export of
 * it would get through its preparation. Both start from the same classification of the whole
 * movie. The first reduces it to a flag, while the second goes on to run the check for that kind
 * with the instance's preview settings, and reports a refusal as a code, a reason and a detail.
 * The checks receive the instance's kept listings, which the next export is handed and then
 * clears.
 */
#include "component/validation.h"

#include <cstring>
#include <new>

#include "component/instance_state.h"
#include "flatten/exporters.h"
#include "foundation/fail.h"
#include "movie/movie_kind.h"
#include "panovex/export_check.h"
#include "platform/framework.h"

namespace {

using panovex::ExportRefusal;

// tours: the settings ask for VR 2.0 movies of several nodes to be flattened.
int32_t canFlattenWholeMovie(MfMovie movie, bool tours) {
    const MovieKind kind = panovex::classifyWholeMovie(movieQueries(), movie).kind;
    // A movie of several VR 2.0 nodes counts only with tours on; the other kinds do not depend on
    // that setting.
    return panovex::canFlatten(kind) || (tours && kind == panovex::kMultiNodeV2) ? 1 : 0;
}

// Without a default label the compiler can warn when a new finding has no case here. Only vrMovie
// is meant to reach the final return.
ExportRefusal refusalOf(panovex::Finding finding) {
    switch (finding) {
        case panovex::Finding::multiNodeWorld:
            return ExportRefusal::multiNodeWorld;
        case panovex::Finding::multiNodePanorama:
            return ExportRefusal::multiNodePanorama;
        case panovex::Finding::multiNodeObject:
            return ExportRefusal::multiNodeObject;
        case panovex::Finding::multiNodePanoramaV1:
            return ExportRefusal::multiNodePanoramaV1;
        case panovex::Finding::worldWithoutNode:
            return ExportRefusal::worldWithoutNode;
        case panovex::Finding::disabledWorld:
            return ExportRefusal::disabledWorld;
        case panovex::Finding::noVrTrack:
            return ExportRefusal::noVrTrack;
        case panovex::Finding::unknownController:
            return ExportRefusal::unknownController;
        case panovex::Finding::vrMovie:
            break;
    }
    return ExportRefusal::none;
}

// The whole movie is checked, as it is exported; the active segment comes back after.
class WholeMovie {
public:
    explicit WholeMovie(MfMovie movie) : movie_(movie) {
        mf_get_movie_active_segment(movie_, &start_, &duration_);
        mf_set_movie_active_segment(movie_, -1, -1);
    }
    ~WholeMovie() { mf_set_movie_active_segment(movie_, start_, duration_); }
    // A copy would restore the segment a second time from its own destructor.
    WholeMovie(const WholeMovie&) = delete;
    WholeMovie& operator=(const WholeMovie&) = delete;

private:
    MfMovie movie_;
    int32_t start_ = -1, duration_ = -1;
};

// Refuses by kind first, then runs the kind's own check. The reason and detail are written only on
// refusal; the caller has already set them to none and 0.
int32_t checkKind(InstanceState* storage, MfMovie movie, int32_t* reason, int32_t* detail) {
    const panovex::Classification found = panovex::classifyWholeMovie(movieQueries(), movie);
    // A tour, when the settings ask for tours, is checked by its export itself.
    if (storage->previewSettings.tours != 0 && found.kind == panovex::kMultiNodeV2) return 0;
    if (found.finding != panovex::Finding::vrMovie || !panovex::canFlatten(found.kind)) {
        *reason = int32_t(refusalOf(found.finding));
        *detail = found.nodes;
        return kMfInvalidMovie;
    }
    // The preview the instance's settings ask for, without its file chooser.
    const PreviewSettings& settings = storage->previewSettings;
    PreviewRequest request;
    // Fields not set below, such as the import file, stay zero.
    std::memset(&request, 0, sizeof request);
    request.resolutionDivisor = settings.resolutionDivisor;
    request.spatial = settings.spatial;
    request.blur = settings.blur;
    request.importPreview = settings.importPreview;
    const PreviewRequest* wanted = settings.createPreview != 0 ? &request : nullptr;

    // Lives until the function returns, so the segment comes back after the check even when it
    // throws.
    WholeMovie whole(movie);
    Status checked;
    switch (found.kind) {
        case panovex::kPanoramaV2:
            checked = checkPanoramaV2(movie, wanted, storage->keptListings);
            break;
        case panovex::kPanoramaV1:
            checked = checkPanoramaV1(movie, wanted, storage->keptListings);
            break;
        case panovex::kObjectV2:
            checked = checkObjectV2(movie, storage->keptListings);
            break;
        case panovex::kObjectV1:
            checked = checkObjectV1(movie, storage->keptListings);
            break;
        default:
            break;
    }
    // A failure that carries no reason of its own is reported as other, with its code as the
    // detail: kMfMemFull without a reason gives other and kMfMemFull.
    if (!checked.ok()) {
        *reason = checked.reason != 0 ? checked.reason : int32_t(ExportRefusal::other);
        *detail = checked.reason != 0 ? checked.detail : checked.code;
    }
    return checked.code;
}

}  // namespace

// The answer travels through valid and the result is 0 in each case. Without storage, tours count
// as off.
int32_t validateMovie(InstanceState* globals, MfMovie movie, MfTrack, uint8_t* valid) {
    if (valid == nullptr) return 0;
    if (movie == nullptr) {
        *valid = 0;
        return 0;
    }
    const bool tours = globals != nullptr && globals->previewSettings.tours != 0;
    *valid = uint8_t(canFlattenWholeMovie(movie, tours));
    return 0;
}

// Both out-parameters are reset before the movie is looked at, so a passing check leaves none and
// 0 rather than values from an earlier call.
int32_t checkMovieExport(InstanceState* storage, MfMovie movie, int32_t* reason, int32_t* detail) {
    if (storage == nullptr || reason == nullptr || detail == nullptr) return kMfParamErr;
    *reason = int32_t(ExportRefusal::none);
    *detail = 0;
    if (movie == nullptr) {
        *reason = int32_t(ExportRefusal::noMovie);
        return kMfInvalidMovie;
    }
    try {
        return checkKind(storage, movie, reason, detail);
    } catch (...) {
        // Only allocations throw here; no exception crosses the component boundary.
        *reason = int32_t(ExportRefusal::other);
        *detail = kMfMemFull;
        return kMfMemFull;
    }
}
