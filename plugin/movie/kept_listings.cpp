/*
 * Holds at most one listing per track and hands the buffers over by swapping, so no sample is
 * copied.
 */
#include "movie/kept_listings.h"

#include <new>

namespace {

bool same(const MfSampleFingerprint& a, const MfSampleFingerprint& b) { return a.low == b.low && a.high == b.high; }

}  // namespace

void KeptListings::keep(MfTrack track, const MfSampleFingerprint& fingerprint, SampleBlock& block,
                        std::vector<SampleObject*>& storage) {
    storage.clear();
    for (Kept& k : kept_)
        if (k.track == track) {
            k.fingerprint = fingerprint;
            k.samples.swap(block);
            block.clear();
            k.storage.swap(storage);
            return;
        }
    // Keeping is only a saving: without the memory for it, the block stays where it is.
    try {
        // The entry goes in with empty buffers and is filled by the swaps below, so a failed
        // push_back has not yet touched block.
        kept_.push_back(Kept{track, fingerprint, {}, {}});
    } catch (const std::bad_alloc&) {
        return;
    }
    kept_.back().samples.swap(block);
    kept_.back().storage.swap(storage);
}

bool KeptListings::take(MfTrack track, const MfSampleFingerprint& fingerprint, SampleBlock& block,
                        std::vector<SampleObject*>& storage) {
    for (auto k = kept_.begin(); k != kept_.end(); ++k) {
        if (k->track != track) continue;
        const bool stands = same(k->fingerprint, fingerprint);
        if (stands) {
            block.clear();
            block.swap(k->samples);
            storage.clear();
            storage.swap(k->storage);
        }
        // erase invalidates k, so the match was saved in stands first. Stopping here is enough,
        // since keep() reuses a track's entry instead of adding a second.
        kept_.erase(k);
        return stands;
    }
    return false;
}
