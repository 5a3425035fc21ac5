// The options of pxflatten, declared once: the parser, --help, the man page
// and the bash completion are all made from these tables.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace pxhost {

enum class Opt {
    NoPreview,
    Preview,
    PreviewImage,
    NoBlur,
    NoTours,
    Codec,
    Quality,
    Order,
    LoadSettings,
    SaveSettings,
    AllowDataFrom,
    NoClobber,
    Force,
    Recursive,
    Jobs,
    Report,
    Resume,
    Shard,
    Quiet,
    Verbose,
    Json,
    Help,
    // make
    Image,
    Background,
    Projection,
    VerticalFieldOfView,
    Coverage,
    Width,
    PanoramaType,
    Size,
    Tiles,
    TileDuration,
    Nodes,
    Tour,
    Sound,
    Frames,
    AllowGaps,
    Reencode,
    Columns,
    Rows,
    PanRange,
    TiltRange,
    ViewStates,
    FramesPerView,
    ViewDuration,
    ViewSize,
    View,
    Pan,
    Tilt,
    FieldOfView,
    HotSpots,
    TestVariant,
    HelpTest,
    // view
    Port,
    AllowOrigin,
    // --settings
    Settings,
};

// How many values an option takes.
enum class Arity {
    One,        // exactly one (--opt V, --opt=V, -xV)
    OneOrMore,  // every word up to the next option (--frames A B C)
    Any,        // the same, and none at all
};

struct OptionSpec {
    Opt id;
    const char* longName;  // without the leading "--"
    char shortName;        // 0: none
    const char* value;     // the value's name in help ("FILE"); null for a flag
    const char* choices;   // space-separated values for completion, null when free
    const char* help;
    Arity arity = Arity::One;  // for an option with a value
    bool hidden = false;       // left out of --help and the man page (listed by make --help-test)
};

// A command whose options are declared here.
struct CommandSpec {
    const char* name;  // "" for the flatten command
    std::vector<const char*> synopsis;
    std::vector<OptionSpec> options;
    std::vector<std::pair<Opt, Opt>> contradictions;
    const char* summary = "";                // one line: what the command does
    std::vector<const char*> examples = {};  // command lines after "pxflatten "
};

const CommandSpec& flattenCommand();
const CommandSpec& makeCommand();
const CommandSpec& infoCommand();
const CommandSpec& viewCommand();
const CommandSpec& settingsCommand();  // pxflatten --settings [IN OUT]
// Every command, flatten first: for the man page and the completion.
std::vector<const CommandSpec*> allCommands();

struct ParsedOptions {
    std::vector<std::pair<Opt, std::string>> given;  // in command-line order; one entry per value
    std::vector<std::string> operands;
    bool has(Opt id) const;
    const std::string& value(Opt id) const;         // the last one given
    std::vector<std::string> values(Opt id) const;  // every value given, in order (none: "" dropped)
};

// Parses argv[first..argc): "--name value", "--name=value", "-x value", "-xvalue",
// grouped short flags, "--" and "-" as an operand. False with a usage message
// (with a suggestion for a close misspelling) in *error.
bool parseOptions(const CommandSpec& command, int argc, char** argv, int first, ParsedOptions& parsed,
                  std::string* error);

// The exit statuses in numeric order, with what each means.
struct ExitStatusText {
    const char* status;
    const char* meaning;
};
const std::vector<ExitStatusText>& exitStatusTexts();

// The environment variables pxflatten reads.
struct EnvironmentText {
    const char* name;
    const char* meaning;
};
const std::vector<EnvironmentText>& environmentTexts();

void printHelp(const CommandSpec& command, FILE* out);
// pxflatten's own usage: the flatten command's help.
void printUsage(FILE* out);
// The options of a command that --help leaves out (make's test options).
void printHiddenOptions(const CommandSpec& command, FILE* out);
// "pxflatten make: <text>" (the command's name; flatten's is "pxflatten: <text>") on standard error.
void commandError(const CommandSpec& command, const std::string& text);
// A usage error: the message, then where the options are listed; returns 2.
int usageError(const CommandSpec& command, const std::string& text);
void writeManPage(FILE* out, const char* version);
void writeBashCompletion(FILE* out);

}  // namespace pxhost
