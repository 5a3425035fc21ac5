/*
 * Reads the link the kernel keeps to the running program and cuts the path at its last slash.
 */
#include "common/executable_folder.h"

#include <unistd.h>

#include <vector>

namespace pxhost {

std::string executableFolder() {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, so the length must come from n.
    const std::string path(buffer.data(), size_t(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace pxhost
