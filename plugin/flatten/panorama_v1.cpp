// Flattens a VR 1.0 panorama: the panorama sample (with the preview picture
// appended when one is made), then the hot-spot and scene tiles in panorama
// order. The tracks are tied together by the identifiers in the panorama
// description, which name the twins in the output.
#include "flatten/exporter.h"
#include "flatten/exporters.h"
#include "foundation/fail.h"
#include "movie/output_movie_file.h"
#include "movie/sample_object.h"
#include "movie/streaming_order.h"
#include "movie/track_object.h"
#include "movie/vr_records.h"
#include "platform/framework.h"
#include "preview/preview_builder.h"

namespace {

constexpr ExportTraits kTraits =
    ExportTraits().preparing(2).steppingAt(AttemptStep::afterLayout, AttemptStep::afterOtherTracks);

class PanoramaV1Exporter : public Exporter {
public:
    explicit PanoramaV1Exporter(const PreviewRequest* request) : Exporter(kTraits), request(request) {}

    void prepare(ExportRun& run) override {
        MovieObject& source = run.source;
        TrackObject* panorama = requiredTrack(source, mfFourCC("STpn"));
        panorama->loadSamples(false);
        if (panorama->sampleCount() != 1) fail(kMfInvalidMovie);
        sample = panorama->sampleAt(1);
        sample->load();
        // Both records are converted in place; shorter handles cannot hold them.
        if (mf_get_handle_size(sample->descriptionHandle) < kPanoramaDescriptionV1Size ||
            mf_get_handle_size(sample->dataHandle) < kPanoramaSampleV1Size)
            fail(kMfInvalidMovie);
        swapPanoramaDescriptionV1(*sample->descriptionHandle);
        swapPanoramaSampleV1(*sample->dataHandle);

        TrackObject* scene = markHandled(source.findTrackById(description().sceneTrackId()));
        TrackObject* hot = nullptr;
        const int32_t hotId = description().hotSpotTrackId();
        if (hotId != 0) hot = markHandledIfAny(source.findTrackById(hotId));
        run.reportStep();

        if (request != nullptr) {
            buildPanoramaPreviewV1(*request, *scene, sample->descriptionHandle, sample->dataHandle);
            sample->updateSize();
        }

        run.reserve = reserveSizeForMovie(source);
        scene->loadSamples(false);
        if (hot != nullptr) hot->loadSamples(false);
        run.reportStep();

        // The pan range and the default pan are read at each layout: the
        // handles may have moved since.
        const Placement inPanoramaOrder = [this](TrackObject& track, int64_t* running, const LayoutPoll&) {
            layoutPanoramaFrames(float(description().panStart()), float(description().panEnd()),
                                 float(PanoramaNodeHeaderV1(*sample->dataHandle).defaultPan()), track, running);
        };
        tracks = {
            {panorama, 0},
            {hot, 1, inPanoramaOrder},
            {scene, 2, inPanoramaOrder, true},
        };
    }

    void attemptStarted(ExportRun& run) override {
        const int64_t start = run.layoutStart();
        run.destination.setEndOfFile(start);
        run.destination.setPosition(start, 1);
    }

    // The twins' identifiers replace the source's in the description.
    void twinsMade(ExportRun&, TrackReferenceTable*) override {
        description().setSceneTrackId(mf_get_track_id(tracks[kSceneSlot].twin->track));
        if (const TrackObject* hotTwin = tracks[kHotSlot].twin)
            description().setHotSpotTrackId(mf_get_track_id(hotTwin->track));
    }

    // The twin's sample carries the description in file order.
    void beforeReferences() override { swapPanoramaDescriptionV1(*sample->descriptionHandle); }
    void afterReferences() override { swapPanoramaDescriptionV1(*sample->descriptionHandle); }
    void beforeMedia() override { swapPanoramaSampleV1(*sample->dataHandle); }

private:
    PanoramaDescriptionV1 description() { return PanoramaDescriptionV1(*sample->descriptionHandle); }

    static constexpr size_t kHotSlot = 1;
    static constexpr size_t kSceneSlot = 2;
    const PreviewRequest* request;
    SampleObject* sample = nullptr;
};

}  // namespace

int16_t exportPanoramaV1(MfMovie movie, const FileSpec& outputFile, const PreviewRequest* previewRequest,
                         ProgressProc progressProc, int32_t refcon) {
    PanoramaV1Exporter exporter(previewRequest);
    return runExport(exporter, movie, outputFile, progressProc, refcon);
}
