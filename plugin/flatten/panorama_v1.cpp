// Flattens a VR 1.0 panorama: the panorama sample (with the preview picture
// appended when one is made), then the hot-spot and scene tiles in panorama
// order. The tracks are tied together by the identifiers in the panorama
// description, which name the twins in the output.
#include "flatten/export_skeleton.h"
#include "flatten/exporters.h"
#include "foundation/dynamic_array.h"
#include "foundation/fail.h"
#include "movie/media_copy.h"
#include "movie/output_movie_file.h"
#include "movie/sample_object.h"
#include "movie/streaming_order.h"
#include "movie/track_object.h"
#include "movie/vr_records.h"
#include "platform/framework.h"
#include "preview/preview_builder.h"

int16_t exportPanoramaV1(MfMovie movie, const FileSpec& outputFile, const PreviewRequest* previewRequest,
                         ProgressProc progressProc, int32_t refcon) {
    ExportRun run(movie, outputFile, progressProc, refcon, 10, 2, mfFourCC("xfll"));
    TrackObject *panorama = nullptr, *scene = nullptr, *hot = nullptr;
    TrackObject *panoramaTwin = nullptr, *sceneTwin = nullptr, *hotTwin = nullptr;

    auto deleteTwins = [&] { deleteAll({&panoramaTwin, &sceneTwin, &hotTwin}); };

    runGuarded(run, [&] {
        run.notifyOpen();
        MovieObject& source = run.source;
        source.buildTrackList();

        panorama = requiredTrack(source, mfFourCC("STpn"));
        panorama->loadSamples(false);
        if (panorama->sampleCount() != 1) fail(kMfInvalidMovie);
        SampleObject* sample = panorama->sampleAt(1);
        sample->load();
        // Both records are converted in place; shorter handles cannot hold them.
        if (mf_get_handle_size(sample->descriptionHandle) < kPanoramaDescriptionV1Size ||
            mf_get_handle_size(sample->dataHandle) < kPanoramaSampleV1Size)
            fail(kMfInvalidMovie);
        swapPanoramaDescriptionV1(*sample->descriptionHandle);
        swapPanoramaSampleV1(*sample->dataHandle);
        auto description = [&] { return *sample->descriptionHandle; };

        scene = markHandled(source.findTrackById(recordInt32(description(), 20)));
        const int32_t hotId = recordInt32(description(), 52);
        if (hotId != 0) {
            hot = source.findTrackById(hotId);
            if (hot != nullptr) hot->handled = 1;
        }
        run.reportStep();

        if (previewRequest != nullptr) {
            buildPanoramaPreviewV1(*previewRequest, *scene, sample->descriptionHandle, sample->dataHandle);
            sample->updateSize();
        }

        run.reserve = reserveSizeForMovie(source);
        scene->loadSamples(false);
        if (hot != nullptr) hot->loadSamples(false);
        run.reportStep();

        run.collectOtherTracks(false);
        run.createOutput();

        for (;;) {
            run.beginAttempt();
            const int32_t start = run.layoutStart();
            run.destination.setEndOfFile(start);
            run.destination.setPosition(start, 1);
            panoramaTwin = run.newTwin(*panorama);
            if (hot != nullptr) hotTwin = run.newTwin(*hot);
            sceneTwin = run.newTwin(*scene);

            setRecordInt32(description(), 20, mf_get_track_id(sceneTwin->track));
            if (hot != nullptr) setRecordInt32(description(), 52, mf_get_track_id(hotTwin->track));

            const float panStart = float(recordInt32(description(), 92));
            const float panEnd = float(recordInt32(description(), 96));
            const float defaultPan = float(recordInt32(*sample->dataHandle, 12));
            int32_t running = start;
            placeRemainingSamples(*panorama, &running);
            if (hot != nullptr) layoutPanoramaFrames(panStart, panEnd, defaultPan, *hot, &running);
            layoutPanoramaFrames(panStart, panEnd, defaultPan, *scene, &running);
            run.endLayout(running);
            run.reportStep();

            // The twin's sample carries the description in file order.
            swapPanoramaDescriptionV1(description());
            addSampleReferences(*panorama, *panoramaTwin);
            if (hot != nullptr) addSampleReferences(*hot, *hotTwin);
            addSampleReferences(*scene, *sceneTwin);
            swapPanoramaDescriptionV1(description());

            run.copyOtherTracks(nullptr);
            run.reportStep();

            if (!run.retryAfter(run.writeMovieResource())) break;
            deleteTwins();
            panorama->setSampleOffsets(0);
            if (hot != nullptr) hot->setSampleOffsets(0);
            scene->setSampleOffsets(0);
        }

        run.writeFreeAndMediaHeader();
        sortBy(scene, new SampleOffsetComparator);
        run.reportStep();
        run.beginMediaPhase({panorama, hot, scene});
        swapPanoramaSampleV1(*sample->dataHandle);
        run.writeMedia(panorama);
        run.writeMedia(hot);
        run.writeMedia(scene);
    });

    deleteTwins();
    const int16_t closeResult = run.finish();
    return closeResult != 0 ? closeResult : run.result;
}
