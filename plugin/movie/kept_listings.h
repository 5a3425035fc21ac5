// The sample listings an export check made, kept for the export that comes
// after it: listing a million samples is a fifth of a flattening, and the
// check and the export are separate calls. Each listing is kept with the
// framework's fingerprint of its track (edits, time scales, sample table) as
// it was listed, and given back only for the same track with the same
// fingerprint: a movie changed in between is listed anew.
#pragma once

#include <vector>

#include "movara/types.h"
#include "movie/sample_block.h"

class KeptListings {
public:
    KeptListings() = default;
    KeptListings(const KeptListings&) = delete;
    KeptListings& operator=(const KeptListings&) = delete;

    // Keeps the samples listed for track (block is left empty), replacing
    // what was kept for it, with the memory of the list that held them
    // (storage, emptied; its contents are not kept); never throws (without
    // memory, nothing is kept).
    void keep(MfTrack track, const MfSampleFingerprint& fingerprint, SampleBlock& block,
              std::vector<SampleObject*>& storage);
    // Moves the samples kept for track into block when they were listed with
    // this fingerprint, and the list memory kept with them into storage
    // (empty); true then. What was kept for track is dropped either way.
    bool take(MfTrack track, const MfSampleFingerprint& fingerprint, SampleBlock& block,
              std::vector<SampleObject*>& storage);
    void clear() { kept_.clear(); }
    bool empty() const { return kept_.empty(); }

private:
    struct Kept {
        MfTrack track;
        MfSampleFingerprint fingerprint;
        SampleBlock samples;
        std::vector<SampleObject*> storage;  // empty, with the capacity of the list that held the samples
    };
    std::vector<Kept> kept_;
};
