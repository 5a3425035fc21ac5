// The skeleton shared by the four exporters: the state of one export, the
// flattened file's layout (movie resource in a reserve at the front, a 'free'
// atom, one 'mdat' whose data start 16 bytes past the reserve) and the
// reserve-and-retry loop around the attempts. An exporter describes what
// differs (its traits, its laid-out tracks and a few hooks, flatten/exporter.h);
// runExport drives every export through the same steps.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <vector>

#include "foundation/fail.h"
#include "foundation/progress.h"
#include "movara/types.h"
#include "movie/movie_object.h"
#include "panovex/export_check.h"
#include "panovex/vr_records.h"

class Exporter;
class KeptListings;
class SampleObject;
class TrackObject;
class TrackReferenceTable;

// Filler codes of the 'free' atom behind the movie resource, from the record contract.
using panovex::kPanoramaV2Filler;
using panovex::kStandardFiller;

// Where an attempt reports its progress steps.
enum class AttemptStep { afterTwins, afterLayout, afterOtherTracks, afterMovieResource };
constexpr int32_t kAttemptSteps = 2;

struct ExportTraits {
    MfFourCC filler = kStandardFiller;
    bool refusesSound = false;     // a 'soun' track among the others ends the export (-2009)
    bool mapsReferences = false;   // track references are recreated between the twins
    bool closeResultEnds = true;   // a nonzero result of the close message becomes the export's
    int32_t preparationSteps = 0;  // steps reported while the tracks are found and loaded
    AttemptStep attemptSteps[kAttemptSteps] = {AttemptStep::afterLayout, AttemptStep::afterOtherTracks};

    // The step count that covers the first half of the progress: the
    // preparation, one attempt and the step after the last attempt; the media
    // phase covers the second half.
    constexpr int32_t stepTotal() const { return 2 * (preparationSteps + kAttemptSteps + 1); }

private:
    // One field changed; defined before its users so that clang can evaluate
    // them in constant expressions.
    template <typename T>
    constexpr ExportTraits with(T ExportTraits::*field, T value) const {
        ExportTraits t = *this;
        t.*field = value;
        return t;
    }

public:
    // Declared in one expression by each exporter, e.g.
    // ExportTraits().preparing(2).steppingAt(AttemptStep::afterLayout, AttemptStep::afterOtherTracks).
    constexpr ExportTraits preparing(int32_t steps) const { return with(&ExportTraits::preparationSteps, steps); }
    constexpr ExportTraits steppingAt(AttemptStep first, AttemptStep second) const {
        ExportTraits t = *this;
        t.attemptSteps[0] = first;
        t.attemptSteps[1] = second;
        return t;
    }
    constexpr ExportTraits filledWith(MfFourCC code) const { return with(&ExportTraits::filler, code); }
    constexpr ExportTraits refusingSound() const { return with(&ExportTraits::refusesSound, true); }
    constexpr ExportTraits mappingReferences() const { return with(&ExportTraits::mapsReferences, true); }
    constexpr ExportTraits ignoringCloseResult() const { return with(&ExportTraits::closeResultEnds, false); }

    constexpr bool reportsAt(AttemptStep step) const {
        for (AttemptStep s : attemptSteps)
            if (s == step) return true;
        return false;
    }
};

class ExportRun {
public:
    ExportRun(MfMovie movie, const FileSpec& outputFile, ProgressProc proc, int32_t refcon, const ExportTraits& traits);
    ~ExportRun();
    ExportRun(const ExportRun&) = delete;
    ExportRun& operator=(const ExportRun&) = delete;

    void notifyOpen();
    void reportStep();
    // Reports the current step again: the host's chance to cancel a long step.
    void poll();
    // When wanted (the host takes progress between the steps) and a host
    // listens: what reports the share of the work before the next step as
    // (k + share) / stepTotal, only once it has risen by a kUpdatesWithinStep-th
    // of the step, and never reaching the next step's fraction. Empty otherwise.
    StepProgress towardNextStep(bool wanted);
    // Lists the source tracks that are not handled; a 'soun' one throws -2009
    // when the traits refuse sound.
    void collectOtherTracks();
    // Creates the output file with the current reserve, and the data reference.
    void createOutput();

    // Before the first attempt: a retry comes back to the step count reached so far.
    void startAttempts();
    // One attempt: a fresh destination movie with the source's settings.
    void beginAttempt();
    // A new track in the destination with original's settings, its media data
    // referenced through the output's data reference.
    std::unique_ptr<TrackObject> newTwin(const TrackObject& original);
    // R + 16, where the laid-out data start.
    int64_t layoutStart() const;
    // After the placement of an attempt: grows the reserve (along its growth
    // sequence) to hold at least the laid-out tracks' own sample tables, then
    // pads it so that most of the copied bytes keep their place within a
    // page; moves the placed samples with it and returns by how much.
    int64_t fitReserveToLayout(const std::vector<TrackObject*>& laidOut);
    // Sets the end of file to the end of the laid-out data.
    void endLayout(int64_t running);
    // Copies every other track whole into the destination (mapped in table when given).
    void copyOtherTracks(TrackReferenceTable* table);
    // Writes the movie resource into the reserve; a resource that leaves no
    // room for the 'free' and 'mdat' headers counts as too large (-34).
    int16_t writeMovieResource();
    // After writeMovieResource: true when the attempt must be repeated (its
    // copies are gone, the reserve has grown to the first value of its growth
    // sequence that holds the movie resource just built, the movie is
    // disposed, the step count is back where the first attempt started, with
    // steps reported only past the highest one); false when it stands; other
    // codes are thrown.
    bool retryAfter(int16_t err);

    // The 'free' atom after the movie resource and the 'mdat' header at R - 8.
    void writeFreeAndMediaHeader();
    // The sample total: the laid-out tracks' samples and the other tracks'.
    void beginMediaPhase(int64_t laidOutSamples);
    void writeMedia(TrackObject& track);

    // The failure handler: removes the output file if this export made it.
    void failed(int32_t code);
    // Cleanup after the twins are gone: the copies, the data reference, then
    // the close message, whose result is returned.
    int16_t finish();

    const ExportTraits traits;
    MfMovie hostMovie;
    MovieObject source;
    MovieObject destination;
    std::vector<TrackObject*> otherTracks;                   // the source's tracks no exporter role took
    std::vector<std::unique_ptr<TrackObject>> copiedTracks;  // their whole copies in the destination
    std::vector<std::unique_ptr<TrackObject>> twins;  // this attempt's twins of the laid-out tracks, in twin order
    MfHandle dataRef;
    int32_t reserve;
    int32_t padding;  // the part of reserve added for the page phase
    int32_t k;
    int16_t result;

private:
    void deleteCopiedTracks();

    ProgressProc proc;
    int32_t refcon;
    int32_t stepsBeforeAttempts;
    bool fileCreated;
    int32_t sampleTotal;
    int32_t runningCount;
    int32_t highestStep;  // the highest step reported: a repeated attempt never reports less
    int32_t withinStep;   // the step whose share was last reported toward the next one
    MfFixed withinReported;

    static constexpr int32_t kUpdatesWithinStep = 64;
    void reportTowardNextStep(MfFixed share);
};

// Runs one export with exporter's description and returns its result.
// kept: listings an export check kept, taken where they still stand (null: none).
int16_t runExport(Exporter& exporter, MfMovie movie, const FileSpec& outputFile, ProgressProc proc, int32_t refcon,
                  KeptListings* kept);

// Why an export check refuses, noted before the code is thrown.
using panovex::ExportRefusal;
[[noreturn]] inline void refuse(int16_t code, ExportRefusal reason, int32_t detail) {
    failBecause(code, int32_t(reason), detail);
}
int32_t trackIdOf(const TrackObject& track);

// The source's first track of media type `type` (disabled ones included),
// marked handled; throws -2010 when there is none.
TrackObject* requiredTrack(MovieObject& source, MfFourCC type);
// Marks track handled and returns it; throws -2010 with reason noted when it is null.
TrackObject* markHandled(TrackObject* track, ExportRefusal reason = ExportRefusal::other, int32_t detail = 0);
// Marks track handled when it is not null, and returns it.
TrackObject* markHandledIfAny(TrackObject* track);
// Lists node's samples and loads the first one's bytes; throws -2010 when
// the track has no sample.
SampleObject* loadNodeSample(TrackObject& node);
// Lists track's samples (a failure notes unreadableSamples).
void loadListed(TrackObject& track);
// One track in two roles (the image track that is also the node track, a
// scene track that is the panorama track): each role lists the track's samples
// anew and frees what another role holds, so such a movie is refused (-2010).
void requireDistinctTracks(std::initializer_list<const TrackObject*> roles);
// Every picture the samples of a laid-out video track show has a width and a
// height: a description of no size would reach the output, where no reader
// opens it (and the streaming order may make it the track's first). Refused
// with -2010 otherwise; null is skipped.
void requirePictures(TrackObject* track);
// Lists track's samples and sorts them by track time; null is skipped.
void loadSortedByTime(TrackObject* track);

// Runs body under the exporter's failure handler: a thrown code (or an
// allocation failure, as -108) goes to run.failed; success sets the result 0.
template <typename Body>
void runGuarded(ExportRun& run, Body body) {
    try {
        body();
        run.result = 0;
    } catch (const Status& failure) {
        run.failed(failure.code);
    } catch (const std::exception&) {
        // Only allocations of the standard library throw here.
        run.failed(kMfMemFull);
    }
}
