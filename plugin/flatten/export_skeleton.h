// The skeleton shared by the four exporters: the state of one export, the
// flattened file's layout (movie resource in a reserve at the front, a 'free'
// atom, one 'mdat' whose data start 16 bytes past the reserve) and the
// reserve-and-retry loop around the attempts.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>

#include "component/globals.h"
#include "movara/types.h"
#include "movie/movie_object.h"

class Comparator;
class DynamicArray;
class SampleObject;
class TrackObject;
class TrackReferenceTable;

class ExportRun {
public:
    // stepTotal: 12 or 10; stepsBeforeAttempts: the step count an attempt
    // starts from (3 or 2); filler: the 'free' atom's filler code.
    ExportRun(MfMovie movie, const FileSpec& outputFile, ProgressProc proc, int32_t refcon, int32_t stepTotal,
              int32_t stepsBeforeAttempts, MfFourCC filler);
    ~ExportRun();
    ExportRun(const ExportRun&) = delete;
    ExportRun& operator=(const ExportRun&) = delete;

    void notifyOpen();
    void reportStep();
    // Lists the source tracks that are not handled; a 'soun' one throws -2009
    // when refuseSound is set.
    void collectOtherTracks(bool refuseSound);
    // Creates the output file with the current reserve, and the data reference.
    void createOutput();

    // One attempt: a fresh destination movie with the source's settings.
    void beginAttempt();
    // A new track in the destination with original's settings, its media data
    // referenced through the output's data reference.
    TrackObject* newTwin(const TrackObject& original);
    // R + 16, where the laid-out data start.
    int32_t layoutStart() const;
    // Sets the end of file to the end of the laid-out data.
    void endLayout(int32_t running);
    // Copies every other track whole into the destination (mapped in table when given).
    void copyOtherTracks(TrackReferenceTable* table);
    // Writes the movie resource into the reserve; a resource that leaves no
    // room for the 'free' and 'mdat' headers counts as too large (-34).
    int16_t writeMovieResource();
    // After writeMovieResource: true when the attempt must be repeated (its
    // copies are gone, the reserve has grown, the movie is disposed, the step
    // count is back); false when it stands; other codes are thrown.
    bool retryAfter(int16_t err);

    // The 'free' atom after the movie resource and the 'mdat' header at R - 8.
    void writeFreeAndMediaHeader();
    // Sample total over the laid-out tracks (nulls skipped) and the other tracks.
    void beginMediaPhase(std::initializer_list<TrackObject*> laidOut);
    void writeMedia(TrackObject* track);  // null is skipped

    // The failure handler: removes the output file if this export made it.
    void failed(int32_t code);
    // Cleanup after the exporter deleted its own tracks: the copies, the data
    // reference, then the close message, whose result is returned.
    int16_t finish();

    MfMovie hostMovie;
    MovieObject source;
    MovieObject destination;
    DynamicArray* otherTracks;
    DynamicArray* copiedTracks;
    MfHandle dataRef;
    int32_t reserve;
    int32_t k;
    int16_t result;

private:
    void deleteCopiedTracks();

    ProgressProc proc;
    int32_t refcon;
    int32_t stepTotal;
    int32_t stepsBeforeAttempts;
    MfFourCC filler;
    bool fileCreated;
    int32_t sampleTotal;
    int32_t runningCount;
};

// The source's first track of media type `type` (disabled ones included),
// marked handled; throws -2010 when there is none.
TrackObject* requiredTrack(MovieObject& source, MfFourCC type);
// Marks track handled and returns it; throws -2010 when it is null.
TrackObject* markHandled(TrackObject* track);
// Lists node's samples and loads the first one's bytes; throws -2010 when
// the track has no sample.
SampleObject* loadNodeSample(TrackObject& node);
// Sorts track's sample list with comparator, which it takes; a null track
// or list only frees the comparator.
void sortBy(TrackObject* track, Comparator* comparator);
// Lists track's samples and sorts them by track time; null is skipped.
void loadSortedByTime(TrackObject* track);
// Deletes each twin, in order, and clears its pointer.
void deleteAll(std::initializer_list<TrackObject**> twins);

// Runs body under the exporter's failure handler: a thrown code (or an
// allocation failure, as -108) goes to run.failed; success sets the result 0.
template <typename Body>
void runGuarded(ExportRun& run, Body body) {
    try {
        body();
        run.result = 0;
    } catch (int32_t code) {
        run.failed(code);
    } catch (const std::exception&) {
        // Only allocations of the standard library throw here.
        run.failed(kMfMemFull);
    }
}
