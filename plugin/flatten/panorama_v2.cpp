// Flattens a VR 2.0 panorama: world, node, preview, hot-spot tiles and image
// tiles from R + 16, tiles in panorama order; the preview is a disabled
// 'vide' track that the node track references as one more image track.
#include <memory>

#include "flatten/export_skeleton.h"
#include "flatten/exporters.h"
#include "flatten/vr_atoms.h"
#include "foundation/dynamic_array.h"
#include "foundation/fail.h"
#include "movie/media_copy.h"
#include "movie/output_movie_file.h"
#include "movie/sample_object.h"
#include "movie/streaming_order.h"
#include "movie/track_object.h"
#include "movie/track_reference_table.h"
#include "movie/vr_records.h"
#include "platform/framework.h"
#include "preview/preview_builder.h"

int16_t exportPanoramaV2(MfMovie movie, const FileSpec& outputFile, const PreviewRequest* previewRequest,
                         ProgressProc progressProc, int32_t refcon) {
    ExportRun run(movie, outputFile, progressProc, refcon, 12, 3, mfFourCC("pdng"));
    TrackObject *world = nullptr, *node = nullptr, *image = nullptr, *hot = nullptr;
    TrackObject *worldTwin = nullptr, *nodeTwin = nullptr, *imageTwin = nullptr, *hotTwin = nullptr;
    TrackObject* previewTrack = nullptr;
    SampleObject* previewSample = nullptr;
    std::unique_ptr<TrackReferenceTable> table;

    auto deleteTwins = [&] { deleteAll({&worldTwin, &nodeTwin, &imageTwin, &hotTwin}); };

    runGuarded(run, [&] {
        run.notifyOpen();
        MovieObject& source = run.source;
        source.buildTrackList();

        world = requiredTrack(source, mfFourCC("pnvx"));
        node = requiredTrack(source, mfFourCC("pano"));
        SampleObject* nodeSample = loadNodeSample(*node);
        run.reportStep();

        uint8_t record[kPanoramaRecordV2Size];
        copyRootAtomData(nodeSample->dataHandle, mfFourCC("pdat"), record, sizeof record);
        swapPanoramaRecordV2(record);
        const int32_t imageIndex = recordInt32(record, 4);
        const int32_t hotIndex = recordInt32(record, 8);
        const float panStart = recordFloat(record, 12);
        const float panEnd = recordFloat(record, 16);
        const float defaultPan = recordFloat(record, 36);

        image = markHandled(source.findReferencedTrack(node->track, mfFourCC("imgt"), imageIndex));
        run.reportStep();

        try {
            hot = nullptr;
            if (mf_get_track_reference_count(node->track, mfFourCC("hott")) > 0 && hotIndex != 0) {
                hot = source.findReferencedTrack(node->track, mfFourCC("hott"), hotIndex);
                if (hot != nullptr) hot->handled = 1;
            }
        } catch (int32_t) {
            hot = nullptr;
        }

        run.reserve = reserveSizeForMovie(source);
        world->loadSamples(false);
        loadSortedByTime(image);
        loadSortedByTime(hot);
        run.reportStep();

        run.collectOtherTracks(false);
        run.createOutput();

        int32_t previewWidth = 0, previewHeight = 0;
        if (previewRequest != nullptr)
            previewSample =
                buildPanoramaPreviewV2(*previewRequest, *image, recordInt32(record, 48), recordInt32(record, 52),
                                       recordInt16(record, 56), recordInt16(record, 58), previewWidth, previewHeight);
        table.reset(new TrackReferenceTable(source));

        for (;;) {
            table->beginAttempt();
            run.beginAttempt();
            worldTwin = run.newTwin(*world);
            table->mapTrack(world, worldTwin);
            nodeTwin = run.newTwin(*node);
            table->mapTrack(node, nodeTwin);
            imageTwin = run.newTwin(*image);
            table->mapTrack(image, imageTwin);
            if (hot != nullptr) {
                hotTwin = run.newTwin(*hot);
                table->mapTrack(hot, hotTwin);
            }

            if (previewSample != nullptr) {
                previewTrack = run.destination.newTrack(mf_int_to_fixed(previewWidth), mf_int_to_fixed(previewHeight),
                                                        mfFourCC("vide"), mf_get_media_time_scale(image->getMedia()),
                                                        run.dataRef, mfFourCC("alis"), 0x100);
                previewTrack->appendSample(previewSample);
                previewTrack->setEnabled(false);
                const int32_t previewIndex = table->addReference(nodeTwin, previewTrack, mfFourCC("imgt"));
                writeImageTrackReferenceAtom(*nodeSample, previewIndex);
            }
            run.reportStep();

            int32_t running = run.layoutStart();
            placeRemainingSamples(*world, &running);
            placeRemainingSamples(*node, &running);
            if (previewTrack != nullptr) placeRemainingSamples(*previewTrack, &running);
            if (hot != nullptr) layoutPanoramaFrames(panStart, panEnd, defaultPan, *hot, &running);
            layoutPanoramaFrames(panStart, panEnd, defaultPan, *image, &running);
            run.endLayout(running);
            run.reportStep();

            addSampleReferences(*world, *worldTwin);
            addSampleReferences(*node, *nodeTwin);
            if (previewTrack != nullptr) addSampleReferences(*previewTrack, *previewTrack);
            if (hot != nullptr) addSampleReferences(*hot, *hotTwin);
            addSampleReferences(*image, *imageTwin);

            run.copyOtherTracks(table.get());
            table->writeReferences();

            if (!run.retryAfter(run.writeMovieResource())) break;
            deleteTwins();
            if (previewTrack != nullptr) {
                previewTrack->forgetSamples();
                delete previewTrack;
                previewTrack = nullptr;
                previewSample->outputOffset = 0;
            }
            world->setSampleOffsets(0);
            node->setSampleOffsets(0);
            if (hot != nullptr) hot->setSampleOffsets(0);
            image->setSampleOffsets(0);
        }

        run.writeFreeAndMediaHeader();
        sortBy(hot, new SampleOffsetComparator);
        sortBy(image, new SampleOffsetComparator);
        run.reportStep();
        run.beginMediaPhase({world, node, previewTrack, hot, image});
        run.writeMedia(world);
        run.writeMedia(node);
        run.writeMedia(previewTrack);
        run.writeMedia(hot);
        run.writeMedia(image);
    });

    // The preview sample belongs to the preview track while it is in its list,
    // and to the export otherwise.
    const bool previewHeld = previewTrack != nullptr && previewTrack->sampleAt(1) == previewSample;
    delete previewTrack;
    if (!previewHeld) delete previewSample;
    deleteTwins();
    run.finish();  // the close message's result does not change this export's
    return run.result;
}
