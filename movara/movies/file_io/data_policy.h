// Which files a movie's samples may be read from: the movie's own file and
// regular files inside its folder tree, or inside a folder the host allowed.
// Nothing else (other folders, '..' escapes through links, devices, FIFOs,
// sockets, directories, /proc, /sys, /dev) is ever opened for samples.
#pragma once

#include <string>

#include "movies/model/model.h"

namespace movara::movies {

// Checks that `path` may feed samples to `movie`; on success `resolved`
// holds the canonical path to open. The reason names the path and the cause.
MfResult checkDataPath(const Movie& movie, const std::string& path, std::string& resolved, std::string* reason);

// Opens a checked path for reading without blocking and without following a
// link swapped in since the check; -1 and the result when it is no longer a
// regular file.
int openDataFile(const std::string& resolved, MfResult* err);

// Every data reference the samples of the movie use, checked; the reason
// names the track and the reference.
MfResult checkMovieDataReferences(const Movie& movie, std::string* reason);

// A folder (and its tree) the host allows data references into.
MfResult allowDataFolder(const std::string& folder);
void clearAllowedDataFolders();

}  // namespace movara::movies
