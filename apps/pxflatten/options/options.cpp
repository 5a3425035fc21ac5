/*
 * Holds the option tables of the pxflatten commands and the parser that reads a command line
 * against one of them. parseOptions() walks argv through an ArgumentReader, which looks each
 * option up in the table and appends what it finds to a ParsedOptions. Callers then query that by
 * Opt id with has(), value() and values(). Contradicting pairs are checked after the last word,
 * since either option may come first, and a failure leaves its message in a string that
 * usageError() can print.
 */
#include "options/options.h"

#include <algorithm>
#include <cstdio>

namespace pxhost {
namespace {

const OptionSpec kHelp{Opt::Help, "help", 'h', nullptr, nullptr, "show this help and exit"};

// Edit distance, for "did you mean".
size_t distance(const std::string& a, const std::string& b) {
    // One row is enough: after round i, row[j] is the number of edits that turn the first i
    // characters of a into the first j of b. It starts as round 0, where j insertions build j
    // characters from nothing.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The previous round's row[j] has to be saved before it is overwritten, because the
            // next column needs it as its diagonal. "job" against "jobs" gives 1, for the inserted
            // "s".
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Returns "" when no option is near enough, so the caller can append the result unconditionally.
// Hidden options take part too. It expects a name that matched no option, as the prefix rule would
// score an exact match 1 instead of 0.
std::string suggestion(const CommandSpec& command, const std::string& name) {
    const OptionSpec* best = nullptr;
    size_t bestDistance = 0;
    for (const OptionSpec& o : command.options) {
        size_t d = distance(name, o.longName);
        // A prefix of a longer name also counts as close.
        if (std::string(o.longName).compare(0, name.size(), name) == 0 && name.size() >= 3) d = 1;
        // The strict comparison lets the earlier option win a tie, so table order matters: in the
        // flatten table "prev" scores 1 for both "preview" and "preview-image" and yields
        // --preview.
        if (best == nullptr || d < bestDistance) best = &o, bestDistance = d;
    }
    // The tolerance grows with the length typed: up to 8 characters allow a distance of 2, 12
    // characters allow 4.
    if (best == nullptr || bestDistance > std::max<size_t>(2, name.size() / 3)) return "";
    return std::string("; did you mean --") + best->longName + "?";
}

std::string display(const OptionSpec& o) { return std::string("--") + o.longName; }

}  // namespace

// The table is built once, at the first call, and lives until the program exits, so the reference
// and the pointers from allCommands() stay valid.
const CommandSpec& flattenCommand() {
    static const CommandSpec command{
        "",
        {"[options] IN OUT", "[options] IN... DIR", "[options] -r FOLDER... DIR", "[options] IN -"},
        {
            {Opt::NoPreview, "no-preview", 0, nullptr, nullptr, "do not add a preview"},
            {Opt::Preview, "preview", 'p', "SIZE", "quarter half", "preview size: quarter (default) or half"},
            {Opt::PreviewImage, "preview-image", 'i', "FILE", nullptr, "import the preview from a JPEG or PNG file"},
            {Opt::NoBlur, "no-blur", 0, nullptr, nullptr, "do not blur the preview"},
            {Opt::NoTours, "no-tours", 0, nullptr, nullptr,
             "refuse VR 2.0 movies of several nodes (tours), as hosts that never ask for them do"},
            {Opt::Codec, "codec", 'c', "TYPE", "jpeg png raw",
             "preview codec: jpeg (default), png, raw or a 4-char type"},
            {Opt::Quality, "quality", 'Q', "Q", "minimum low normal high maximum lossless",
             "preview quality: minimum, low, normal, high, maximum, lossless or 0..1024"},
            {Opt::Order, "order", 0, "ORDER", "tiles view",
             "hot-spot tiles of a panorama: tiles (default: all before the picture tiles) or view (each after the "
             "picture tile it covers)"},
            {Opt::LoadSettings, "load-settings", 0, "FILE", nullptr, "start from saved settings"},
            {Opt::SaveSettings, "save-settings", 0, "FILE", nullptr, "save the settings used"},
            {Opt::AllowDataFrom, "allow-data-from", 0, "DIR", nullptr,
             "also read media IN refers to inside DIR (repeatable; else only IN's own folder tree)"},
            {Opt::NoClobber, "no-clobber", 'n', nullptr, nullptr, "refuse to replace an existing OUT"},
            {Opt::Force, "force", 'f', nullptr, nullptr, "flatten a movie that is already laid out for streaming"},
            {Opt::Recursive, "recursive", 'r', nullptr, nullptr,
             "walk folders given as IN for .mov and .qt files, mirroring the tree under DIR"},
            {Opt::Jobs, "jobs", 'j', "N", nullptr,
             "flatten N movies at once in a batch (default: the number of cores)"},
            {Opt::Report, "report", 0, "FILE", nullptr, "append one JSON line per movie to FILE"},
            {Opt::Resume, "resume", 0, "FILE", nullptr,
             "skip the movies a report FILE says were flattened, if their output is still there as reported (a missing "
             "FILE is an empty report)"},
            {Opt::Shard, "shard", 0, "K/N", nullptr, "take every N-th input, starting with the K-th (1 <= K <= N)"},
            {Opt::Quiet, "quiet", 'q', nullptr, nullptr, "show no progress"},
            {Opt::Verbose, "verbose", 'v', nullptr, nullptr, "also print each step on standard error"},
            kHelp,
        },
        {{Opt::NoPreview, Opt::Preview},
         {Opt::NoPreview, Opt::PreviewImage},
         {Opt::NoPreview, Opt::NoBlur},
         {Opt::NoPreview, Opt::Codec},
         {Opt::NoPreview, Opt::Quality},
         {Opt::Quiet, Opt::Verbose}},
        "flatten VR movies for streaming: the movie resource first, then the samples in viewing order, with a preview",
        {"pano.mov pano-flat.mov", "-p half -c png pano.mov - > pano-flat.mov",
         "-r --jobs 16 --report run.jsonl library/ flat/"},
    };
    return command;
}

namespace {

// make's options for panoramas: the photo or the generated panorama, nodes, tours and sound.
std::vector<OptionSpec> makePanoramaOptions() {
    // Entries that stop at the help text get the defaults of OptionSpec: one value, not hidden.
    // Formats such as WxH are only described; the parser stores the word as typed.
    return {
        {Opt::Image, "image", 'i', "FILE", nullptr,
         "panoramas: the photo, JPEG, PNG or TIFF, 8 or 16 bits (up to 32767 pixels a side)"},
        {Opt::Background, "background", 0, "COLOUR", "black white grey",
         "the colour under a photo's transparent parts: black (default), white, grey or #RRGGBB"},
        {Opt::Projection, "projection", 0, "NAME", "cylindrical equirectangular",
         "panoramas: how the photo maps the view, cylindrical or equirectangular (default: its XMP "
         "properties, else cylindrical)"},
        {Opt::VerticalFieldOfView, "vfov", 0, "DEG", nullptr,
         "panoramas: the photo's vertical field of view (default: XMP, else square pixels)"},
        {Opt::Coverage, "coverage", 0, "DEG", nullptr,
         "panoramas: degrees the photo spans left to right (default: XMP, else 360)"},
        {Opt::Width, "width", 0, "N", nullptr,
         "panoramas: the width around, in pixels (default: the photo's); the height follows"},
        {Opt::PanoramaType, "panorama-type", 0, "TYPE", "hcyl vcyl",
         "VR 2.0 panoramas: tiles stored unrotated, left to right (hcyl, default), or turned a quarter "
         "anticlockwise, top to bottom (vcyl, as VR 1.0 always is)"},
        {Opt::Size, "size", 0, "WxH", nullptr,
         "panoramas: a generated panorama's size as stored (default 2048x768; VR 1.0 256x1024)"},
        {Opt::Tiles, "tiles", 0, "CxR", nullptr,
         "panoramas: tiles across x down as stored (default: tiles about 1024 pixels around; generated 8x1)"},
        {Opt::TileDuration, "tile-duration", 0, "N", nullptr, "panoramas: a tile's duration, 1/600 s (default 60)"},
        {Opt::Nodes, "nodes", 0, "N", nullptr, "vrm2, vrm1: the number of nodes (default 2)"},
        {Opt::Tour, "tour", 0, "FILE.json", nullptr,
         "vrm2: a tour, its nodes (photos or frames) and links from a JSON file (see below)"},
        {Opt::Sound, "sound", 0, nullptr, nullptr, "panoramas: add a sound track (a tone)"},
    };
}

// make's options for object movies (frames and the grid), then the default view and hot spots.
std::vector<OptionSpec> makeObjectOptions() {
    // --frames and --hot-spots take a run of words. Both need their value name, because the parser
    // treats an option without one as a flag and never looks at its arity. A short letter would
    // give them a single value only, as shortOptions() ignores arity.
    return {
        {Opt::Frames, "frames", 0, "PATTERN|DIR|FILE...", nullptr,
         "objects: one photo per view, from a printf pattern ('f/%03d.jpg'), a folder in name order or the "
         "files; a number missing in a pattern is an error",
         Arity::OneOrMore},
        {Opt::AllowGaps, "allow-gaps", 0, nullptr, nullptr,
         "objects: take the frames a pattern finds past a missing number (fewer views)"},
        {Opt::Reencode, "reencode", 0, nullptr, nullptr,
         "objects: compress every frame again (default: JPEG frames of the views' size in a plain form are stored "
         "as they are)"},
        {Opt::Columns, "columns", 0, "N", nullptr,
         "objects: columns of views (default with frames: as many as they fill; generated 12)"},
        {Opt::Rows, "rows", 0, "N", nullptr, "objects: rows of views (default with frames 1; generated 3)"},
        {Opt::PanRange, "pan-range", 0, "MIN,MAX", nullptr,
         "objects: pan of the first column to the end of the last (default 0,360)"},
        {Opt::TiltRange, "tilt-range", 0, "MIN,MAX", nullptr,
         "objects: tilt of the bottom row to the top row (default -45,45)"},
        {Opt::ViewStates, "view-states", 0, "N", nullptr, "objects: view states (VR 2.0, default 1)"},
        {Opt::FramesPerView, "frames-per-view", 0, "N", nullptr, "objects: animation frames of a view (default 1)"},
        {Opt::ViewDuration, "view-duration", 0, "N", nullptr, "objects: a view's duration, 1/600 s (default 60)"},
        {Opt::ViewSize, "view-size", 0, "WxH", nullptr, "objects: a generated view's size (default 160x120)"},
        {Opt::View, "view", 0, "PAN,TILT[,FOV]", nullptr,
         "the default view in degrees (default: the photo's XMP initial view, else the middle of the pan range)"},
        {Opt::Pan, "pan", 0, "DEG", nullptr, "the default view's pan"},
        {Opt::Tilt, "tilt", 0, "DEG", nullptr, "the default view's tilt"},
        {Opt::FieldOfView, "fov", 0, "DEG", nullptr, "the default view's field of view"},
        {Opt::HotSpots, "hot-spots", 0, "MASK...", nullptr,
         "hot spots from grey or indexed PNG images whose values are hot-spot IDs (0 none)", Arity::Any},
    };
}

// Takes a by value so that a temporary passed in is extended in place. The order a, b, c becomes
// the table order, which decides ties in suggestion().
std::vector<OptionSpec> joined(std::vector<OptionSpec> a, const std::vector<OptionSpec>& b,
                               const std::vector<OptionSpec>& c) {
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
}

}  // namespace

// All parts end up in one table, so a new option must not reuse an id, long name or letter from
// another part: lookups stop at the first match. --view already carries pan, tilt and an optional
// field of view, hence its pairs with --pan, --tilt and --fov. The hidden mark on --test-variant
// plays no part in parsing.
const CommandSpec& makeCommand() {
    static const CommandSpec command{
        "make",
        {"KIND OUT [options]"},
        joined(
            makePanoramaOptions(), makeObjectOptions(),
            {
                {Opt::Codec, "codec", 'c', "TYPE", "jpeg png raw", "tile and view codec: jpeg (default), png or raw"},
                {Opt::Quality, "quality", 'Q', "Q", "minimum low normal high maximum lossless",
                 "minimum, low, normal (default), high, maximum, lossless or 0..1024"},
                {Opt::NoClobber, "no-clobber", 'n', nullptr, nullptr, "refuse to replace an existing OUT"},
                {Opt::Quiet, "quiet", 'q', nullptr, nullptr, "show no progress (messages and the summary stay)"},
                {Opt::Verbose, "verbose", 'v', nullptr, nullptr,
                 "show progress also when standard error is not a terminal"},
                {Opt::TestVariant, "test-variant", 0, "NAME", nullptr,
                 "a deliberate defect, for tests (see --help-test)", Arity::One, true},
                {Opt::HelpTest, "help-test", 0, nullptr, nullptr,
                 "list the options that make defective movies for tests"},
                kHelp,
            }),
        {{Opt::Quiet, Opt::Verbose},
         {Opt::View, Opt::Pan},
         {Opt::View, Opt::Tilt},
         {Opt::View, Opt::FieldOfView},
         {Opt::Image, Opt::Size},
         {Opt::Frames, Opt::ViewSize}},
        "author a VR movie from a photograph, frames or a generated pattern: KIND is vrp2, vro2, vrp1, vro1, vrm2 "
        "or vrm1 (VR 2.0 or 1.0; panorama, object movie, several nodes: vrm2 --tour makes a tour)",
        {"make vrp2 pano.mov --image pano.jpg --vfov 60",
         "make vrp2 pano.mov --image sphere.jpg --projection equirectangular --view 90,0,50",
         "make vro2 pot.mov --frames 'turntable/%03d.jpg' --columns 36 --rows 3 --tilt-range -30,30",
         "make vrm2 tour.mov --tour tour.json"},
    };
    return command;
}

const CommandSpec& viewCommand() {
    static const CommandSpec command{
        "view",
        {"FILE... [--port N] [--allow-origin ORIGIN]"},
        {
            {Opt::Port, "port", 'p', "N", nullptr, "the port on 127.0.0.1 (default 8300; 0 picks a free one)"},
            {Opt::AllowOrigin, "allow-origin", 0, "ORIGIN", nullptr,
             "let pages of ORIGIN (e.g. http://localhost:3000) read the movies (a CORS header); none by default"},
            {Opt::Quiet, "quiet", 'q', nullptr, nullptr, "print only the URLs"},
            kHelp,
        },
        {},
        "serve the movies and the web viewer on 127.0.0.1, print each movie's URL, and run until Ctrl-C",
        {"view web/pano-flat.mov web/pot-flat.mov --port 0"},
    };
    return command;
}

// Shares the empty name with the flatten command, so its messages also start with plain
// "pxflatten:". --settings is itself an entry, so it is accepted wherever an option may stand.
const CommandSpec& settingsCommand() {
    static const CommandSpec command{
        "",
        {"--settings [IN OUT] [--load-settings FILE] [--save-settings FILE] [-q]"},
        {
            {Opt::Settings, "settings", 0, nullptr, nullptr, "choose the settings in the settings dialog"},
            {Opt::LoadSettings, "load-settings", 0, "FILE", nullptr, "start the dialog from saved settings"},
            {Opt::SaveSettings, "save-settings", 0, "FILE", nullptr, "save the settings chosen"},
            {Opt::Quiet, "quiet", 'q', nullptr, nullptr, "show no progress"},
            kHelp,
        },
        {},
        "the settings dialog, then export IN into OUT with the settings chosen, or only save them",
    };
    return command;
}

// The pointers refer to function-local statics, so they may be kept and must not be freed. The
// settings table is not in the list.
std::vector<const CommandSpec*> allCommands() {
    return {&flattenCommand(), &makeCommand(), &infoCommand(), &viewCommand()};
}

// Opt::PreviewImage names a picture to read in the flatten table, but a PNG file to write here. An
// id has its full meaning only together with the command it was parsed for.
const CommandSpec& infoCommand() {
    static const CommandSpec command{
        "info",
        {"FILE [--json] [--preview-image OUT.png]"},
        {
            {Opt::Json, "json", 0, nullptr, nullptr, "print the description as JSON"},
            {Opt::PreviewImage, "preview-image", 'i', "OUT.png", nullptr,
             "write the preview a flattened panorama carries as a PNG file, instead of the description"},
            {Opt::Quiet, "quiet", 'q', nullptr, nullptr, "with --preview-image: no line saying what was written"},
            kHelp,
        },
        {{Opt::Json, Opt::PreviewImage}},
        "describe a movie file: its kind, whether it can be flattened, geometry, tracks and layout",
        {"info pano.mov", "info pano.mov --json", "info pano-flat.mov --preview-image preview.png"},
    };
    return command;
}

// text is passed as an argument, not as the format, so a percent sign in a user's word is printed
// as it is.
void commandError(const CommandSpec& command, const std::string& text) {
    std::fprintf(stderr, "pxflatten%s%s: %s\n", command.name[0] ? " " : "", command.name, text.c_str());
}

// The 2 has to agree with the usage error entry in exitStatusTexts().
int usageError(const CommandSpec& command, const std::string& text) {
    commandError(command, text);
    std::fprintf(stderr, "run 'pxflatten%s%s --help' for the options\n", command.name[0] ? " " : "", command.name);
    return 2;
}

// Looks for an entry, not a value: a flag is stored with an empty string and still counts as
// given.
bool ParsedOptions::has(Opt id) const {
    return std::any_of(given.begin(), given.end(), [&](const auto& g) { return g.first == id; });
}

// After --hot-spots with no files, has() is true while this returns an empty vector, because the
// empty entry only marks presence.
std::vector<std::string> ParsedOptions::values(Opt id) const {
    std::vector<std::string> all;
    for (const auto& g : given)
        if (g.first == id && !g.second.empty()) all.push_back(g.second);
    return all;
}

// Searches from the back so that a repeated option overrides earlier ones: -j 4 -j 8 gives "8". An
// absent option and a flag both give an empty string; has() tells them apart. The reference may
// point into given, so it must not be used after more entries are added.
const std::string& ParsedOptions::value(Opt id) const {
    static const std::string empty;
    for (auto it = given.rbegin(); it != given.rend(); ++it)
        if (it->first == id) return it->second;
    return empty;
}

namespace {

// One command line read against a command's table, word by word.
class ArgumentReader {
public:
    // The reader only borrows the table and the result, so both must outlive it. error must not be
    // null, since fail() writes through it unchecked. parsed should come in empty, because entries
    // are appended and nothing is cleared.
    ArgumentReader(const CommandSpec& command, int argc, char** argv, ParsedOptions& parsed, std::string* error)
        : command_(command), argc_(argc), argv_(argv), parsed_(parsed), error_(error) {}

    // Handles one word per round, though an option may move i_ over its values. Reading vrp2 p.mov
    // --rows 2 -q gives the operands vrp2 and p.mov, and entries for Rows "2" and Quiet "". On
    // failure, whatever was read before the bad word stays in parsed_.
    bool read(int first) {
        bool endOfOptions = false;
        for (i_ = first; i_ < argc_; ++i_) {
            const std::string arg = argv_[i_];
            // The length test makes "-" and an empty word operands. After "--" even -x.mov is one,
            // and so is a second "--".
            if (endOfOptions || arg.size() < 2 || arg[0] != '-') {
                parsed_.operands.push_back(arg);
            } else if (arg == "--") {
                endOfOptions = true;
            } else if (!(arg[1] == '-' ? longOption(arg) : shortOptions(arg))) {
                return false;
            }
        }
        return noContradiction();
    }

private:
    bool fail(const std::string& message) {
        *error_ = message;
        return false;
    }
    const OptionSpec* byLong(const std::string& name) const {
        for (const OptionSpec& o : command_.options)
            if (name == o.longName) return &o;
        return nullptr;
    }
    // Options without a letter have 0 here, which c never is, as it comes from inside a word of
    // argv.
    const OptionSpec* byShort(char c) const {
        for (const OptionSpec& o : command_.options)
            if (o.shortName == c) return &o;
        return nullptr;
    }

    // One value: inline (--opt=v, -jN) or the next word.
    bool takeValue(const OptionSpec& o, const std::string& shown, const std::string* inlineValue) {
        std::string v;
        // The next word is taken whatever it looks like, so negative numbers work: --tilt -30
        // stores "-30". Moving i_ keeps read() from handling that word again.
        if (inlineValue != nullptr)
            v = *inlineValue;
        else if (i_ + 1 < argc_)
            v = argv_[++i_];
        else
            return fail(shown + " needs a value (" + o.value + ")");
        // Catches --codec= as well as an empty next word. The choices are not consulted, so an
        // unlisted value is stored like any other.
        if (v.empty()) return fail(shown + " needs a value (" + o.value + "), not an empty one");
        parsed_.given.push_back({o.id, v});
        return true;
    }

    // The words up to the next option (a lone "-" is a word).
    bool takeValues(const OptionSpec& o, const std::string& shown) {
        // An operand that follows directly is taken too, so it has to stand before the option, or
        // after another option or "--". For --frames a.jpg b.jpg --rows 2 the loop stops at --rows
        // with taken at 2 and one entry for each file.
        size_t taken = 0;
        while (i_ + 1 < argc_ && (argv_[i_ + 1][0] != '-' || std::string(argv_[i_ + 1]) == "-")) {
            parsed_.given.push_back({o.id, argv_[++i_]});
            ++taken;
        }
        if (taken > 0) return true;
        if (o.arity == Arity::Any) {
            parsed_.given.push_back({o.id, ""});
            return true;
        }
        return fail(shown + " needs a value (" + o.value + ")");
    }

    // --name, --name=value or --name value...
    bool longOption(const std::string& arg) {
        // Splits at the first '=', so a value may contain more of them. In --codec=png it is at 7:
        // the name is the 5 characters from 2, and the value starts at 8.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const OptionSpec* o = byLong(name);
        if (o == nullptr) return fail("unknown option --" + name + suggestion(command_, name));
        if (o->value == nullptr) {
            if (equals != std::string::npos) return fail(display(*o) + " takes no value");
            parsed_.given.push_back({o->id, ""});
            return true;
        }
        const std::string inlineValue = equals == std::string::npos ? "" : arg.substr(equals + 1);
        // An '=' binds a list option to that one value: in --frames=a.jpg b.jpg the second file
        // becomes an operand.
        if (o->arity != Arity::One && equals == std::string::npos) return takeValues(*o, display(*o));
        // Null means there was no '=' and lets takeValue() use the next word; a pointer to an
        // empty string means --codec= and is refused there.
        return takeValue(*o, display(*o), equals == std::string::npos ? nullptr : &inlineValue);
    }

    // Short options: "-qn" groups flags; "-j4" or "-j 4" gives a value.
    bool shortOptions(const std::string& arg) {
        // Letters are read as flags until one takes a value, which is then the rest of the word:
        // -qj4 stores Quiet, then Jobs "4". With nothing after the letter, null is passed and the
        // next word is used.
        for (size_t k = 1; k < arg.size(); ++k) {
            const OptionSpec* o = byShort(arg[k]);
            if (o == nullptr) {
                std::string message = std::string("unknown option -") + arg[k];
                // Recognises a long name written with one dash: -quiet reads q as a flag, stops at
                // u and answers "unknown option -u; did you mean --quiet?".
                if (arg.size() > 2 && byLong(arg.substr(1)) != nullptr)
                    message += "; did you mean --" + arg.substr(1) + "?";
                return fail(message);
            }
            if (o->value == nullptr) {
                parsed_.given.push_back({o->id, ""});
                continue;
            }
            const std::string rest = arg.substr(k + 1);
            return takeValue(*o, std::string("-") + o->shortName, rest.empty() ? nullptr : &rest);
        }
        return true;
    }

    bool noContradiction() {
        // The first pair in table order is reported, whatever the order on the command line:
        // --no-preview --codec png --preview half names --no-preview and --preview.
        for (const auto& pair : command_.contradictions) {
            if (!parsed_.has(pair.first) || !parsed_.has(pair.second)) continue;
            const OptionSpec *a = nullptr, *b = nullptr;
            // Turns the ids back into specs for their names. Both pointers get set as long as
            // given holds only ids from this command's table, which is what the reader stores.
            for (const OptionSpec& o : command_.options) {
                if (o.id == pair.first) a = &o;
                if (o.id == pair.second) b = &o;
            }
            return fail(display(*a) + " and " + display(*b) + " contradict each other; give one of them");
        }
        return true;
    }

    const CommandSpec& command_;
    const int argc_;
    char** const argv_;
    ParsedOptions& parsed_;
    std::string* error_;
    // Index of the word being handled. takeValue() and takeValues() leave it on the last word they
    // used, and the loop in read() steps past it.
    int i_ = 0;
};

}  // namespace

// Each call gets a new reader, so nothing carries over except what the caller leaves in parsed.
// The number and meaning of the operands are not checked here.
bool parseOptions(const CommandSpec& command, int argc, char** argv, int first, ParsedOptions& parsed,
                  std::string* error) {
    return ArgumentReader(command, argc, argv, parsed, error).read(first);
}

// The status is text because the last entry is a formula: SIGINT is 2 and gives 128 + 2 = 130,
// SIGTERM is 15 and gives 143.
const std::vector<ExitStatusText>& exitStatusTexts() {
    static const std::vector<ExitStatusText> texts{
        {"0", "every movie was flattened, or was already laid out for streaming (make, info, view: done)"},
        {"1", "a failure: a movie could not be read or written, the disk is full, ..."},
        {"2", "a usage error: unknown option, contradicting options, missing files"},
        {"3", "a movie was refused: not an exportable VR movie, or OUT is not a regular file or exists with -n"},
        {"4", "the export was cancelled in the settings dialog"},
        {"128+N", "interrupted by signal N (SIGINT 130, SIGTERM 143); OUT is as it was"},
    };
    return texts;
}

// The variables are not read here, so a change in how one is used needs its text changed as well.
const std::vector<EnvironmentText>& environmentTexts() {
    static const std::vector<EnvironmentText> texts{
        {"PXFLATTEN_PLUGIN_PATH",
         "folders, separated by ':', searched for PanovexFlattener.mvx before the folder of pxflatten and "
         "../lib/movara/components beside it"},
        {"TMPDIR", "where OUT '-' is assembled before it is copied to standard output"},
        {"SOURCE_DATE_EPOCH",
         "seconds since 1970: every time written in a movie (creation and modification) is this one, so that two runs "
         "give identical bytes; unset, a flattened movie keeps its source's creation time"},
    };
    return texts;
}

}  // namespace pxhost
