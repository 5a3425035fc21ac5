// The file system a path lives on, for saying that it is full.
#pragma once

#include <cstdint>
#include <string>

namespace pxhost {

struct FileSystemInfo {
    bool known = false;
    std::string mountPoint;  // "/", "/mnt/media", ...
    std::string type;        // "ext4", "tmpfs", ...
    uint64_t available = 0;  // bytes an unprivileged writer may still use
};

// The file system that holds path (an existing file or folder).
FileSystemInfo fileSystemOf(const std::string& path);

// True when the file system is too full to take `needed` more bytes.
bool looksFull(const FileSystemInfo& fs, uint64_t needed);

}  // namespace pxhost
