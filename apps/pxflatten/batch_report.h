// The batch's JSON-lines report: one object per movie, appended as each ends,
// and read back by --resume.
#pragma once

#include <set>
#include <string>

#include "flatten_movie.h"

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

// The inputs (as written, and made absolute) a report names as flattened or
// already flattened. False with a sentence in *error when it cannot be read;
// lines that are not JSON objects are skipped (a line cut short by a crash).
bool readFinishedInputs(const std::string& path, std::set<std::string>& inputs, std::string* error);

}  // namespace pxhost
