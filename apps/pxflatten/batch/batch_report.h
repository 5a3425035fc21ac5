// The batch's JSON-lines report: one object per movie, appended as each ends,
// and read back by --resume.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "flatten/flatten_movie.h"

namespace pxhost {

class BatchReport {
public:
    ~BatchReport();
    // Opens path for appending; false with a sentence in *error.
    bool open(const std::string& path, std::string* error);
    // Appends one line: input, output, result, code, reason, kind, inputBytes, outputBytes, seconds.
    void write(const std::string& input, const std::string& output, const MovieOutcome& outcome);

private:
    int fd_ = -1;
};

// What a report says a movie was flattened into: its output and that output's size.
struct FinishedMovie {
    std::string output;  // made absolute
    uint64_t bytes = 0;
};

// The movies a report names as flattened, by input (as written, and made
// absolute); the last such line of an input counts. A report that does not
// exist yet is an empty one (the first run of a job that resumes from its own
// report). False with a sentence in *error when it exists but cannot be read;
// lines that are not JSON objects are skipped (a line cut short by a crash).
bool readFinishedMovies(const std::string& path, std::map<std::string, FinishedMovie>& movies, std::string* error);

// True when the movie's output is still the one the report describes: a
// regular file at the same path with the size the report gives.
bool stillFinished(const FinishedMovie& movie, const std::string& output);

}  // namespace pxhost
