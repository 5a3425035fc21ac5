// Sample bytes in data files: reads through a movie's cached descriptors,
// appends through short-lived ones.
#pragma once

#include <cstdint>
#include <string>

#include "base/handle_guard.h"
#include "movies/model/model.h"

namespace movara::movies {

// The file that holds the samples of description `descriptionIndex` (1-based),
// through its data reference; false when it cannot be named.
bool sampleDataPath(const Media& media, uint32_t descriptionIndex, std::string& path);
// The file a new sample of the media is written to (its first data reference).
bool mediaDataPath(const Media& media, std::string& path);

// The movie's cached read descriptor of a data file, opened on first use
// through the data policy (the reason, when given, says why it was refused).
MfResult dataFileDescriptor(Movie& movie, const std::string& path, int* fd, std::string* reason = nullptr);
// Reads exactly size bytes at offset; kMfBadDataFile when the file is shorter.
// The descriptor stays open in movie.readFiles until closeDataFiles.
MfResult readData(Movie& movie, const std::string& path, uint64_t offset, void* buffer, size_t size);
void closeDataFiles(Movie& movie);

// Appends bytes at the end of a data file and tells where they went.
// A failed append leaves end() past the bytes that did reach the file.
class DataAppender {
public:
    MfResult open(const std::string& path);
    MfResult append(const void* data, size_t size, uint64_t* offset);
    uint64_t end() const { return end_; }

private:
    base::FileDescriptor fd_;
    uint64_t end_ = 0;
};

}  // namespace movara::movies
