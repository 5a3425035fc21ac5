/*
 * Carries the references between a source movie's tracks over to the tracks standing for them in a
 * destination movie. The constructor records the source references once; each layout attempt then
 * runs beginAttempt, maps tracks, adds new references and finally writes them all. The stages
 * share one entry list, where a null new track marks an end not mapped yet.
 */
#include "movie/track_reference_table.h"

#include <algorithm>
#include <vector>

#include "foundation/fail.h"
#include "movie/movie_object.h"
#include "movie/sample_object.h"
#include "movie/track_object.h"
#include "platform/framework.h"

TrackReferenceTable::TrackReferenceTable(MovieObject& source) {
    for (const auto& listed : source.tracks) {
        TrackObject* t = listed.get();
        MfFourCC type = mf_get_next_track_reference_type(t->track, 0);
        // Type 0 starts the walk, each type found leads to the next, and 0 ends it.
        while (type != 0) {
            const int32_t n = mf_get_track_reference_count(t->track, type);
            for (int32_t i = 1; i <= n; ++i) {
                MfTrack r = mf_get_track_reference(t->track, type, i);
                if (r == nullptr) continue;
                TrackObject* to = source.findTrackById(mf_get_track_id(r));
                if (to == nullptr) continue;
                // Keeps the source's 1-based index even when a neighbour was skipped: if the
                // second of three has no listed target, the entries hold 1 and 3.
                entries.push_back({t, to, type, i, nullptr, nullptr, false});
            }
            type = mf_get_next_track_reference_type(t->track, type);
        }
    }
}

void TrackReferenceTable::mapTrack(TrackObject* sourceTrack, TrackObject* destTrack) {
    for (TrackReferenceEntry& e : entries) {
        // An added entry already names destination tracks at both ends.
        if (e.added) continue;
        if (e.fromTrack == sourceTrack) e.newFromTrack = destTrack;
        if (e.toTrack == sourceTrack) e.newToTrack = destTrack;
    }
}

// Counts only entries whose new source track is from, so map the tracks first. With indices 1 and
// 2 of refType taken, the result is 3; with none, 1.
int32_t TrackReferenceTable::addReference(TrackObject* from, TrackObject* to, MfFourCC refType) {
    int32_t index = 1;
    for (const TrackReferenceEntry& e : entries)
        if (e.refType == refType && e.newFromTrack == from && e.index + 1 > index) index = e.index + 1;
    entries.push_back({from, to, refType, index, from, to, true});
    return index;
}

void TrackReferenceTable::writeReferences() {
    for (const TrackReferenceEntry& e : entries) {
        if (e.newFromTrack == nullptr || e.newToTrack == nullptr) continue;
        e.newFromTrack->addReferenceTo(*e.newToTrack, e.refType, nullptr);
    }
    // Targets are set in a second pass, after the first has added the references, so the order of
    // entries need not follow their indices.
    for (const TrackReferenceEntry& e : entries) {
        if (e.newFromTrack == nullptr || e.newToTrack == nullptr) continue;
        failIf(mf_set_track_reference(e.newFromTrack->track, e.newToTrack->track, e.refType, e.index));
    }
}

void TrackReferenceTable::beginAttempt() {
    // Clearing the new tracks would not be enough for added entries, whose fromTrack and toTrack
    // are destination tracks too.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const TrackReferenceEntry& e) { return e.added; }),
                  entries.end());
    for (TrackReferenceEntry& e : entries) {
        e.newFromTrack = nullptr;
        e.newToTrack = nullptr;
    }
}

int32_t TrackReferenceTable::entryCount() const { return int32_t(entries.size()); }

// Gives null outside 1 to entryCount. The pointer lasts only until entries are next added or
// removed.
const TrackReferenceEntry* TrackReferenceTable::entryAt(int32_t i) const {
    if (i < 1 || i > entryCount()) return nullptr;
    return &entries[size_t(i - 1)];
}

void writeImageTrackReferenceAtom(SampleObject& sample, int32_t refIndex) {
    MfAtomContainer container = sample.dataHandle;
    int32_t id = 0;
    MfAtom a = mf_find_child_atom_by_index(container, 0, mfFourCC("tref"), 1, &id);
    if (a != 0) mf_remove_atom(container, a);
    // The index is stored big-endian: 258 becomes 00 00 01 02.
    const uint8_t record[10] = {'i',
                                'm',
                                'g',
                                't',
                                0x80,
                                0x00,
                                uint8_t(uint32_t(refIndex) >> 24),
                                uint8_t(uint32_t(refIndex) >> 16),
                                uint8_t(uint32_t(refIndex) >> 8),
                                uint8_t(refIndex)};
    failIf(mf_insert_child_atom(container, 0, mfFourCC("tref"), 1, 1, sizeof record, record, nullptr));
    // The container's size has changed, so the sample's recorded size is refreshed.
    sample.updateSize();
}
