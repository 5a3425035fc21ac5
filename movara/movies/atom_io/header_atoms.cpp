// 'mvhd', 'tkhd', 'mdhd' and 'hdlr': the fixed-layout header atoms.
#include <climits>

#include "movies/atom_io/atom_io.h"

namespace movara::movies {
namespace {

void readMatrix(Reader& in, Matrix& m) {
    for (auto& v : m) v = in.u32("matrix");
}
void writeMatrix(Writer& out, const Matrix& m) {
    for (uint32_t v : m) out.u32(v);
}
// The writers here emit the 32-bit layout even for values read from a 64-bit one. Saturating keeps
// a large value large: 0x100000005 becomes 0xFFFFFFFF, where a plain cast would give 5.
uint32_t clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

}  // namespace

// Version 1 widens the two dates and the duration to 64 bits but leaves the time scale at 32. From
// the preferred rate on, both versions share one layout. The duration is read to move past it.
void readMovieHeader(Reader in, Movie& movie) {
    FullHeader h = readFullHeader(in, "'mvhd'");
    uint64_t duration = 0;
    if (h.version == 1) {
        movie.creationTime = in.u64("'mvhd'");
        movie.modificationTime = in.u64("'mvhd'");
        movie.timeScale = int32_t(in.u32("'mvhd'"));
        duration = in.u64("'mvhd'");
    } else {
        movie.creationTime = in.u32("'mvhd'");
        movie.modificationTime = in.u32("'mvhd'");
        movie.timeScale = int32_t(in.u32("'mvhd'"));
        duration = in.u32("'mvhd'");
    }
    (void)duration;  // follows from the tracks
    // The cast to int32_t makes 0x80000000 and above negative, so this one test rejects those
    // values as well as zero. readTrack relies on a positive scale when it rescales edits.
    if (movie.timeScale <= 0) fail("movie time scale out of range");
    movie.preferredRate = MfFixed(in.u32("'mvhd'"));
    movie.preferredVolume = MfFixed8(in.u16("'mvhd'"));
    movie.reserved = in.bytes(10, "'mvhd'");
    readMatrix(in, movie.matrix);
    movie.previewTime = in.u32("'mvhd'");
    movie.previewDuration = in.u32("'mvhd'");
    movie.posterTime = in.u32("'mvhd'");
    movie.selectionTime = in.u32("'mvhd'");
    movie.selectionDuration = in.u32("'mvhd'");
    movie.currentTime = in.u32("'mvhd'");
    movie.nextTrackId = in.u32("'mvhd'");
}

void writeMovieHeader(Writer& out, const Movie& movie) {
    size_t at = out.beginFull(mfFourCC("mvhd"));
    out.u32(clamp32(movie.creationTime));
    out.u32(clamp32(movie.modificationTime));
    out.u32(uint32_t(movie.timeScale));
    // Taken from the model as it stands now, since readMovieHeader discards the stored figure.
    out.u32(clamp32(uint64_t(movie.duration())));
    out.u32(uint32_t(movie.preferredRate));
    out.u16(uint16_t(movie.preferredVolume));
    out.raw(movie.reserved);
    writeMatrix(out, movie.matrix);
    out.u32(movie.previewTime);
    out.u32(movie.previewDuration);
    out.u32(movie.posterTime);
    out.u32(movie.selectionTime);
    out.u32(movie.selectionDuration);
    out.u32(movie.currentTime);
    // The stored value may lag behind the tracks, so it is raised past the highest ID: a stored 3
    // with tracks 1, 2 and 7 is written as 8.
    uint32_t next = movie.nextTrackId;
    for (const auto& t : movie.tracks) next = std::max(next, t->id + 1);
    out.u32(next);
    out.end(at);
}

void readTrackHeader(Reader in, Track& track) {
    FullHeader h = readFullHeader(in, "'tkhd'");
    track.headerFlags = h.flags;
    if (h.version == 1) {
        track.creationTime = in.u64("'tkhd'");
        track.modificationTime = in.u64("'tkhd'");
        track.id = in.u32("'tkhd'");
        // Passes over a reserved word and the duration, which is 8 bytes here and 4 in the other
        // branch. writeTrackHeader computes the duration afresh.
        in.skip(4 + 8, "'tkhd'");
    } else {
        track.creationTime = in.u32("'tkhd'");
        track.modificationTime = in.u32("'tkhd'");
        track.id = in.u32("'tkhd'");
        in.skip(4 + 4, "'tkhd'");
    }
    in.skip(8, "'tkhd'");
    track.layer = int16_t(in.u16("'tkhd'"));
    track.alternateGroup = int16_t(in.u16("'tkhd'"));
    track.volume = MfFixed8(in.u16("'tkhd'"));
    in.skip(2, "'tkhd'");
    readMatrix(in, track.matrix);
    track.width = MfFixed(in.u32("'tkhd'"));
    track.height = MfFixed(in.u32("'tkhd'"));
    // Tested after the whole header is read, so a truncated atom is reported as such first.
    if (track.id == 0) fail("track ID 0");
}

void writeTrackHeader(Writer& out, const Track& track) {
    size_t at = out.beginFull(mfFourCC("tkhd"), 0, track.headerFlags);
    out.u32(clamp32(track.creationTime));
    out.u32(clamp32(track.modificationTime));
    out.u32(track.id);
    out.u32(0);
    out.u32(clamp32(uint64_t(track.duration())));
    out.zeros(8);
    out.u16(uint16_t(track.layer));
    out.u16(uint16_t(track.alternateGroup));
    out.u16(uint16_t(track.volume));
    out.u16(0);
    writeMatrix(out, track.matrix);
    out.u32(uint32_t(track.width));
    out.u32(uint32_t(track.height));
    out.end(at);
}

// The stored duration is skipped in both versions because the sample table determines it;
// writeMediaHeader takes it from there.
void readMediaHeader(Reader in, Media& media) {
    FullHeader h = readFullHeader(in, "'mdhd'");
    if (h.version == 1) {
        media.creationTime = in.u64("'mdhd'");
        media.modificationTime = in.u64("'mdhd'");
        media.timeScale = int32_t(in.u32("'mdhd'"));
        in.skip(8, "'mdhd'");
    } else {
        media.creationTime = in.u32("'mdhd'");
        media.modificationTime = in.u32("'mdhd'");
        media.timeScale = int32_t(in.u32("'mdhd'"));
        in.skip(4, "'mdhd'");
    }
    if (media.timeScale <= 0) fail("media time scale out of range");
    media.language = in.u16("'mdhd'");
    media.quality = in.u16("'mdhd'");
}

void writeMediaHeader(Writer& out, const Media& media) {
    size_t at = out.beginFull(mfFourCC("mdhd"));
    out.u32(clamp32(media.creationTime));
    out.u32(clamp32(media.modificationTime));
    out.u32(uint32_t(media.timeScale));
    out.u32(clamp32(media.table.duration()));
    out.u16(media.language);
    out.u16(media.quality);
    out.end(at);
}

// The name comes in two forms, told apart by its first byte. In 05 'Video' six bytes remain and
// the first equals 5, so it is counted. In 'Video' plus a zero, the first byte is 86, not 5, so
// the text runs up to the zero. A lone zero byte counts as an empty name.
Handler readHandler(Reader in) {
    readFullHeader(in, "'hdlr'");
    Handler h;
    h.componentType = in.u32("'hdlr'");
    h.subtype = in.u32("'hdlr'");
    h.manufacturer = in.u32("'hdlr'");
    in.skip(8, "'hdlr'");
    // Counted when the first byte is the length of the rest; otherwise zero-terminated.
    size_t rest = in.remaining();
    if (rest > 0) {
        const uint8_t* p = in.cursor();
        if (size_t(p[0]) == rest - 1) {
            h.name.assign(p + 1, p + rest);
        } else {
            size_t n = 0;
            while (n < rest && p[n] != 0) ++n;
            // The limit of 255 matches the single count byte that writeHandler puts before the
            // name.
            h.name.assign(p, p + std::min<size_t>(n, 255));
        }
    }
    return h;
}

// The name is written in the counted form whichever form it was read in. Nothing follows it, so
// the count equals the bytes left and readHandler recognises it by its first test.
void writeHandler(Writer& out, const Handler& h) {
    size_t at = out.beginFull(mfFourCC("hdlr"));
    out.u32(h.componentType);
    out.u32(h.subtype);
    out.u32(h.manufacturer);
    out.u32(0);
    out.u32(0);
    size_t n = std::min<size_t>(h.name.size(), 255);
    out.u8(uint8_t(n));
    out.raw(h.name.data(), n);
    out.end(at);
}

}  // namespace movara::movies
