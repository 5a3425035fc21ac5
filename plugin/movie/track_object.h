// One framework track and the samples an exporter has listed for it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "movara/types.h"
#include "movie/sample_block.h"
#include "movie/sample_list.h"
#include "movie/sample_object.h"

class KeptListings;

class TrackObject {
public:
    // An existing track of movie: the n-th (byId false) or the one with identifier n.
    TrackObject(MfMovie movie, int32_t n, bool byId);
    // An empty twin of srcTrack in dstMovie, whose media lives at the data reference.
    TrackObject(MfMovie dstMovie, MfTrack srcTrack, MfHandle dataRef, MfFourCC dataRefType);
    // A brand-new track with a new media.
    TrackObject(MfMovie movie, MfFixed width, MfFixed height, MfFourCC mediaType, int32_t timeScale, MfHandle dataRef,
                MfFourCC dataRefType, MfFixed8 volume);
    virtual ~TrackObject();
    TrackObject(const TrackObject&) = delete;
    TrackObject& operator=(const TrackObject&) = delete;

    void setMovie(MfMovie m);
    MfMedia getMedia();
    MfFourCC getMediaType() const { return mediaType; }
    void getDimensions(MfFixed& outWidth, MfFixed& outHeight);
    // False when the image description of a listed sample states no size (too short, or a side of 0).
    bool everyPictureStatesASize();
    void setEnabled(bool flag);
    int32_t trackDuration();
    void beginEdits();
    // Lists the track's samples anew (or takes those an export check kept,
    // when the track has not changed since); the track owns them.
    void loadSamples(bool groupRuns);
    // Where an export check keeps this track's listing for the export, and
    // where the export looks for it first (null: nowhere).
    void keepListingsIn(KeptListings* kept) { kept_ = kept; }
    // Hands the samples listed from the media to the kept listings, when
    // none of them holds loaded bytes (a loaded sample's size and duration come
    // from its bytes): the list is emptied.
    void keepListing();
    int32_t sampleCount() const { return samples.count(); }
    SampleObject* sampleAt(int32_t i) const { return samples.at(i); }  // 1-based; kLastSample: the last
    // Lists a sample the track owns from now on.
    void appendSample(std::unique_ptr<SampleObject> sample);
    // Lists a sample someone else owns (an exporter's preview); forgetSamples drops it.
    void listSample(SampleObject* sample);
    // Empties the list and deletes the samples the track owns.
    void deleteSamples();
    // Empties the list; the samples stay with their owners.
    void forgetSamples();
    void setSampleOffsets(int64_t value);
    void loadSampleData(MfHandle* dataOut, MfHandle* descOut, int32_t trackTime, int32_t maxSamples,
                        int32_t* durationOut, int32_t* sizeOut);
    int16_t addReferenceTo(TrackObject& other, MfFourCC refType, int32_t* index);

    MfMovie movie;
    SampleList samples;  // in the order the exporter works through them
    MfFourCC mediaType;
    MfTrack track;
    MfMedia media;
    int32_t duration;
    MfFixed width;
    MfFixed height;
    int32_t handled;

private:
    // The two ways of listing for loadSamples: false when the parts outgrow the media's sample count.
    bool listInParts();
    void listWhole();

    std::vector<std::unique_ptr<SampleObject>> ownedSamples_;  // appended one by one
    SampleBlock listedSamples_;                                // listed from the media
    KeptListings* kept_ = nullptr;
    bool fingerprinted_ = false;  // listedFingerprint_ is that of the listing held
    MfSampleFingerprint listedFingerprint_{};
};
