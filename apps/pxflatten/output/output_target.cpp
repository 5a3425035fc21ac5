#include "output/output_target.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace pxhost {

std::string specialFileKind(mode_t mode) {
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a directory";
    if (!S_ISREG(mode)) return "not a regular file";
    return "";
}

std::string specialTargetRefusal(const std::string& out, const OutputTarget& target) {
    std::string text = "cannot write " + out + ": it is " + target.special +
                       ", not a regular file, and only regular files are replaced; nothing was written";
    if (target.special.find("FIFO") != std::string::npos || target.special.find("socket") != std::string::npos)
        text += " (give '-' as OUT to write the movie to standard output)";
    return text;
}

bool resolveOutputTarget(const std::string& out, OutputTarget& target, std::string* error) {
    target = OutputTarget{};
    if (out == "-") {
        target.kind = OutputTarget::kStdout;
        return true;
    }
    // What the path names in the end (through any links, also the ones of
    // /proc/self/fd that name pipes and sockets): anything but a regular file is refused.
    struct stat named;
    if (stat(out.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        target.kind = OutputTarget::kSpecial;
        target.special = specialFileKind(named.st_mode);
        target.path = out;
        return true;
    }
    // Follows links one at a time, so that a link to a file that does not exist
    // yet names the file to create, and a loop is caught.
    std::string path = out;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                *error = std::strerror(errno);
                return false;
            }
            target.kind = OutputTarget::kNew;
            target.path = path;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            target.path = path;
            std::string kind = specialFileKind(st.st_mode);
            if (!kind.empty()) {
                target.kind = OutputTarget::kSpecial;
                target.special = kind;
            } else {
                target.kind = OutputTarget::kExisting;
                target.existing = st;
            }
            return true;
        }
        if (hops >= 40) {
            *error = "its symbolic links form a loop";
            return false;
        }
        std::vector<char> buffer(size_t(st.st_size > 0 ? st.st_size : 4096) + 1);
        ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size() - 1);
        if (n < 0) {
            *error = std::strerror(errno);
            return false;
        }
        std::string link(buffer.data(), size_t(n));
        if (link.empty() || link[0] != '/') {
            size_t slash = path.rfind('/');
            if (slash != std::string::npos) link = path.substr(0, slash + 1) + link;
        }
        path = link;
        target.viaLink = true;
    }
}

}  // namespace pxhost
