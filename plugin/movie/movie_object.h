// Wraps the source or the destination movie of an export.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/file_object.h"
#include "movara/types.h"
#include "movie/track_object.h"

class KeptListings;

class MovieObject : public FileObject {
public:
    explicit MovieObject(const FileSpec& outputFile);  // destination form
    explicit MovieObject(MfMovie movie);               // source form: borrows the movie
    ~MovieObject() override;

    void newMovie();
    void disposeMovie();
    int32_t countTracksOfType(MfFourCC type);
    void buildTrackList();
    void releaseTracks();
    std::unique_ptr<TrackObject> newTrack(MfFixed width, MfFixed height, MfFourCC mediaType, int32_t timeScale,
                                          MfHandle dataRef, MfFourCC dataRefType, MfFixed8 volume);
    TrackObject* findTrackById(int32_t id);
    TrackObject* findTrackByType(MfFourCC type, int32_t index);
    TrackObject* findReferencedTrack(MfTrack track, MfFourCC refType, int32_t index);

    MfMovie movie;
    uint8_t ownsMovie;
    // The movie's tracks in movie order, once buildTrackList has listed them.
    std::vector<std::unique_ptr<TrackObject>> tracks;
    bool tracksListed = false;
    // Given to the tracks buildTrackList lists (see TrackObject::keepListingsIn).
    KeptListings* keptListings = nullptr;
};
