// One line of progress, fitted to the terminal: bar, percentage, bytes done
// and total, rate, time left and a label (file name, "k of n").
#pragma once

#include <cstdint>
#include <string>

namespace pxhost {

struct ProgressFigures {
    double fraction = 0;  // 0..1
    uint64_t doneBytes = 0, totalBytes = 0;
    double seconds = 0;  // since the start
    std::string label;
};

// "12.3 MB", "512 B"
std::string byteText(uint64_t bytes);

// The line, at most width columns (the label is shortened first, then the
// rate and time, then the bar).
std::string progressLine(const ProgressFigures& figures, int width);

// The width of the terminal on standard error, 80 when unknown.
int terminalWidth();

}  // namespace pxhost
