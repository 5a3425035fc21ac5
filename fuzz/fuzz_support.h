// Shared pieces of the fuzz targets: a private scratch folder (in memory when
// /dev/shm exists), files written from the input, the registered plug-in and a
// reader that takes the leading bytes of an input as choices.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "movara/host/core.h"

namespace pxfuzz {

// The folder every file of this process goes into, made once.
inline const std::string& scratchDir() {
    static const std::string dir = [] {
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/pxfuzz-XXXXXX" : "/tmp/pxfuzz-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        if (made == nullptr) std::abort();
        return std::string(made);
    }();
    // Removed again when the process ends normally.
    static const bool cleanup = std::atexit([] {
                                    std::error_code ignored;
                                    std::filesystem::remove_all(dir, ignored);
                                }) == 0;
    (void)cleanup;
    return dir;
}

inline std::string scratchPath(const char* name) { return scratchDir() + "/" + name; }

inline bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    return done == size;
}

// The plug-in built beside the fuzz targets, registered through the framework.
inline MfComponent flattener() {
    static MfComponent component = [] {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) std::abort();
        std::string dir(self, size_t(n));
        dir.erase(dir.rfind('/'));
        MfComponent c = nullptr;
        std::string message;
        if (!movara::registerComponentFile(dir + "/PanovexFlattener.mvx", &c, &message)) {
            std::fprintf(stderr, "cannot register the plug-in: %s\n", message.c_str());
            std::abort();
        }
        return c;
    }();
    return component;
}

template <typename T>
uint64_t slot(T value) {
    return movara::componentSlot(value);
}

// Leading bytes of an input as choices; what is left is the payload.
struct Choices {
    const uint8_t* data;
    size_t size;
    uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    uint16_t u16() { return uint16_t(byte() << 8 | byte()); }
};

}  // namespace pxfuzz
