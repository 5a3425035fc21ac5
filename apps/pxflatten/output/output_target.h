// What OUT names, decided before any work: standard output, a new file, an
// existing regular file (through any symbolic links), or something that must
// not be replaced (a device, FIFO, socket or directory).
#pragma once

#include <sys/stat.h>

#include <string>

namespace pxhost {

struct OutputTarget {
    enum Kind { kStdout, kNew, kExisting, kSpecial } kind = kNew;
    std::string path;      // the file that is written or replaced: a link's final target
    std::string special;   // kSpecial: "a character device", "a FIFO", ...
    bool viaLink = false;  // OUT is a symbolic link to path
    struct stat existing;  // kExisting: the file replaced
};

// Resolves out; false with a sentence fragment in *error when a link cannot be followed.
bool resolveOutputTarget(const std::string& out, OutputTarget& target, std::string* error);

// The refusal of a kSpecial target, as the message says it.
std::string specialTargetRefusal(const std::string& out, const OutputTarget& target);

// "a character device", "a block device", "a FIFO (named pipe)", "a socket", "a directory", or "".
std::string specialFileKind(mode_t mode);

}  // namespace pxhost
