/*
 * Turns a snapshot of an export's figures into one line of text that fits a given number of
 * columns, and finds that number for standard error. progressLine formats the fixed parts once,
 * then tries layouts from widest to narrowest and returns the first that fits. Nothing is kept
 * between calls, so rate and time left are averages since the start.
 */
#include "progress/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace pxhost {

std::string byteText(uint64_t bytes) {
    const char* units[] = {"B", "kB", "MB", "GB", "TB"};
    double value = double(bytes);
    // Steps are 1000, not 1024: 12345678 is divided twice and prints as "12.3 MB". The index stops
    // at 4, the last entry of the table.
    int unit = 0;
    while (value >= 1000 && unit < 4) value /= 1000, ++unit;
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu B", (unsigned long long)bytes);
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

namespace {

std::string timeText(double seconds) {
    // Rounds to the nearest second: 59.6 becomes 60 and prints as "1:00".
    long s = long(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// Display width of UTF-8 text, counting each code point as one column.
size_t columns(const std::string& s) {
    size_t n = 0;
    // Bytes of the form 10xxxxxx continue a code point, so they are not counted.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Keeps the end of a label (the file name matters more than its folders).
std::string shortened(const std::string& s, size_t width) {
    if (columns(s) <= width) return s;
    if (width < 2) return "";
    // One column is kept for the ellipsis. The walk back stops on the first byte of a code point,
    // so the cut never splits one: "holiday.mov" in 8 columns becomes an ellipsis and "day.mov".
    size_t keep = width - 1, start = s.size();
    size_t count = 0;
    while (start > 0 && count < keep) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) ++count;
    }
    return "\xE2\x80\xA6" + s.substr(start);  // an ellipsis
}

}  // namespace

std::string progressLine(const ProgressFigures& f, int width) {
    const double fraction = f.fraction < 0 ? 0 : f.fraction > 1 ? 1 : f.fraction;
    char percent[8];
    // Truncated, not rounded: 0.999 still shows 99%.
    std::snprintf(percent, sizeof percent, "%3d%%", int(fraction * 100));
    std::string bytes = byteText(f.doneBytes) + " of " + byteText(f.totalBytes);
    std::string rate, left;
    if (f.seconds > 0.5 && f.doneBytes > 0) {
        const double perSecond = double(f.doneBytes) / f.seconds;
        rate = byteText(uint64_t(perSecond)) + "/s";
        // Extrapolates from the fraction, not the bytes: 30 s at 0.25 gives 30 * 0.75 / 0.25 = 90
        // s, "1:30 left". The lower bound also keeps the divisor away from zero.
        if (fraction > 0.01 && fraction < 1) left = timeText(f.seconds * (1 - fraction) / fraction) + " left";
    }
    const size_t w = size_t(width > 10 ? width - 1 : 9);  // the last column stays free: no wrap
    auto build = [&](int barWidth, bool withRate, size_t labelRoom) {
        std::string line;
        if (barWidth > 0) {
            line += "[";
            const int filled = int(fraction * barWidth);
            for (int i = 0; i < barWidth; ++i) line += i < filled ? '#' : '.';
            line += "] ";
        }
        line += percent;
        line += "  " + bytes;
        if (withRate && !rate.empty()) line += "  " + rate;
        if (withRate && !left.empty()) line += "  " + left;
        if (labelRoom > 0 && !f.label.empty()) line += "  " + shortened(f.label, labelRoom);
        return line;
    };
    // Widest form first; drop parts until the line fits.
    for (int bar : {30, 20, 10, 0})
        for (bool withRate : {true, false}) {
            // Measured without the label first, since the room left over decides whether this
            // layout is used.
            std::string bare = build(bar, withRate, 0);
            if (columns(bare) > w) continue;
            const size_t room = w - columns(bare);
            if (f.label.empty()) return bare;
            // A label needs 12 free columns, or 4 in the last layout; otherwise a narrower one is
            // tried. The 2 taken off are the spaces in front of the label.
            if (room >= 12 || (room >= 4 && bar == 0 && !withRate)) return build(bar, withRate, room - 2);
        }
    std::string minimal = percent;
    return columns(minimal) <= w ? minimal : "";
}

int terminalWidth() {
    struct winsize size;
    // A reported width of 0 counts as unknown and falls through to COLUMNS, then to 80.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columnsVariable = std::getenv("COLUMNS")) {
        int n = std::atoi(columnsVariable);
        if (n > 0) return n;
    }
    return 80;
}

}  // namespace pxhost
