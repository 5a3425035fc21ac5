// Opens the window part, MovaraDialogs.mvs, from the folder the framework was
// loaded from (build/bin/ in the build tree, LIB/ when installed), once.
#include <dlfcn.h>

#include <string>

#include "dialogs/window_toolkit.h"
#include "movara/host/dialogs.h"

namespace movara::dialogs {
namespace {

struct Loaded {
    WindowToolkit* toolkit = nullptr;
    std::string why;
};

std::string frameworkFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&windowToolkit), &info) == 0 || info.dli_fname == nullptr) return ".";
    const std::string path = info.dli_fname;
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Loaded load() {
    Loaded l;
    const std::string path = frameworkFolder() + "/" + kWindowToolkitFile;
    void* part = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (part == nullptr) {
        const char* reason = ::dlerror();
        l.why = reason ? reason : path + ": cannot be opened";
        return l;
    }
    auto entry = reinterpret_cast<WindowToolkitEntry>(::dlsym(part, kWindowToolkitEntry));
    if (entry == nullptr) {
        l.why = path + ": has no " + kWindowToolkitEntry;
        return l;
    }
    // The part stays loaded: its windows and FLTK's state live until the process ends.
    l.toolkit = entry(&dialogCore());
    if (l.toolkit == nullptr) l.why = path + ": gave no windows";
    return l;
}

const Loaded& loaded() {
    static const Loaded l = load();
    return l;
}

}  // namespace

WindowToolkit* windowToolkit(std::string* why) {
    const Loaded& l = loaded();
    if (why != nullptr) *why = l.why;
    return l.toolkit;
}

}  // namespace movara::dialogs

namespace movara {

MfResult dialogWindowsStatus(std::string* reason) {
    std::string why;
    if (dialogs::windowToolkit(&why) != nullptr) return kMfNoErr;
    if (reason != nullptr) *reason = why;
    return kMfFrameworkPartMissing;
}

}  // namespace movara
