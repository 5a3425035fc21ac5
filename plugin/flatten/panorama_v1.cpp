// Flattens a VR 1.0 panorama: the panorama sample (with the preview picture
// appended when one is made), then the hot-spot and scene tiles in panorama
// order. The tracks are tied together by the identifiers in the panorama
// description, which name the twins in the output.
#include "flatten/exporter.h"
#include "flatten/exporters.h"
#include "flatten/panorama_tiles.h"
#include "foundation/fail.h"
#include "movie/output_movie_file.h"
#include "movie/sample_object.h"
#include "movie/streaming_order.h"
#include "movie/track_object.h"
#include "movie/vr_records.h"
#include "panovex/settings_container.h"
#include "platform/framework.h"
#include "preview/preview_builder.h"

namespace {

constexpr ExportTraits kTraits =
    ExportTraits().preparing(2).steppingAt(AttemptStep::afterLayout, AttemptStep::afterOtherTracks);

class PanoramaV1Exporter : public Exporter {
public:
    PanoramaV1Exporter(const PreviewRequest* request, uint8_t tileOrder)
        : Exporter(kTraits), request(request), tileOrder(tileOrder) {}

    void prepare(ExportRun& run) override {
        MovieObject& source = run.source;
        TrackObject* panorama = requiredTrack(source, mfFourCC("STpn"));
        loadListed(*panorama);
        if (panorama->sampleCount() != 1)
            refuse(kMfInvalidMovie, ExportRefusal::panoramaSampleCount, panorama->sampleCount());
        sample = panorama->sampleAt(1);
        becauseOf(int32_t(ExportRefusal::unreadableSamples), trackIdOf(*panorama), [&] { sample->load(*panorama); });
        // Both records are converted in place; shorter handles cannot hold them.
        const int32_t descriptionSize = mf_get_handle_size(sample->descriptionHandle);
        const int32_t dataSize = mf_get_handle_size(sample->dataHandle);
        if (descriptionSize < kPanoramaDescriptionV1Size)
            refuse(kMfInvalidMovie, ExportRefusal::shortPanoramaDescription, descriptionSize);
        if (dataSize < kPanoramaSampleV1Size) refuse(kMfInvalidMovie, ExportRefusal::shortPanoramaHeader, dataSize);
        swapPanoramaDescriptionV1(*sample->descriptionHandle);
        swapPanoramaSampleV1(*sample->dataHandle);
        // What the layout needs, copied: the sample's handles are read only
        // while this exporter holds the sample, and move when they grow.
        const PanoramaDescriptionV1 description(*sample->descriptionHandle);
        const PanoramaNodeHeaderV1 header(*sample->dataHandle);
        const PanoramaLayout layout = layoutOf(description, header);
        const int32_t sceneId = description.sceneTrackId();
        const int32_t hotId = description.hotSpotTrackId();
        const TileGrid sceneGrid = tileGridOf(layout);
        const TileGrid hotGrid =
            tileGridOf(description.hotSpotTilesAcross() > 0 ? description.hotSpotTilesAcross() : layout.tilesAcross,
                       description.hotSpotTilesDown() > 0 ? description.hotSpotTilesDown() : layout.tilesDown, true);

        TrackObject* scene = markHandled(source.findTrackById(sceneId), ExportRefusal::sceneTrackMissing, sceneId);
        TrackObject* hot = nullptr;
        if (hotId != 0) hot = markHandledIfAny(source.findTrackById(hotId));
        // Each role lists its track's samples anew: a scene or hot-spot track
        // that is the panorama track would free the panorama sample.
        requireDistinctTracks({panorama, scene, hot});
        loadListed(*scene);
        if (hot != nullptr) loadListed(*hot);
        requirePictures(scene);
        requirePictures(hot);
        run.reportStep();

        if (request != nullptr && !request->importPreview) {
            MfRect unused;
            previewSizeFor(*request, layout.storedWidth, layout.storedHeight, layout.tilesAcross, layout.tilesDown,
                           unused);
        }
        if (request != nullptr && !checking) {
            buildPanoramaPreviewV1(*request, *scene, sample->descriptionHandle, sample->dataHandle,
                                   run.towardNextStep(request->progressWhileBuilt != 0));
            sample->updateSize();
        }

        run.reserve = reserveSizeForMovie(source);
        run.reportStep();

        tracks = {
            {panorama, 0},
            {hot, 1, Placement()},
            {scene, 2, Placement(), true},
        };
        placeTiles(tracks[kHotSlot], tracks[kSceneSlot], layout, sceneGrid, hotGrid, tileOrder);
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

    // The panorama as the description and the header state it (16.16 degrees, as numbers).
    static PanoramaLayout layoutOf(const PanoramaDescriptionV1& d, const PanoramaNodeHeaderV1& h) {
        PanoramaLayout l;
        l.minPan = mf_fixed_to_double(d.panStart()), l.maxPan = mf_fixed_to_double(d.panEnd());
        l.defaultPan = mf_fixed_to_double(h.defaultPan());
        // The one-row order has always read the 16.16 integers.
        l.oneRow = {float(d.panStart()), float(d.panEnd()), float(h.defaultPan())};
        l.minTilt = mf_fixed_to_double(d.tiltBottom()), l.maxTilt = mf_fixed_to_double(d.tiltTop());
        l.defaultTilt = mf_fixed_to_double(h.defaultTilt());
        l.defaultFieldOfView = mf_fixed_to_double(h.defaultFieldOfView());
        l.storedWidth = d.sceneWidth(), l.storedHeight = d.sceneHeight();
        l.tilesAcross = d.sceneTilesAcross(), l.tilesDown = d.sceneTilesDown();
        l.rotated = true;
        return l;
    }

    static constexpr size_t kHotSlot = 1;
    static constexpr size_t kSceneSlot = 2;
    const PreviewRequest* request;
    const uint8_t tileOrder;
    SampleObject* sample = nullptr;
};

}  // namespace

int16_t exportPanoramaV1(MfMovie movie, const FileSpec& outputFile, const PreviewRequest* previewRequest,
                         uint8_t tileOrder, ProgressProc progressProc, int32_t refcon, KeptListings* kept) {
    PanoramaV1Exporter exporter(previewRequest, tileOrder);
    return runExport(exporter, movie, outputFile, progressProc, refcon, kept);
}

Status checkPanoramaV1(MfMovie movie, const PreviewRequest* previewRequest, KeptListings* kept) {
    PanoramaV1Exporter exporter(previewRequest, panovex::kDefaultTileOrder);
    return checkExport(exporter, movie, kept);
}
