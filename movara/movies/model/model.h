// The in-memory movie model: a movie owns its tracks, a track its media and
// user data. Sample bytes stay in the data files; the media keeps the compact
// sample table and its data references. Atoms the model does not interpret
// are kept whole and written back where they were found.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "movara/types.h"
#include "movies/model/sample_table.h"

namespace movara::movies {
using Bytes = std::vector<uint8_t>;
using Matrix = std::array<uint32_t, 9>;
inline constexpr Matrix kIdentityMatrix = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
}  // namespace movara::movies

struct MfMovieRecord;
struct MfTrackRecord;

// A list of user data items, in file order.
struct MfUserDataRecord {
    struct Item {
        MfFourCC type;
        movara::movies::Bytes data;  // after the 8-byte header
    };
    std::vector<Item> items;
};

// One data reference entry of 'dref'.
struct MfDataRef {
    MfFourCC type = mfFourCC("alis");
    uint8_t version = 0;
    uint32_t flags = 1;          // 1: the movie's own file
    movara::movies::Bytes data;  // after version and flags
    bool isSelf() const { return (flags & 1) != 0; }
};

struct MfMediaRecord {
    MfTrackRecord* track = nullptr;
    MfFourCC type = 0;  // the media handler's subtype
    int32_t timeScale = 600;
    uint64_t creationTime = 0, modificationTime = 0;
    uint16_t language = 0, quality = 0;
    MfFourCC handlerType = mfFourCC("mhlr");
    MfFourCC handlerManufacturer = 0;
    movara::movies::Bytes handlerName;  // name bytes, without count or terminator
    movara::movies::Bytes infoHeader;   // 'vmhd', 'smhd', 'gmhd' (or another), whole
    bool hasDataHandler = true;
    MfFourCC dataHandlerSubtype = mfFourCC("alis");
    MfFourCC dataHandlerManufacturer = 0;
    movara::movies::Bytes dataHandlerName;
    std::vector<MfDataRef> dataRefs;
    movara::movies::SampleTable table;
    std::vector<movara::movies::Bytes> mdiaExtras, minfExtras, dinfExtras;
    bool editing = false;
    // The first failure of an edit made between mf_begin_media_edits and
    // mf_end_media_edits; mf_end_media_edits reports it.
    MfResult editError = kMfNoErr;
};

struct MfTrackEdit {
    int64_t duration;   // movie units
    int64_t mediaTime;  // media units, -1: empty edit
    MfFixed rate;
    int64_t mediaDuration;  // media units played, kept exact (0 for an empty edit)
};

struct MfTrackRecord {
    MfMovieRecord* movie = nullptr;
    uint32_t id = 0;
    uint32_t headerFlags = 0x0F;  // bit 0: enabled
    uint64_t creationTime = 0, modificationTime = 0;
    int16_t layer = 0, alternateGroup = 0;
    MfFixed8 volume = 0;
    movara::movies::Matrix matrix = movara::movies::kIdentityMatrix;
    MfFixed width = 0, height = 0;
    std::vector<MfTrackEdit> edits;
    // Bumped by whatever changes the edits' durations (see editsChanged); the
    // start of each edit is derived from them once per change (editStarts).
    uint64_t editsGeneration = 0;
    struct EditStarts {
        std::vector<int64_t> starts;  // edits.size() + 1 entries, the last the track's duration
        uint64_t generation = UINT64_MAX;
        const void* of = nullptr;
        size_t count = SIZE_MAX;
    };
    mutable EditStarts editStartCache;
    std::vector<std::pair<MfFourCC, std::vector<uint32_t>>> references;  // in type order
    std::vector<movara::movies::Bytes> trefExtras;                       // 'tref' children never interpreted
    std::unique_ptr<MfMediaRecord> media;
    MfUserDataRecord userData;
    bool hasUserData = false;
    std::vector<movara::movies::Bytes> extras;  // other 'trak' children
    std::vector<movara::movies::Bytes> edtsExtras;

    bool enabled() const { return (headerFlags & 1) != 0; }
    int64_t duration() const {
        int64_t d = 0;
        for (const auto& e : edits) d += e.duration;
        return d;
    }
};

struct MfMovieRecord {
    std::string path;  // the movie's own file; empty for a movie made in memory
    int32_t timeScale = 600;
    uint64_t creationTime = 0, modificationTime = 0;
    MfFixed preferredRate = 0x10000;
    MfFixed8 preferredVolume = 0x100;
    movara::movies::Bytes reserved = movara::movies::Bytes(10, 0);
    movara::movies::Matrix matrix = movara::movies::kIdentityMatrix;
    uint32_t previewTime = 0, previewDuration = 0, posterTime = 0;
    uint32_t selectionTime = 0, selectionDuration = 0, currentTime = 0;
    uint32_t nextTrackId = 1;
    std::vector<std::unique_ptr<MfTrackRecord>> tracks;
    MfUserDataRecord userData;
    bool hasUserData = false;
    std::vector<movara::movies::Bytes> extras;  // other 'moov' children, whole
    int32_t activeStart = -1, activeDuration = -1;
    std::map<std::string, int> readFiles;  // open descriptors of data files read
    // The identity of the movie's own file when it was read from one.
    bool ownFileKnown = false;
    uint64_t ownDevice = 0, ownInode = 0;
    int64_t authoringMdat = -1;  // offset of the open 'mdat' of a file being authored

    int64_t duration() const {
        int64_t d = 0;
        for (const auto& t : tracks) d = std::max(d, t->duration());
        return d;
    }
    MfTrackRecord* trackById(uint32_t id) const {
        for (const auto& t : tracks)
            if (t->id == id) return t.get();
        return nullptr;
    }
    ~MfMovieRecord();
};

namespace movara::movies {
using Movie = MfMovieRecord;
using Track = MfTrackRecord;
using Media = MfMediaRecord;
using UserData = MfUserDataRecord;
using DataRef = MfDataRef;
using Edit = MfTrackEdit;

// The result that mf_movie_error reports.
void setError(MfResult code);
// Records code as the last movie error and returns it: `return done(kMfParamErr);`.
inline MfResult done(MfResult code) {
    setError(code);
    return code;
}
MfResult lastError();

// Conversions between time scales, rounding to nearest.
// value * to / from, rounded to the nearest, saturated to the 64-bit range.
int64_t rescale(int64_t value, int64_t from, int64_t to);
int64_t saturate64(__int128 value);

// The media information header atom that suits a media type.
Bytes defaultInfoHeader(MfFourCC mediaType);
}  // namespace movara::movies
