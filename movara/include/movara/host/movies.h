// Host API of the movies area: opening, authoring and inspecting movie files.
// Every function runs on the caller's thread. A movie returned here belongs
// to the caller until mf_dispose_movie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "movara/framework.h"

namespace movara {

// Opens a movie file into a new movie; its self-references read the file itself.
MOVARA_API MfResult openMovieFile(const std::string& path, MfMovie* movie);
// The same, with a sentence saying what is wrong with a malformed file.
MOVARA_API MfResult openMovieFile(const std::string& path, MfMovie* movie, std::string* detail);

// Samples are read only from the movie's own file and from regular files
// inside its folder tree, or inside a folder allowed here (and its tree);
// anything else a data reference names is refused. Fails when the folder
// cannot be resolved or is not a directory.
MOVARA_API MfResult allowDataFrom(const std::string& folder);
// Checks every data reference the movie's samples use, before anything is
// read or written; *reason names the track, the reference and the cause.
MOVARA_API MfResult checkDataReferences(MfMovie movie, std::string* reason);

// The creation time (seconds since 1904) that the movies, tracks and media
// made from now on get, so that a copy keeps its source's date; 0 goes back to
// the time of making. SOURCE_DATE_EPOCH, when set, fixes every time written
// instead, so that two runs write the same bytes.
MOVARA_API void setCreationTimeOfNewMovies(uint64_t time1904);
// A movie's creation time as its header gives it (seconds since 1904).
MOVARA_API uint64_t movieCreationTime(MfMovie movie);

// Creates (or replaces) a movie file holding an open 'mdat' and a new empty
// movie that owns it. *dataRef receives an alias record of the file (type
// 'alis', caller disposes it) for mf_new_track_media; mf_add_media_sample then
// appends sample bytes to the 'mdat'.
MOVARA_API MfResult createMovieFile(const std::string& path, MfMovie* movie, MfHandle* dataRef);
// Closes the 'mdat' of a movie made by createMovieFile with its real size and
// appends the 'moov'. The movie stays usable and is still the caller's.
MOVARA_API MfResult finishMovieFile(MfMovie movie);
// Writes a self-contained copy of a movie: every track's sample bytes copied
// chunk by chunk into one 'mdat', then the 'moov' with the same tables, edits,
// references and user data.
MOVARA_API MfResult saveMovieAs(MfMovie movie, const std::string& path);

// One top-level atom of a movie file.
struct MovieFileAtom {
    MfFourCC type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;  // whole atom; a last atom of size 0 reports its real extent
};
// Where things lie in a movie file.
struct MovieFileLayout {
    uint64_t fileSize = 0;
    std::vector<MovieFileAtom> atoms;
    uint64_t moovOffset = 0, moovSize = 0;
    bool compressed = false;  // the movie resource is a 'cmov'
};
MOVARA_API MfResult inspectMovieFile(const std::string& path, MovieFileLayout* layout, std::string* detail = nullptr);

// What the 'info' command shows of a track.
struct TrackSummary {
    int32_t id = 0;
    MfFourCC mediaType = 0;
    bool enabled = false;
    int32_t sampleCount = 0;
    uint64_t sampleBytes = 0;
    int32_t duration = 0;  // movie units
    int32_t mediaTimeScale = 0;
    int32_t mediaDuration = 0;  // media units
    int32_t descriptionCount = 0;
    std::vector<MfFourCC> formats;  // data format of each sample description
    int32_t editCount = 0;
    int32_t chunkCount = 0;
    // Where its sample bytes lie in their data files: the first byte of the
    // lowest chunk and the end of the one reaching furthest (0, 0: no samples).
    uint64_t dataStart = 0, dataEnd = 0;
};
MOVARA_API std::vector<TrackSummary> summarizeTracks(MfMovie movie);

// Test hook: makes the sample-data files fail part way, as a failing or full
// disk would. After `reads` more reads (and `writes` more appends) of sample
// bytes, every further one fails with errno `error` (e.g. EIO, ENOSPC) and
// reports its result code. A negative count lifts that limit; call with -1, -1
// to restore normal I/O.
MOVARA_API void failDataFileTransfers(int64_t reads, int64_t writes, int error);

}  // namespace movara
