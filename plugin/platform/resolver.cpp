// Finds the framework library "Movara.mvs" and its three entry points.
//
// Order: a module of that name already loaded in the process (its full path is
// opened; that is the only attempt), else the directory of the host executable,
// else the library folder of an install around the host (EXE/../lib and its
// multiarch folder) or around the plug-in itself (the components folder is
// LIB/movara/components), so that an install under any prefix works; last the
// library directory the build was configured for. Until all three entry
// points are found each one is a fallback returning -2095, and resolution is
// attempted again before the next call.
#include "platform/resolver.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <string>

#ifndef PX_SYSTEM_LIBRARY_DIR
#define PX_SYSTEM_LIBRARY_DIR "/usr/local/lib"
#endif
// The library folder's name under the prefix ("lib", or a multiarch "lib/x86_64-linux-gnu").
#ifndef PX_LIBRARY_SUBDIR
#define PX_LIBRARY_SUBDIR "lib"
#endif

namespace platform {
namespace {

constexpr const char* kLibraryName = "Movara.mvs";

using DispatcherFn = int32_t (*)(uint32_t, void* const*, void*);
using CallWithStorageFn = int32_t (*)(void*, const MfComponentParams*, MfComponentFunction);
using CallComponentFn = int32_t (*)(MfComponentInstance, const MfComponentParams*);

int32_t fallbackDispatcher(uint32_t, void* const*, void*) { return kMfEntryPointNotFound; }
int32_t fallbackCallWithStorage(void*, const MfComponentParams*, MfComponentFunction) { return kMfEntryPointNotFound; }
int32_t fallbackCallComponent(MfComponentInstance, const MfComponentParams*) { return kMfEntryPointNotFound; }

// Process-wide resolution state, shared by every instance; unguarded, since
// every request runs on the host's thread.
struct EntryPoints {
    DispatcherFn dispatcher = fallbackDispatcher;
    CallWithStorageFn callWithStorage = fallbackCallWithStorage;
    CallComponentFn callComponent = fallbackCallComponent;
    bool resolved = false;
};

EntryPoints& entryPoints() {
    static EntryPoints points;
    return points;
}

int findLoadedModule(struct dl_phdr_info* info, size_t, void* data) {
    const char* path = info->dlpi_name;
    if (path == nullptr || *path == '\0') return 0;
    const char* slash = std::strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    if (std::strcmp(base, kLibraryName) != 0) return 0;
    *static_cast<std::string*>(data) = path;
    return 1;
}

std::string executableDirectory() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return {};
    buffer[n] = '\0';
    std::string path(buffer);
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

// The folder of this plug-in module, with a trailing slash; empty when unknown.
std::string moduleDirectory() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&fallbackDispatcher), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void* loadLibrary() {
    std::string loaded;
    if (dl_iterate_phdr(findLoadedModule, &loaded) != 0 && !loaded.empty())
        return dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::string directory = executableDirectory();
    std::string module = moduleDirectory();
    const std::string candidates[] = {
        directory.empty() ? std::string() : directory,
        directory.empty() ? std::string() : directory + "../lib/",
        directory.empty() ? std::string() : directory + "../" PX_LIBRARY_SUBDIR "/",
        module.empty() ? std::string() : module + "../../",
    };
    for (const std::string& folder : candidates) {
        if (folder.empty()) continue;
        std::string path = folder + kLibraryName;
        if (access(path.c_str(), F_OK) != 0) continue;
        if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
    }
    std::string system = std::string(PX_SYSTEM_LIBRARY_DIR) + "/" + kLibraryName;
    return dlopen(system.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void resolvePending() {
    EntryPoints& points = entryPoints();
    if (points.resolved) return;
    void* library = loadLibrary();
    if (library == nullptr) return;
    void* withStorage = dlsym(library, "_CallComponentFunctionWithStorage");
    void* component = withStorage ? dlsym(library, "_CallComponent") : nullptr;
    void* dispatcher = component ? dlsym(library, "theMovaraDispatcher") : nullptr;
    if (withStorage) points.callWithStorage = reinterpret_cast<CallWithStorageFn>(withStorage);
    if (component) points.callComponent = reinterpret_cast<CallComponentFn>(component);
    if (dispatcher) points.dispatcher = reinterpret_cast<DispatcherFn>(dispatcher);
    if (dispatcher) {
        // The library stays loaded for the life of the module: the reference taken
        // here is kept, and the addresses stay valid.
        points.resolved = true;
    } else {
        // Partly found: keep the library loaded only if an address from it is in use.
        if (!withStorage) dlclose(library);
    }
}

}  // namespace

int32_t dispatch(uint32_t selector, void* const* args, void* result) {
    resolvePending();
    return entryPoints().dispatcher(selector, args, result);
}

int32_t callComponentFunctionWithStorage(void* storage, const MfComponentParams* params, MfComponentFunction handler) {
    resolvePending();
    return entryPoints().callWithStorage(storage, params, handler);
}

bool frameworkResolved() { return entryPoints().resolved; }

}  // namespace platform
