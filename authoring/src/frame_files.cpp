// listFrameFiles: the frames of an object movie from a pattern, a folder or a list.
#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "authoring/authoring.h"

namespace authoring {
namespace {

// Turns the arguments into an ordered list of frame paths. A single argument with a '%' is a
// pattern, a single folder is listed by name, and everything else is taken as a list of existing
// files. The pattern route counts up until a number is missing, then scans the folder for higher
// numbers to tell the end of a series from a gap. The output list is cleared first but can be
// partly filled when an error is returned.
constexpr int32_t kMaxFrames = 100000;

bool isFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Names starting with a dot are refused, which also drops the "." and ".." entries of a folder
// listing.
bool isImageName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name[0] == '.') return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "tif" || ext == "tiff";
}

// One printf conversion of an integer (%d, %03d, ...) and no other '%' but "%%".
bool isPattern(const std::string& s) {
    int conversions = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        if (i + 1 < s.size() && s[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t k = i + 1;
        if (k < s.size() && s[k] == '0') ++k;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
        // From '%' to 'd' may be at most 4 characters, so the width has at most three digits:
        // "%03d" gives 3 and passes, "%0999d" gives 5 and fails.
        if (k >= s.size() || s[k] != 'd' || k - i > 4) return false;
        ++conversions;
        i = k;
    }
    return conversions == 1;
}

// The pattern itself is the format string, so it must have passed isPattern: any other conversion
// would read an argument that is not there.
std::string numbered(const std::string& pattern, int n) {
    char buffer[4096];
    std::snprintf(buffer, sizeof buffer, pattern.c_str(), n);
    return buffer;
}

// The numbers n >= from for which numbered(pattern, n) names a file in the
// pattern's folder, in order; empty when the number is not in the file name.
std::vector<int> numbersFrom(const std::string& pattern, int from) {
    std::vector<int> numbers;
    const size_t slash = pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash == 0 ? 1 : slash);
    const std::string name = pattern.substr(slash == std::string::npos ? 0 : slash + 1);
    size_t conversion = std::string::npos;
    std::string prefix;
    // Collects the literal text before the number, with "%%" reduced to '%' as snprintf does:
    // "a%%b%03d.jpg" gives the prefix "a%b".
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            prefix += name[i];
        } else if (i + 1 < name.size() && name[i + 1] == '%') {
            prefix += '%';
            ++i;
        } else {
            conversion = i;
            break;
        }
    }
    if (conversion == std::string::npos) return numbers;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return numbers;
    while (dirent* e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry.compare(0, prefix.size(), prefix) != 0) continue;
        size_t end = prefix.size();
        // Nine digits at most keep the value within an int for atoi.
        while (end < entry.size() && end - prefix.size() < 9 && std::isdigit(static_cast<unsigned char>(entry[end])))
            ++end;
        if (end == prefix.size()) continue;
        const int n = std::atoi(entry.substr(prefix.size(), end - prefix.size()).c_str());
        const std::string path = slash == std::string::npos ? entry : pattern.substr(0, slash + 1) + entry;
        // Formatting n again and comparing whole paths checks both the padding and the text after
        // the number: for "f%03d.jpg" the entry "f12.jpg" yields 12, but "f012.jpg" differs from
        // it, so it is skipped.
        if (n >= from && n < from + kMaxFrames && numbered(pattern, n) == path && isFile(path)) numbers.push_back(n);
    }
    ::closedir(dir);
    // readdir returns entries in no particular order, and the caller takes the last element as the
    // highest number.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

}  // namespace

Status listFrameFiles(const std::vector<std::string>& args, std::vector<std::string>* files, bool allowGaps) {
    files->clear();
    if (args.empty()) return {kMfParamErr, "no frames were given"};
    // Only a lone argument is read as a pattern; among several, a '%' is an ordinary character of
    // a file name.
    if (args.size() == 1 && args[0].find('%') != std::string::npos) {
        const std::string& pattern = args[0];
        if (!isPattern(pattern))
            return {kMfParamErr, "the frame pattern '" + pattern + "' needs exactly one number such as %03d"};
        const int first = isFile(numbered(pattern, 0)) ? 0 : 1;
        int n = first;
        for (; n < first + kMaxFrames && isFile(numbered(pattern, n)); ++n) files->push_back(numbered(pattern, n));
        // Numbering must start at 0 or 1. A series starting at 5 ends here, even with allowGaps.
        if (files->empty())
            return {kMfFileNotFound, "no frame matches '" + pattern + "' (looked for " + numbered(pattern, 0) +
                                         " and " + numbered(pattern, 1) + ")"};
        // A missing number in the middle would silently make a movie of fewer views.
        const std::vector<int> later = numbersFrom(pattern, n + 1);
        // With frames 1, 2, 3, 5 and 6 the loop stops at n = 4 and later holds 5 and 6. Without
        // allowGaps the error names frame 4; with it, 5 and 6 directly follow 3.
        if (later.empty()) return {};
        if (!allowGaps) {
            const std::string count = std::to_string(later.size());
            return {kMfFileNotFound, "the frame " + numbered(pattern, n) + " is missing: '" + pattern + "' goes from " +
                                         numbered(pattern, first) + " to " + numbered(pattern, later.back()) +
                                         " with " + count + (later.size() == 1 ? " frame" : " frames") +
                                         " after the gap; give the missing frames, or --allow-gaps to make a movie "
                                         "of the frames there are"};
        }
        for (int k : later) files->push_back(numbered(pattern, k));
        return {};
    }
    struct stat st;
    if (args.size() == 1 && ::stat(args[0].c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        DIR* dir = ::opendir(args[0].c_str());
        if (dir == nullptr) return {kMfFileNotFound, "cannot read the folder " + args[0]};
        std::vector<std::string> names;
        while (dirent* e = ::readdir(dir))
            if (isImageName(e->d_name)) names.push_back(e->d_name);
        ::closedir(dir);
        // Compares digit runs by value, so "f2.jpg" comes before "f10.jpg"; a plain string sort
        // would swap them and so the views.
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return ::strverscmp(a.c_str(), b.c_str()) < 0; });
        // back() needs a non-empty string, which holds because stat fails on an empty path.
        const std::string base = args[0].back() == '/' ? args[0] : args[0] + "/";
        for (const std::string& n : names) files->push_back(base + n);
        if (files->empty()) return {kMfFileNotFound, "the folder " + args[0] + " holds no JPEG, PNG or TIFF files"};
        return {};
    }
    // The given order is the order of the views, and a file named twice is used twice.
    for (const std::string& a : args) {
        if (!isFile(a)) return {kMfFileNotFound, "there is no frame file " + a};
        files->push_back(a);
    }
    return {};
}

}  // namespace authoring
