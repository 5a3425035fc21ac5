// Flattens a VR 2.0 panorama: world, node, preview, hot-spot tiles and image
// tiles from R + 16, tiles in panorama order; the preview is a disabled
// 'vide' track that the node track references as one more image track.
#include "flatten/exporter.h"
#include "flatten/exporters.h"
#include "flatten/panorama_tiles.h"
#include "flatten/vr_atoms.h"
#include "movie/output_movie_file.h"
#include "movie/sample_object.h"
#include "movie/streaming_order.h"
#include "movie/track_object.h"
#include "movie/track_reference_table.h"
#include "movie/vr_records.h"
#include "panovex/settings_container.h"
#include "platform/framework.h"
#include "preview/preview_builder.h"

namespace {

// The three prepared steps match the three reportStep calls in prepare. Mapping references makes
// runExport create the table that twinsMade uses without a null test.
constexpr ExportTraits kTraits = ExportTraits()
                                     .preparing(3)
                                     .steppingAt(AttemptStep::afterTwins, AttemptStep::afterLayout)
                                     .filledWith(kPanoramaV2Filler)
                                     .mappingReferences()
                                     .ignoringCloseResult();

// The preview sample is built once, before the attempts, and outlives them, while the track that
// lists it is made anew in each attempt and dropped with a discarded one.
class PanoramaV2Exporter : public Exporter {
public:
    PanoramaV2Exporter(const PreviewRequest* request, uint8_t tileOrder)
        : Exporter(kTraits), request(request), tileOrder(tileOrder) {}

    void prepare(ExportRun& run) override {
        MovieObject& source = run.source;
        TrackObject* world = requiredTrack(source, mfFourCC("pnvx"));
        node = requiredTrack(source, mfFourCC("pano"));
        nodeSample = loadNodeSample(*node);
        run.reportStep();

        // The record is copied out and swapped in the copy, so the node sample itself stays in
        // file order and needs no swapping back before it is written. beforeAttempts reads the
        // same copy again.
        copyRootAtomData(nodeSample->dataHandle, panovex::kPanoramaRecordAtom, record, sizeof record,
                         int32_t(ExportRefusal::missingPanoramaRecord), int32_t(ExportRefusal::shortPanoramaRecord));
        swapPanoramaRecordV2(record);
        const PanoramaRecordV2 panorama(record);
        image =
            markHandled(source.findReferencedTrack(node->track, panovex::kImageReference, panorama.imageTrackIndex()),
                        ExportRefusal::imageReferenceMissing, panorama.imageTrackIndex());
        run.reportStep();

        // A hot-spot track that cannot be found is copied whole.
        TrackObject* hot = nullptr;
        if (mf_get_track_reference_count(node->track, panovex::kHotSpotReference) > 0 &&
            panorama.hotSpotTrackIndex() != 0)
            hot = markHandledIfAny(
                source.findReferencedTrack(node->track, panovex::kHotSpotReference, panorama.hotSpotTrackIndex()));
        // Each role lists its track's samples anew: one track in two roles would free the node sample.
        requireDistinctTracks({world, node, image, hot});
        // The size is dropped; only the call matters. A check runs prepare but not beforeAttempts,
        // so this is where the request meets the panorama's dimensions while no output exists.
        if (request != nullptr && !request->importPreview) {
            MfRect unused;
            previewSizeFor(*request, panorama.imageWidth(), panorama.imageHeight(), panorama.tilesAcross(),
                           panorama.tilesDown(), unused);
        }

        run.reserve = reserveSizeForMovie(source);
        world->loadSamples(false);
        loadSortedByTime(image);
        loadSortedByTime(hot);
        requirePictures(image);
        requirePictures(hot);
        run.reportStep();

        const PanoramaLayout layout = layoutOf(panorama);
        const TileGrid imageGrid = tileGridOf(layout);
        // A hot-spot count of 0 falls back to the picture's count, each direction on its own: 12
        // across and 0 down beside a picture of 24 by 1 gives 12 by 1.
        const TileGrid hotGrid = tileGridOf(
            panorama.hotSpotTilesAcross() > 0 ? panorama.hotSpotTilesAcross() : layout.tilesAcross,
            panorama.hotSpotTilesDown() > 0 ? panorama.hotSpotTilesDown() : layout.tilesDown, layout.rotated);
        // The list order is the order in which the slots are placed; the number is the order in
        // which twins are made. The hot-spot slot thus comes before the image slot, yet the image
        // twin (2) is made before the hot-spot twin (3). A missing hot-spot track keeps its entry,
        // so the slot constants hold.
        tracks = {
            {world, 0},
            {node, 1},
            LaidOutTrack::madeByExporter(),  // the preview, once made
            {hot, 3, Placement(), true},
            {image, 2, Placement(), true},
        };
        placeTiles(tracks[kHotSlot], tracks[kImageSlot], layout, imageGrid, hotGrid, tileOrder);
    }

    void beforeAttempts(ExportRun& run) override {
        if (request == nullptr) return;
        const PanoramaRecordV2 panorama(record);
        previewSample = buildPanoramaPreviewV2(*request, *image, panorama.imageWidth(), panorama.imageHeight(),
                                               panorama.tilesAcross(), panorama.tilesDown(), previewWidth,
                                               previewHeight, run.towardNextStep(request->progressWhileBuilt != 0));
    }

    // Runs in each attempt after makeTwins, so the node twin exists and the preview slot, filled
    // only now, gets no twin of its own. Layout comes later and finds the slot present.
    void twinsMade(ExportRun& run, TrackReferenceTable* table) override {
        if (previewSample == nullptr) return;
        previewOutput =
            run.destination.newTrack(mf_int_to_fixed(previewWidth), mf_int_to_fixed(previewHeight), mfFourCC("vide"),
                                     mf_get_media_time_scale(image->getMedia()), run.dataRef, mfFourCC("alis"), 0x100);
        previewTrack() = previewOutput.get();
        previewTrack()->listSample(previewSample.get());
        previewTrack()->setEnabled(false);
        const int32_t previewIndex = table->addReference(nodeTwin(), previewTrack(), mfFourCC("imgt"));
        // Has to precede the layout, which gives the node sample its place and starts the
        // following samples behind it.
        writeImageTrackReferenceAtom(*nodeSample, previewIndex);
    }

    // The slot is cleared before the track it points to is destroyed. runExport leaves the offsets
    // of tracks made in the output alone, so the preview's offset goes back to 0, the mark of an
    // unplaced sample, here.
    void attemptDiscarded() override {
        if (previewTrack() == nullptr) return;
        previewTrack() = nullptr;
        previewOutput.reset();
        previewSample->outputOffset = 0;
    }

    // Also runs after a failure, when prepare may not have filled the slots. The preview track
    // goes before the sample it lists.
    void cleanUp() override {
        if (!tracks.empty()) previewTrack() = nullptr;
        previewOutput.reset();
        previewSample.reset();
    }

private:
    TrackObject*& previewTrack() { return tracks[kPreviewSlot].source; }
    TrackObject* nodeTwin() { return tracks[kNodeSlot].twin; }

    // These positions must match the list built in prepare.
    static constexpr size_t kNodeSlot = 1;
    static constexpr size_t kPreviewSlot = 2;
    static constexpr size_t kHotSlot = 3;
    static constexpr size_t kImageSlot = 4;
    const PreviewRequest* request;
    const uint8_t tileOrder;
    TrackObject* node = nullptr;
    TrackObject* image = nullptr;
    SampleObject* nodeSample = nullptr;
    std::unique_ptr<SampleObject> previewSample;  // the export's; listed by the preview track
    std::unique_ptr<TrackObject> previewOutput;   // the preview track of the current attempt
    int32_t previewWidth = 0;
    int32_t previewHeight = 0;
    uint8_t record[kPanoramaRecordV2Size] = {};
};

}  // namespace

// The panorama as the 'pdat' states it.
PanoramaLayout layoutOf(const PanoramaRecordV2& r) {
    PanoramaLayout l;
    l.minPan = r.minimumPan(), l.maxPan = r.maximumPan(), l.minTilt = r.minimumTilt(), l.maxTilt = r.maximumTilt();
    l.minFieldOfView = r.minimumFieldOfView(), l.maxFieldOfView = r.maximumFieldOfView();
    l.defaultPan = r.defaultPan(), l.defaultTilt = r.defaultTilt(), l.defaultFieldOfView = r.defaultFieldOfView();
    l.storedWidth = r.imageWidth(), l.storedHeight = r.imageHeight();
    l.tilesAcross = r.tilesAcross(), l.tilesDown = r.tilesDown();
    l.oneRow = {r.minimumPan(), r.maximumPan(), r.defaultPan()};
    MfFourCC type = r.panoramaType();
    // Without a stated type the flag decides: set gives 'hcyl' and an unrotated layout, clear
    // gives 'vcyl' and a rotated one. A stated type other than 'vcyl' is unrotated too.
    if (type == 0) type = (r.flags() & panovex::record::kHorizontalCylinderFlag) ? mfFourCC("hcyl") : mfFourCC("vcyl");
    l.rotated = type == mfFourCC("vcyl");
    return l;
}

int16_t exportPanoramaV2(MfMovie movie, const FileSpec& outputFile, const PreviewRequest* previewRequest,
                         uint8_t tileOrder, ProgressProc progressProc, int32_t refcon, KeptListings* kept) {
    PanoramaV2Exporter exporter(previewRequest, tileOrder);
    return runExport(exporter, movie, outputFile, progressProc, refcon, kept);
}

Status checkPanoramaV2(MfMovie movie, const PreviewRequest* previewRequest, KeptListings* kept) {
    // The tile order only chooses placements, which a check does not run, so the default will do.
    PanoramaV2Exporter exporter(previewRequest, panovex::kDefaultTileOrder);
    return checkExport(exporter, movie, kept);
}
