// mf_add_track_sample_references: many samples already in the track media's
// data file recorded and inserted into the track in one call. Each reference
// goes in as mf_add_media_sample_reference64 and mf_insert_media_into_track
// would put it, with the descriptions normalized once per describing index
// and the edits inserted through a gap at the last insert, so that inserts in
// track order cost no walk of the edits before them.
#include <climits>
#include <map>

#include "movara/framework.h"
#include "movies/model/edit_inserter.h"
#include "movies/model/edits.h"
#include "movies/model/media_setup.h"

using namespace movara::movies;

namespace {

constexpr MfFixed kNormalRate = 0x10000;

class ReferenceAdder {
public:
    ReferenceAdder(Track& track, const Media& describing) : track_(track), describing_(describing), edits_(track) {}

    MfResult add(const MfSampleReference& r) {
        Media& media = *track_.media;
        const int64_t bytes = int64_t(r.sampleSize) * r.sampleCount;
        if (r.dataOffset < 0 || r.sampleSize < 0 || bytes > INT32_MAX) return kMfParamErr;
        if (MfResult err = checkSampleRun(bytes, r.duration, r.sampleCount)) return err;
        uint32_t index = 0;
        if (MfResult err = descriptionIndex(r.descriptionIndex, &index)) return err;
        if (MfResult err = appendDescribedSamples(media, uint64_t(r.dataOffset), bytes, r.duration, index,
                                                  r.sampleCount, 0, nullptr))
            return err;
        // The edit, checked as mf_insert_media_into_track checks it.
        const int64_t mediaDuration = int64_t(r.duration) * r.sampleCount;
        if (r.trackTime < -1 || r.mediaTime < -1 || mediaDuration <= 0 || mediaDuration > INT32_MAX) return kMfParamErr;
        if (r.mediaTime >= 0 && int64_t(r.mediaTime) + mediaDuration > int64_t(media.table.duration()))
            return kMfInvalidDuration;
        Edit e{editDurationFor(track_, mediaDuration, kNormalRate), r.mediaTime, kNormalRate,
               r.mediaTime >= 0 ? mediaDuration : 0};
        edits_.insert(r.trackTime, e);
        return kMfNoErr;
    }
    void finish() { edits_.finish(); }

private:
    // The track media's index of the describing media's description, added
    // (normalized) the first time it is named.
    MfResult descriptionIndex(int32_t describingIndex, uint32_t* index) {
        auto it = indexes_.find(describingIndex);
        if (it != indexes_.end()) {
            *index = it->second;
            return kMfNoErr;
        }
        const auto& all = describing_.table.descriptions;
        if (describingIndex < 1 || size_t(describingIndex) > all.size()) return kMfParamErr;
        Bytes d = all[size_t(describingIndex - 1)];
        if (MfResult err = describeSamples(*track_.media, &d, index)) return err;
        indexes_[describingIndex] = *index;
        return kMfNoErr;
    }

    Track& track_;
    const Media& describing_;
    EditInserter edits_;
    std::map<int32_t, uint32_t> indexes_;
};

}  // namespace

namespace movara::ops {

MfResult mf_add_track_sample_references(MfTrack track, MfMedia describing, const MfSampleReference* references,
                                        int32_t count) {
    if (!track) return done(kMfInvalidTrack);
    if (!track->media || !describing) return done(kMfInvalidMedia);
    if (count < 0 || (count > 0 && references == nullptr)) return done(kMfParamErr);
    try {
        ReferenceAdder adder(*track, *describing);
        for (int32_t i = 0; i < count; ++i) {
            if (MfResult err = adder.add(references[i])) {
                adder.finish();
                return done(err);
            }
        }
        adder.finish();
        return done(kMfNoErr);
    } catch (const std::bad_alloc&) {
        return done(kMfMemFull);
    }
}

}  // namespace movara::ops
