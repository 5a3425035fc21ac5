// Flattens a VR 1.0 object movie: its one video track's views in object
// order, with the grid taken from the movie's 'NAVG' user data. A sound track
// is refused.
#include "flatten/exporter.h"
#include "flatten/exporters.h"
#include "flatten/navigation_items.h"
#include "foundation/fail.h"
#include "movie/output_movie_file.h"
#include "movie/sample_object.h"
#include "movie/streaming_order.h"
#include "movie/track_object.h"
#include "movie/vr_records.h"
#include "platform/framework.h"

namespace {

// The two preparation steps must match the two reportStep calls in prepare; stepTotal is then 2 *
// (2 + 2 + 1) = 10.
constexpr ExportTraits kTraits =
    ExportTraits().preparing(2).steppingAt(AttemptStep::afterLayout, AttemptStep::afterOtherTracks).refusingSound();

float degrees(int32_t fixed) { return float(mf_fixed_to_double(fixed)); }

// prepare runs once and leaves a single entry in tracks; twinsMade runs again at each attempt,
// because each attempt starts with a fresh destination movie whose grid item must be moved anew.
class ObjectV1Exporter : public Exporter {
public:
    ObjectV1Exporter() : Exporter(kTraits) {}

    void prepare(ExportRun& run) override {
        MovieObject& source = run.source;
        TrackObject* video = requiredTrack(source, mfFourCC("vide"));
        run.reportStep();

        uint8_t record[kNavigationRecordV1Size] = {};
        // The video track's ID doubles as the 1-based item number of its grid record.
        const int32_t item = mf_get_track_id(video->track);
        const MfResult found = mf_get_user_data_item(mf_get_movie_user_data(source.movie), record,
                                                     kNavigationRecordV1Size, panovex::kNavigationItem, item);
        // The framework's own code is passed on here, with the item number looked for as the
        // detail.
        if (found != 0) failBecause(int16_t(found), int32_t(ExportRefusal::missingNavigationRecord), item);
        // The swap has to come before the record is wrapped, since the grid's fields are read from
        // these bytes.
        swapNavigationRecordV1(record);
        const NavigationRecordV1 grid(record);
        const int32_t columns = grid.columns();
        const int32_t rows = grid.rows();
        const int32_t viewDuration = grid.viewDuration();
        const float minPan = degrees(grid.minimumPan());
        const float maxPan = degrees(grid.maximumPan());
        const float maxTilt = degrees(grid.maximumTilt());
        const float minTilt = degrees(grid.minimumTilt());
        const float defaultPan = degrees(grid.defaultPan());
        const float defaultTilt = degrees(grid.defaultTilt());

        run.reserve = reserveSizeForMovie(source);
        loadSortedByTime(video);
        // Samples count from 1, so a null first sample means the track has none and there is no
        // view to lay out.
        if (video->sampleAt(1) == nullptr) refuse(kMfInvalidMovie, ExportRefusal::noViews, trackIdOf(*video));
        requirePictures(video);
        run.reportStep();

        // One view state.
        const Placement inObjectOrder = [=](TrackObject& track, int64_t* running, const LayoutPoll& poll) {
            // The grid values are captured by copy because the placement is called during the
            // attempts, after prepare has returned and its locals are gone. The second 1 makes
            // that single state the default one.
            layoutObjectFrames(track, rows, columns, viewDuration, 1, 1, minTilt, maxTilt, defaultTilt, minPan, maxPan,
                               defaultPan, running, poll);
        };
        // Object order can differ from time order, so the samples are marked to be sorted by
        // output offset before their media are written.
        tracks = {{video, 0, inObjectOrder, true}};
    }

    // The output numbers the tracks anew: the grid record follows the video track's ID.
    void twinsMade(ExportRun& run, TrackReferenceTable*) override {
        // The front entry is the video track, and its twin is already set when this hook runs. If
        // the source ID is 3 and the twin's is 1, item 3 becomes item 1.
        const LaidOutTrack& video = tracks.front();
        renumberNavigationItems(run.destination.movie, mf_get_track_id(video.source->track),
                                mf_get_track_id(video.twin->track));
    }
};

}  // namespace

int16_t exportObjectV1(MfMovie movie, const FileSpec& outputFile, ProgressProc progressProc, int32_t refcon,
                       KeptListings* kept) {
    ObjectV1Exporter exporter;
    return runExport(exporter, movie, outputFile, progressProc, refcon, kept);
}

Status checkObjectV1(MfMovie movie, KeptListings* kept) {
    // A check gets no further than prepare and the listing of the other tracks, so twinsMade is
    // not reached.
    ObjectV1Exporter exporter;
    return checkExport(exporter, movie, kept);
}
