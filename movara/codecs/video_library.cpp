// Opens the video libraries by the sonames of the headers the framework was
// compiled with, so the structures the decoder reads match the code it calls.
#include "codecs/video_library.h"

#include <dlfcn.h>

namespace movara::codecs {
namespace {

// Opens three shared libraries at run time and fills a table of function pointers from them, once
// per process. load() opens them, resolves the names and returns a Loaded; videoLibrary() keeps
// that in a static and hands out the table only when each name was found. One reason string runs
// through the steps, and the first failure to write it wins.
#define PX_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)

struct Loaded {
    VideoLibrary functions{};
    bool ok = false;
    std::string why;
};

void* openLibrary(const char* soname, std::string& why) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && why.empty()) {
        // dlerror() may return null, so the soname stands in as the reason.
        const char* reason = ::dlerror();
        why = reason ? reason : soname;
    }
    return handle;
}

template <typename F>
bool resolve(void* handle, const char* name, F& out, std::string& why) {
    // On glibc a null handle makes dlsym search the global scope, which could bind a function from
    // some other copy of the library.
    if (handle == nullptr) return false;
    out = reinterpret_cast<F>(::dlsym(handle, name));
    if (out == nullptr && why.empty()) why = std::string("no ") + name + " in the video libraries";
    return out != nullptr;
}

Loaded load() {
    Loaded l;
    void* util = openLibrary(PX_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), l.why);
    void* codec = openLibrary(PX_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR), l.why);
    void* scale = openLibrary(PX_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR), l.why);
    VideoLibrary& f = l.functions;
    bool ok = true;
// resolve() stands left of &&, so it still runs after an earlier name has failed.
#define PX_RESOLVE(handle, name) ok = resolve(handle, #name, f.name, l.why) && ok
    PX_RESOLVE(util, av_log_set_level);
    PX_RESOLVE(util, av_mallocz);
    PX_RESOLVE(util, av_frame_alloc);
    PX_RESOLVE(util, av_frame_free);
    PX_RESOLVE(util, av_frame_unref);
    PX_RESOLVE(codec, av_packet_alloc);
    PX_RESOLVE(codec, av_packet_free);
    PX_RESOLVE(codec, av_packet_unref);
    PX_RESOLVE(codec, av_new_packet);
    PX_RESOLVE(codec, av_packet_new_side_data);
    PX_RESOLVE(codec, avcodec_find_decoder);
    PX_RESOLVE(codec, avcodec_alloc_context3);
    PX_RESOLVE(codec, avcodec_free_context);
    PX_RESOLVE(codec, avcodec_open2);
    PX_RESOLVE(codec, avcodec_send_packet);
    PX_RESOLVE(codec, avcodec_receive_frame);
    PX_RESOLVE(scale, sws_getCachedContext);
    PX_RESOLVE(scale, sws_scale);
    PX_RESOLVE(scale, sws_freeContext);
#undef PX_RESOLVE
    l.ok = ok;
    // The handles stay open for the life of the process: decoders may outlive any caller.
    if (ok) f.av_log_set_level(AV_LOG_QUIET);
    return l;
}

}  // namespace

const VideoLibrary* videoLibrary(std::string* why) {
    // A failed load is kept too: later calls return null with the same reason and do not try
    // again.
    static const Loaded loaded = load();
    if (why != nullptr) *why = loaded.why;
    return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace movara::codecs
