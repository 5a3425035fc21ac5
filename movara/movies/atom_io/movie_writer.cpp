// The whole 'moov' atom, children in the customary order: header, atoms
// carried through, tracks, user data.
#include "movies/atom_io/atom_io.h"

namespace movara::movies {
namespace {

// Each begin returns a mark that the matching end takes. The outer atom is ended after its
// children, so that their bytes count as its content: minf closes before mdia.
void writeMedia(Writer& out, const Media& media, const WriteContext& context) {
    size_t mdia = out.begin(mfFourCC("mdia"));
    writeMediaHeader(out, media);
    writeHandler(out, Handler{mfFourCC("mhlr"), media.type, media.handlerManufacturer, media.handlerName});
    for (const auto& x : media.mdiaExtras) out.raw(x);
    size_t minf = out.begin(mfFourCC("minf"));
    // An empty infoHeader is replaced by a default chosen from the media type.
    out.raw(media.infoHeader.empty() ? defaultInfoHeader(media.type) : media.infoHeader);
    if (media.hasDataHandler)
        writeHandler(out, Handler{mfFourCC("dhlr"), media.dataHandlerSubtype, media.dataHandlerManufacturer,
                                  media.dataHandlerName});
    writeDataInformation(out, media, context);
    for (const auto& x : media.minfExtras) out.raw(x);
    writeSampleTable(out, media.table);
    out.end(minf);
    out.end(mdia);
}

void writeTrack(Writer& out, const Track& track, const WriteContext& context) {
    size_t trak = out.begin(mfFourCC("trak"));
    writeTrackHeader(out, track);
    writeEdits(out, track);
    writeTrackReferences(out, track);
    for (const auto& x : track.extras) out.raw(x);
    if (track.media) writeMedia(out, *track.media, context);
    // Either condition is enough: the flag keeps a 'udta' without items, and items are written
    // even when the flag is not set.
    if (track.hasUserData || !track.userData.items.empty()) writeUserData(out, track.userData);
    out.end(trak);
}

// About the bytes of the tracks' tables and edits, the bulk of a large resource.
size_t tableBytes(const Movie& movie) {
    // The total only sizes the writer's first reservation. A movie of one track with 2 edits, 10
    // 'stts' entries and 100 sample sizes gives 4096 + 512 + 24 + 80 + 400 = 5112.
    size_t n = 4096;
    for (const auto& t : movie.tracks) {
        n += 512 + 12 * t->edits.size();
        if (!t->media) continue;
        const SampleTable& s = t->media->table;
        // The factors are the bytes writeSampleTable emits per entry. Chunk offsets count 8 each,
        // the 'co64' width, which is twice what 'stco' needs.
        n += 8 * s.stts.size() + 8 * s.ctts.size() + 4 * s.stss.size() + 12 * s.stsc.size() + 4 * s.sizes.size() +
             8 * s.chunkOffsets.size();
        for (const auto& d : s.descriptions) n += d.size();
    }
    return n;
}

}  // namespace

Bytes writeMovie(const Movie& movie, const WriteContext& context) {
    Writer out;
    out.reserve(tableBytes(movie));
    size_t moov = out.begin(mfFourCC("moov"));
    writeMovieHeader(out, movie);
    for (const auto& x : movie.extras) out.raw(x);
    for (const auto& t : movie.tracks) writeTrack(out, *t, context);
    if (movie.hasUserData || !movie.userData.items.empty()) writeUserData(out, movie.userData);
    out.end(moov);
    // Moves the buffer out instead of copying it.
    return std::move(out.bytes());
}

}  // namespace movara::movies
