/*
 * Wraps a framework movie, either passed in or created by newMovie(), and a list of track objects
 * built on request. Lookups by type or reference ask the framework for a track, then map it by ID
 * to its listed object, and give null while tracksListed is false. The list owns the objects
 * found, so those pointers dangle after releaseTracks() or a rebuild.
 */
#include "movie/movie_object.h"

#include <memory>

#include "foundation/fail.h"
#include "movie/track_object.h"
#include "platform/framework.h"

// Ownership is set before a movie exists; disposeMovie() skips a null one.
MovieObject::MovieObject(const FileSpec& outputFile) : FileObject(outputFile), movie(nullptr), ownsMovie(1) {}

MovieObject::MovieObject(MfMovie movie) : FileObject(), movie(movie), ownsMovie(0) {}

MovieObject::~MovieObject() {
    // The track objects go first, while the movie they were built on still exists.
    releaseTracks();
    if (ownsMovie) disposeMovie();
}

void MovieObject::newMovie() {
    movie = mf_new_movie(0);
    ownsMovie = 1;
    failIf(mf_movie_error());
}

void MovieObject::disposeMovie() {
    if (!ownsMovie) return;
    if (movie != nullptr) {
        mf_dispose_movie(movie);
        movie = nullptr;
    }
}

int32_t MovieObject::countTracksOfType(MfFourCC type) {
    const int32_t n = mf_get_movie_track_count(movie);
    // Type 0 counts every track, as buildTrackList() needs for its index range.
    if (type == 0) return n;
    int32_t count = 0;
    for (int32_t i = 1; i <= n; ++i) {
        MfFourCC mediaType = 0;
        mf_get_media_type(mf_get_track_media(mf_get_movie_track_by_index(movie, i)), &mediaType, nullptr, nullptr);
        if (mediaType == type) ++count;
    }
    return count;
}

void MovieObject::buildTrackList() {
    releaseTracks();
    tracksListed = true;
    const int32_t n = countTracksOfType(0);
    for (int32_t i = 1; i <= n; ++i) {
        tracks.push_back(std::make_unique<TrackObject>(movie, i, false));
        // releaseTracks() leaves keptListings alone, so a listing can outlast the track object
        // that made it.
        tracks.back()->keepListingsIn(keptListings);
    }
}

void MovieObject::releaseTracks() {
    tracks.clear();
    tracksListed = false;
}

std::unique_ptr<TrackObject> MovieObject::newTrack(MfFixed width, MfFixed height, MfFourCC mediaType, int32_t timeScale,
                                                   MfHandle dataRef, MfFourCC dataRefType, MfFixed8 volume) {
    return std::make_unique<TrackObject>(movie, width, height, mediaType, timeScale, dataRef, dataRefType, volume);
}

TrackObject* MovieObject::findTrackById(int32_t id) {
    for (const auto& t : tracks)
        if (mf_get_track_id(t->track) == id) return t.get();
    return nullptr;
}

namespace {

TrackObject* listedTrackFor(MovieObject& m, MfTrack t) {
    // The error read here is that of the lookup in the caller's argument, so no other framework
    // call may come in between.
    if (t == nullptr || mf_movie_error() != 0) return nullptr;
    return m.findTrackById(mf_get_track_id(t));
}

}  // namespace

TrackObject* MovieObject::findTrackByType(MfFourCC type, int32_t index) {
    if (!tracksListed) return nullptr;
    return listedTrackFor(*this, mf_find_track_by_type(movie, index, type, 1));
}

TrackObject* MovieObject::findReferencedTrack(MfTrack track, MfFourCC refType, int32_t index) {
    if (!tracksListed) return nullptr;
    return listedTrackFor(*this, mf_get_track_reference(track, refType, index));
}
