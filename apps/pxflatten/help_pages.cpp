// --help, the man page and the bash completion, made from the option tables.
#include <string>

#include "options.h"

namespace pxhost {
namespace {

// Printed under the exit statuses by both the help and the man page, so the two cannot disagree.
// By this order a batch in which statuses 3 and 1 both apply ends with 1.
const char* kBatchPrecedence = "In a batch the status is the first that applies of: 128+N, 1, 3, 0.";

// The forms that have no row in the flatten command's option table: usage first, description
// second. printHelp pads the usage to 21 columns; a longer one is not cut but pushes its
// description right, as the 23 characters of "view FILE... [--port N]" do by two columns.
const char* kOtherCommands[][2] = {
    {"--settings [IN OUT]",
     "the settings dialog, then export or save the settings (-q, --load-settings, --save-settings)"},
    {"make KIND OUT [opts]", "author a VR movie (vrp2 vro2 vrp1 vro1 vrm2 vrm1); see 'pxflatten make --help'"},
    {"info FILE [--json]", "describe a movie file; see 'pxflatten info --help'"},
    {"view FILE... [--port N]", "serve the movies and the web viewer on 127.0.0.1"},
    {"--version", "the plug-in's name, version and location"},
};

std::string optionColumn(const OptionSpec& o) {
    // The four blanks are as wide as "-q, ", so the long names line up whether or not an option
    // has a short one.
    std::string s = o.shortName ? std::string("-") + o.shortName + ", " : "    ";
    s += std::string("--") + o.longName;
    if (o.value) s += std::string(" ") + o.value;
    return s;
}

// Escapes roff's special characters in running text.
std::string roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A backslash starts an escape in roff and a bare hyphen may be typeset as a typographic
        // one, so "--json" goes out as "\-\-json" and can be copied from the page as typed.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // A dot or an apostrophe at the start of a line makes roff read the line as a request and drop
    // it from the text. The zero-width \& in front prevents that: ".png" becomes "\&.png".
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// Writes each option as a .TP paragraph, whose first line is the tag and whose next line is the
// indented text. The tag therefore has to stay on one line.
void manOptions(FILE* out, const CommandSpec& command) {
    for (const OptionSpec& o : command.options) {
        std::fprintf(out, ".TP\n");
        // The names are escaped one by one before the font changes are put around them. Passing
        // the finished head through roff() would turn the backslashes of \fB and \fR into printed
        // characters.
        std::string head;
        if (o.shortName) head += std::string("\\fB\\-") + o.shortName + "\\fR, ";
        head += std::string("\\fB\\-\\-") + roff(o.longName) + "\\fR";
        if (o.value) head += std::string(" \\fI") + roff(o.value) + "\\fR";
        std::fprintf(out, "%s\n%s\n", head.c_str(), roff(o.help).c_str());
    }
}

}  // namespace

// An empty command name stands for the flatten command itself, which is called without a
// subcommand word. It alone gets the other commands, the note on OUT, the exit statuses and the
// environment.
void printHelp(const CommandSpec& command, FILE* out) {
    const std::string prefix = command.name[0] ? std::string("pxflatten ") + command.name + " " : "pxflatten ";
    // The later usage lines start with seven blanks, the width of "usage: ", so that all forms
    // begin in the same column.
    for (size_t i = 0; i < command.synopsis.size(); ++i)
        std::fprintf(out, "%s%s%s\n", i == 0 ? "usage: " : "       ", prefix.c_str(), command.synopsis[i]);
    if (!command.name[0])
        for (const auto& other : kOtherCommands) std::fprintf(out, "       pxflatten %-21s %s\n", other[0], other[1]);
    std::fprintf(out, "\noptions (--opt VALUE and --opt=VALUE both work):\n");
    for (const OptionSpec& o : command.options) std::fprintf(out, "  %-28s %s\n", optionColumn(o).c_str(), o.help);
    // A subcommand's help ends with its options; what follows describes the program as a whole.
    if (command.name[0]) return;
    std::fprintf(out,
                 "\nOUT '-' writes the flattened movie to standard output. An existing OUT is replaced\n"
                 "only once the new one is complete (a symbolic link's target, in its own folder).\n");
    std::fprintf(out, "\nexit status:\n");
    for (const ExitStatusText& e : exitStatusTexts()) std::fprintf(out, "  %-6s %s\n", e.status, e.meaning);
    std::fprintf(out, "  %s\n", kBatchPrecedence);
    std::fprintf(out, "\nenvironment:\n");
    for (const EnvironmentText& e : environmentTexts()) std::fprintf(out, "  %s\n      %s\n", e.name, e.meaning);
}

// Builds the page from the same tables as printHelp, so a new option or exit status shows up in
// both. Text from the tables passes through roff(), while the literals here are already escaped by
// hand and must not be escaped again.
void writeManPage(FILE* out, const char* version) {
    std::fprintf(out, ".TH PXFLATTEN 1 \"\" \"pxflatten %s\" \"User Commands\"\n", version);
    std::fprintf(out, ".SH NAME\npxflatten \\- flatten VR movies for streaming\n.SH SYNOPSIS\n");
    // Without the .br after each form, roff would fill the lines and run the usages together into
    // one paragraph.
    for (const char* s : flattenCommand().synopsis) std::fprintf(out, ".B pxflatten\n%s\n.br\n", roff(s).c_str());
    for (const auto& other : kOtherCommands) std::fprintf(out, ".B pxflatten\n%s\n.br\n", roff(other[0]).c_str());
    std::fprintf(out,
                 ".SH DESCRIPTION\n"
                 "pxflatten writes a VR movie (a panorama or an object movie, VR 1.0 or 2.0) as one\n"
                 "self-contained movie laid out for streaming: the movie resource first, then the samples in\n"
                 "the order a viewer needs them, optionally with a low-resolution preview. IN is only read;\n"
                 "OUT is replaced only once the new movie is complete. A movie already laid out for streaming\n"
                 "is left as it is unless \\fB\\-\\-force\\fR is given.\n");
    for (const auto& other : kOtherCommands)
        std::fprintf(out, ".TP\n\\fBpxflatten %s\\fR\n%s\n", roff(other[0]).c_str(), roff(other[1]).c_str());
    std::fprintf(out, ".SH OPTIONS\n");
    manOptions(out, flattenCommand());
    std::fprintf(out, ".SH INFO OPTIONS\n");
    manOptions(out, infoCommand());
    std::fprintf(out, ".SH EXIT STATUS\n");
    for (const ExitStatusText& e : exitStatusTexts())
        std::fprintf(out, ".TP\n\\fB%s\\fR\n%s\n", roff(e.status).c_str(), roff(e.meaning).c_str());
    std::fprintf(out, ".PP\n%s\n", roff(kBatchPrecedence).c_str());
    std::fprintf(out, ".SH ENVIRONMENT\n");
    for (const EnvironmentText& e : environmentTexts())
        std::fprintf(out, ".TP\n\\fB%s\\fR\n%s\n", e.name, roff(e.meaning).c_str());
}

void writeBashCompletion(FILE* out) {
    // Every word brings its own leading blank, as in " --json". compgen splits its list at white
    // space, so the extra blank at the front does no harm.
    auto words = [](const CommandSpec& command) {
        std::string all;
        for (const OptionSpec& o : command.options) {
            all += std::string(" --") + o.longName;
            if (o.shortName) all += std::string(" -") + o.shortName;
        }
        return all;
    };
    // Makes one branch of the shell's case on the previous word for each option that takes a
    // value. Options without a value get none, so completion after them goes on as for any other
    // word.
    auto valueCases = [&](const CommandSpec& command) {
        std::string cases;
        for (const OptionSpec& o : command.options) {
            if (!o.value) continue;
            std::string names = std::string("--") + o.longName;
            if (o.shortName) names += std::string("|-") + o.shortName;
            // Fixed choices win over file names. A value text containing "FILE" or ".png", such as
            // "OUT.png", completes to files, and any other value returns with no suggestions,
            // because a list of files would mislead there.
            if (o.choices)
                cases +=
                    "        " + names + ") COMPREPLY=($(compgen -W \"" + o.choices + "\" -- \"$cur\")); return ;;\n";
            else if (std::string(o.value).find("FILE") != std::string::npos ||
                     std::string(o.value).find(".png") != std::string::npos)
                cases += "        " + names + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
            else
                cases += "        " + names + ") return ;;\n";
        }
        return cases;
    };
    // The four %s are filled in this order: info's value cases, info's words, flatten's value
    // cases, flatten's words. A literal percent sign added to the script must be doubled. In the
    // script the previous word is tested before the current one, so an option's value is completed
    // as a value even when it begins with a hyphen.
    std::fprintf(out,
                 "# bash completion for pxflatten (made from its option declarations)\n"
                 "_pxflatten() {\n"
                 "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                 "    if [ \"${COMP_WORDS[1]}\" = info ]; then\n"
                 "        case \"$prev\" in\n%s        esac\n"
                 "        if [[ \"$cur\" == -* ]]; then COMPREPLY=($(compgen -W \"%s\" -- \"$cur\")); return; fi\n"
                 "        COMPREPLY=($(compgen -f -- \"$cur\")); return\n"
                 "    fi\n"
                 "    if [ \"${COMP_WORDS[1]}\" = make ] && [ \"$COMP_CWORD\" -eq 2 ]; then\n"
                 "        COMPREPLY=($(compgen -W \"vrp2 vro2 vrp1 vro1 vrm2 vrm1\" -- \"$cur\")); return\n"
                 "    fi\n"
                 "    case \"$prev\" in\n%s    esac\n"
                 "    if [[ \"$cur\" == -* ]]; then\n"
                 "        COMPREPLY=($(compgen -W \"%s --settings --version\" -- \"$cur\")); return\n"
                 "    fi\n"
                 "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
                 "        COMPREPLY=($(compgen -W \"make info view\" -- \"$cur\") $(compgen -f -- \"$cur\")); return\n"
                 "    fi\n"
                 "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                 "}\n"
                 "complete -o filenames -F _pxflatten pxflatten\n",
                 valueCases(infoCommand()).c_str(), words(infoCommand()).c_str(), valueCases(flattenCommand()).c_str(),
                 words(flattenCommand()).c_str());
}

}  // namespace pxhost
