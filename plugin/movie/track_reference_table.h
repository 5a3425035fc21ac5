// The track references of a source movie, recreated between the tracks that
// stand for them in a destination movie.
#pragma once

#include <cstdint>
#include <vector>

#include "movara/types.h"

class MovieObject;
class SampleObject;
class TrackObject;

struct TrackReferenceEntry {
    TrackObject* fromTrack;
    TrackObject* toTrack;
    MfFourCC refType;
    int32_t index;
    TrackObject* newFromTrack;
    TrackObject* newToTrack;
    bool added;  // made by addReference for the current attempt
};

class TrackReferenceTable {
public:
    // Records every reference between tracks of source's track list.
    explicit TrackReferenceTable(MovieObject& source);
    virtual ~TrackReferenceTable() = default;
    TrackReferenceTable(const TrackReferenceTable&) = delete;
    TrackReferenceTable& operator=(const TrackReferenceTable&) = delete;

    void mapTrack(TrackObject* sourceTrack, TrackObject* destTrack);
    // A reference between two destination tracks at the next free index of refType.
    int32_t addReference(TrackObject* from, TrackObject* to, MfFourCC refType);
    // Entries whose tracks were not both mapped are left out.
    void writeReferences();
    // Before each layout attempt: forgets the destination tracks of the last
    // attempt and drops the references added for it, so that no entry names a
    // deleted track.
    void beginAttempt();

    int32_t entryCount() const;
    const TrackReferenceEntry* entryAt(int32_t i) const;  // 1-based

private:
    std::vector<TrackReferenceEntry> entries;
};

// Replaces the first 'tref' atom at the root of the node sample's atom
// container by one naming an 'imgt' reference of index refIndex.
void writeImageTrackReferenceAtom(SampleObject& sample, int32_t refIndex);
