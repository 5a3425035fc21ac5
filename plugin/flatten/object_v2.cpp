// Flattens a VR 2.0 object movie: world, object node and hot-spot samples in
// sample order, then the image track's views in object order. A sound track
// is refused.
#include "flatten/exporter.h"
#include "flatten/exporters.h"
#include "flatten/vr_atoms.h"
#include "foundation/fail.h"
#include "movie/output_movie_file.h"
#include "movie/sample_object.h"
#include "movie/streaming_order.h"
#include "movie/track_object.h"
#include "movie/vr_records.h"
#include "platform/framework.h"

namespace {

constexpr ExportTraits kTraits = ExportTraits()
                                     .preparing(3)
                                     .steppingAt(AttemptStep::afterLayout, AttemptStep::afterMovieResource)
                                     .refusingSound()
                                     .mappingReferences();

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

class ObjectV2Exporter : public Exporter {
public:
    ObjectV2Exporter() : Exporter(kTraits) {}

    void prepare(ExportRun& run) override {
        MovieObject& source = run.source;
        TrackObject* world = requiredTrack(source, mfFourCC("pnvx"));
        TrackObject* object = requiredTrack(source, mfFourCC("obje"));
        SampleObject* nodeSample = loadNodeSample(*object);
        run.reportStep();

        copyRootAtomData(nodeSample->dataHandle, panovex::kObjectRecordAtom, record, sizeof record,
                         int32_t(ExportRefusal::missingObjectRecord), int32_t(ExportRefusal::shortObjectRecord));
        swapObjectRecordV2(record);

        EntryStatus status = EntryStatus::found;
        TrackObject* image = referencedTrack(source, *object, *nodeSample, panovex::kImageReference,
                                             panovex::kImageTrackEntryAtom, status);
        if (image == nullptr) {
            const int32_t references = mf_get_track_reference_count(object->track, panovex::kImageReference);
            if (references == 1) refuse(kMfInvalidMovie, ExportRefusal::imageReferenceMissing, 1);
            if (status == EntryStatus::missing) refuse(kMfInvalidMovie, ExportRefusal::missingImageEntry, references);
            if (status == EntryStatus::tooShort) refuse(kMfInvalidMovie, ExportRefusal::shortImageEntry, 0);
            refuse(kMfInvalidMovie, ExportRefusal::imageEntryNamesNoTrack, 0);
        }
        markHandled(image);
        run.reportStep();

        // A hot-spot track that cannot be found, or whose entry atom cannot be
        // read, is copied whole; only an entry atom too short to read ends the export.
        TrackObject* hot = nullptr;
        const Status lookup = failureOf(
            [&] { hot = referencedTrack(source, *object, *nodeSample, mfFourCC("hott"), mfFourCC("hstr"), status); });
        if (!lookup.ok()) {
            hot = nullptr;
            status = EntryStatus::missing;
        }
        if (status == EntryStatus::tooShort) refuse(kMfInvalidMovie, ExportRefusal::shortImageEntry, 0);
        markHandledIfAny(hot);
        // Each role lists its track's samples anew: one track in two roles would free the node sample.
        requireDistinctTracks({world, object, image, hot});

        run.reserve = reserveSizeForMovie(source);
        world->loadSamples(false);
        loadSortedByTime(image);
        loadSortedByTime(hot);
        requirePictures(image);
        requirePictures(hot);
        run.reportStep();

        const ObjectRecordV2 views(record);
        const Placement inObjectOrder = [views](TrackObject& track, int64_t* running, const LayoutPoll& poll) {
            layoutObjectFrames(track, views.rows(), views.columns(), views.viewDuration(), views.viewStateCount(),
                               views.defaultViewState(), views.minimumTilt(), views.maximumTilt(), views.defaultTilt(),
                               views.minimumPan(), views.maximumPan(), views.defaultPan(), running, poll);
        };
        tracks = {
            {world, 0},
            {object, 1},
            {hot, 3, Placement(), true},
            {image, 2, inObjectOrder, true},
        };
    }

private:
    uint8_t record[kObjectRecordV2Size] = {};
};

}  // namespace

int16_t exportObjectV2(MfMovie movie, const FileSpec& outputFile, ProgressProc progressProc, int32_t refcon,
                       KeptListings* kept) {
    ObjectV2Exporter exporter;
    return runExport(exporter, movie, outputFile, progressProc, refcon, kept);
}

Status checkObjectV2(MfMovie movie, KeptListings* kept) {
    ObjectV2Exporter exporter;
    return checkExport(exporter, movie, kept);
}
