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
};

struct OptionSpec {
    Opt id;
    const char* longName;  // without the leading "--"
    char shortName;        // 0: none
    const char* value;     // the value's name in help ("FILE"); null for a flag
    const char* choices;   // space-separated values for completion, null when free
    const char* help;
};

// A command whose options are declared here.
struct CommandSpec {
    const char* name;  // "" for the flatten command
    std::vector<const char*> synopsis;
    std::vector<OptionSpec> options;
    std::vector<std::pair<Opt, Opt>> contradictions;
};

const CommandSpec& flattenCommand();
const CommandSpec& infoCommand();

struct ParsedOptions {
    std::vector<std::pair<Opt, std::string>> given;  // in command-line order
    std::vector<std::string> operands;
    bool has(Opt id) const;
    const std::string& value(Opt id) const;  // the last one given
};

// Parses argv[first..argc): "--name value", "--name=value", "-x value", "-xvalue",
// grouped short flags, "--" and "-" as an operand. False with a usage message
// (with a suggestion for a close misspelling) in *error.
bool parseOptions(const CommandSpec& command, int argc, char** argv, int first, ParsedOptions& parsed,
                  std::string* error);

// The exit statuses, with what each means, in the order of their precedence in a batch.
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
void writeManPage(FILE* out, const char* version);
void writeBashCompletion(FILE* out);

}  // namespace pxhost
