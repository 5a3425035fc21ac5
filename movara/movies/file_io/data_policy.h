// Which files a movie's samples may be read from: the movie's own file and
// regular files inside its folder tree, or inside a folder the host allowed.
// Nothing else (other folders, '..' escapes, links, devices, FIFOs, sockets,
// directories, /proc, /sys, /dev, another file system mounted inside the
// folder, a hard link whose other names may lie anywhere) is ever read.
// Each file is opened once, below a descriptor of the allowed folder and
// without following a link, and every later read uses that descriptor: what
// was checked is what is read, however the tree changes meanwhile.
#pragma once

#include <string>

#include "movies/model/model.h"

namespace movara::movies {

// Opens the file `path` names for reading samples of `movie`, or refuses it:
// -1 and the result, with the reason naming the path and the cause.
int openDataFile(const Movie& movie, const std::string& path, MfResult* err, std::string* reason);

// Every data reference the samples of the movie use, checked and opened (the
// descriptors stay in the movie's cache for the reads); the reason names the
// track and the reference.
MfResult checkMovieDataReferences(Movie& movie, std::string* reason);

// A folder (and its tree) the host allows data references into.
MfResult allowDataFolder(const std::string& folder);
void clearAllowedDataFolders();

}  // namespace movara::movies
