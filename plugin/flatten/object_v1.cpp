// Flattens a VR 1.0 object movie: its one video track's views in object
// order, with the grid taken from the movie's 'NAVG' user data. A sound track
// is refused.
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

namespace {

constexpr int32_t kNavgSize = 48;

// Converts the 'NAVG' record to host order: eight 16-bit fields, seven 32-bit
// fields, and four bytes left as they are.
void swapNavigationRecord(uint8_t* record) {
    for (int32_t offset = 0; offset < 16; offset += 2) swap16InPlace(record + offset);
    for (int32_t offset = 16; offset < 44; offset += 4) swap32InPlace(record + offset);
}

float fixedField(const uint8_t* record, int32_t offset) {
    return float(mf_fixed_to_double(recordInt32(record, offset)));
}

}  // namespace

int16_t exportObjectV1(MfMovie movie, const FileSpec& outputFile, ProgressProc progressProc, int32_t refcon) {
    ExportRun run(movie, outputFile, progressProc, refcon, 10, 2, mfFourCC("xfll"));
    TrackObject* video = nullptr;
    TrackObject* videoTwin = nullptr;

    runGuarded(run, [&] {
        run.notifyOpen();
        MovieObject& source = run.source;
        source.buildTrackList();

        video = requiredTrack(source, mfFourCC("vide"));
        run.reportStep();

        uint8_t record[kNavgSize] = {};
        failIf(mf_get_user_data_item(mf_get_movie_user_data(source.movie), record, kNavgSize, mfFourCC("NAVG"),
                                     mf_get_track_id(video->track)));
        swapNavigationRecord(record);
        const int32_t columns = recordInt16(record, 2);
        const int32_t rows = recordInt16(record, 4);
        const int32_t viewDuration = int32_t(recordInt16(record, 8)) * int32_t(recordInt16(record, 10));
        const float minPan = fixedField(record, 20);
        const float maxPan = fixedField(record, 24);
        const float maxTilt = fixedField(record, 28);
        const float minTilt = fixedField(record, 32);
        const float defaultPan = fixedField(record, 36);
        const float defaultTilt = fixedField(record, 40);

        run.reserve = reserveSizeForMovie(source);
        loadSortedByTime(video);
        if (video->sampleAt(1) == nullptr) fail(kMfInvalidMovie);
        run.reportStep();

        run.collectOtherTracks(true);
        run.createOutput();

        for (;;) {
            run.beginAttempt();
            videoTwin = run.newTwin(*video);
            int32_t running = run.layoutStart();
            layoutObjectFrames(*video, rows, columns, viewDuration, 1, 1, minTilt, maxTilt, defaultTilt, minPan, maxPan,
                               defaultPan, &running);
            run.endLayout(running);
            run.reportStep();
            addSampleReferences(*video, *videoTwin);
            run.copyOtherTracks(nullptr);
            run.reportStep();
            if (!run.retryAfter(run.writeMovieResource())) break;
            deleteAll({&videoTwin});
            video->setSampleOffsets(0);
        }

        run.writeFreeAndMediaHeader();
        sortBy(video, new SampleOffsetComparator);
        run.reportStep();
        run.beginMediaPhase({video});
        run.writeMedia(video);
    });

    delete videoTwin;
    const int16_t closeResult = run.finish();
    return closeResult != 0 ? closeResult : run.result;
}
