// Parsing and checking the options of pxflatten make.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmd_make_options.h"
#include "flatten_settings.h"

namespace pxmake {
namespace {

using authoring::Projection;
using authoring::TileCodec;
using authoring::VrMovieOptions;

// The whole text must be one decimal number: "12x" fails because end stops at the x instead of the
// terminating zero. The value is written only on success, and the cast to int32_t relies on
// callers passing bounds that fit in it.
bool parseInt(const std::string& text, long lo, long hi, int32_t* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol leaves errno alone when it succeeds, so a stale error from an earlier call has to be
    // cleared before the test below means anything.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *value = int32_t(v);
    return true;
}

// Like parseInt, takes the whole text or nothing. strtod also reads "inf" and "nan", which
// isfinite turns away, and the limit is exclusive: 999999.5 passes while 1000000 is refused.
bool parseDouble(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || std::fabs(v) >= 1e6) return false;
    *value = v;
    return true;
}

// "AsepB" into two numbers.
template <typename T, typename Parse>
bool parsePair(const std::string& text, char sep, T* a, T* b, Parse parse) {
    // The split is at the first separator, so "640x480x2" leaves "480x2" for the second number,
    // which fails on its trailing text. When only the second half fails, *a has already been
    // written, so callers must treat false as the end of parsing.
    const size_t at = text.find(sep);
    return at != std::string::npos && parse(text.substr(0, at), a) && parse(text.substr(at + 1), b);
}

// Both sides must be from 1 to 65535, so "0x480" is refused by the range and "640x" by the empty
// second half.
bool parseSize(const std::string& text, int32_t* a, int32_t* b) {
    auto one = [](const std::string& t, int32_t* v) { return parseInt(t, 1, 65535, v); };
    return parsePair(text, 'x', a, b, one);
}

bool parseRange(const std::string& text, double* a, double* b) { return parsePair(text, ',', a, b, parseDouble); }

// Each name switches on one change in o.variants. The two sample variants are counters, so
// repeating the option adds one more sample each time, and an unknown name leaves o untouched.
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

// The second character is read only when the first is a dash, so an empty argument is fine. A
// single dash does not make an option, which lets values such as "-90" or "-180,180" through.
bool isOption(const char* arg) { return arg[0] == '-' && arg[1] == '-'; }

// Which kinds an option belongs to, for a clear refusal.
enum class Family { Any, Panorama, Object };

// The state of one pass over the command line. i stands on the last argument consumed: value() and
// values() move it forward, and the loop in parseMakeArguments steps past it. one() must have seen
// every argument before finish() runs, because finish() settles what depends on several options
// together.
struct Parser {
    int argc;
    char** argv;
    int i = 3;
    MakeRequest* request;
    std::string* error;
    // These record that an option was typed, which the numbers in the request cannot show once a
    // default may already be there.
    bool columnsGiven = false, rowsGiven = false, viewSizeGiven = false;
    int32_t aroundWidth = 0;  // --width: pixels around, the stored height of a rotated layout
    std::vector<std::string> frameArgs;

    // Returning false lets a caller set the message and fail in one statement.
    bool bad(const std::string& message) {
        *error = message;
        return false;
    }
    // Looks ahead before moving, so i advances only when there is a value. An argument that starts
    // with two dashes counts as the next option, not as a value.
    bool value(const std::string& opt, std::string* out) {
        if (i + 1 >= argc || isOption(argv[i + 1])) return bad(opt + " needs a value");
        *out = argv[++i];
        return true;
    }
    // Every value up to the next option.
    std::vector<std::string> values() {
        // The list may be empty; the caller decides whether that is an error. --frames refuses it,
        // --hot-spots accepts it.
        std::vector<std::string> list;
        while (i + 1 < argc && !isOption(argv[i + 1])) list.push_back(argv[++i]);
        return list;
    }
    // Fails with the message already set, either by value() for a missing argument or here for a
    // bad one, so callers only pass the false on.
    bool intValue(const std::string& opt, long lo, long hi, int32_t* out) {
        std::string v;
        if (!value(opt, &v)) return false;
        if (!parseInt(v, lo, hi, out))
            return bad(opt + ": '" + v + "' is not a whole number from " + std::to_string(lo) + " to " +
                       std::to_string(hi));
        return true;
    }
    // *out is assigned only after the range check, so an option that was not given leaves the
    // optional as it was.
    bool degreesValue(const std::string& opt, double lo, double hi, std::optional<double>* out) {
        std::string v;
        double d = 0;
        if (!value(opt, &v)) return false;
        if (!parseDouble(v, &d) || d < lo || d > hi)
            return bad(opt + ": '" + v + "' is not a number of degrees from " + std::to_string(int(lo)) + " to " +
                       std::to_string(int(hi)));
        *out = d;
        return true;
    }

    // Handles the option at i together with its values. Branches either return through bad() or
    // leave their result in ok, and the family is compared with the kind only at the end, so a
    // malformed value is reported before a misplaced option.
    bool one(const std::string& opt, bool panorama) {
        VrMovieOptions& o = request->options;
        std::string v;
        Family family = Family::Any;
        bool ok = true;
        if (opt == "--image") {
            family = Family::Panorama;
            if ((ok = value(opt, &v))) o.imageFile = v;
        } else if (opt == "--projection") {
            family = Family::Panorama;
            // The assignment inside the condition is deliberate: a missing value leaves ok false
            // with the message from value(), and the check after the chain returns it.
            if ((ok = value(opt, &v))) {
                if (v == "cylindrical")
                    o.projection = Projection::Cylindrical;
                else if (v == "equirectangular")
                    o.projection = Projection::Equirectangular;
                else
                    return bad("--projection: '" + v + "' is neither cylindrical nor equirectangular");
            }
        } else if (opt == "--vfov") {
            family = Family::Panorama;
            ok = degreesValue(opt, 0.001, 180, &o.verticalFieldOfView);
        } else if (opt == "--coverage") {
            family = Family::Panorama;
            ok = degreesValue(opt, 0.001, 360, &o.horizontalCoverage);
        } else if (opt == "--width") {
            family = Family::Panorama;
            // Kept aside because the side it belongs to depends on --panorama-type, which may come
            // later on the command line.
            ok = intValue(opt, 2, 32767, &aroundWidth);
        } else if (opt == "--panorama-type") {
            family = Family::Panorama;
            if ((ok = value(opt, &v))) {
                if (v != "hcyl" && v != "vcyl") return bad("--panorama-type: '" + v + "' is neither hcyl nor vcyl");
                // The last character of a kind is its version digit, so this catches vrp1 and
                // vrm1.
                if (v == "hcyl" && request->kind[3] == '1')
                    return bad("--panorama-type: VR 1.0 panoramas are always vcyl");
                o.verticalCylinder = v == "vcyl";
            }
        } else if (opt == "--size") {
            family = Family::Panorama;
            if ((ok = value(opt, &v)) && !parseSize(v, &o.panoramaWidth, &o.panoramaHeight))
                return bad("--size: '" + v + "' is not WIDTHxHEIGHT in pixels");
        } else if (opt == "--tiles") {
            family = Family::Panorama;
            if ((ok = value(opt, &v)) && !parseSize(v, &o.tilesAcross, &o.tilesDown))
                return bad("--tiles: '" + v + "' is not ACROSSxDOWN");
        } else if (opt == "--tile-duration") {
            family = Family::Panorama;
            ok = intValue(opt, 1, 1000000, &o.tileDuration);
        } else if (opt == "--nodes") {
            family = Family::Panorama;
            ok = intValue(opt, 1, 64, &o.nodeCount);
        } else if (opt == "--sound") {
            o.sound = true;
        } else if (opt == "--frames") {
            family = Family::Object;
            // Only collected here; finish() expands the list once the grid options are known. A
            // second --frames replaces the first.
            frameArgs = values();
            if (frameArgs.empty()) return bad("--frames needs a pattern, a folder or files");
        } else if (opt == "--columns") {
            family = Family::Object;
            columnsGiven = true;
            ok = intValue(opt, 1, 360, &o.columns);
        } else if (opt == "--rows") {
            family = Family::Object;
            rowsGiven = true;
            ok = intValue(opt, 1, 180, &o.rows);
        } else if (opt == "--pan-range" || opt == "--tilt-range") {
            family = Family::Object;
            double a = 0, b = 0;
            // If the value is missing, the zeros stored below do not matter, since ok is false and
            // parsing ends.
            if ((ok = value(opt, &v)) && !parseRange(v, &a, &b)) return bad(opt + ": '" + v + "' is not MIN,MAX");
            (opt == "--pan-range" ? o.minPan : o.minTilt) = a;
            (opt == "--pan-range" ? o.maxPan : o.maxTilt) = b;
        } else if (opt == "--view-states") {
            family = Family::Object;
            ok = intValue(opt, 1, 16, &o.viewStates);
        } else if (opt == "--frames-per-view") {
            family = Family::Object;
            ok = intValue(opt, 1, 64, &o.framesPerView);
        } else if (opt == "--view-duration") {
            family = Family::Object;
            ok = intValue(opt, 1, 1000000, &o.viewDuration);
        } else if (opt == "--view-size") {
            family = Family::Object;
            viewSizeGiven = true;
            if ((ok = value(opt, &v)) && !parseSize(v, &o.viewWidth, &o.viewHeight))
                return bad("--view-size: '" + v + "' is not WIDTHxHEIGHT in pixels");
        } else if (opt == "--view") {
            if (!value(opt, &v)) return false;
            std::vector<double> parts;
            bool numbers = true;
            // k runs one past the last character so that the end of the text closes the final part
            // as a comma would. "10,-5,60" is cut at k = 2, 5 and 8, giving 10, -5 and 60.
            for (size_t start = 0, k = 0; k <= v.size(); ++k)
                if (k == v.size() || v[k] == ',') {
                    double d = 0;
                    // After the first part that fails, the rest are no longer parsed but still
                    // pushed as 0; numbers stays false, so none of them is used. An empty part, as
                    // in "10,,60", fails too.
                    numbers = numbers && parseDouble(v.substr(start, k - start), &d);
                    parts.push_back(d);
                    start = k + 1;
                }
            if (!numbers || parts.size() < 2 || parts.size() > 3)
                return bad("--view: '" + v + "' is not PAN,TILT or PAN,TILT,FOV in degrees");
            o.defaultPan = parts[0];
            o.defaultTilt = parts[1];
            // With two parts the field of view keeps whatever it had, for example from an earlier
            // --fov.
            if (parts.size() == 3) o.defaultFieldOfView = parts[2];
        } else if (opt == "--pan") {
            ok = degreesValue(opt, -720, 720, &o.defaultPan);
        } else if (opt == "--tilt") {
            ok = degreesValue(opt, -90, 90, &o.defaultTilt);
        } else if (opt == "--fov") {
            ok = degreesValue(opt, 0.001, 180, &o.defaultFieldOfView);
        } else if (opt == "--hot-spots") {
            o.hotSpots = true;
            o.hotSpotMasks = values();
            // A single value with a percent sign is a pattern and is expanded here, so that its
            // errors count as usage errors. Other lists are kept as typed.
            if (o.hotSpotMasks.size() == 1 && o.hotSpotMasks[0].find('%') != std::string::npos) {
                authoring::Status s = authoring::listFrameFiles(o.hotSpotMasks, &o.hotSpotMasks);
                if (!s.ok()) return bad("--hot-spots: " + s.message);
            }
        } else if (opt == "--codec") {
            MfFourCC type = 0;
            if (!value(opt, &v)) return false;
            // parseCodecType knows more types than tiles and views can use, hence two refusals:
            // one for text that is no codec at all, one for a codec that does not fit here.
            if (!pxhost::parseCodecType(v, &type)) return bad("--codec: '" + v + "' is not jpeg, png, raw or a type");
            if (type == mfFourCC("jpeg"))
                o.codec = TileCodec::Jpeg;
            else if (type == mfFourCC("png "))
                o.codec = TileCodec::Png;
            else if (type == mfFourCC("raw "))
                o.codec = TileCodec::Raw;
            else
                return bad("--codec: tiles and views can be jpeg, png or raw, not '" + v + "'");
        } else if (opt == "--quality") {
            if ((ok = value(opt, &v)) && !pxhost::parseQuality(v, &o.quality))
                return bad("--quality: '" + v +
                           "' is not minimum, low, normal, high, maximum, lossless or a number from 0 to 1024");
        } else if (opt == "--test-variant") {
            if ((ok = value(opt, &v)) && !applyVariant(v, o))
                return bad("--test-variant: unknown variant '" + v + "' (see pxflatten make --help-test)");
        } else if (opt == "--verbose") {
            request->verbose = true;
        } else if (opt == "--quiet") {
            request->quiet = true;
        } else {
            return bad("unknown option '" + opt + "'");
        }
        // The message is already set by whichever helper failed.
        if (!ok) return false;
        // Options left at Family::Any, such as --sound or --pan, pass both checks for every kind.
        if (family == Family::Panorama && !panorama) return bad(opt + " is for panoramas (vrp2, vrp1, vrm2, vrm1)");
        if (family == Family::Object && panorama) return bad(opt + " is for object movies (vro2, vro1)");
        return true;
    }

    // Object grids from the frame count, and the combinations that cannot go together.
    bool finish() {
        VrMovieOptions& o = request->options;
        // Zero means --width was not given, since its smallest value is 2. For vrp1 with --width
        // 2496 the height becomes 2496. Being applied last, it replaces that side of --size
        // whatever the order of the two options.
        if (aroundWidth != 0)
            (request->kind[3] == '1' || o.verticalCylinder ? o.panoramaHeight : o.panoramaWidth) = aroundWidth;
        // The rest concerns object movies made from frame files; without them rows and columns
        // stay as given or at their defaults.
        if (frameArgs.empty()) return true;
        if (viewSizeGiven) return bad("--view-size is for generated views; the frames give the views their size");
        authoring::Status s = authoring::listFrameFiles(frameArgs, &o.frameFiles);
        if (!s.ok()) return bad("--frames: " + s.message);
        // With real frames a missing --rows means a single row, whatever default the options carry
        // for generated views.
        if (!rowsGiven) o.rows = 1;
        const int64_t frames = int64_t(o.frameFiles.size());
        // The number of frames one column uses up. With 2 rows, 1 view state and 1 frame per view
        // it is 2, so 72 frames make 36 columns and 73 are refused.
        const int64_t perColumn = int64_t(o.rows) * o.viewStates * o.framesPerView;
        if (!columnsGiven) {
            // 360 is the same upper limit that --columns has, so a derived count cannot exceed one
            // that could be typed.
            if (frames % perColumn != 0 || frames / perColumn > 360)
                return bad(std::to_string(frames) + " frames do not make whole columns of " +
                           std::to_string(perColumn) + " (rows x view states x frames per view); give --columns");
            o.columns = int32_t(frames / perColumn);
        }
        return true;
    }
};

}  // namespace

// Checks the two positional arguments first, because the kind decides which options are allowed,
// then feeds the rest to a Parser.
bool parseMakeArguments(int argc, char** argv, MakeRequest* request, std::string* error) {
    // The comma expression stores the message and then yields false as the return value.
    if (argc < 3) return *error = "a kind and an output file are needed", false;
    request->kind = argv[1];
    request->options.kind = authoring::vrKindFromName(argv[1]);
    if (request->options.kind == 0)
        return *error = "unknown kind '" + request->kind + "' (vrp2, vro2, vrp1, vro1, vrm2 or vrm1)", false;
    request->out = argv[2];
    // Catches a forgotten output name followed directly by an option. A lone "-" is not an option
    // and passes.
    if (request->out.empty() || isOption(argv[2])) return *error = "an output file is needed after the kind", false;
    const bool panorama = request->kind != "vro2" && request->kind != "vro1";
    // Initialized by position, so these values must follow the order of Parser's members. The 3
    // skips "make", the kind and the output file.
    Parser p{argc, argv, 3, request, error, false, false, false, 0, {}};
    // The loop shares its index with the parser, so values consumed inside one() are not visited
    // again as options.
    for (; p.i < argc; ++p.i)
        if (!p.one(argv[p.i], panorama)) return false;
    return p.finish();
}

}  // namespace pxmake
