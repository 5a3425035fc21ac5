// --help, the man page and the bash completion, made from the option tables.
#include <cctype>
#include <cstdio>
#include <string>

#include "options/options.h"

namespace pxhost {
namespace {

// Shared by the flatten help and the man page, so the wording is the same in both.
const char* kBatchPrecedence = "In a batch the status is the first that applies of: 128+N, 1, 3, 0.";

// Commands that are not declared as option tables of their own.
const char* kOtherCommands[][2] = {
    {"--settings [IN OUT]",
     "the settings dialog, then export or save the settings (-q, --load-settings, --save-settings)"},
    {"--version", "the program's name and version, then the plug-in's name, version and location"},
};

// The words offered after "make" by the bash completion, separated by spaces as compgen -W
// expects.
const char* kMakeKinds = "vrp2 vro2 vrp1 vro1 vrm2 vrm1";

// Ends in a space with or without a command name, so that a synopsis can follow directly.
std::string prefixOf(const CommandSpec& command) {
    return command.name[0] ? std::string("pxflatten ") + command.name + " " : "pxflatten ";
}

// Four spaces stand in for a missing short name so that the long names line up: "-j, --jobs N"
// above "    --report FILE".
std::string optionColumn(const OptionSpec& o) {
    std::string s = o.shortName ? std::string("-") + o.shortName + ", " : "    ";
    s += std::string("--") + o.longName;
    if (o.value) s += std::string(" ") + o.value;
    return s;
}

// Escapes roff's special characters in running text.
std::string roff(const std::string& text) {
    // A backslash would start an escape and a plain dash may be set as a typographic hyphen, so
    // "--json" becomes "\-\-json" and can be copied from the page.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // A line that starts with a period or an apostrophe is a roff request and would vanish from
    // the page; the zero-width \& in front prevents that. Only the start of the text is checked,
    // so callers pass text without line breaks.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// .TP takes the next line as the hanging tag and what follows as its body, so the option head and
// its help each go on a line of their own. The short name is written unescaped and has to be a
// plain character.
void manOptions(FILE* out, const CommandSpec& command) {
    for (const OptionSpec& o : command.options) {
        std::fprintf(out, ".TP\n");
        std::string head;
        if (o.shortName) head += std::string("\\fB\\-") + o.shortName + "\\fR, ";
        head += std::string("\\fB\\-\\-") + roff(o.longName) + "\\fR";
        if (o.value) head += std::string(" \\fI") + roff(o.value) + "\\fR";
        std::fprintf(out, "%s\n%s\n", head.c_str(), roff(o.help).c_str());
    }
}

// text broken into lines of at most `width` columns, every line after the first indented by `indent`.
std::string wrapped(const std::string& text, size_t indent, size_t width) {
    // Greedy filling: out collects finished lines and line the one being built, which is added
    // only at the return.
    std::string out, line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The indent counts on the first line too, because the caller has already printed a column
        // of that width. With indent 31 and width 100 a line holds up to 69 characters. A longer
        // word is left whole on its own line, and the test for an empty line avoids a blank one
        // before it.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    return out + line;
}

constexpr size_t kHelpWidth = 100;

// Prints only the rows whose hidden mark equals the argument, so printHelp and printHiddenOptions
// split one table between them with the same layout.
void printOptions(const CommandSpec& command, FILE* out, bool hidden) {
    for (const OptionSpec& o : command.options)
        if (o.hidden == hidden) {
            const std::string column = optionColumn(o);
            // 31 is the two leading spaces, the 28-character option column and one space; it has
            // to change together with the format strings below.
            const std::string help = wrapped(o.help, 31, kHelpWidth);
            // An option column of 29 characters or more gets a line to itself, and the help starts
            // on the next line at the usual position.
            if (column.size() > 28)
                std::fprintf(out, "  %s\n  %-28s %s\n", column.c_str(), "", help.c_str());
            else
                std::fprintf(out, "  %-28s %s\n", column.c_str(), help.c_str());
        }
}

}  // namespace

void printUsage(FILE* out) { printHelp(flattenCommand(), out); }

void printHelp(const CommandSpec& command, FILE* out) {
    const std::string prefix = prefixOf(command);
    // Compares addresses, not names: a copy of the flatten table would be printed as a subcommand,
    // without the closing sections.
    const bool flatten = &command == &flattenCommand();
    for (size_t i = 0; i < command.synopsis.size(); ++i)
        std::fprintf(out, "%s%s%s\n", i == 0 ? "usage: " : "       ", prefix.c_str(), command.synopsis[i]);
    if (flatten) {
        // The nameless command is skipped since its usage lines were just printed. Only the first
        // synopsis of the others is shown, so each needs at least one.
        for (const CommandSpec* other : allCommands())
            if (other->name[0]) std::fprintf(out, "       pxflatten %s %s\n", other->name, other->synopsis[0]);
        for (const auto& other : kOtherCommands) std::fprintf(out, "       pxflatten %s\n", other[0]);
    }
    // The full stop is added here, so a summary in the table is written without one.
    std::fprintf(out, "\n%s\n",
                 wrapped(std::string(flatten ? "pxflatten: " : "") + command.summary + ".", 0, kHelpWidth).c_str());
    std::fprintf(out, "\noptions (--opt VALUE and --opt=VALUE both work; short ones group, -qn):\n");
    printOptions(command, out, false);
    if (!command.examples.empty()) {
        std::fprintf(out, "\nexamples:\n");
        for (const char* e : command.examples) std::fprintf(out, "  pxflatten %s\n", e);
    }
    // Help for a subcommand ends here; the command list, exit statuses and environment appear only
    // in the flatten help.
    if (!flatten) return;
    std::fprintf(out, "\nother commands (each has --help):\n");
    // The indent of 13 matches two spaces, the 10-character name column and one space.
    for (const CommandSpec* other : allCommands())
        if (other->name[0])
            std::fprintf(out, "  %-10s %s\n", other->name, wrapped(other->summary, 13, kHelpWidth).c_str());
    for (const auto& other : kOtherCommands)
        std::fprintf(out, "  %-10s %s\n", other[0], wrapped(other[1], 13, kHelpWidth).c_str());
    std::fprintf(out,
                 "\nOUT '-' writes the flattened movie to standard output. An existing OUT is replaced\n"
                 "only once the new one is complete (a symbolic link's target, in its own folder).\n");
    std::fprintf(out, "\nexit status:\n");
    for (const ExitStatusText& e : exitStatusTexts()) std::fprintf(out, "  %-6s %s\n", e.status, e.meaning);
    std::fprintf(out, "  %s\n", kBatchPrecedence);
    std::fprintf(out, "\nenvironment:\n");
    for (const EnvironmentText& e : environmentTexts()) std::fprintf(out, "  %s\n      %s\n", e.name, e.meaning);
}

// Prints the bare rows, with no usage line or heading around them.
void printHiddenOptions(const CommandSpec& command, FILE* out) { printOptions(command, out, true); }

// Writes the page in one pass, section by section, taking commands, options and examples from the
// tables and escaping most of their text with roff. The version lands inside a quoted .TH argument
// unescaped, so it must not hold a double quote; it may be empty, as pxflatten_docs passes when
// none is given.
void writeManPage(FILE* out, const char* version) {
    std::fprintf(out, ".TH PXFLATTEN 1 \"\" \"pxflatten %s\" \"User Commands\"\n", version);
    std::fprintf(out,
                 ".SH NAME\npxflatten \\- flatten VR movies for streaming, make and describe them\n.SH SYNOPSIS\n");
    // .B sets only its own line in bold, so the synopsis follows on the next in plain type. The
    // .br keeps roff from joining the entries into one paragraph.
    for (const CommandSpec* command : allCommands())
        for (const char* s : command->synopsis)
            std::fprintf(out, ".B pxflatten%s%s\n%s\n.br\n", command->name[0] ? " " : "", command->name,
                         roff(s).c_str());
    for (const auto& other : kOtherCommands) std::fprintf(out, ".B pxflatten\n%s\n.br\n", roff(other[0]).c_str());
    std::fprintf(out,
                 ".SH DESCRIPTION\n"
                 "pxflatten writes a VR movie (a panorama or an object movie, VR 1.0 or 2.0) as one\n"
                 "self-contained movie laid out for streaming: the movie resource first, then the samples in\n"
                 "the order a viewer needs them, optionally with a low-resolution preview. IN is only read;\n"
                 "OUT is replaced only once the new movie is complete. A movie already laid out for streaming\n"
                 "is left as it is unless \\fB\\-\\-force\\fR is given.\n");
    std::fprintf(out, ".SH COMMANDS\n");
    for (const CommandSpec* command : allCommands())
        std::fprintf(out, ".TP\n\\fB%s%s\\fR\n%s\n", roff(prefixOf(*command)).c_str(),
                     roff(command->synopsis[0]).c_str(), roff(command->summary).c_str());
    for (const auto& other : kOtherCommands)
        std::fprintf(out, ".TP\n\\fBpxflatten %s\\fR\n%s\n", roff(other[0]).c_str(), roff(other[1]).c_str());
    for (const CommandSpec* command : allCommands()) {
        // Gives each command its own section, such as "INFO OPTIONS" for info, while the flatten
        // options stand under plain "OPTIONS".
        std::string title = command->name[0] ? std::string(command->name) + " OPTIONS" : "OPTIONS";
        // The cast to unsigned char is needed because toupper is undefined for a negative char
        // other than EOF.
        for (char& ch : title) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        std::fprintf(out, ".SH %s\n", title.c_str());
        if (command->name[0])
            std::fprintf(out, ".B %s\n%s\n", roff(prefixOf(*command)).c_str(), roff(command->synopsis[0]).c_str());
        manOptions(out, *command);
    }
    std::fprintf(out, ".SH EXAMPLES\n");
    for (const CommandSpec* command : allCommands())
        for (const char* e : command->examples) std::fprintf(out, ".TP\n.B pxflatten %s\n", roff(e).c_str());
    std::fprintf(out, ".SH EXIT STATUS\n");
    for (const ExitStatusText& e : exitStatusTexts())
        std::fprintf(out, ".TP\n\\fB%s\\fR\n%s\n", roff(e.status).c_str(), roff(e.meaning).c_str());
    std::fprintf(out, ".PP\n%s\n", roff(kBatchPrecedence).c_str());
    std::fprintf(out, ".SH ENVIRONMENT\n");
    for (const EnvironmentText& e : environmentTexts())
        std::fprintf(out, ".TP\n\\fB%s\\fR\n%s\n", e.name, roff(e.meaning).c_str());
}

// Builds one shell function in which the subcommand branches come first and each returns, so that
// the flatten options after them are reached only when the first word is no subcommand.
void writeBashCompletion(FILE* out) {
    // Puts a space before each name, which compgen ignores; for info it begins " --json
    // --preview-image -i".
    auto words = [](const CommandSpec& command) {
        std::string all;
        for (const OptionSpec& o : command.options) {
            all += std::string(" --") + o.longName;
            if (o.shortName) all += std::string(" -") + o.shortName;
        }
        return all;
    };
    // Makes the shell cases that complete an option's value, chosen by the word before the cursor.
    // Fixed choices come first, then the value's name decides: DIR offers folders, and a name
    // containing FILE, .png or MASK offers files. Renaming a value in a table can therefore change
    // its completion. Others, such as the N of --jobs, return with no proposals instead of falling
    // through to file names.
    auto valueCases = [](const CommandSpec& command) {
        std::string cases;
        for (const OptionSpec& o : command.options) {
            if (!o.value) continue;
            std::string names = std::string("--") + o.longName;
            if (o.shortName) names += std::string("|-") + o.shortName;
            const std::string value = o.value;
            if (o.choices)
                cases +=
                    "        " + names + ") COMPREPLY=($(compgen -W \"" + o.choices + "\" -- \"$cur\")); return ;;\n";
            else if (value == "DIR")
                cases += "        " + names + ") COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
            else if (value.find("FILE") != std::string::npos || value.find(".png") != std::string::npos ||
                     value.find("MASK") != std::string::npos)
                cases += "        " + names + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
            else
                cases += "        " + names + ") return ;;\n";
        }
        return cases;
    };
    std::string body;
    for (const CommandSpec* command : allCommands()) {
        if (!command->name[0]) continue;
        body += std::string("    if [ \"${COMP_WORDS[1]}\" = ") + command->name + " ]; then\n";
        // Word 2 is the one right after "make", where a kind is expected and not a file or an
        // option.
        if (std::string(command->name) == "make")
            body += std::string("        if [ \"$COMP_CWORD\" -eq 2 ]; then COMPREPLY=($(compgen -W \"") + kMakeKinds +
                    "\" -- \"$cur\")); return; fi\n";
        // Tested before the option list, so that a word following an option with a value is
        // completed as that value.
        body += "        case \"$prev\" in\n" + valueCases(*command) + "        esac\n";
        body += "        if [[ \"$cur\" == -* ]]; then COMPREPLY=($(compgen -W \"" + words(*command) +
                "\" -- \"$cur\")); return; fi\n";
        // Without this return a subcommand would fall through to the flatten options below.
        body += "        COMPREPLY=($(compgen -f -- \"$cur\")); return\n    fi\n";
    }
    std::string commands;
    for (const CommandSpec* command : allCommands())
        if (command->name[0]) commands += std::string(commands.empty() ? "" : " ") + command->name;
    // The four %s take the subcommand branches, the flatten value cases, the flatten options and
    // the command names, in that order. A literal percent sign added to this template must be
    // doubled. The first word may be a subcommand or an input movie, so both are offered there.
    // The filenames option makes bash quote special characters and mark folders with a slash.
    std::fprintf(out,
                 "# bash completion for pxflatten (made from its option declarations)\n"
                 "_pxflatten() {\n"
                 "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                 "%s"
                 "    case \"$prev\" in\n%s    esac\n"
                 "    if [[ \"$cur\" == -* ]]; then\n"
                 "        COMPREPLY=($(compgen -W \"%s --settings --version\" -- \"$cur\")); return\n"
                 "    fi\n"
                 "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
                 "        COMPREPLY=($(compgen -W \"%s\" -- \"$cur\") $(compgen -f -- \"$cur\")); return\n"
                 "    fi\n"
                 "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                 "}\n"
                 "complete -o filenames -F _pxflatten pxflatten\n",
                 body.c_str(), valueCases(flattenCommand()).c_str(), words(flattenCommand()).c_str(), commands.c_str());
}

}  // namespace pxhost
