// mf_get_track_sample_fingerprint: a digest of every input of the track's
// sample listing (sample_listing.cpp), so that a caller listing the same track
// twice can tell whether the first list still stands. The digest is taken
// over the contents themselves, not a change count: a table changed by any
// path gives another digest. A million-sample table is a few megabytes,
// digested in about a millisecond.
#include <xxhash.h>

#include <cstring>
#include <vector>

#include "movara/framework.h"
#include "movies/model/edits.h"

using namespace movara::movies;

namespace {

class Digest {
public:
    Digest() {
        state_ = XXH3_createState();
        if (state_ == nullptr || XXH3_128bits_reset(state_) == XXH_ERROR) throw std::bad_alloc();
    }
    ~Digest() { XXH3_freeState(state_); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void bytes(const void* p, size_t n) { XXH3_128bits_update(state_, p, n); }
    template <typename T>
    void value(const T& v) {
        bytes(&v, sizeof v);
    }
    // The length first, so that neighbouring lists cannot trade elements.
    template <typename T>
    void list(const std::vector<T>& v) {
        value(uint64_t(v.size()));
        if (!v.empty()) bytes(v.data(), v.size() * sizeof(T));
    }
    MfSampleFingerprint result() const {
        const XXH128_hash_t h = XXH3_128bits_digest(state_);
        return MfSampleFingerprint{h.low64, h.high64};
    }

private:
    XXH3_state_t* state_ = nullptr;
};

void digestEdits(Digest& d, const Track& track) {
    d.value(uint64_t(track.edits.size()));
    for (const Edit& e : track.edits) {
        d.value(e.duration);
        d.value(e.mediaTime);
        d.value(e.rate);
        d.value(e.mediaDuration);
    }
}

// The whole table, also the parts the listing does not read today (sync and
// composition tables): a listing that comes to read them stays covered.
void digestTable(Digest& d, const SampleTable& t) {
    d.value(t.sampleCount);
    d.value(t.constantSize);
    d.value(uint8_t(t.hasCtts));
    d.value(uint8_t(t.hasStss));
    d.value(uint64_t(t.descriptions.size()));
    for (const Bytes& description : t.descriptions) d.list(description);
    d.value(uint64_t(t.stts.size()));
    for (const SttsEntry& e : t.stts) {
        d.value(e.count);
        d.value(e.duration);
    }
    d.value(uint64_t(t.ctts.size()));
    for (const CttsEntry& e : t.ctts) {
        d.value(e.count);
        d.value(e.offset);
    }
    d.list(t.stss);
    d.value(uint64_t(t.stsc.size()));
    for (const StscEntry& e : t.stsc) {
        d.value(e.firstChunk);
        d.value(e.samplesPerChunk);
        d.value(e.descriptionIndex);
    }
    d.list(t.sizes);
    d.list(t.chunkOffsets);
}

}  // namespace

namespace movara::ops {

MfResult mf_get_track_sample_fingerprint(MfTrack track, MfSampleFingerprint* fingerprint) {
    if (fingerprint) std::memset(fingerprint, 0, sizeof *fingerprint);
    if (!track) return done(kMfInvalidTrack);
    if (!track->media) return done(kMfInvalidMedia);
    if (!fingerprint) return done(kMfParamErr);
    try {
        Digest d;
        d.value(int64_t(track->movie ? track->movie->timeScale : 600));
        d.value(int64_t(mediaScaleOf(*track)));
        digestEdits(d, *track);
        digestTable(d, track->media->table);
        *fingerprint = d.result();
        return done(kMfNoErr);
    } catch (const std::bad_alloc&) {
        return done(kMfMemFull);
    }
}

}  // namespace movara::ops
