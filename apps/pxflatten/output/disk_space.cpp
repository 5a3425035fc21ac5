/*
 * Finds the free space and the mount behind a path, then judges whether a write would fit.
 * looksFull() works on the snapshot that fileSystemOf() takes, and a path that could not be
 * examined counts as not full.
 */
#include "output/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace pxhost {

FileSystemInfo fileSystemOf(const std::string& path) {
    FileSystemInfo fs;
    struct stat st;
    struct statvfs vfs;
    if (stat(path.c_str(), &st) != 0 || statvfs(path.c_str(), &vfs) != 0) return fs;
    fs.known = true;
    fs.available = uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
    // mountinfo: ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS ... - TYPE SOURCE ...
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    char device[32];
    std::snprintf(device, sizeof device, "%u:%u", major(st.st_dev), minor(st.st_dev));
    while (std::getline(mounts, line)) {
        std::istringstream in(line);
        std::string id, parent, dev, root, mountPoint;
        in >> id >> parent >> dev >> root >> mountPoint;
        if (dev != device) continue;
        std::string field;
        // The optional fields vary in number, so the type is found by the "-" that ends them.
        while (in >> field && field != "-") {
        }
        std::string type;
        in >> type;
        // The last matching line is the mount on top.
        fs.mountPoint = mountPoint;
        fs.type = type;
    }
    return fs;
}

bool looksFull(const FileSystemInfo& fs, uint64_t needed) {
    if (!fs.known) return false;
    const uint64_t margin = 1 << 20;
    // Less than 1 MiB left (1 << 20 bytes) counts as full even when needed is smaller.
    return fs.available < needed || fs.available < margin;
}

}  // namespace pxhost
