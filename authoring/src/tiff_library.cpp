// Opens libtiff by the soname of the library the build found (PX_TIFF_SONAME).
#include "tiff_library.h"

#include <dlfcn.h>

namespace authoring {
namespace {

struct Loaded {
    TiffLibrary functions{};
    bool ok = false;
    std::string why;
};

Loaded load() {
    Loaded l;
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
    // the library's symbols from later lookups. The handle is not closed on success, since the
    // function pointers need the library loaded.
    void* library = ::dlopen(PX_TIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        l.why = reason ? reason : PX_TIFF_SONAME ": cannot be opened";
        return l;
    }
    TiffLibrary& f = l.functions;
    bool ok = true;
// The member's name is also the symbol looked up, so the two must match. Only the first missing
// function is reported.
#define PX_RESOLVE(name)                                                                   \
    f.name = reinterpret_cast<decltype(f.name)>(::dlsym(library, #name));                  \
    if (f.name == nullptr && ok) l.why = std::string("no " #name " in ") + PX_TIFF_SONAME; \
    ok = ok && f.name != nullptr
    PX_RESOLVE(TIFFSetWarningHandler);
    PX_RESOLVE(TIFFSetErrorHandler);
    PX_RESOLVE(TIFFOpen);
    PX_RESOLVE(TIFFClose);
    PX_RESOLVE(TIFFGetField);
    PX_RESOLVE(TIFFGetFieldDefaulted);
    PX_RESOLVE(TIFFScanlineSize);
    PX_RESOLVE(TIFFReadScanline);
#undef PX_RESOLVE
    l.ok = ok;
    return l;
}

}  // namespace

const TiffLibrary* tiffLibrary(std::string* why) {
    // Initialised once, even with several threads calling. A failure is kept too, so later calls
    // do not try again.
    static const Loaded loaded = load();
    if (why != nullptr) *why = loaded.why;
    return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace authoring
