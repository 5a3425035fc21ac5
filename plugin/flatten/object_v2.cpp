// Flattens a VR 2.0 object movie: world, object node and hot-spot samples in
// sample order, then the image track's views in object order. A sound track
// is refused.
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

namespace {

// The track the node track references with refType: the only reference of
// that type when there is exactly one, otherwise the one the node sample's
// entry atom names (status tells whether that atom was there and whole).
TrackObject* referencedTrack(MovieObject& source, TrackObject& object, SampleObject& nodeSample, MfFourCC refType,
                             MfFourCC entryAtom, EntryStatus& status) {
    status = EntryStatus::found;
    if (mf_get_track_reference_count(object.track, refType) == 1)
        return source.findReferencedTrack(object.track, refType, 1);
    const VrTrackReference entry = readRootTrackReference(nodeSample.dataHandle, entryAtom, status);
    if (status != EntryStatus::found) return nullptr;
    return source.findReferencedTrack(object.track, entry.refType, entry.index);
}

}  // namespace

int16_t exportObjectV2(MfMovie movie, const FileSpec& outputFile, ProgressProc progressProc, int32_t refcon) {
    ExportRun run(movie, outputFile, progressProc, refcon, 12, 3, mfFourCC("xfll"));
    TrackObject *world = nullptr, *object = nullptr, *image = nullptr, *hot = nullptr;
    TrackObject *worldTwin = nullptr, *objectTwin = nullptr, *imageTwin = nullptr, *hotTwin = nullptr;
    std::unique_ptr<TrackReferenceTable> table;

    auto deleteTwins = [&] { deleteAll({&worldTwin, &objectTwin, &imageTwin, &hotTwin}); };

    runGuarded(run, [&] {
        run.notifyOpen();
        MovieObject& source = run.source;
        source.buildTrackList();

        world = requiredTrack(source, mfFourCC("pnvx"));
        object = requiredTrack(source, mfFourCC("obje"));
        SampleObject* nodeSample = loadNodeSample(*object);
        run.reportStep();

        uint8_t record[kObjectRecordV2Size];
        copyRootAtomData(nodeSample->dataHandle, mfFourCC("obji"), record, sizeof record);
        swapObjectRecordV2(record);

        EntryStatus status = EntryStatus::found;
        image = markHandled(referencedTrack(source, *object, *nodeSample, mfFourCC("imgt"), mfFourCC("imtr"), status));
        run.reportStep();

        // A hot-spot track that cannot be found is copied whole; only an entry
        // atom too short to read ends the export.
        try {
            hot = referencedTrack(source, *object, *nodeSample, mfFourCC("hott"), mfFourCC("hstr"), status);
        } catch (int32_t) {
            hot = nullptr;
            status = EntryStatus::missing;
        }
        if (status == EntryStatus::tooShort) fail(kMfInvalidMovie);
        if (hot != nullptr) hot->handled = 1;

        run.reserve = reserveSizeForMovie(source);
        world->loadSamples(false);
        loadSortedByTime(image);
        loadSortedByTime(hot);
        run.reportStep();

        run.collectOtherTracks(true);
        run.createOutput();
        table.reset(new TrackReferenceTable(source));

        const int32_t viewStateCount = int32_t(uint16_t(recordInt16(record, 6)));
        const int32_t defaultViewState = int32_t(uint16_t(recordInt16(record, 8)));
        const int32_t viewDuration = recordInt32(record, 12);
        const int32_t columns = recordInt32(record, 16);
        const int32_t rows = recordInt32(record, 20);
        for (;;) {
            table->beginAttempt();
            run.beginAttempt();
            worldTwin = run.newTwin(*world);
            table->mapTrack(world, worldTwin);
            objectTwin = run.newTwin(*object);
            table->mapTrack(object, objectTwin);
            imageTwin = run.newTwin(*image);
            table->mapTrack(image, imageTwin);
            if (hot != nullptr) {
                hotTwin = run.newTwin(*hot);
                table->mapTrack(hot, hotTwin);
            }

            int32_t running = run.layoutStart();
            placeRemainingSamples(*world, &running);
            placeRemainingSamples(*object, &running);
            if (hot != nullptr) placeRemainingSamples(*hot, &running);
            layoutObjectFrames(*image, rows, columns, viewDuration, viewStateCount, defaultViewState,
                               recordFloat(record, 40), recordFloat(record, 44), recordFloat(record, 48),
                               recordFloat(record, 28), recordFloat(record, 32), recordFloat(record, 36), &running);
            run.endLayout(running);
            run.reportStep();

            addSampleReferences(*world, *worldTwin);
            addSampleReferences(*object, *objectTwin);
            if (hot != nullptr) addSampleReferences(*hot, *hotTwin);
            addSampleReferences(*image, *imageTwin);

            run.copyOtherTracks(table.get());
            table->writeReferences();

            const int16_t err = run.writeMovieResource();
            run.reportStep();
            if (!run.retryAfter(err)) break;
            deleteTwins();
            world->setSampleOffsets(0);
            object->setSampleOffsets(0);
            if (hot != nullptr) hot->setSampleOffsets(0);
            image->setSampleOffsets(0);
        }

        run.writeFreeAndMediaHeader();
        sortBy(hot, new SampleOffsetComparator);
        sortBy(image, new SampleOffsetComparator);
        run.reportStep();
        run.beginMediaPhase({world, object, hot, image});
        run.writeMedia(world);
        run.writeMedia(object);
        run.writeMedia(hot);
        run.writeMedia(image);
    });

    deleteTwins();
    const int16_t closeResult = run.finish();
    return closeResult != 0 ? closeResult : run.result;
}
