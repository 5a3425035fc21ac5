// The 'moov' tree: 'trak', 'mdia', 'minf' and their children. Children the
// model does not interpret are kept whole, in order, per parent.
#include "movies/atom_io/atom_io.h"
#include "movies/model/limits.h"

namespace movara::movies {
namespace {

// Past any media: sample durations sum to at most 2^31 - 1.
constexpr int64_t kMaxEditMediaSpan = int64_t(1) << 40;

// Fills the media from its 'minf' children in whatever order they come. The 'hdlr' found here
// describes the data handler and goes to separate fields from the one readMedia finds a level up.
void readMediaInformation(Reader in, Media& media) {
    AtomIterator it(in);
    AtomView atom;
    bool haveTable = false;
    while (it.next(atom)) {
        switch (atom.type) {
            case mfFourCC("vmhd"):
            case mfFourCC("smhd"):
            case mfFourCC("gmhd"):
            case mfFourCC("nmhd"):
            case mfFourCC("hmhd"):
                // The model has room for one information header; further ones join the extras so
                // that they are not lost.
                if (media.infoHeader.empty())
                    media.infoHeader = atom.whole();
                else
                    media.minfExtras.push_back(atom.whole());
                break;
            case mfFourCC("hdlr"): {
                Handler h = readHandler(atom.payload());
                media.hasDataHandler = true;
                media.dataHandlerSubtype = h.subtype;
                media.dataHandlerManufacturer = h.manufacturer;
                media.dataHandlerName = h.name;
                break;
            }
            case mfFourCC("dinf"):
                readDataInformation(atom.payload(), media);
                break;
            case mfFourCC("stbl"):
                // A second table would be read into one already filled.
                if (haveTable) fail("duplicate 'stbl'");
                haveTable = true;
                readSampleTable(atom.payload(), media.table);
                break;
            default:
                media.minfExtras.push_back(atom.whole());
        }
    }
}

void readMedia(Reader in, Media& media) {
    AtomIterator it(in);
    AtomView atom;
    bool haveHeader = false;
    // Cleared before the walk, so it ends up true only if a 'minf' held an 'hdlr'.
    media.hasDataHandler = false;
    while (it.next(atom)) {
        switch (atom.type) {
            case mfFourCC("mdhd"):
                readMediaHeader(atom.payload(), media);
                haveHeader = true;
                break;
            case mfFourCC("hdlr"): {
                Handler h = readHandler(atom.payload());
                media.handlerType = h.componentType;
                media.type = h.subtype;
                media.handlerManufacturer = h.manufacturer;
                media.handlerName = h.name;
                break;
            }
            case mfFourCC("minf"):
                readMediaInformation(atom.payload(), media);
                break;
            default:
                media.mdiaExtras.push_back(atom.whole());
        }
    }
    // Checked after the walk because 'mdhd' may stand anywhere among its siblings. Past this point
    // the time scale is known to be positive.
    if (!haveHeader) fail("media without 'mdhd'");
}

// Needs movie.timeScale to be set already. The edits are completed after the walk, since 'edts'
// can precede the 'mdia' that supplies the media's time scale.
void readTrack(Reader in, Movie& movie, Track& track) {
    AtomIterator it(in);
    AtomView atom;
    bool haveHeader = false, haveEdits = false;
    while (it.next(atom)) {
        switch (atom.type) {
            case mfFourCC("tkhd"):
                if (haveHeader) fail("duplicate 'tkhd'");
                readTrackHeader(atom.payload(), track);
                haveHeader = true;
                break;
            case mfFourCC("edts"):
                if (haveEdits) fail("duplicate 'edts'");
                haveEdits = true;
                readEdits(atom.payload(), track);
                break;
            case mfFourCC("tref"):
                readTrackReferences(atom.payload(), track);
                break;
            case mfFourCC("mdia"):
                if (track.media) fail("duplicate 'mdia'");
                track.media = std::make_unique<Media>();
                // The back pointer stays valid when readMovie stores the track, because only the
                // owning pointer moves and the Track itself stays where it is.
                track.media->track = &track;
                readMedia(atom.payload(), *track.media);
                break;
            case mfFourCC("udta"):
                track.hasUserData = true;
                readUserData(atom.payload(), track.userData);
                break;
            default:
                track.extras.push_back(atom.whole());
        }
    }
    if (!haveHeader) fail("track without 'tkhd'");
    // Without a media the movie's own scale is used, which leaves the durations unscaled.
    const int64_t mediaScale = track.media ? track.media->timeScale : movie.timeScale;
    for (Edit& e : track.edits) {
        // An empty edit plays no media, so it gets no media length.
        if (e.mediaTime < 0) continue;
        // Media durations fit in 32 bits; a product past that is kept in range
        // rather than overflowing (rate times a rescaled duration).
        const __int128 d = __int128(rescale(e.duration, movie.timeScale, mediaScale)) * e.rate / 0x10000;
        // An edit of 600 at movie scale 600, over a media of scale 44100 at rate 0x8000 (one
        // half), covers 44100 / 2 = 22050 media units. The bound applies on both sides because a
        // negative rate gives a negative length.
        e.mediaDuration = saturate64(std::max<__int128>(-kMaxEditMediaSpan, std::min<__int128>(d, kMaxEditMediaSpan)));
    }
    // Without edits a track plays its whole media from time 0.
    if (!haveEdits && track.media && track.media->table.duration() > 0) {
        // This depends on 'edts' being absent, not on the list being empty, so a file with an
        // empty 'edts' keeps its empty list. A media of 441000 units at 44100 gets an edit lasting
        // 6000 at movie scale 600, from media time 0 at rate 1.0.
        int64_t d = int64_t(track.media->table.duration());
        track.edits.push_back({rescale(d, mediaScale, movie.timeScale), 0, 0x10000, d});
    }
}

}  // namespace

// Works in three steps: swap in a compressed movie if there is one, read the movie-level children,
// then read the tracks.
std::unique_ptr<Movie> readMovie(Reader in) {
    auto movie = std::make_unique<Movie>();
    bool haveHeader = false;
    // A compressed movie resource is parsed in place of the outer one.
    AtomIterator first(in);
    AtomView atom;
    // Declared out here because the readers made later, those in tracks included, point into these
    // bytes; it must outlive the last readTrack call.
    Bytes inflated;
    while (first.next(atom)) {
        if (atom.type == mfFourCC("cmov")) {
            inflated = inflateCompressedMovie(atom.payload());
            Reader whole(inflated.data(), inflated.size());
            AtomIterator inner(whole);
            AtomView moov;
            if (!inner.next(moov) || moov.type != mfFourCC("moov")) fail("compressed movie resource is not a 'moov'");
            in = moov.payload();
            // The inner movie is searched before it is accepted, which limits compression to one
            // level.
            AtomIterator check(in);
            AtomView c;
            while (check.next(c))
                if (c.type == mfFourCC("cmov")) fail("nested compressed movie resource");
            // The rest of the outer payload is ignored, since 'in' now covers the inner movie.
            break;
        }
    }
    // Tracks are set aside and parsed after the loop because a 'trak' may come before the 'mvhd'
    // whose time scale readTrack needs.
    std::vector<Reader> tracks;
    AtomIterator it(in);
    while (it.next(atom)) {
        switch (atom.type) {
            case mfFourCC("mvhd"):
                if (haveHeader) fail("duplicate 'mvhd'");
                readMovieHeader(atom.payload(), *movie);
                haveHeader = true;
                break;
            case mfFourCC("trak"):
                tracks.push_back(atom.payload());
                break;
            case mfFourCC("udta"):
                movie->hasUserData = true;
                readUserData(atom.payload(), movie->userData);
                break;
            default:
                movie->extras.push_back(atom.whole());
        }
    }
    if (!haveHeader) fail("movie without 'mvhd'");
    uint64_t samples = 0;
    for (Reader& r : tracks) {
        auto track = std::make_unique<Track>();
        track->movie = movie.get();
        readTrack(r, *movie, *track);
        if (track->media) samples += track->media->table.sampleCount;
        // The total is tested after each track, so reading stops at the first one that exceeds the
        // limit.
        if (samples > kMaxMovieSamples)
            fail("the movie's tracks hold more than " + std::to_string(kMaxMovieSamples) + " samples",
                 kMfLimitExceeded);
        // Must come before the push, or the track would find itself.
        if (movie->trackById(track->id)) fail("duplicate track ID");
        movie->tracks.push_back(std::move(track));
    }
    // Keeps the next ID above those in use: tracks 1 and 4 with a stored 2 give 5.
    for (const auto& t : movie->tracks) movie->nextTrackId = std::max(movie->nextTrackId, t->id + 1);
    return movie;
}

}  // namespace movara::movies
