// Movie files: the top-level atom walk, opening, authoring and copying.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "base/handle_guard.h"
#include "base/posix_io.h"
#include "movara/alias.h"
#include "movara/host/movies.h"
#include "movies/atom_io/atom_io.h"
#include "movies/file_io/data_files.h"
#include "movies/model/edits.h"
#include "movies/model/handle_bytes.h"
#include "movies/model/limits.h"

using namespace movara::movies;
namespace base = movara::base;

namespace {

// Falls back to the path as given when it does not resolve. The resolved form is what openDataFile
// compares data references with.
std::string absolute(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    return path;
}

// Walks the top-level atoms; sizes 1 (64-bit) and 0 (to the end) included.
void scanTopLevel(int fd, uint64_t fileSize, movara::MovieFileLayout& layout) {
    layout.fileSize = fileSize;
    bool haveMovie = false;
    uint64_t pos = 0;
    // Headers are read through a window of the file, so that many small atoms
    // cost one read per window rather than one each.
    std::vector<uint8_t> window(size_t(std::min<uint64_t>(fileSize, 1 << 16)));
    // With both at zero the first header lies outside the window and makes it load.
    uint64_t windowStart = 0, windowLength = 0;
    // A tail of fewer than 8 bytes is ignored. The subtraction cannot wrap, because the size
    // checks below keep pos within fileSize.
    while (fileSize - pos >= 8) {
        const size_t want = size_t(std::min<uint64_t>(16, fileSize - pos));
        // In a file of 100000 bytes the window holds 65536. A header at 65530 would need bytes up
        // to 65546, so the window is loaded again from 65530 and then holds the remaining 34470
        // bytes.
        if (pos < windowStart || pos + want > windowStart + windowLength) {
            windowStart = pos;
            windowLength = std::min<uint64_t>(window.size(), fileSize - pos);
            if (base::readAt(fd, pos, window.data(), size_t(windowLength))) fail("cannot read the file", kMfIOErr);
        }
        const uint8_t* h = window.data() + (pos - windowStart);
        uint64_t size = readBigEndian32(h);
        const MfFourCC type = readBigEndian32(h + 4);
        uint64_t header = 8;
        if (size == 1) {
            if (want < 16) fail("truncated 64-bit atom size at the end of the file");
            size = readBigEndian64(h + 8);
            header = 16;
        } else if (size == 0) {
            size = fileSize - pos;
        }
        // Also makes the walk advance by at least 8 bytes each time, so the loop ends.
        if (size < header) fail("top-level atom " + quotedFourCC(type) + " smaller than its header");
        // Compared by subtraction, since pos + size could overflow with a 64-bit size from the
        // file.
        if (size > fileSize - pos) fail("top-level atom " + quotedFourCC(type) + " runs past the end of the file");
        if (layout.atoms.size() >= kMaxTopLevelAtoms)
            fail("the file holds more than " + std::to_string(kMaxTopLevelAtoms) + " top-level atoms",
                 kMfLimitExceeded);
        layout.atoms.push_back({type, pos, size});
        // The first 'moov' is the movie; later ones are only listed in the layout.
        if (type == mfFourCC("moov") && !haveMovie) {
            haveMovie = true;
            layout.moovOffset = pos;
            layout.moovSize = size;
        }
        pos += size;
    }
    if (!haveMovie) fail("no movie resource ('moov') in the file");
}

// Sample data of self-referencing chunks must lie inside the file.
void checkChunksInFile(const Movie& movie, uint64_t fileSize) {
    for (const auto& t : movie.tracks) {
        if (!t->media) continue;
        const Media& m = *t->media;
        const SampleTable& table = m.table;
        bool bad = false;
        table.forEachChunk([&](uint32_t chunk, uint32_t first, uint32_t count, uint32_t desc) {
            // The callback cannot end the walk, so once bad is set the remaining chunks are passed
            // over and the failure is raised after it.
            if (bad) return;
            uint16_t ref = readBigEndian16(table.descriptions[desc - 1].data() + 14);
            if (ref == 0 || ref > m.dataRefs.size()) {
                bad = true;
                return;
            }
            // Chunks in other files are not measured here; readData reports it when such a file is
            // too short.
            if (!m.dataRefs[ref - 1].isSelf()) return;
            const uint64_t offset = table.chunkOffsets[chunk];
            const uint64_t bytes = table.bytesOf(first, count);
            // Two comparisons instead of a sum that could overflow. In a file of 1000 bytes, 200
            // bytes at offset 900 are bad because only 100 remain.
            if (offset > fileSize || bytes > fileSize - offset) bad = true;
        });
        if (bad)
            fail("sample data of track " + std::to_string(t->id) +
                 " past the end of the file or of its data references");
    }
}

// Shared by opening and inspecting: with a null movie it stops once the layout is filled. The atom
// code reports errors by throwing, and the handlers at the end turn them into a result and a
// detail text.
MfResult parseFile(const std::string& path, movara::MovieFileLayout& layout, std::unique_ptr<Movie>* movie,
                   std::string* detail) {
    // Without blocking: a FIFO given as a movie is refused, not waited on.
    base::FileDescriptor f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!f) {
        if (detail) *detail = "cannot open the file";
        return base::resultFromErrno(errno);
    }
    struct stat st {};
    if (fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (detail) *detail = "not a regular file";
        return kMfBadDataFile;
    }
    try {
        scanTopLevel(f.get(), uint64_t(st.st_size), layout);
        // Checked before the buffer is allocated, because the size comes from the file.
        if (layout.moovSize > kMaxMovieResource)
            fail("the movie resource holds " + std::to_string(layout.moovSize) + " bytes, past the limit of " +
                     std::to_string(kMaxMovieResource),
                 kMfLimitExceeded);
        Bytes moov(size_t(layout.moovSize));
        if (base::readAt(f.get(), layout.moovOffset, moov.data(), moov.size()))
            fail("cannot read the movie resource", kMfIOErr);
        Reader whole(moov.data(), moov.size());
        AtomIterator it(whole);
        AtomView atom;
        // The buffer holds the 'moov' with its header, so one step yields the atom itself and its
        // payload leads to the children.
        it.next(atom);
        Reader payload = atom.payload();
        AtomIterator children(payload);
        AtomView child;
        while (children.next(child))
            if (child.type == mfFourCC("cmov")) layout.compressed = true;
        if (movie) {
            *movie = readMovie(payload);
            (*movie)->path = absolute(path);
            // Runs before the descriptor is handed to the movie, so a failure here still closes
            // the file through f.
            checkChunksInFile(**movie, uint64_t(st.st_size));
            // Samples in the movie's own file are read through the descriptor
            // it was parsed from: the file read is the file checked.
            (*movie)->ownFileKnown = true;
            (*movie)->ownDevice = uint64_t(st.st_dev);
            (*movie)->ownInode = uint64_t(st.st_ino);
            (*movie)->readFiles[(*movie)->path] = f.release();
        }
    } catch (const movara::Status& e) {
        if (detail) *detail = e.message;
        return e.code;
    } catch (const std::bad_alloc&) {
        if (detail) *detail = "out of memory";
        return kMfMemFull;
    }
    return kMfNoErr;
}

// Two empty atoms of 8 bytes, with the 'mdat' at offset 8 and sample data from offset 16. The
// 'mdat' size of 8 is provisional until closeMovieFile replaces it.
const uint8_t kWideAndMdat[16] = {0, 0, 0, 8, 'w', 'i', 'd', 'e', 0, 0, 0, 8, 'm', 'd', 'a', 't'};

// Writes the 'mdat' size of a file begun with kWideAndMdat, then the 'moov' at its end.
MfResult closeMovieFile(int fd, const Movie& movie, int64_t mdat) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return base::resultFromErrno(errno);
    const uint64_t end = uint64_t(st.st_size);
    // Everything from the 'mdat' header to the end of the file counts as its content: a file of
    // 1016 bytes with the 'mdat' at 8 gives 1008.
    const uint64_t size = end - uint64_t(mdat);
    uint8_t h[16];
    if (size <= UINT32_MAX) {
        writeBigEndian32(h, uint32_t(size));
        if (MfResult err = base::writeAt(fd, uint64_t(mdat), h, 4)) return err;
    } else {
        // The 'wide' before the 'mdat' makes room for a 64-bit size.
        writeBigEndian32(h, 1);
        writeBigEndian32(h + 4, mfFourCC("mdat"));
        // The 16-byte header starts 8 bytes earlier, over the 'wide', so the atom grows by 8 while
        // the samples and their chunk offsets stay put. A size of 0x100000000 is written as
        // 0x100000008: 1 in the upper half, 8 in the lower.
        writeBigEndian32(h + 8, uint32_t((size + 8) >> 32));
        writeBigEndian32(h + 12, uint32_t(size + 8));
        if (MfResult err = base::writeAt(fd, uint64_t(mdat - 8), h, 16)) return err;
    }
    Bytes moov = writeMovie(movie, WriteContext{movie.path, movie.path});
    // Written after the samples, at the old end of the file, so the size of the 'moov' does not
    // shift any chunk offset.
    if (MfResult err = base::writeAt(fd, end, moov.data(), moov.size())) return err;
    return kMfNoErr;
}

}  // namespace

namespace movara {

MfResult openMovieFile(const std::string& path, MfMovie* movie, std::string* detail) {
    if (!movie) return kMfParamErr;
    *movie = nullptr;
    MovieFileLayout layout;
    std::unique_ptr<Movie> m;
    MfResult err = parseFile(path, layout, &m, detail);
    // On success the caller owns the movie. On failure m destroys whatever was built, and *movie
    // stays null.
    if (!err) *movie = m.release();
    setError(err);
    return err;
}

MfResult openMovieFile(const std::string& path, MfMovie* movie) { return openMovieFile(path, movie, nullptr); }

// On failure the layout may be partly filled, with the atoms found before the error.
MfResult inspectMovieFile(const std::string& path, MovieFileLayout* layout, std::string* detail) {
    if (!layout) return kMfParamErr;
    *layout = MovieFileLayout{};
    return parseFile(path, *layout, nullptr, detail);
}

// An existing file at the path is emptied. The movie comes back in its authoring state, to be
// completed by finishMovieFile, and the descriptor used here closes on return.
MfResult createMovieFile(const std::string& path, MfMovie* movie, MfHandle* dataRef) {
    if (!movie) return kMfParamErr;
    *movie = nullptr;
    if (dataRef) *dataRef = nullptr;
    base::FileDescriptor f(::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644));
    if (!f) return base::resultFromErrno(errno);
    if (MfResult err = base::writeAt(f.get(), 0, kWideAndMdat, sizeof kWideAndMdat)) return err;
    MfMovie m = ops::mf_new_movie(0);
    if (!m) return ops::mf_movie_error();
    // Resolved only after the file was created, since realpath needs it to exist.
    m->path = absolute(path);
    // The offset of the 'mdat' in kWideAndMdat. A value of 0 or more marks a movie still being
    // authored.
    m->authoringMdat = 8;
    if (dataRef) {
        *dataRef = newHandleWith(makeAliasRecord(m->path));
        if (!*dataRef) {
            delete m;
            return kMfMemFull;
        }
    }
    *movie = m;
    return kMfNoErr;
}

MfResult finishMovieFile(MfMovie movie) {
    if (!movie) return kMfInvalidMovie;
    if (movie->authoringMdat < 0) return kMfParamErr;
    base::FileDescriptor f(::open(movie->path.c_str(), O_RDWR | O_CLOEXEC));
    if (!f) return base::resultFromErrno(errno);
    MfResult err = closeMovieFile(f.get(), *movie, movie->authoringMdat);
    // Marks the file as finished, so a second call returns kMfParamErr.
    if (!err) movie->authoringMdat = -1;
    closeDataFiles(*movie);
    return err;
}

// Works on a copy of the model: the samples are copied chunk by chunk into one new 'mdat', the
// copy's tables are pointed at them, and closeMovieFile completes the file. The source movie is
// only read, and the copy opens descriptors of its own.
MfResult saveMovieAs(MfMovie movie, const std::string& path) {
    if (!movie) return kMfInvalidMovie;
    // A deep copy of the model: its own bytes read back.
    std::unique_ptr<Movie> copy;
    try {
        Bytes moov = writeMovie(*movie, WriteContext{movie->path, movie->path});
        Reader whole(moov.data(), moov.size());
        AtomIterator it(whole);
        AtomView atom;
        it.next(atom);
        copy = readMovie(atom.payload());
    } catch (const movara::Status& e) {
        return e.code;
    }
    // The path and file identity are needed while copying: relative to them openDataFile
    // recognizes the source movie's own file and checks that it is still the same one.
    copy->path = movie->path;
    copy->ownFileKnown = movie->ownFileKnown;
    copy->ownDevice = movie->ownDevice;
    copy->ownInode = movie->ownInode;
    copy->activeStart = movie->activeStart;
    copy->activeDuration = movie->activeDuration;
    // Tracks without edits in the source stay without.
    for (size_t i = 0; i < copy->tracks.size(); ++i) {
        // Tracks are paired by index, which relies on the copy having them in the order writeMovie
        // wrote them.
        copy->tracks[i]->edits = movie->tracks[i]->edits;
        editsChanged(*copy->tracks[i]);
    }

    base::FileDescriptor f(::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0644));
    if (!f) return base::resultFromErrno(errno);
    if (MfResult err = base::writeAt(f.get(), 0, kWideAndMdat, sizeof kWideAndMdat)) return err;
    uint64_t end = sizeof kWideAndMdat;
    Bytes buffer;
    for (auto& t : copy->tracks) {
        if (!t->media) continue;
        Media& m = *t->media;
        SampleTable& table = m.table;
        // The new offsets are collected apart, because the old ones still say where to read.
        std::vector<uint64_t> offsets(table.chunkOffsets.size());
        MfResult err = kMfNoErr;
        table.forEachChunk([&](uint32_t chunk, uint32_t first, uint32_t count, uint32_t desc) {
            if (err) return;
            std::string from;
            if (!sampleDataPath(m, desc, from)) {
                err = kMfInvalidDataRef;
                return;
            }
            uint64_t bytes = table.bytesOf(first, count);
            // A chunk is copied as one run, so its samples keep their places within it and only
            // the chunk's offset changes.
            offsets[chunk] = end;
            for (uint64_t done = 0; done < bytes && !err;) {
                // At most 1 MiB is held at a time: a chunk of 2.5 MiB goes in pieces of 1, 1 and
                // 0.5 MiB.
                size_t piece = size_t(std::min<uint64_t>(bytes - done, 1u << 20));
                buffer.resize(piece);
                err = readData(*copy, from, table.chunkOffsets[chunk] + done, buffer.data(), piece);
                if (!err) err = base::writeAt(f.get(), end, buffer.data(), piece);
                end += piece;
                done += piece;
            }
        });
        if (err) {
            ::unlink(path.c_str());
            return err;
        }
        table.chunkOffsets = offsets;
        // Samples that may have come from several files now lie in one, so every description names
        // reference 1 and the list shrinks to a single entry.
        for (auto& d : table.descriptions) writeBigEndian16(d.data() + 14, 1);
        m.dataRefs.assign(1, DataRef{});
        m.dataHandlerSubtype = mfFourCC("alis");
        table.changed();
    }
    closeDataFiles(*copy);
    // Must wait until the samples are copied, because sampleDataPath resolves references against
    // the movie's path, which had to be the source's until now.
    copy->path = absolute(path);
    MfResult err = closeMovieFile(f.get(), *copy, 8);
    if (err) ::unlink(path.c_str());
    return err;
}

std::vector<TrackSummary> summarizeTracks(MfMovie movie) {
    std::vector<TrackSummary> out;
    if (!movie) return out;
    for (const auto& t : movie->tracks) {
        TrackSummary s;
        s.id = int32_t(t->id);
        s.enabled = t->enabled();
        // Longer durations are capped at INT32_MAX, where a plain cast would wrap.
        s.duration = int32_t(std::min<int64_t>(t->duration(), INT32_MAX));
        s.editCount = int32_t(t->edits.size());
        if (t->media) {
            const Media& m = *t->media;
            s.mediaType = m.type;
            s.sampleCount = int32_t(m.table.sampleCount);
            // Samples are numbered from 1, so this covers the whole table.
            s.sampleBytes = m.table.bytesOf(1, m.table.sampleCount);
            s.mediaTimeScale = m.timeScale;
            s.mediaDuration = int32_t(std::min<uint64_t>(m.table.duration(), INT32_MAX));
            s.descriptionCount = int32_t(m.table.descriptions.size());
            // Bytes 4 to 7 of a description hold its format code, after the size.
            for (const auto& d : m.table.descriptions) s.formats.push_back(readBigEndian32(d.data() + 4));
            s.chunkCount = int32_t(m.table.chunkOffsets.size());
            // These starting values let the first chunk set both ends. Chunks of 100 bytes at 16
            // and 50 bytes at 500 give 16 to 550, gaps included; without chunk data the summary's
            // range is left unset.
            uint64_t start = UINT64_MAX, end = 0;
            m.table.forEachChunk([&](uint32_t chunk, uint32_t first, uint32_t count, uint32_t) {
                const uint64_t offset = m.table.chunkOffsets[chunk];
                start = std::min(start, offset);
                end = std::max(end, offset + m.table.bytesOf(first, count));
            });
            if (end > 0) s.dataStart = start, s.dataEnd = end;
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace movara
