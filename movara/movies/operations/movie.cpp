// Movie-level operations: life, tracks, time scale, active segment, settings
// and the movie resource.
#include <cstdlib>
#include <ctime>

#include "files/file_table.h"
#include "movara/framework.h"
#include "movara/host/movies.h"
#include "movies/atom_io/atom_io.h"
#include "movies/model/edits.h"
#include "movies/model/handle_bytes.h"
#include "movies/model/media_setup.h"

using namespace movara::movies;

namespace movara::movies {
namespace {

constexpr uint64_t kSecondsFrom1904To1970 = 2082844800ull;

// SOURCE_DATE_EPOCH (seconds since 1970, as reproducible builds use it), or -1.
int64_t sourceDateEpoch() {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (text == nullptr || *text == '\0') return -1;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // A null end cannot occur here, since strtoll sets it on each call; it points at the
    // terminator only when the whole text was a number.
    return *end == '\0' && v >= 0 && v <= 0xFFFFFFFFll - int64_t(kSecondsFrom1904To1970) ? v : -1;
}

uint64_t gCreationTime = 0;  // set by the host for the movies it makes next; 0: none

}  // namespace

// A fixed epoch replaces the clock, so repeated runs get the same time: SOURCE_DATE_EPOCH=0 gives
// 2082844800.
uint64_t now1904() {
    const int64_t fixed = sourceDateEpoch();
    return uint64_t(fixed >= 0 ? fixed : int64_t(std::time(nullptr))) + kSecondsFrom1904To1970;
}

// SOURCE_DATE_EPOCH wins even over a time set by the host; the host's time in turn wins over the
// clock.
uint64_t creationTime1904() { return gCreationTime != 0 && sourceDateEpoch() < 0 ? gCreationTime : now1904(); }

}  // namespace movara::movies

namespace movara {

void setCreationTimeOfNewMovies(uint64_t time1904) { movies::gCreationTime = time1904; }

// Null gives 0 and, unlike the mf_ getters below, leaves the last error as it was.
uint64_t movieCreationTime(MfMovie movie) { return movie != nullptr ? movie->creationTime : 0; }

}  // namespace movara

namespace {

// Sets the error both ways, so a valid movie clears what an earlier call left. A failure found
// later must therefore be set after this check.
bool checkMovie(MfMovie movie) {
    setError(movie ? kMfNoErr : kMfInvalidMovie);
    return movie != nullptr;
}

int32_t clampTime(int64_t t) { return int32_t(std::min<int64_t>(t, INT32_MAX)); }

// Values are held to the unsigned 32-bit range instead of wrapping. 300 at scale 600 becomes 500
// at scale 1000.
uint32_t rescaleU32(uint32_t v, int64_t from, int64_t to) {
    return uint32_t(std::clamp<int64_t>(rescale(v, from, to), 0, UINT32_MAX));
}

// Changes the movie's time scale, converting every movie-unit time it holds.
void retime(Movie& movie, int32_t timeScale) {
    // The old scale is kept aside because each conversion below needs it.
    const int64_t from = movie.timeScale;
    if (from == timeScale) return;
    // Of an edit only the duration is converted; its media time is in the media's own units and
    // does not depend on the movie's scale.
    for (auto& t : movie.tracks)
        for (auto& e : t->edits) e.duration = rescale(e.duration, from, timeScale);
    for (uint32_t* v : {&movie.previewTime, &movie.previewDuration, &movie.posterTime, &movie.selectionTime,
                        &movie.selectionDuration, &movie.currentTime})
        *v = rescaleU32(*v, from, timeScale);
    // Negative means no active segment is set, and that marker must pass through unscaled.
    if (movie.activeStart >= 0) movie.activeStart = int32_t(rescale(movie.activeStart, from, timeScale));
    if (movie.activeDuration >= 0) movie.activeDuration = int32_t(rescale(movie.activeDuration, from, timeScale));
    movie.timeScale = timeScale;
}

}  // namespace

namespace movara::ops {

MfResult mf_movie_error() { return lastError(); }

MfMovie mf_new_movie(int32_t flags) {
    auto* movie = new (std::nothrow) Movie();
    if (!movie) {
        setError(kMfMemFull);
        return nullptr;
    }
    // The creation time may come from the host, while the modification time is taken from the
    // current or fixed time regardless.
    movie->creationTime = creationTime1904();
    movie->modificationTime = now1904();
    setError(kMfNoErr);
    return movie;
}

// Deleting null does nothing, so disposing of a null movie reports no error, unlike the other
// calls here.
void mf_dispose_movie(MfMovie movie) {
    delete movie;
    setError(kMfNoErr);
}

int32_t mf_get_movie_track_count(MfMovie movie) {
    if (!checkMovie(movie)) return 0;
    return int32_t(movie->tracks.size());
}

MfTrack mf_get_movie_track_by_index(MfMovie movie, int32_t index) {
    if (!checkMovie(movie)) return nullptr;
    // Indexes start at 1: index 1 is tracks[0], and 0 is refused.
    if (index < 1 || size_t(index) > movie->tracks.size()) {
        setError(kMfInvalidTrack);
        return nullptr;
    }
    return movie->tracks[size_t(index - 1)].get();
}

MfTrack mf_get_movie_track_by_id(MfMovie movie, int32_t trackId) {
    if (!checkMovie(movie)) return nullptr;
    // Zero and negative ids are turned away before the cast, which would make -1 into 4294967295.
    Track* t = trackId > 0 ? movie->trackById(uint32_t(trackId)) : nullptr;
    if (!t) setError(kMfInvalidTrack);
    return t;
}

// The index counts from 1 among the matching tracks only: with video, sound, video, index 2 of
// video gives the third track. Finding none returns null with kMfNoErr still set, so callers must
// test the pointer and not the error.
MfTrack mf_find_track_by_type(MfMovie movie, int32_t index, MfFourCC mediaType, int32_t flags) {
    if (!checkMovie(movie)) return nullptr;
    const bool enabledOnly = (flags & 4) != 0;
    int32_t seen = 0;
    for (const auto& t : movie->tracks) {
        if (!t->media || t->media->type != mediaType) continue;
        if (enabledOnly && !t->enabled()) continue;
        if (++seen == index) return t.get();
    }
    return nullptr;
}

int32_t mf_get_movie_time_scale(MfMovie movie) {
    if (!checkMovie(movie)) return 0;
    return movie->timeScale;
}

void mf_set_movie_time_scale(MfMovie movie, int32_t timeScale) {
    if (!checkMovie(movie)) return;
    // The scale must stay positive, since later conversions divide by it.
    if (timeScale <= 0) {
        setError(kMfParamErr);
        return;
    }
    retime(*movie, timeScale);
}

int32_t mf_get_movie_duration(MfMovie movie) {
    if (!checkMovie(movie)) return 0;
    return clampTime(movie->duration());
}

void mf_get_movie_active_segment(MfMovie movie, int32_t* start, int32_t* duration) {
    if (!checkMovie(movie)) return;
    if (start) *start = movie->activeStart;
    if (duration) *duration = movie->activeDuration;
}

void mf_set_movie_active_segment(MfMovie movie, int32_t start, int32_t duration) {
    if (!checkMovie(movie)) return;
    // A start of -1 clears the segment whatever the duration is. Both fields become -1 together,
    // the state retime leaves alone.
    if (start == -1) {
        movie->activeStart = movie->activeDuration = -1;
        return;
    }
    // On a refusal the segment set before stays in force.
    if (start < 0 || duration < 0) {
        setError(kMfParamErr);
        return;
    }
    movie->activeStart = start;
    movie->activeDuration = duration;
}

MfUserData mf_get_movie_user_data(MfMovie movie) {
    if (!checkMovie(movie)) return nullptr;
    // The pointer leads into the movie itself, so it must not be used after the movie is disposed
    // of.
    return &movie->userData;
}

MfFixed mf_get_movie_preferred_rate(MfMovie movie) {
    if (!checkMovie(movie)) return 0;
    return movie->preferredRate;
}

MfResult mf_copy_movie_settings(MfMovie source, MfMovie destination) {
    if (!source || !destination) {
        setError(kMfInvalidMovie);
        return kMfInvalidMovie;
    }
    // Copying a movie onto itself succeeds without touching it.
    if (source == destination) {
        setError(kMfNoErr);
        return kMfNoErr;
    }
    Movie& s = *source;
    Movie& d = *destination;
    // This comes first: the times copied below are in the source's units, and the destination's
    // own edits must be in the same scale. Going from 600 to 1000, an edit of 300 becomes 500. The
    // destination's active segment is converted too, but not replaced by the source's.
    retime(d, s.timeScale);
    d.preferredRate = s.preferredRate;
    d.preferredVolume = s.preferredVolume;
    d.reserved = s.reserved;
    d.matrix = s.matrix;
    d.previewTime = s.previewTime;
    d.previewDuration = s.previewDuration;
    d.posterTime = s.posterTime;
    d.selectionTime = s.selectionTime;
    d.selectionDuration = s.selectionDuration;
    d.currentTime = s.currentTime;
    d.userData = s.userData;
    d.hasUserData = s.hasUserData;
    d.extras = s.extras;
    setError(kMfNoErr);
    return kMfNoErr;
}

MfResult mf_serialize_movie_to_handle(MfMovie movie, MfHandle handle) {
    if (!checkMovie(movie)) return kMfInvalidMovie;
    // Both paths are the movie's own, as no output file is known here; mf_write_movie_resource
    // passes its target as the second.
    Bytes moov = writeMovie(*movie, WriteContext{movie->path, movie->path});
    MfResult err = setHandleBytes(handle, moov.data(), moov.size());
    setError(err);
    return err;
}

MfResult mf_write_movie_resource(MfMovie movie, int16_t refNum, int32_t offset, int32_t maxSize) {
    if (!checkMovie(movie)) return kMfInvalidMovie;
    // The first error is kept: each later step runs only while err is still kMfNoErr, and the end
    // reports it once.
    MfResult err = kMfNoErr;
    const std::string target = files::pathForRefNum(refNum);
    if (target.empty())
        err = kMfFileNotOpen;
    else if (offset < 0)
        err = kMfParamErr;
    // A track without a sample description cannot be read back: its samples
    // were lost on the way, so the resource is not written at all.
    for (const auto& t : movie->tracks)
        if (!err && t->media && t->media->table.descriptions.empty()) err = kMfInvalidMedia;
    Bytes moov;
    if (!err) {
        // The resource is built whole in memory, so its size is checked before the output file is
        // positioned or written.
        moov = writeMovie(*movie, WriteContext{movie->path, target});
        // A maxSize of zero or less sets no limit of the caller's; the 32-bit limit below still
        // holds, because the write count is an int32_t.
        if (maxSize > 0 && moov.size() > size_t(maxSize))
            err = kMfDiskFull;
        else if (moov.size() > size_t(INT32_MAX))
            err = kMfFileTooLarge;
    }
    if (!err) err = mf_file_set_position(refNum, 1, offset);
    if (!err) {
        // Until the file is closed its resource is typed 'skip': a file cut
        // short (the writer killed) does not read as a movie.
        const MfFourCC type = readBigEndian32(moov.data() + 4);
        // The type follows the atom's 4-byte size, hence offset 4. The real type must be read out
        // before it is overwritten.
        writeBigEndian32(moov.data() + 4, mfFourCC("skip"));
        int32_t count = int32_t(moov.size());
        err = mf_file_write(refNum, &count, moov.data());
        // The count goes in as the bytes wanted and is compared afterwards, so a short write
        // reported without an error still fails.
        if (!err && count != int32_t(moov.size())) err = kMfIOErr;
        // The real type is queued only after a full write, so a failed one leaves 'skip' in place.
        // For a resource at offset 100 it goes to byte 104.
        if (!err) files::writeFourCCAtClose(refNum, uint32_t(offset) + 4, type);
    }
    setError(err);
    return err;
}

}  // namespace movara::ops
