/*
 * Holds the option tables of the flatten and info commands, the parser that reads a command line
 * against such a table, and the texts on exit statuses and environment variables. parseOptions
 * walks the arguments once, collecting options in the order given and operands apart, and checks
 * for contradictions only at the end. Callers then query the result through has and value. A new
 * option needs its row in a table here, and the parser, the suggestions and the help pages pick it
 * up from there.
 */
#include "options.h"

#include <algorithm>

namespace pxhost {
namespace {

// Shared by both command tables, so that -h and --help read the same in each.
const OptionSpec kHelp{Opt::Help, "help", 'h', nullptr, nullptr, "show this help and exit"};

// Edit distance, for "did you mean".
size_t distance(const std::string& a, const std::string& b) {
    // One row of the edit-distance table is enough: after pass i, row[j] is the cost of turning
    // the first i characters of a into the first j of b. It starts as the cost of inserting j
    // characters into nothing.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous row's value at j - 1, which the loop overwrites before the
        // substitution step needs it.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            // The cheapest of dropping a's character, inserting b's, and replacing or matching.
            // Swapped letters cost two, so "quite" is 2 away from "quiet".
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::string suggestion(const CommandSpec& command, const std::string& name) {
    const OptionSpec* best = nullptr;
    size_t bestDistance = 0;
    for (const OptionSpec& o : command.options) {
        size_t d = distance(name, o.longName);
        // A prefix of a longer name also counts as close.
        if (std::string(o.longName).compare(0, name.size(), name) == 0 && name.size() >= 3) d = 1;
        // The strict comparison lets the earlier table row win a tie: "prev" is a prefix of both
        // preview and preview-image, each counted as 1, and preview is suggested.
        if (best == nullptr || d < bestDistance) best = &o, bestDistance = d;
    }
    // Allows two edits, or a third of the typed length when that is more: 2 for "jbos", 4 for a
    // name of 12 characters. Anything farther off gets no suggestion.
    if (best == nullptr || bestDistance > std::max<size_t>(2, name.size() / 3)) return "";
    return std::string("; did you mean --") + best->longName + "?";
}

std::string display(const OptionSpec& o) { return std::string("--") + o.longName; }

}  // namespace

// The table is built on the first call and lives until the program ends. printHelp recognises the
// flatten command by the address returned here, so this must go on returning the same object and
// not a copy. The choices column feeds completion and is not enforced by parseOptions: --quality
// accepts 512 at this stage though only the names are listed.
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
            {Opt::Resume, "resume", 0, "FILE", nullptr, "skip the movies a report FILE says were done"},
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
    };
    return command;
}

// Opt::PreviewImage is shared with the flatten command but means the opposite here: a file to
// write, not one to import. Code that handles the option has to know which command it was parsed
// for.
const CommandSpec& infoCommand() {
    static const CommandSpec command{
        "info",
        {"FILE [--json] [--preview-image OUT.png]"},
        {
            {Opt::Json, "json", 0, nullptr, nullptr, "print the description as JSON"},
            {Opt::PreviewImage, "preview-image", 'i', "OUT.png", nullptr,
             "write the preview a flattened panorama carries as a PNG file"},
            kHelp,
        },
        {},
    };
    return command;
}

bool ParsedOptions::has(Opt id) const {
    return std::any_of(given.begin(), given.end(), [&](const auto& g) { return g.first == id; });
}

// Searches backwards so that the last use wins: "-j 2 -j 8" gives "8". An absent option and a flag
// both give an empty string, so has is the way to tell them apart. The earlier values of a
// repeatable option such as --allow-data-from are found only in given. The static string keeps the
// returned reference valid when nothing matches.
const std::string& ParsedOptions::value(Opt id) const {
    static const std::string empty;
    for (auto it = given.rbegin(); it != given.rend(); ++it)
        if (it->first == id) return it->second;
    return empty;
}

// Stops at the first error and leaves in parsed what was collected up to then, so parsed is
// meaningful only after true. It appends without clearing, and error must not be null. Values are
// checked only for being non-empty; ranges and formats are left to the caller.
bool parseOptions(const CommandSpec& command, int argc, char** argv, int first, ParsedOptions& parsed,
                  std::string* error) {
    auto byLong = [&](const std::string& name) -> const OptionSpec* {
        for (const OptionSpec& o : command.options)
            if (name == o.longName) return &o;
        return nullptr;
    };
    auto byShort = [&](char c) -> const OptionSpec* {
        for (const OptionSpec& o : command.options)
            if (o.shortName == c) return &o;
        return nullptr;
    };
    bool endOfOptions = false;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        // The size test makes a lone "-" an operand, as well as an empty argument, and guards the
        // reads of arg[1] below.
        if (endOfOptions || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            // Only the first "--" is swallowed; a second one is then an ordinary operand.
            endOfOptions = true;
            continue;
        }
        // Takes the value attached to the option or else the next argument. It advances the loop's
        // i, captured by reference, so that argument is not parsed again. The next argument is
        // taken even when it starts with a dash: "--report -q" names a file "-q".
        auto takeValue = [&](const OptionSpec& o, const std::string& shown, const std::string* inline_) {
            std::string v;
            if (inline_ != nullptr) {
                v = *inline_;
            } else if (i + 1 < argc) {
                v = argv[++i];
            } else {
                *error = shown + " needs a value (" + o.value + ")";
                return false;
            }
            if (v.empty()) {
                *error = shown + " needs a value (" + o.value + "), not an empty one";
                return false;
            }
            parsed.given.push_back({o.id, v});
            return true;
        };
        if (arg[1] == '-') {
            // The first equals sign splits the argument, so a value may hold more of them:
            // "--report=a=b" gives the name "report" and the value "a=b".
            size_t equals = arg.find('=');
            std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionSpec* o = byLong(name);
            if (o == nullptr) {
                *error = "unknown option --" + name + suggestion(command, name);
                return false;
            }
            if (o->value == nullptr) {
                // Even "--quiet=" is refused, because the sign itself counts and not the text
                // after it.
                if (equals != std::string::npos) {
                    *error = display(*o) + " takes no value";
                    return false;
                }
                parsed.given.push_back({o->id, ""});
            } else {
                std::string inlineValue = equals == std::string::npos ? "" : arg.substr(equals + 1);
                // A null pointer means that no value was attached and the next argument may serve;
                // a pointer to an empty string, from "--report=", is an error instead.
                if (!takeValue(*o, display(*o), equals == std::string::npos ? nullptr : &inlineValue)) return false;
            }
            continue;
        }
        // Short options: "-qn" groups flags; "-j4" or "-j 4" gives a value.
        for (size_t k = 1; k < arg.size(); ++k) {
            const OptionSpec* o = byShort(arg[k]);
            if (o == nullptr) {
                *error = std::string("unknown option -") + arg[k];
                // Catches a long name typed with one dash: in "-no-blur" the n passes as a flag,
                // the o is unknown, and "--no-blur" is proposed.
                if (arg.size() > 2 && byLong(arg.substr(1)) != nullptr)
                    *error += "; did you mean --" + arg.substr(1) + "?";
                return false;
            }
            if (o->value == nullptr) {
                parsed.given.push_back({o->id, ""});
                continue;
            }
            // The rest of the group is the value, so "-qj4" sets quiet and then jobs to "4", while
            // "-qj 4" takes the next argument.
            std::string rest = arg.substr(k + 1);
            if (!takeValue(*o, std::string("-") + o->shortName, rest.empty() ? nullptr : &rest)) return false;
            // The remaining characters were consumed as the value and must not be read as further
            // flags.
            break;
        }
    }
    // Checked after the whole line is read, so the order of the two options does not matter.
    for (const auto& pair : command.contradictions) {
        if (!parsed.has(pair.first) || !parsed.has(pair.second)) continue;
        // Both options of a pair must be rows of the same command's table, or the null pointer
        // would be dereferenced by display. The message uses long names even when "-p" was typed.
        const OptionSpec *a = nullptr, *b = nullptr;
        for (const OptionSpec& o : command.options) {
            if (o.id == pair.first) a = &o;
            if (o.id == pair.second) b = &o;
        }
        *error = display(*a) + " and " + display(*b) + " contradict each other; give one of them";
        return false;
    }
    return true;
}

const std::vector<ExitStatusText>& exitStatusTexts() {
    static const std::vector<ExitStatusText> texts{
        {"0", "every movie was flattened, or was already laid out for streaming"},
        {"128+N", "interrupted by signal N (SIGINT 130, SIGTERM 143); OUT is as it was"},
        {"1", "a failure: a movie could not be read or written, the disk is full, ..."},
        {"3", "a movie was refused: not an exportable VR movie, or OUT is not a regular file or exists with -n"},
        {"4", "the export was cancelled in the settings dialog"},
        {"2", "a usage error: unknown option, contradicting options, missing files"},
    };
    return texts;
}

// This table only describes the variables. writeManPage prints the names without escaping, so they
// should hold no characters special to roff.
const std::vector<EnvironmentText>& environmentTexts() {
    static const std::vector<EnvironmentText> texts{
        {"PXFLATTEN_PLUGIN_PATH",
         "folders, separated by ':', searched for PanovexFlattener.mvx before the folder of pxflatten and "
         "../lib/movara/components beside it"},
        {"TMPDIR", "where OUT '-' is assembled before it is copied to standard output"},
    };
    return texts;
}

}  // namespace pxhost
