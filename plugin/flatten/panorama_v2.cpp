// Flattens a VR 2.0 panorama: world, node, preview, hot-spot tiles and image
// tiles from R + 16, tiles in panorama order; the preview is a disabled
// 'vide' track that the node track references as one more image track.
#include "flatten/exporter.h"
#include "flatten/exporters.h"
#include "flatten/vr_atoms.h"
#include "movie/output_movie_file.h"
#include "movie/sample_object.h"
#include "movie/streaming_order.h"
#include "movie/track_object.h"
#include "movie/track_reference_table.h"
#include "movie/vr_records.h"
#include "platform/framework.h"
#include "preview/preview_builder.h"

namespace {

constexpr ExportTraits kTraits = ExportTraits()
                                     .preparing(3)
                                     .steppingAt(AttemptStep::afterTwins, AttemptStep::afterLayout)
                                     .filledWith(kPanoramaV2Filler)
                                     .mappingReferences()
                                     .ignoringCloseResult();

class PanoramaV2Exporter : public Exporter {
public:
    explicit PanoramaV2Exporter(const PreviewRequest* request) : Exporter(kTraits), request(request) {}

    void prepare(ExportRun& run) override {
        MovieObject& source = run.source;
        TrackObject* world = requiredTrack(source, mfFourCC("pnvx"));
        node = requiredTrack(source, mfFourCC("pano"));
        nodeSample = loadNodeSample(*node);
        run.reportStep();

        copyRootAtomData(nodeSample->dataHandle, mfFourCC("pdat"), record, sizeof record);
        swapPanoramaRecordV2(record);
        const PanoramaRecordV2 panorama(record);
        image = markHandled(source.findReferencedTrack(node->track, mfFourCC("imgt"), panorama.imageTrackIndex()));
        run.reportStep();

        // A hot-spot track that cannot be found is copied whole.
        TrackObject* hot = nullptr;
        try {
            if (mf_get_track_reference_count(node->track, mfFourCC("hott")) > 0 && panorama.hotSpotTrackIndex() != 0)
                hot = markHandledIfAny(
                    source.findReferencedTrack(node->track, mfFourCC("hott"), panorama.hotSpotTrackIndex()));
        } catch (int32_t) {
            hot = nullptr;
        }

        run.reserve = reserveSizeForMovie(source);
        world->loadSamples(false);
        loadSortedByTime(image);
        loadSortedByTime(hot);
        run.reportStep();

        const Placement inPanoramaOrder = [panorama](TrackObject& track, int64_t* running, const LayoutPoll&) {
            layoutPanoramaFrames(panorama.minimumPan(), panorama.maximumPan(), panorama.defaultPan(), track, running);
        };
        tracks = {
            {world, 0},
            {node, 1},
            LaidOutTrack::madeByExporter(),  // the preview, once made
            {hot, 3, inPanoramaOrder, true},
            {image, 2, inPanoramaOrder, true},
        };
    }

    void beforeAttempts(ExportRun&) override {
        if (request == nullptr) return;
        const PanoramaRecordV2 panorama(record);
        previewSample =
            buildPanoramaPreviewV2(*request, *image, panorama.imageWidth(), panorama.imageHeight(),
                                   panorama.tilesAcross(), panorama.tilesDown(), previewWidth, previewHeight);
    }

    void twinsMade(ExportRun& run, TrackReferenceTable* table) override {
        if (previewSample == nullptr) return;
        previewTrack() =
            run.destination.newTrack(mf_int_to_fixed(previewWidth), mf_int_to_fixed(previewHeight), mfFourCC("vide"),
                                     mf_get_media_time_scale(image->getMedia()), run.dataRef, mfFourCC("alis"), 0x100);
        previewTrack()->appendSample(previewSample);
        previewTrack()->setEnabled(false);
        const int32_t previewIndex = table->addReference(nodeTwin(), previewTrack(), mfFourCC("imgt"));
        writeImageTrackReferenceAtom(*nodeSample, previewIndex);
    }

    void attemptDiscarded() override {
        if (previewTrack() == nullptr) return;
        previewTrack()->forgetSamples();
        delete previewTrack();
        previewTrack() = nullptr;
        previewSample->outputOffset = 0;
    }

    void cleanUp() override {
        // The preview sample belongs to the preview track while it is in its
        // list, and to the export otherwise.
        TrackObject* preview = tracks.empty() ? nullptr : previewTrack();
        const bool previewHeld = preview != nullptr && preview->sampleAt(1) == previewSample;
        delete preview;
        if (!previewHeld) delete previewSample;
    }

private:
    TrackObject*& previewTrack() { return tracks[kPreviewSlot].source; }
    TrackObject* nodeTwin() { return tracks[kNodeSlot].twin; }

    static constexpr size_t kNodeSlot = 1;
    static constexpr size_t kPreviewSlot = 2;
    const PreviewRequest* request;
    TrackObject* node = nullptr;
    TrackObject* image = nullptr;
    SampleObject* nodeSample = nullptr;
    SampleObject* previewSample = nullptr;
    int32_t previewWidth = 0;
    int32_t previewHeight = 0;
    uint8_t record[kPanoramaRecordV2Size] = {};
};

}  // namespace

int16_t exportPanoramaV2(MfMovie movie, const FileSpec& outputFile, const PreviewRequest* previewRequest,
                         ProgressProc progressProc, int32_t refcon) {
    PanoramaV2Exporter exporter(previewRequest);
    return runExport(exporter, movie, outputFile, progressProc, refcon);
}
