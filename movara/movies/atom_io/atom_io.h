// Readers and writers of the movie atoms, one pair per atom family. Each
// reader gets exactly its atom's payload and throws a Status on anything the
// payload cannot hold; each writer appends one whole atom.
#pragma once

#include <string>

#include "movies/atom_io/atom.h"
#include "movies/model/model.h"

namespace movara::movies {

// Where a movie resource goes: data references naming `targetPath` become
// self-references; self-references of a movie written elsewhere name its file.
struct WriteContext {
    std::string moviePath;
    std::string targetPath;
};

void readMovieHeader(Reader in, Movie& movie);  // 'mvhd'
void writeMovieHeader(Writer& out, const Movie& movie);
void readTrackHeader(Reader in, Track& track);  // 'tkhd'
void writeTrackHeader(Writer& out, const Track& track);
void readMediaHeader(Reader in, Media& media);  // 'mdhd'
void writeMediaHeader(Writer& out, const Media& media);
struct Handler {
    MfFourCC componentType = 0, subtype = 0, manufacturer = 0;
    Bytes name;
};
Handler readHandler(Reader in);  // 'hdlr'
void writeHandler(Writer& out, const Handler& handler);

void readEdits(Reader in, Track& track);  // 'edts' ('elst' inside)
void writeEdits(Writer& out, const Track& track);
void readTrackReferences(Reader in, Track& track);  // 'tref'
void writeTrackReferences(Writer& out, const Track& track);
void readDataInformation(Reader in, Media& media);  // 'dinf' ('dref' inside)
void writeDataInformation(Writer& out, const Media& media, const WriteContext& context);
void readSampleTable(Reader in, SampleTable& table);  // 'stbl'
void writeSampleTable(Writer& out, const SampleTable& table);
void readUserData(Reader in, UserData& userData);  // 'udta'
void writeUserData(Writer& out, const UserData& userData);

// The 'moov' atom inflated from a 'cmov' payload.
Bytes inflateCompressedMovie(Reader in);

// A movie from a whole 'moov' payload (a 'cmov' inside is inflated first).
std::unique_ptr<Movie> readMovie(Reader moovPayload);
// The whole 'moov' atom of a movie.
Bytes writeMovie(const Movie& movie, const WriteContext& context);

// The path a data reference names: the movie's file for a self-reference.
std::optional<std::string> dataRefPath(const DataRef& ref, const std::string& moviePath);
// True when two paths name the same file.
bool samePath(const std::string& a, const std::string& b);

}  // namespace movara::movies
