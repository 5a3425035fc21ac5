// What one exporter declares for the shared skeleton (runExport): its traits,
// the tracks it lays out from R + 16 in streaming order, and hooks for the few
// steps that differ between the layouts.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "flatten/export_skeleton.h"
#include "movie/streaming_order.h"

class KeptListings;
class TrackObject;
class TrackReferenceTable;

// Gives the samples of a track their output offsets from *running; a long
// placement calls poll every few milliseconds (it throws when cancelled).
using Placement = std::function<void(TrackObject& track, int64_t* running, const LayoutPoll& poll)>;

// One laid-out track. Entries without a source (an optional track that is
// absent, or a track not made yet) are skipped at every step.
struct LaidOutTrack {
    LaidOutTrack(TrackObject* source, int32_t twinOrder, Placement place = {}, bool writtenInOffsetOrder = false)
        : source(source), twinOrder(twinOrder), place(std::move(place)), writtenInOffsetOrder(writtenInOffsetOrder) {}
    // A slot for a track the exporter makes in the destination at each attempt.
    static LaidOutTrack madeByExporter() {
        LaidOutTrack t(nullptr, 0);
        t.madeInOutput = true;
        return t;
    }

    TrackObject* source = nullptr;
    // Rank among the twins made at each attempt; the skeleton makes them in
    // this order, maps them in the reference table and deletes them in it.
    int32_t twinOrder = 0;
    Placement place;                    // empty: every sample in sample order
    bool writtenInOffsetOrder = false;  // sorted by output offset before its media are written, unless in source order
    // Made by the exporter in the destination, where it stands for itself: no
    // twin is made for it, and the exporter resets or deletes it.
    bool madeInOutput = false;
    TrackObject* twin = nullptr;  // this attempt's twin (the run holds it)
};

class Exporter {
public:
    explicit Exporter(const ExportTraits& traits) : traits(traits) {}
    virtual ~Exporter() = default;
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    // Finds, marks handled and loads the tracks, fills `tracks` in layout
    // order, sets run.reserve; reports traits.preparationSteps steps.
    virtual void prepare(ExportRun& run) = 0;
    // Once the output file exists, before the first attempt.
    virtual void beforeAttempts(ExportRun&) {}
    // At the start of each attempt, after the fresh destination movie.
    virtual void attemptStarted(ExportRun&) {}
    // After the twins of an attempt are made.
    virtual void twinsMade(ExportRun&, TrackReferenceTable*) {}
    // Around the sample references of the laid-out tracks.
    virtual void beforeReferences() {}
    virtual void afterReferences() {}
    // After a discarded attempt's twins are gone, before the offsets are reset.
    virtual void attemptDiscarded() {}
    // Before the media of the laid-out tracks are written.
    virtual void beforeMedia() {}
    // After the export ran, also after a failure, before the twins are deleted.
    virtual void cleanUp() {}

    const ExportTraits traits;
    std::vector<LaidOutTrack> tracks;
    // Set by checkExport: prepare only checks, and makes nothing it does not need for that.
    bool checking = false;
};

// The export check: runs exporter's preparation and the listing of the other
// tracks on movie, writing nothing, and returns the failure the export would
// meet there (ok when it gets past them), with its reason when a step named one.
Status checkExport(Exporter& exporter, MfMovie movie, KeptListings* kept);
