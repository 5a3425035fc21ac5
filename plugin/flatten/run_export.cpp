// The course every export takes: prepare the tracks, create the output, then
// attempt the layout until the movie resource fits its reserve, and write
// the media in streaming order.
#include <algorithm>
#include <cstring>
#include <memory>

#include "flatten/export_skeleton.h"
#include "flatten/exporter.h"
#include "foundation/fail.h"
#include "movie/kept_listings.h"
#include "movie/media_copy.h"
#include "movie/sample_object.h"
#include "movie/streaming_order.h"
#include "movie/track_object.h"
#include "movie/track_reference_table.h"

namespace {

// The laid-out tracks that are present, in layout order.
std::vector<LaidOutTrack*> present(std::vector<LaidOutTrack>& tracks) {
    std::vector<LaidOutTrack*> list;
    for (LaidOutTrack& t : tracks)
        if (t.source != nullptr) list.push_back(&t);
    return list;
}

// Every entry, in twin order.
std::vector<LaidOutTrack*> inTwinOrder(std::vector<LaidOutTrack>& tracks) {
    std::vector<LaidOutTrack*> list;
    for (LaidOutTrack& t : tracks) list.push_back(&t);
    std::stable_sort(list.begin(), list.end(),
                     [](const LaidOutTrack* a, const LaidOutTrack* b) { return a->twinOrder < b->twinOrder; });
    return list;
}

void makeTwins(ExportRun& run, Exporter& exporter, TrackReferenceTable* table) {
    for (LaidOutTrack* t : inTwinOrder(exporter.tracks)) {
        if (t->source == nullptr || t->madeInOutput) continue;
        run.twins.push_back(run.newTwin(*t->source));
        t->twin = run.twins.back().get();
        if (table != nullptr) table->mapTrack(t->source, t->twin);
    }
}

void deleteTwins(ExportRun& run, Exporter& exporter) {
    for (LaidOutTrack& t : exporter.tracks) t.twin = nullptr;
    run.twins.clear();  // in the order they were made
}

// A list whose samples come in the order of their bytes in the source is
// written in that order (each byte read once, whatever the layout): the order
// of its placement is not needed.
bool writtenInListOrder(const LaidOutTrack& t) { return !t.writtenInOffsetOrder || t.source->samples.inSourceOrder(); }

void layOut(ExportRun& run, Exporter& exporter) {
    for (LaidOutTrack* t : present(exporter.tracks))
        if (t->writtenInOffsetOrder && writtenInListOrder(*t)) t->source->samples.skipPlacementOrder();
    int64_t running = run.layoutStart();
    const LayoutPoll poll = [&run] { run.poll(); };
    for (LaidOutTrack* t : present(exporter.tracks)) {
        if (t->place)
            t->place(*t->source, &running, poll);
        else
            placeRemainingSamples(*t->source, &running);
    }
    std::vector<TrackObject*> laidOut;
    for (LaidOutTrack* t : present(exporter.tracks)) laidOut.push_back(t->source);
    running += run.fitReserveToLayout(laidOut);
    run.endLayout(running);
}

void addReferences(Exporter& exporter) {
    exporter.beforeReferences();
    for (LaidOutTrack* t : present(exporter.tracks))
        addSampleReferences(*t->source, t->madeInOutput ? *t->source : *t->twin);
    exporter.afterReferences();
}

void stepAt(ExportRun& run, AttemptStep step) {
    if (run.traits.reportsAt(step)) run.reportStep();
}

// One attempt; true when it must be repeated with a larger reserve.
bool attempt(ExportRun& run, Exporter& exporter, TrackReferenceTable* table) {
    if (table != nullptr) table->beginAttempt();
    run.beginAttempt();
    exporter.attemptStarted(run);
    makeTwins(run, exporter, table);
    exporter.twinsMade(run, table);
    stepAt(run, AttemptStep::afterTwins);

    layOut(run, exporter);
    stepAt(run, AttemptStep::afterLayout);

    addReferences(exporter);
    run.copyOtherTracks(table);
    if (table != nullptr) table->writeReferences();
    stepAt(run, AttemptStep::afterOtherTracks);

    const int16_t err = run.writeMovieResource();
    stepAt(run, AttemptStep::afterMovieResource);
    if (!run.retryAfter(err)) return false;
    deleteTwins(run, exporter);
    exporter.attemptDiscarded();
    for (LaidOutTrack* t : present(exporter.tracks))
        if (!t->madeInOutput) t->source->setSampleOffsets(0);
    return true;
}

void writeLaidOutMedia(ExportRun& run, Exporter& exporter) {
    run.writeFreeAndMediaHeader();
    for (LaidOutTrack* t : present(exporter.tracks))
        if (!writtenInListOrder(*t)) t->source->samples.sortByOffset();
    run.reportStep();
    int64_t laidOutSamples = 0;
    for (LaidOutTrack* t : present(exporter.tracks)) laidOutSamples += t->source->sampleCount();
    run.beginMediaPhase(laidOutSamples);
    exporter.beforeMedia();
    for (LaidOutTrack* t : present(exporter.tracks)) run.writeMedia(*t->source);
}

}  // namespace

int16_t runExport(Exporter& exporter, MfMovie movie, const FileSpec& outputFile, ProgressProc proc, int32_t refcon,
                  KeptListings* kept) {
    ExportRun run(movie, outputFile, proc, refcon, exporter.traits);
    run.source.keptListings = kept;
    std::unique_ptr<TrackReferenceTable> table;

    runGuarded(run, [&] {
        run.notifyOpen();
        run.source.buildTrackList();
        exporter.prepare(run);
        run.collectOtherTracks();
        run.createOutput();
        exporter.beforeAttempts(run);
        if (exporter.traits.mapsReferences) table = std::make_unique<TrackReferenceTable>(run.source);

        run.startAttempts();
        while (attempt(run, exporter, table.get())) {
        }
        writeLaidOutMedia(run, exporter);
    });

    exporter.cleanUp();
    deleteTwins(run, exporter);
    const int16_t closeResult = run.finish();
    return exporter.traits.closeResultEnds && closeResult != 0 ? closeResult : run.result;
}

Status checkExport(Exporter& exporter, MfMovie movie, KeptListings* kept) {
    // No output exists: the run only finds, checks and lists what the export would read.
    FileSpec nowhere;
    std::memset(&nowhere, 0, sizeof nowhere);
    if (kept != nullptr) kept->clear();
    ExportRun run(movie, nowhere, nullptr, 0, exporter.traits);
    run.source.keptListings = kept;
    exporter.checking = true;
    Status result;
    try {
        run.source.buildTrackList();
        exporter.prepare(run);
        run.collectOtherTracks();
    } catch (const Status& failure) {
        result = failure;
    } catch (const std::exception&) {
        result = movara::failure(kMfMemFull);
    }
    exporter.cleanUp();
    // A check that passed keeps its listings for the export that usually follows.
    if (result.ok())
        for (const auto& t : run.source.tracks) t->keepListing();
    return result;
}
