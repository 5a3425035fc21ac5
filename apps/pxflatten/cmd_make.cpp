// pxflatten make KIND OUT [options]: authors a VR movie of any kind.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "authoring/authoring.h"
#include "commands.h"
#include "messages.h"

namespace {

using authoring::TileCodec;
using authoring::VrMovieOptions;

void printMakeUsage(FILE* out) {
    std::fputs(
        "usage: pxflatten make KIND OUT [options]\n"
        "\n"
        "KIND: vrp2 (VR 2.0 panorama), vro2 (VR 2.0 object), vrp1 (VR 1.0 panorama),\n"
        "      vro1 (VR 1.0 object), vrm2 (VR 2.0, several panorama nodes),\n"
        "      vrm1 (VR 1.0 panorama, several nodes)\n"
        "\n"
        "panoramas:\n"
        "  --size WxH              panorama as stored in the tile track (default 2048x768; VR 1.0 256x1024, rotated)\n"
        "  --tiles CxR             tiles across x down (default 8x1; VR 1.0 1x8)\n"
        "  --tile-duration N       duration of a tile, 1/600 s (default 60)\n"
        "  --nodes N               nodes of vrm2 and vrm1 (default 2)\n"
        "  --sound                 add a sound track (a tone)\n"
        "objects:\n"
        "  --columns N --rows N    grid of views (default 12 x 3)\n"
        "  --view-states N         view states (VR 2.0, default 1)\n"
        "  --frames-per-view N     animation frames of a view (default 1)\n"
        "  --view-duration N       duration of a view, 1/600 s (default 60)\n"
        "  --view-size WxH         size of a view (default 160x120)\n"
        "both:\n"
        "  --pan DEG --tilt DEG    default view (panoramas 180 and 0, objects 0 and 0)\n"
        "  --hot-spots             add a hot-spot track\n"
        "  --image FILE            cut the tiles (or the grid of views) from a JPEG or PNG file\n"
        "  --codec jpeg|raw        tile codec (default jpeg)\n"
        "  --quality 0..1024       JPEG quality (default 512)\n"
        "  --variant NAME          a deliberate defect, for testing refusals (repeatable):\n"
        "                          disabled-world, extra-node-sample, extra-world-sample,\n"
        "                          hot-spot-index-zero, sound-in-object, no-navg, no-ctyp,\n"
        "                          reference-atoms\n",
        out);
}

bool parseInt(const char* text, long lo, long hi, int32_t* value) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *value = int32_t(v);
    return true;
}

bool parseDouble(const char* text, double* value) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !(v > -1e6 && v < 1e6)) return false;
    *value = v;
    return true;
}

bool parsePair(const char* text, int32_t* a, int32_t* b) {
    if (text == nullptr) return false;
    const char* x = std::strchr(text, 'x');
    if (x == nullptr) return false;
    const std::string first(text, x);
    return parseInt(first.c_str(), 1, 65535, a) && parseInt(x + 1, 1, 65535, b);
}

bool applyVariant(const std::string& name, VrMovieOptions& o) {
    auto& v = o.variants;
    if (name == "disabled-world")
        v.disabledWorldTrack = true;
    else if (name == "extra-node-sample")
        ++v.extraNodeSamples;
    else if (name == "extra-world-sample")
        ++v.extraWorldSamples;
    else if (name == "hot-spot-index-zero")
        v.hotSpotIndexZero = o.hotSpots = true;
    else if (name == "sound-in-object")
        v.soundInObject = true;
    else if (name == "no-navg")
        v.missingNavigation = true;
    else if (name == "no-ctyp")
        v.missingControllerType = true;
    else if (name == "reference-atoms")
        v.objectReferenceAtoms = true;
    else
        return false;
    return true;
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "pxflatten make: %s\nRun 'pxflatten make --help' for the options.\n", message.c_str());
    return kExitUsage;
}

}  // namespace

int runMakeCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printMakeUsage(stdout);
            return kExitOk;
        }
    if (argc < 3) return usageError("a kind and an output file are needed");
    VrMovieOptions o;
    o.kind = authoring::vrKindFromName(argv[1]);
    if (o.kind == 0) return usageError(std::string("unknown kind '") + argv[1] + "'");
    const std::string out = argv[2];

    for (int i = 3; i < argc; ++i) {
        const std::string opt = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true, takesValue = true;
        double d = 0;
        if (opt == "--size")
            ok = parsePair(value, &o.panoramaWidth, &o.panoramaHeight);
        else if (opt == "--tiles")
            ok = parsePair(value, &o.tilesAcross, &o.tilesDown);
        else if (opt == "--tile-duration")
            ok = parseInt(value, 1, 1000000, &o.tileDuration);
        else if (opt == "--nodes")
            ok = parseInt(value, 1, 64, &o.nodeCount);
        else if (opt == "--columns")
            ok = parseInt(value, 1, 360, &o.columns);
        else if (opt == "--rows")
            ok = parseInt(value, 1, 180, &o.rows);
        else if (opt == "--view-states")
            ok = parseInt(value, 1, 16, &o.viewStates);
        else if (opt == "--frames-per-view")
            ok = parseInt(value, 1, 64, &o.framesPerView);
        else if (opt == "--view-duration")
            ok = parseInt(value, 1, 1000000, &o.viewDuration);
        else if (opt == "--view-size")
            ok = parsePair(value, &o.viewWidth, &o.viewHeight);
        else if (opt == "--pan") {
            if ((ok = parseDouble(value, &d))) o.defaultPan = d;
        } else if (opt == "--tilt") {
            if ((ok = parseDouble(value, &d))) o.defaultTilt = d;
        } else if (opt == "--image") {
            if ((ok = value != nullptr && *value != '\0')) o.imageFile = value;
        } else if (opt == "--quality") {
            int32_t q = 0;
            ok = parseInt(value, 0, 1024, &q);
            o.quality = uint32_t(q);
        } else if (opt == "--codec") {
            const std::string c = value ? value : "";
            ok = c == "jpeg" || c == "raw";
            o.codec = c == "raw" ? TileCodec::Raw : TileCodec::Jpeg;
        } else if (opt == "--variant") {
            ok = value != nullptr && applyVariant(value, o);
        } else {
            takesValue = false;
            if (opt == "--hot-spots")
                o.hotSpots = true;
            else if (opt == "--sound")
                o.sound = true;
            else
                return usageError("unknown option '" + opt + "'");
        }
        if (takesValue) {
            if (!ok) return usageError("bad or missing value for " + opt);
            ++i;
        }
    }

    // Author beside OUT and rename over it only when the movie is complete.
    const std::string temporary = out + ".make-" + std::to_string(::getpid());
    authoring::Status s = authoring::writeVrMovie(temporary, o);
    if (!s.ok()) {
        ::unlink(temporary.c_str());
        std::fprintf(stderr, "pxflatten make: %s: %s (%d)\n", out.c_str(), s.message.c_str(), int(s.code));
        return kExitFailure;
    }
    if (std::rename(temporary.c_str(), out.c_str()) != 0) {
        const int e = errno;
        ::unlink(temporary.c_str());
        std::fprintf(stderr, "pxflatten make: cannot write %s: %s\n", out.c_str(), std::strerror(e));
        return kExitFailure;
    }
    std::printf("wrote %s (%s)\n", out.c_str(), argv[1]);
    return kExitOk;
}
