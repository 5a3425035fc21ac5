// Parsing and checking the options of pxflatten make.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "make/make_options.h"
#include "options/options.h"
#include "session/flatten_settings.h"

namespace pxmake {
namespace {

using authoring::Projection;
using authoring::TileCodec;
using authoring::VrMovieOptions;

// Turns the command line of make into a MakeRequest, or into one error message. parseMakeArguments
// lets pxhost split the arguments, settles the kind and the output, then checks each option
// against the kind's family and hands it to Parser::one, which offers it to four handlers in turn.
// The kind must be set before that loop, because handlers read it. Parser::finish runs last, since
// the stored panorama size, the frame lists and the object grid depend on several options
// together. After a failure the request may be partly filled.
bool parseInt(const std::string& text, long lo, long hi, int32_t* value) {
    // For empty text strtol stops at the terminating zero at once, so the end test below would
    // accept it as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on failure but does not clear it on success, so a value left by an earlier
    // call would refuse a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The end test refuses trailing text such as "12px". The range is tested while the value is
    // still a long, before it is narrowed to 32 bits, and a refused text leaves *value as it was.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *value = int32_t(v);
    return true;
}

// Takes what strtod takes, exponents included, with a magnitude below one million: 999999.5 passes
// and 1e6 does not. As in parseInt, *value is written only on success.
bool parseDouble(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan". A NaN would slip through range tests such as d < lo || d
    // > hi, because each comparison with it is false.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || std::fabs(v) >= 1e6) return false;
    *value = v;
    return true;
}

// "AsepB" into two numbers.
template <typename T, typename Parse>
bool parsePair(const std::string& text, char sep, T* a, T* b, Parse parse) {
    // Splits at the first separator, so a second one ends up in the right half, where the number
    // parser refuses it: "4x3x2" gives "4" and "3x2". The left value may already be written when
    // the right one fails.
    const size_t at = text.find(sep);
    return at != std::string::npos && parse(text.substr(0, at), a) && parse(text.substr(at + 1), b);
}

// "4096x2048" gives 4096 and 2048. Each side must be from 1 to 65535, and a missing side, as in
// "x2048", is refused as empty text.
bool parseSize(const std::string& text, int32_t* a, int32_t* b) {
    auto one = [](const std::string& t, int32_t* v) { return parseInt(t, 1, 65535, v); };
    return parsePair(text, 'x', a, b, one);
}

bool parseRange(const std::string& text, double* a, double* b) { return parsePair(text, ',', a, b, parseDouble); }

// Sets the switches of one variant; false for an unknown name. The names must match those in
// testVariants(), so a new variant needs an entry there and a branch here. The two sample variants
// count up, so giving extra-node-sample twice adds two samples. hot-spot-index-zero turns hot
// spots on as well, because its defect needs a hot-spot track that is referenced.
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

// Which kinds an option belongs to, for a clear refusal.
enum class Family { Any, Panorama, Object };

// parseMakeArguments uses this to refuse an option before any handler sees it, so the handlers do
// not repeat the test.
Family familyOf(pxhost::Opt id) {
    using pxhost::Opt;
    switch (id) {
        case Opt::Image:
        case Opt::Projection:
        case Opt::VerticalFieldOfView:
        case Opt::Coverage:
        case Opt::Width:
        case Opt::PanoramaType:
        case Opt::Size:
        case Opt::Tiles:
        case Opt::TileDuration:
        case Opt::Nodes:
        case Opt::Sound:
            return Family::Panorama;
        case Opt::Frames:
        case Opt::AllowGaps:
        case Opt::Reencode:
        case Opt::Columns:
        case Opt::Rows:
        case Opt::PanRange:
        case Opt::TiltRange:
        case Opt::ViewStates:
        case Opt::FramesPerView:
        case Opt::ViewDuration:
        case Opt::ViewSize:
            return Family::Object;
        // An option that is not listed above is accepted for every kind at this stage. --tour is
        // one of these: panoramaOption itself limits it to vrm2.
        default:
            return Family::Any;
    }
}

// Spaces around both the list and the name make this a whole-word search: "vro1" is looked for as
// " vro1 " in " vro2 vro1 ". The list must therefore separate its kinds by spaces.
bool fitsKind(const char* kinds, const std::string& kind) {
    const std::string list = std::string(" ") + kinds + " ";
    return list.find(" " + kind + " ") != std::string::npos;
}

// Carries what has to be remembered between options until finish() can use it. It writes through
// pointers to the caller's request and error and owns neither. parseMakeArguments initialises the
// fields by position, so their order matters.
struct Parser {
    MakeRequest* request;
    std::string* error;
    bool columnsGiven = false, rowsGiven = false;
    int32_t aroundWidth = 0;  // --width: pixels around, the stored height of a rotated layout
    std::vector<std::string> frameArgs;

    // Returns false so that a caller can store the message and fail in one statement. In a handler
    // that false becomes an optional that holds false, which means "mine, but wrong" and differs
    // from nullopt, "not mine".
    bool bad(const std::string& message) {
        *error = message;
        return false;
    }
    // The message is built from the same bounds the check uses, so a changed range needs no second
    // edit.
    bool intValue(const std::string& opt, const std::string& v, long lo, long hi, int32_t* out) {
        if (!parseInt(v, lo, hi, out))
            return bad(opt + " takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                       ", not '" + v + "'");
        return true;
    }
    // The optional is set only by a valid value, so an unset one still tells that nothing was
    // given.
    bool degreesValue(const std::string& opt, const std::string& v, double lo, double hi, std::optional<double>* out) {
        double d = 0;
        if (!parseDouble(v, &d) || d < lo || d > hi)
            return bad(opt + " takes a number of degrees from " + std::to_string(int(lo)) + " to " +
                       std::to_string(int(hi)) + ", not '" + v + "'");
        *out = d;
        return true;
    }

    // One option of the command line into the request; false with *error set.
    bool one(pxhost::Opt id, const std::string& opt, const std::string& v) {
        using Family = std::optional<bool> (Parser::*)(pxhost::Opt, const std::string&, const std::string&);
        // The if tests whether the optional holds a value, not whether that value is true: a
        // handler that refuses its option ends the loop with false, and only nullopt moves on to
        // the next handler. The local alias Family hides the enum of the same name inside this
        // function.
        for (Family family :
             {&Parser::panoramaOption, &Parser::objectOption, &Parser::viewOption, &Parser::commonOption})
            if (std::optional<bool> taken = (this->*family)(id, opt, v)) return *taken;
        return true;  // another command's option, which make's table does not declare
    }

    // The photo or generated panorama, its nodes, tour and sound; nothing for another option.
    std::optional<bool> panoramaOption(pxhost::Opt id, const std::string& opt, const std::string& v) {
        using pxhost::Opt;
        VrMovieOptions& o = request->options;
        switch (id) {
            case Opt::Image:
                o.imageFile = v;
                return true;
            case Opt::Background:
                if (!authoring::parseColour(v, &o.background))
                    return bad(opt + " takes black, white, grey or #RRGGBB, not '" + v + "'");
                request->backgroundName = v;
                return true;
            case Opt::Projection:
                if (v == "cylindrical")
                    o.projection = Projection::Cylindrical;
                else if (v == "equirectangular")
                    o.projection = Projection::Equirectangular;
                else
                    return bad(opt + " takes cylindrical or equirectangular, not '" + v + "'");
                return true;
            case Opt::VerticalFieldOfView:
                return degreesValue(opt, v, 0.001, 180, &o.verticalFieldOfView);
            // The lower bound keeps zero out, as the radius of the cylinder is the width divided
            // by the coverage.
            case Opt::Coverage:
                return degreesValue(opt, v, 0.001, 360, &o.horizontalCoverage);
            case Opt::Width:
                // Kept aside because the stored side it sets depends on --panorama-type, which may
                // come later on the command line. The minimum of 2 leaves 0 free to mean that the
                // option was not given.
                return intValue(opt, v, 2, 32767, &aroundWidth);
            case Opt::PanoramaType:
                if (v != "hcyl" && v != "vcyl") return bad(opt + " takes hcyl or vcyl, not '" + v + "'");
                // The fourth letter of the kind is its VR version. Only vrp1 and vrm1 can get here
                // with '1', since object kinds were refused by family.
                if (v == "hcyl" && request->kind[3] == '1') return bad(opt + ": VR 1.0 panoramas are always vcyl");
                o.verticalCylinder = v == "vcyl";
                return true;
            case Opt::Size:
                if (!parseSize(v, &o.panoramaWidth, &o.panoramaHeight))
                    return bad(opt + " takes WIDTHxHEIGHT in pixels, not '" + v + "'");
                return true;
            case Opt::Tiles:
                if (!parseSize(v, &o.tilesAcross, &o.tilesDown))
                    return bad(opt + " takes ACROSSxDOWN, not '" + v + "'");
                return true;
            case Opt::TileDuration:
                return intValue(opt, v, 1, 1000000, &o.tileDuration);
            case Opt::Nodes:
                // The range starts at 1 because finish() reads a node count of 0 as no --nodes.
                return intValue(opt, v, 1, 64, &o.nodeCount);
            case Opt::Tour:
                if (request->kind != "vrm2") return bad(opt + " is for vrm2 (a VR 2.0 movie of several nodes)");
                request->tourFile = v;
                return true;
            case Opt::Sound:
                o.sound = true;
                return true;
            default:
                return std::nullopt;
        }
    }

    // The frames and grid of an object movie; nothing for another option.
    std::optional<bool> objectOption(pxhost::Opt id, const std::string& opt, const std::string& v) {
        using pxhost::Opt;
        VrMovieOptions& o = request->options;
        switch (id) {
            case Opt::Frames:
                // Only collected here; finish() expands the patterns, when it is known whether
                // --allow-gaps was given anywhere on the line.
                frameArgs.push_back(v);
                return true;
            case Opt::AllowGaps:
                request->allowGaps = true;
                return true;
            case Opt::Reencode:
                o.reencodeFrames = true;
                return true;
            case Opt::Columns:
                // Lets finish() tell a given number of columns from a default one, which it
                // replaces by a count taken from the frames. rowsGiven does the same for rows.
                columnsGiven = true;
                return intValue(opt, v, 1, 360, &o.columns);
            case Opt::Rows:
                rowsGiven = true;
                return intValue(opt, v, 1, 180, &o.rows);
            // Both ranges share one parser, and the conditional expressions choose the field to
            // assign. Parsing into locals first leaves the request unchanged when the text is
            // refused.
            case Opt::PanRange:
            case Opt::TiltRange: {
                double a = 0, b = 0;
                if (!parseRange(v, &a, &b)) return bad(opt + " takes MIN,MAX in degrees, not '" + v + "'");
                (id == Opt::PanRange ? o.minPan : o.minTilt) = a;
                (id == Opt::PanRange ? o.maxPan : o.maxTilt) = b;
                return true;
            }
            case Opt::ViewStates:
                return intValue(opt, v, 1, 16, &o.viewStates);
            case Opt::FramesPerView:
                return intValue(opt, v, 1, 64, &o.framesPerView);
            case Opt::ViewDuration:
                return intValue(opt, v, 1, 1000000, &o.viewDuration);
            case Opt::ViewSize:
                if (!parseSize(v, &o.viewWidth, &o.viewHeight))
                    return bad(opt + " takes WIDTHxHEIGHT in pixels, not '" + v + "'");
                return true;
            default:
                return std::nullopt;
        }
    }

    // The default view and the hot spots; nothing for another option.
    std::optional<bool> viewOption(pxhost::Opt id, const std::string& opt, const std::string& v) {
        using pxhost::Opt;
        VrMovieOptions& o = request->options;
        switch (id) {
            case Opt::View: {
                std::vector<double> parts;
                bool numbers = true;
                // k runs one past the last character so that the end of the text closes the last
                // field like a comma does. "180,0,50" gives three parts; "180," gives an empty
                // second part, which parseDouble refuses.
                for (size_t start = 0, k = 0; k <= v.size(); ++k)
                    if (k == v.size() || v[k] == ',') {
                        double d = 0;
                        numbers = numbers && parseDouble(v.substr(start, k - start), &d);
                        parts.push_back(d);
                        start = k + 1;
                    }
                if (!numbers || parts.size() < 2 || parts.size() > 3)
                    return bad(opt + " takes PAN,TILT or PAN,TILT,FOV in degrees, not '" + v + "'");
                o.defaultPan = parts[0];
                o.defaultTilt = parts[1];
                // With two numbers the field of view keeps whatever value it had.
                if (parts.size() == 3) o.defaultFieldOfView = parts[2];
                return true;
            }
            case Opt::Pan:
                return degreesValue(opt, v, -720, 720, &o.defaultPan);
            case Opt::Tilt:
                return degreesValue(opt, v, -90, 90, &o.defaultTilt);
            case Opt::FieldOfView:
                return degreesValue(opt, v, 0.001, 180, &o.defaultFieldOfView);
            case Opt::HotSpots:
                // An empty value asks for generated hot spots. A value names a mask and is
                // appended, so repeated options build a list.
                o.hotSpots = true;
                if (!v.empty()) o.hotSpotMasks.push_back(v);
                return true;
            default:
                return std::nullopt;
        }
    }

    // Codec, quality, test variants and the run's own options; nothing for another option.
    std::optional<bool> commonOption(pxhost::Opt id, const std::string& opt, const std::string& v) {
        using pxhost::Opt;
        VrMovieOptions& o = request->options;
        switch (id) {
            case Opt::Codec: {
                // The codes have four characters, so "png " and "raw " end in a space. Another
                // codec that parseCodecType knows still ends in the refusal, as tiles and views
                // take only these three.
                MfFourCC type = 0;
                if (pxhost::parseCodecType(v, &type) && type == mfFourCC("jpeg"))
                    o.codec = TileCodec::Jpeg;
                else if (type == mfFourCC("png "))
                    o.codec = TileCodec::Png;
                else if (type == mfFourCC("raw "))
                    o.codec = TileCodec::Raw;
                else
                    return bad(opt + " takes jpeg, png or raw for tiles and views, not '" + v + "'");
                return true;
            }
            case Opt::Quality:
                if (!pxhost::parseQuality(v, &o.quality))
                    return bad(opt + " takes minimum, low, normal, high, maximum, lossless or 0..1024, not '" + v +
                               "'");
                return true;
            case Opt::TestVariant:
                // The name is looked up first and the kind checked second, so a misspelt variant
                // and a variant for another kind get different messages. For example no-navg with
                // vrp2 is found, but its list holds only vro1.
                for (const TestVariant& variant : testVariants()) {
                    if (v != variant.name) continue;
                    if (!fitsKind(variant.kinds, request->kind))
                        return bad(opt + " " + v + " does not fit a " + request->kind + " movie; it is for " +
                                   variant.kinds);
                    applyVariant(v, o);
                    return true;
                }
                return bad(opt + " takes a variant that --help-test lists, not '" + v + "'");
            case Opt::NoClobber:
                request->noClobber = true;
                return true;
            case Opt::Verbose:
                request->verbose = true;
                return true;
            case Opt::Quiet:
                request->quiet = true;
                return true;
            default:
                return std::nullopt;
        }
    }

    // Object grids from the frame count, and the combinations that cannot go together.
    bool finish() {
        VrMovieOptions& o = request->options;
        // Zero stands for "not given" in the node count and the width. The hot-spot-index-zero
        // variant is refused here too, because it turns hot spots on.
        if (!request->tourFile.empty() && (!o.imageFile.empty() || !frameArgs.empty() || !o.hotSpotMasks.empty() ||
                                           o.hotSpots || o.nodeCount != 0 || o.sound || aroundWidth != 0))
            return bad(
                "--tour takes the nodes, photos and hot spots from the tour file; only --codec, --quality, "
                "--background, -n, -q and -v go with it");
        // A vertical cylinder is stored rotated, so the pixels around become the height: vrp1 with
        // --width 3600 sets panoramaHeight to 3600, while vrp2 with hcyl sets panoramaWidth. The
        // value replaces that side of a given --size, whichever option came first.
        if (aroundWidth != 0)
            (request->kind[3] == '1' || o.verticalCylinder ? o.panoramaHeight : o.panoramaWidth) = aroundWidth;
        // Only a single mask containing '%' is a pattern to expand. Several masks, or one without
        // '%', are used as the file names they are.
        if (o.hotSpotMasks.size() == 1 && o.hotSpotMasks[0].find('%') != std::string::npos) {
            authoring::Status s = authoring::listFrameFiles(o.hotSpotMasks, &o.hotSpotMasks, request->allowGaps);
            if (!s.ok()) return bad("--hot-spots: " + s.message);
        }
        // Without frames there is no grid to derive, so rows and columns keep their given or
        // default values.
        if (frameArgs.empty()) {
            if (request->allowGaps) return bad("--allow-gaps goes with --frames PATTERN");
            return true;
        }
        authoring::Status s = authoring::listFrameFiles(frameArgs, &o.frameFiles, request->allowGaps);
        if (!s.ok()) return bad("--frames: " + s.message);
        // Real frames count as one row unless --rows says otherwise, replacing the default that a
        // generated pattern uses.
        if (!rowsGiven) o.rows = 1;
        const int64_t frames = int64_t(o.frameFiles.size());
        // Given values are at least 1, which matters because this product divides the frame count
        // below.
        const int64_t perColumn = int64_t(o.rows) * o.viewStates * o.framesPerView;
        // 72 frames with --rows 2, one view state and one frame per view make 2 frames per column
        // and so 36 columns; 73 frames leave a remainder and are refused. The limit of 360 is the
        // one --columns has.
        if (!columnsGiven) {
            if (frames % perColumn != 0 || frames / perColumn > 360)
                return bad(std::to_string(frames) + " frames do not make whole columns of " +
                           std::to_string(perColumn) + " (rows x view states x frames per view); give --columns");
            o.columns = int32_t(frames / perColumn);
        }
        return true;
    }
};

}  // namespace

// Built on the first call and kept for the whole run, so the reference and the strings stay valid.
// The kinds are the words fitsKind compares, and the names are the ones applyVariant tests.
const std::vector<TestVariant>& testVariants() {
    static const std::vector<TestVariant> variants{
        {"disabled-world", "vrp2 vro2 vrm2", "the world track is disabled"},
        {"extra-node-sample", "vrp2 vro2 vrm2 vrp1 vrm1", "one node sample more than nodes"},
        {"extra-world-sample", "vrp2 vro2 vrm2", "one world sample more than nodes"},
        {"hot-spot-index-zero", "vrp2 vrm2",
         "'pdat' names no hot-spot track although one is referenced (sets --hot-spots)"},
        {"sound-in-object", "vro2 vro1", "a sound track in an object movie"},
        {"no-navg", "vro1", "a VR 1.0 object without its 'NAVG'"},
        {"no-ctyp", "vrp1 vro1 vrm1", "a VR 1.0 movie without its 'ctyp'"},
        {"reference-atoms", "vro2", "a VR 2.0 object with 'imtr'/'hstr' atoms"},
    };
    return variants;
}

bool parseMakeArguments(int argc, char** argv, MakeRequest* request, std::string* error) {
    pxhost::ParsedOptions parsed;
    if (!pxhost::parseOptions(pxhost::makeCommand(), argc, argv, 1, parsed, error)) return false;
    // In these returns the assignment binds tighter than the comma: the message is stored first,
    // then the expression yields false.
    if (parsed.operands.size() < 2)
        return *error = "give the kind and the file to write: pxflatten make KIND OUT [options]", false;
    if (parsed.operands.size() > 2)
        return *error = "too many files: give the kind and one OUT, not '" + parsed.operands[2] + "'", false;
    request->kind = parsed.operands[0];
    request->options.kind = authoring::vrKindFromName(request->kind.c_str());
    // Zero marks an unknown name. Refusing it here lets the handlers and finish() read the fourth
    // letter of the kind without a length test.
    if (request->options.kind == 0)
        return *error = "the kind is vrp2, vro2, vrp1, vro1, vrm2 or vrm1, not '" + request->kind + "'", false;
    request->out = parsed.operands[1];
    // Decided by exclusion, so the movies of several nodes, vrm2 and vrm1, take the panorama
    // options.
    const bool panorama = request->kind != "vro2" && request->kind != "vro1";
    Parser p{request, error, false, false, 0, {}};
    for (const auto& [id, value] : parsed.given) {
        std::string shown;
        // Finds the long name for the error messages, since the parsed list carries only the
        // option's id and value.
        for (const pxhost::OptionSpec& o : pxhost::makeCommand().options)
            if (o.id == id) shown = std::string("--") + o.longName;
        const Family family = familyOf(id);
        if (family == Family::Panorama && !panorama)
            return *error = shown + " is for panoramas (vrp2, vrp1, vrm2, vrm1), not a " + request->kind + " movie",
                   false;
        if (family == Family::Object && panorama)
            return *error = shown + " is for object movies (vro2, vro1), not a " + request->kind + " movie", false;
        if (!p.one(id, shown, value)) return false;
    }
    return p.finish();
}

}  // namespace pxmake
