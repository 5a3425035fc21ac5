// The help texts of pxflatten make: the options from their declaration, then
// what the declaration cannot say in one line.
#include "make/make_options.h"
#include "options/options.h"

namespace pxmake {
namespace {

// Prints the help of the make command and supplies the wording for each movie kind. A small table
// pairs kind names with descriptions, and both the lookup and the user help read it. The user help
// takes its options from pxhost::makeCommand(), the declaration the parser also uses, then adds
// the kinds and the notes a one-line option entry cannot hold. The test help does the same for
// hidden options and takes the defects from testVariants().
struct KindText {
    const char* kind;
    const char* text;
};
// The table order is the order of the printed list. A new kind also has to be known to
// authoring::vrKindFromName, or parseMakeArguments refuses it.
const KindText kKinds[] = {
    {"vrp2", "VR 2.0 panorama"},
    {"vro2", "VR 2.0 object movie"},
    {"vrp1", "VR 1.0 panorama"},
    {"vro1", "VR 1.0 object movie"},
    {"vrm2", "VR 2.0 movie of several nodes (a tour with --tour)"},
    {"vrm1", "VR 1.0 panorama of several nodes"},
};

}  // namespace

// Returns a string literal, so the pointer stays valid for the whole run and the caller never
// frees it.
const char* kindText(const std::string& kind) {
    for (const KindText& k : kKinds)
        if (kind == k.kind) return k.text;
    // An unlisted name gets this general wording, so the result is never null and can be printed
    // directly.
    return "VR movie";
}

// The declared options come first, then the kinds, then one fixed text. The formulas in that text
// can be tried with numbers: for a maximum pan of 360, a coverage of 360 and a width of 3600,
// column 900 looks at pan 360 - 900 / 3600 x 360 = 270.
void printMakeHelp(FILE* out) {
    pxhost::printHelp(pxhost::makeCommand(), out);
    std::fputs("\nkinds:\n", out);
    // Kind names all have four letters, so the descriptions line up without padding.
    for (const KindText& k : kKinds) std::fprintf(out, "  %s  %s\n", k.kind, k.text);
    std::fputs(
        "  (vrm2 with --tour is a tour of photos and frames; otherwise vrm2 and vrm1 are test movies.\n"
        "  pxflatten flattens VR 2.0 movies of several nodes, not VR 1.0 ones)\n"
        "\n"
        "OUT is written beside itself and renamed over it when complete; an existing OUT is\n"
        "replaced, as cp does (-n refuses). Panoramas from a photo take their projection, vertical\n"
        "field of view and coverage from the options, else from the photo's XMP panorama properties,\n"
        "else cylindrical, square pixels and 360 degrees; equirectangular photos are reprojected to a\n"
        "cylinder, cut at +-60 degrees of tilt. Pan grows to the left: the column x of the unrotated\n"
        "panorama looks at pan(x) = maxPan - x / width x coverage (the left edge is the maximum pan);\n"
        "row y at tilt atan((h - y) / r), r = width / coverage in radians, horizon h = r x tan(maxTilt).\n"
        "XMP: InitialViewHeadingDegrees (clockwise, from PoseHeadingDegrees at the image's centre) gives\n"
        "pan = centre pan - (heading - pose); InitialViewPitchDegrees the tilt; InitialHorizontalFOVDegrees\n"
        "the field of view, made vertical for a 4:3 view. Hot-spot masks are stored as 8-bit grey PNG\n"
        "tiles (lossless, the values the IDs).\n"
        "Frames are in view order: view state, row from the top, column from the minimum pan, frame;\n"
        "all have the same size, which is the views' size. A photo or frame with transparency is\n"
        "composited over --background (black by default), and make says so. Without --frames or\n"
        "--image the movie shows a generated, numbered pattern.\n"
        "\n"
        "tours (vrm2 --tour FILE.json): the JSON lists the nodes (id, name, a photo with its projection,\n"
        "vfov and coverage, or the frames of an object; a default view; an optional hotSpots image of\n"
        "the photo's size) and the links (from, to, name, the hot-spot region as a rect [left, top,\n"
        "right, bottom] of the photo in pixels or a mask value of the node's hot-spot image, and the\n"
        "arrival view). Paths are relative to the file; panoramas come first in the movie, then\n"
        "objects; links start at panoramas. Three panoramas in a ring:\n"
        "  {\"default\": 1,\n"
        "   \"nodes\": [\n"
        "    {\"id\": 1, \"name\": \"Hall\", \"photo\": \"hall.jpg\", \"projection\": \"equirectangular\",\n"
        "     \"view\": {\"pan\": 180, \"fov\": 50}},\n"
        "    {\"id\": 2, \"name\": \"Kitchen\", \"photo\": \"kitchen.jpg\", \"projection\": \"equirectangular\"},\n"
        "    {\"id\": 3, \"name\": \"Garden\", \"photo\": \"garden.jpg\", \"projection\": \"equirectangular\",\n"
        "     \"hotSpots\": \"garden-ids.png\"}],\n"
        "   \"links\": [\n"
        "    {\"from\": 1, \"to\": 2, \"name\": \"To the kitchen\", \"rect\": [100, 200, 300, 400],\n"
        "     \"arrival\": {\"pan\": 90, \"tilt\": 0}},\n"
        "    {\"from\": 2, \"to\": 3, \"name\": \"To the garden\", \"rect\": [0, 100, 200, 300]},\n"
        "    {\"from\": 3, \"to\": 1, \"name\": \"Back inside\", \"mask\": 7, \"arrival\": {\"pan\": 0}}]}\n"
        "Only --codec, --quality, --background, -n, -q and -v go with --tour.\n",
        out);
}

// Parser::commonOption searches the same testVariants() table, so a variant added there is listed
// here and recognised there.
void printMakeTestHelp(FILE* out) {
    std::fputs("pxflatten make: options for test movies (not for publishing)\n\n", out);
    pxhost::printHiddenOptions(pxhost::makeCommand(), out);
    std::fputs(
        "  --hot-spots (with no MASK)   generated hot spots, three rectangles of IDs 1 to 3\n"
        "\n"
        "variants (repeatable; each only for the kinds it spoils):\n",
        out);
    // The name column is 20 wide; the longest name, hot-spot-index-zero, has 19 characters.
    for (const TestVariant& v : testVariants()) std::fprintf(out, "  %-20s %s (%s)\n", v.name, v.what, v.kinds);
}

}  // namespace pxmake
