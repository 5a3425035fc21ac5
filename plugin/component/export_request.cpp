// The export request (panovex::calls::ExportToFile): picks the exporter for the movie's kind
// and turns its result, or a code thrown inside it, into the selector's result.
#include <cstring>
#include <new>

#include "component/handlers.h"
#include "flatten/exporters.h"
#include "foundation/fail.h"
#include "movie/kept_listings.h"
#include "movie/movie_kind.h"
#include "platform/framework.h"
#include "settings/preview_file_chooser.h"

namespace {

// Makes the whole movie active for the life of the object and puts the saved
// active segment back on every way out.
class ActiveSegmentScope {
public:
    explicit ActiveSegmentScope(MfMovie movie) : movie_(movie) {
        mf_get_movie_active_segment(movie_, &start_, &duration_);
        mf_set_movie_active_segment(movie_, -1, -1);
    }
    ~ActiveSegmentScope() { mf_set_movie_active_segment(movie_, start_, duration_); }
    ActiveSegmentScope(const ActiveSegmentScope&) = delete;
    ActiveSegmentScope& operator=(const ActiveSegmentScope&) = delete;

private:
    MfMovie movie_;
    int32_t start_ = -1;
    int32_t duration_ = -1;
};

int32_t runExporter(MovieKind kind, MfMovie movie, const FileSpec& destination, const PreviewSettings& settings,
                    PreviewRequest* request, ProgressProc proc, int32_t refCon, KeptListings* kept) {
    switch (kind) {
        case panovex::kNotVr:
            return kMfInvalidMovie;
        case panovex::kObjectV1:
            return exportObjectV1(movie, destination, proc, refCon, kept);
        case panovex::kObjectV2:
            return exportObjectV2(movie, destination, proc, refCon, kept);
        case panovex::kPanoramaV1:
        case panovex::kPanoramaV2:
            // The file chooser runs before anything is written, and only for panoramas.
            if (request != nullptr && settings.importPreview != 0 && !choosePreviewFile(request->importFile))
                return kMfUserCanceled;
            return kind == panovex::kPanoramaV1
                       ? exportPanoramaV1(movie, destination, request, settings.tileOrder, proc, refCon, kept)
                       : exportPanoramaV2(movie, destination, request, settings.tileOrder, proc, refCon, kept);
        case panovex::kMultiNodeV2:
            // Tours only when the settings ask; otherwise nothing is exported.
            if (settings.tours == 0) return 0;
            if (request != nullptr && settings.importPreview != 0 && !choosePreviewFile(request->importFile))
                return kMfUserCanceled;
            return exportTourV2(movie, destination, request, settings.tileOrder, proc, refCon, kept);
        default:
            // VR 1.0 movies of several nodes ('vrm1'): nothing is exported.
            return 0;
    }
}

}  // namespace

int32_t exportToFile(InstanceState* storage, const FileSpec* destination, MfMovie movie, MfTrack onlyTrack,
                     int32_t startTime, int32_t duration) {
    if (storage == nullptr || destination == nullptr) return kMfParamErr;
    ActiveSegmentScope wholeMovie(movie);

    const PreviewSettings& settings = storage->previewSettings;
    PreviewRequest request;
    std::memset(&request, 0, sizeof request);
    PreviewRequest* requestPointer = nullptr;
    if (settings.createPreview != 0) {
        request.resolutionDivisor = settings.resolutionDivisor;
        request.spatial = settings.spatial;
        request.blur = settings.blur;
        request.importPreview = settings.importPreview;
        request.progressWhileBuilt = settings.fineProgress;
        requestPointer = &request;
    }

    // The check's listings serve this export at most; none outlives it.
    struct DropKeptListings {
        KeptListings* kept;
        ~DropKeptListings() {
            if (kept != nullptr) kept->clear();
        }
    } dropKept{storage->keptListings};
    try {
        return runExporter(classifyMovie(movie), movie, *destination, settings, requestPointer, storage->progressProc,
                           storage->progressRefCon, storage->keptListings);
    } catch (const Status& failure) {
        return failure.code;
    } catch (const std::bad_alloc&) {
        return kMfMemFull;
    } catch (...) {
        // No exception may cross the component boundary; the only other
        // exceptions the standard library raises here come from allocation.
        return kMfMemFull;
    }
}
