/*
 * Wraps one movie track with its media and manages the list of samples an exporter works through.
 * The list holds bare pointers: the samples belong to the block filled from the media, to the
 * vector of appended samples, or to an outside owner. Loading empties all of this first, then
 * takes a kept listing whose fingerprint still matches, or lists the media in parts, or lists the
 * whole track when the parts do not fit. Most framework errors leave through failIf or fail, while
 * addReferenceTo hands its error back to the caller.
 */
#include "movie/track_object.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "foundation/fail.h"
#include "foundation/handle_owner.h"
#include "movara/big_endian.h"
#include "movie/kept_listings.h"
#include "movie/sample_object.h"
#include "platform/framework.h"

TrackObject::TrackObject(MfMovie movie, int32_t n, bool byId)
    : movie(nullptr), track(nullptr), media(nullptr), handled(0) {
    // The movie field is still null here, so setMovie takes its resetting branch and gives
    // mediaType, duration, width and height their first values; the initializer list does not set
    // them.
    setMovie(movie);
    track = byId ? mf_get_movie_track_by_id(movie, n) : mf_get_movie_track_by_index(movie, n);
    failIf(mf_movie_error());
    media = mf_get_track_media(track);
    failIf(mf_movie_error());
    mf_get_media_type(media, &mediaType, nullptr, nullptr);
    failIf(mf_movie_error());
}

// Besides what the framework call itself carries over, the enabled state and the layer are copied
// from srcTrack by hand.
TrackObject::TrackObject(MfMovie dstMovie, MfTrack srcTrack, MfHandle dataRef, MfFourCC dataRefType)
    : movie(nullptr), track(nullptr), media(nullptr), handled(0) {
    setMovie(dstMovie);
    MfTrack newTrack = nullptr;
    failIf(mf_add_empty_track_to_movie(srcTrack, dstMovie, dataRef, dataRefType, &newTrack));
    track = newTrack;
    media = mf_get_track_media(track);
    mf_get_media_type(media, &mediaType, nullptr, nullptr);
    failIf(mf_movie_error());
    setEnabled(mf_get_track_enabled(srcTrack) != 0);
    mf_set_track_layer(track, mf_get_track_layer(srcTrack));
}

TrackObject::TrackObject(MfMovie movie, MfFixed width, MfFixed height, MfFourCC mediaType, int32_t timeScale,
                         MfHandle dataRef, MfFourCC dataRefType, MfFixed8 volume)
    : movie(nullptr), track(nullptr), media(nullptr), handled(0) {
    // Has to come before the assignments below: setMovie zeroes width, height and mediaType, and
    // would wipe them if called later.
    setMovie(movie);
    this->width = width;
    this->height = height;
    track = mf_new_movie_track(movie, width, height, volume);
    failIf(mf_movie_error());
    this->mediaType = mediaType;
    media = mf_new_track_media(track, mediaType, timeScale, dataRef, dataRefType);
    failIf(mf_movie_error());
}

TrackObject::~TrackObject() = default;

// Setting the same non-null movie again keeps the track, media and cached values. Any other call,
// null included, drops them, since they belong to the previous movie. The sample list is not
// touched.
void TrackObject::setMovie(MfMovie m) {
    if (m == nullptr || movie == nullptr || movie != m) {
        mediaType = 0;
        track = nullptr;
        media = nullptr;
        duration = 0;
        width = 0;
        height = 0;
        movie = m;
    }
}

// Looks the media up on first use and keeps it. A null media without a framework error is turned
// into kMfInvalidTrack, so callers need no null check of their own.
MfMedia TrackObject::getMedia() {
    if (media == nullptr) {
        media = mf_get_track_media(track);
        int32_t err = mf_movie_error();
        if (err == 0 && media == nullptr) err = kMfInvalidTrack;
        failIf(err);
    }
    return media;
}

void TrackObject::getDimensions(MfFixed& outWidth, MfFixed& outHeight) {
    mf_get_track_dimensions(track, &width, &height);
    failIf(mf_movie_error());
    outWidth = width;
    outHeight = height;
}

// Fetches each distinct description once, however many samples share it. With description indices
// 1, 1, 1, 2, 1 it reads description 1, skips two neighbours, reads 2, and finds the last 1 in
// seen. An empty list gives true.
bool TrackObject::everyPictureStatesASize() {
    // An image description's width and height (16-bit) at 32 and 34 of the entry.
    constexpr int32_t kWidthOffset = 32, kHeightOffset = 34;
    MfMedia pictures = getMedia();
    std::vector<int32_t> seen;
    int32_t previous = 0;  // neighbours mostly share their description: seen without a search
    for (const SampleObject* s : samples) {
        const int32_t index = s->descriptionIndex;
        // The check on seen keeps a first sample of index 0 from matching the initial value of
        // previous and going unread.
        if (index == previous && !seen.empty()) continue;
        previous = index;
        if (std::find(seen.begin(), seen.end(), index) != seen.end()) continue;
        seen.push_back(index);
        MfHandle description = mf_new_handle(0);
        if (description == nullptr) fail(kMfMemFull);
        // Frees the handle at the end of each turn and on the early returns below.
        HandleOwner owner(description);
        mf_get_media_sample_description(pictures, index, description);
        // The height's two bytes end at offset 36, so a shorter description cannot be read for
        // both sides.
        if (mf_get_handle_size(description) < kHeightOffset + 2) return false;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*description);
        if (readBigEndian16(bytes + kWidthOffset) == 0 || readBigEndian16(bytes + kHeightOffset) == 0) return false;
    }
    return true;
}

void TrackObject::setEnabled(bool flag) { mf_set_track_enabled(track, flag ? 1 : 0); }

int32_t TrackObject::trackDuration() {
    duration = mf_get_track_duration(track);
    failIf(mf_movie_error());
    return duration;
}

void TrackObject::beginEdits() { failIf(mf_begin_media_edits(media)); }

// Without a place for kept listings no fingerprint is taken, and keepListing then does nothing.
// The fingerprint is read before the listing, so that it can be compared with a kept one and later
// stored beside the new one.
void TrackObject::loadSamples(bool) {
    deleteSamples();
    if (kept_ != nullptr) {
        // A fingerprint that cannot be had only means listing anew.
        fingerprinted_ = mf_get_track_sample_fingerprint(track, &listedFingerprint_) == 0;
        std::vector<SampleObject*> storage;
        if (fingerprinted_ && kept_->take(track, listedFingerprint_, listedSamples_, storage)) {
            samples.swapStorage(storage);  // the list memory of the check: no fresh pages
            samples.reserve(listedSamples_.size());
            for (size_t i = 0; i < listedSamples_.size(); ++i) samples.add(listedSamples_.item(i));
            return;
        }
    }
    if (!listInParts()) listWhole();
}

bool TrackObject::listInParts() {
    // Listed a part at a time into a small buffer, straight into the block,
    // sized for the media's samples: the listing never stands in memory a
    // second time. Edits that play samples again list more than the media
    // holds; such a track is listed whole instead.
    const int32_t held = media != nullptr ? mf_get_media_sample_count(media) : 0;
    if (held <= 0) return false;
    // The block is sized once for the media's sample count; the check in the loop keeps the parts
    // within that size.
    listedSamples_.reset(size_t(held));
    samples.reserve(size_t(held));
    constexpr int32_t kPart = 4096;
    std::vector<MfTrackSample> part(kPart);
    MfTrackSampleCursor cursor{};
    // The cursor carries the position from one call to the next. A media of 10000 samples played
    // once could arrive as parts of 4096, 4096 and 1808.
    while (cursor.finished == 0) {
        int32_t count = 0;
        const int32_t err = mf_get_track_samples_part(track, &cursor, part.data(), kPart, &count);
        if (err != 0) fail(int16_t(err));
        // Tested before the part is added. The list is cleared ahead of the block because it
        // points into it; listWhole then starts from empty and sizes the block by the real count.
        if (listedSamples_.size() + size_t(count) > size_t(held)) {
            samples.clear();
            listedSamples_.clear();
            return false;
        }
        for (int32_t i = 0; i < count; ++i) samples.add(listedSamples_.add(part[size_t(i)]));
    }
    return true;
}

void TrackObject::listWhole() {
    // The framework walks the sample start times and checks the walk (one
    // call for the whole track); each listed sample becomes one SampleObject.
    MfHandle list = mf_new_handle(0);
    if (list == nullptr) fail(kMfMemFull);
    HandleOwner listed(list);
    int32_t count = 0;
    const int32_t err = mf_get_track_samples(track, list, &count);
    if (err != 0) fail(int16_t(err));
    listedSamples_.reset(size_t(count));
    samples.reserve(size_t(count));
    const MfTrackSample* entries = reinterpret_cast<const MfTrackSample*>(*list);
    for (int32_t i = 0; i < count; ++i) samples.add(listedSamples_.add(entries[i]));
}

// Does nothing without a valid fingerprint, because a later load could not tell whether the track
// had changed. One sample with a data or description handle is enough to keep the whole listing
// here.
void TrackObject::keepListing() {
    if (kept_ == nullptr || !fingerprinted_ || listedSamples_.size() == 0) return;
    for (size_t i = 0; i < listedSamples_.size(); ++i) {
        const SampleObject* s = listedSamples_.item(i);
        if (s->dataHandle != nullptr || s->descriptionHandle != nullptr) return;
    }
    std::vector<SampleObject*> storage;
    samples.swapStorage(storage);
    kept_->keep(track, listedFingerprint_, listedSamples_, storage);
    // The listing has been handed over, so a second call must not hand it over again.
    fingerprinted_ = false;
}

void TrackObject::appendSample(std::unique_ptr<SampleObject> sample) {
    // The bare pointer stays good after the move below, since moving a unique_ptr leaves the
    // sample where it is.
    samples.add(sample.get());
    ownedSamples_.push_back(std::move(sample));
}

void TrackObject::listSample(SampleObject* sample) { samples.add(sample); }

void TrackObject::deleteSamples() {
    fingerprinted_ = false;
    // The list goes first, as it points into the two owners emptied after it.
    samples.clear();
    ownedSamples_.clear();
    listedSamples_.clear();
}

void TrackObject::forgetSamples() { samples.clear(); }

void TrackObject::setSampleOffsets(int64_t value) {
    for (SampleObject* s : samples) s->outputOffset = value;
    // The offsets were written straight into the samples, so the list is told to drop what it
    // holds about their placement.
    samples.forgetPlacement();
}

// On success the caller owns both handles and must dispose of them. On failure both are disposed
// of and set to null before fail is called.
void TrackObject::loadSampleData(MfHandle* dataOut, MfHandle* descOut, int32_t trackTime, int32_t maxSamples,
                                 int32_t* durationOut, int32_t* sizeOut) {
    MfMedia sampleMedia = getMedia();  // before any handle exists, so a failure leaves none
    *dataOut = mf_new_handle(0);
    *descOut = mf_new_handle(0);
    // The sample is looked up in media time, while callers give track time.
    const int32_t mediaTime = mf_track_time_to_media_time(trackTime, track);
    int32_t err = mf_get_media_sample(sampleMedia, *dataOut, 0, sizeOut, mediaTime, nullptr, durationOut, *descOut,
                                      nullptr, maxSamples, nullptr, nullptr);
    if (err == 0 && (*dataOut == nullptr || *descOut == nullptr)) err = kMfMemFull;
    if (err != 0) {
        mf_dispose_handle(*dataOut);
        mf_dispose_handle(*descOut);
        *dataOut = nullptr;
        *descOut = nullptr;
        fail(int16_t(err));
    }
}

int16_t TrackObject::addReferenceTo(TrackObject& other, MfFourCC refType, int32_t* index) {
    return mf_add_track_reference(track, other.track, refType, index);
}
