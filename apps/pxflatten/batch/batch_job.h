// One movie of a batch as the batch's runs see it, and the running tally of
// their outcomes: the counts, the report and the combined progress line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_report.h"
#include "flatten/flatten_movie.h"

namespace pxhost {

struct Job {
    size_t index;  // into the work list
    std::string in, out;
    std::string base, relative;  // out is base + relative; base ends in '/'
};

// The size of a regular file, else 0.
uint64_t sizeOf(const std::string& path);

class Tally {
public:
    Tally(size_t total, uint64_t totalBytes, bool draw, BatchReport& report);

    // A movie's outcome; with print, also its line (a worker's, which leaves printing to the batch).
    void record(const Job& job, const MovieOutcome& o, bool print = false);
    // A movie refused before it was started: its sentence printed and recorded.
    void refuse(const Job& job, int32_t code, const std::string& text);
    size_t finished() const { return finished_; }

    // The combined line: what is done of the whole batch, and the movies in
    // work (job index -> the fraction done and the movie's bytes).
    void show(const std::map<int32_t, std::pair<double, uint64_t>>& active, const std::string& latest, bool force);
    void erase();

    int flattened = 0, already = 0, refused = 0, failed = 0;
    std::vector<std::string> refusedNames, failedNames;

private:
    size_t total_;
    uint64_t totalBytes_, doneBytes_ = 0;
    bool draw_;
    BatchReport& report_;
    double start_, lastDraw_ = -1;
    size_t finished_ = 0;
    bool shown_ = false;
};

}  // namespace pxhost
