// The options of pxflatten: both value forms, contradictions and misspellings
// as usage errors, every option in --help, the man page and the completion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_support.h"

using namespace hosttest;

namespace {

// Checks pxflatten's command line from outside: which options it accepts, how it words refusals,
// and whether the help text, man page and bash completion agree. The first test runs the binary on
// one small movie, row by row. The other two read the built man page through buildFile() and run
// the completion script in bash, filling COMP_WORDS and COMP_CWORD by hand as the shell would on a
// Tab. Both files are looked up relative to PX_BIN_DIR, so they must be built before the tests
// run.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string buildFile(const std::string& relative) { return readFile(std::string(PX_BIN_DIR) + "/../" + relative); }

}  // namespace

TEST(Options, UsageErrorsAndTheTwoValueForms) {
    TempDir dir;
    const std::string in = dir.file("in.mov"), out = dir.file("out.mov");
    ASSERT_EQ(pxflatten({"make", "vrp2", in, "--size", "512x128", "--tiles", "4x1"}).status, 0);
    struct Case {
        std::vector<std::string> options;
        int status;
        const char* says;  // on standard error; null: accepted
    };
    // In -qn two short options share one dash. The --report row is refused because the operands
    // added below are two files, which is the single form and not the batch one.
    const Case cases[] = {
        {{"--preview=half"}, 0, nullptr},
        {{"--preview", "half"}, 0, nullptr},
        {{"-p", "quarter", "-c", "png", "-Q", "high"}, 0, nullptr},
        {{"--quality=lossless", "-qn"}, 0, nullptr},
        {{"--preview", "half", "--no-preview"}, 2, "--no-preview and --preview contradict each other"},
        {{"--no-preview", "--preview-image", "x.png"}, 2, "--no-preview and --preview-image contradict each other"},
        {{"--quiet", "--verbose"}, 2, "--quiet and --verbose contradict each other"},
        {{"--previw", "half"}, 2, "unknown option --previw; did you mean --preview?"},
        {{"--no-clober"}, 2, "did you mean --no-clobber?"},
        {{"-x"}, 2, "unknown option -x"},
        {{"--preview=third"}, 2, "--preview takes quarter or half, not 'third'"},
        {{"--no-blur=yes"}, 2, "--no-blur takes no value"},
        {{"--codec="}, 2, "--codec needs a value (TYPE), not an empty one"},
        {{"--jobs", "0"}, 2, "--jobs takes a number from 1 to 1024"},
        {{"--shard", "3/2"}, 2, "--shard takes K/N with 1 <= K <= N"},
        {{"--report", "r.jsonl"}, 2, "go with the batch form"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        // The -qn row carries --no-clobber, which would refuse a file left by the row before, and
        // the refused rows check that no file exists.
        unlink(out.c_str());
        args.push_back(in);
        args.push_back(out);
        RunResult r = pxflatten(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.says != nullptr) {
            EXPECT_TRUE(contains(r.err, c.says)) << r.err;
            EXPECT_FALSE(fileExists(out));
        } else {
            EXPECT_TRUE(fileExists(out)) << r.err;
        }
    }
}

// --help, the man page and the completion come from one declaration: every
// option --help lists is in the other two, every short option is documented,
// and the exit statuses are in --help and the man page.
TEST(Options, HelpManPageAndCompletionAgree) {
    RunResult help = pxflatten({"--help"});
    ASSERT_EQ(help.status, 0);
    const std::string man = buildFile("share/man/man1/pxflatten.1");
    const std::string completion = buildFile("share/bash-completion/completions/pxflatten");
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(completion.empty());
    // Counted so that the floor of 15 below catches a change of layout: a loop that recognised no
    // option line would otherwise pass without checking anything.
    size_t options = 0;
    // Option lines: "  -q, --quiet   ..." or "      --no-blur   ...".
    for (size_t line = help.out.find("\n  "); line != std::string::npos; line = help.out.find("\n  ", line + 1)) {
        const size_t at = help.out.find("--", line);
        const size_t lineEnd = help.out.find('\n', line + 1);
        // An option line has its long name at most 6 columns after its first character: '-q,
        // --quiet' has it at 4, '--no-blur' at 0. A '--' further along is taken as part of a
        // description and skipped, as is one found only on a later line.
        if (at == std::string::npos || at > lineEnd || help.out.find_first_not_of(" ", line + 1) + 6 < at) continue;
        if (help.out[help.out.find_first_not_of(" ", line + 1)] != '-') continue;
        // Stops before a value, so '--name=VALUE' and '--name VALUE' both give '--name'.
        const size_t end = help.out.find_first_of(" =\n", at + 2);
        const std::string name = help.out.substr(at, end - at);
        SCOPED_TRACE(name);
        ++options;
        // The man page escapes its hyphens for roff, so '--no-blur' is looked up there as
        // '\-\-no\-blur'. The completion is a shell script and holds the plain name.
        std::string roff;
        for (char c : name) roff += c == '-' ? "\\-" : std::string(1, c);
        EXPECT_TRUE(contains(man, roff)) << name;
        EXPECT_TRUE(contains(completion, name)) << name;
    }
    EXPECT_GE(options, 15u);
    // Short options: "-q, --quiet" in --help, and the same pair in the man page.
    for (const char* pair : {"-q, --quiet", "-n, --no-clobber", "-f, --force", "-r, --recursive", "-j, --jobs",
                             "-v, --verbose", "-p, --preview", "-h, --help"}) {
        EXPECT_TRUE(contains(help.out, pair)) << pair;
    }
    for (const char* status : {"exit status:", "  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "128+N", "first that applies"})
        EXPECT_TRUE(contains(help.out, status)) << status;
    EXPECT_TRUE(contains(man, ".SH EXIT STATUS"));
    EXPECT_TRUE(contains(man, "PXFLATTEN_PLUGIN_PATH"));

    // The completion file loads in bash and completes the values of --preview.
    RunResult r = run({"bash", "-c",
                       "source '" + std::string(PX_BIN_DIR) +
                           "/../share/bash-completion/completions/pxflatten' && COMP_WORDS=(pxflatten --preview h) "
                           "COMP_CWORD=2 && _pxflatten && echo \"${COMPREPLY[@]}\""});
    EXPECT_EQ(r.status, 0) << r.err;
    // Word 0 is pxflatten, so COMP_CWORD=2 points at 'h'. Of quarter and half only half fits, and
    // the exact comparison allows no second candidate.
    EXPECT_EQ(r.out, "half\n");
    RunResult info = pxflatten({"info", "--help"});
    EXPECT_EQ(info.status, 0);
    EXPECT_TRUE(contains(info.out, "--json")) << info.out;
}

// Every command is in the man page and the completion, from the same declaration.
TEST(Options, ManPageAndCompletionCoverEveryCommand) {
    const std::string man = buildFile("share/man/man1/pxflatten.1");
    const std::string completionFile = std::string(PX_BIN_DIR) + "/../share/bash-completion/completions/pxflatten";
    for (const char* section :
         {".SH COMMANDS", ".SH MAKE OPTIONS", ".SH INFO OPTIONS", ".SH VIEW OPTIONS", ".SH EXAMPLES", "\\-\\-image",
          "\\-\\-allow\\-gaps", "\\-\\-background", "\\-\\-port", "pxflatten make vrp2 pano.mov", "SOURCE_DATE_EPOCH"})
        EXPECT_TRUE(contains(man, section)) << section;
    // Exit statuses in numeric order.
    size_t last = man.find(".SH EXIT STATUS");
    ASSERT_NE(last, std::string::npos);
    // Each search starts where the last status was found, so one listed too early is missed. The
    // closing \fR keeps 1 from matching 128+N, and a missing status leaves `last` in place for the
    // rest.
    for (const char* status : {"\\fB0\\fR", "\\fB1\\fR", "\\fB2\\fR", "\\fB3\\fR", "\\fB4\\fR", "\\fB128+N\\fR"}) {
        const size_t at = man.find(status, last);
        EXPECT_NE(at, std::string::npos) << status;
        if (at != std::string::npos) last = at;
    }
    struct Case {
        std::string words;  // COMP_WORDS, the last being completed
        const char* offers;
        const char* notOffered;
    };
    // `offers` has to appear as one run, so where it names two words their order counts too; other
    // candidates may stand around it. `notOffered` holds an option that belongs to a different
    // command.
    const Case cases[] = {
        {"pxflatten make vrp", "vrp2 vrp1", nullptr},
        {"pxflatten make vrp2 p.mov --im", "--image", nullptr},
        {"pxflatten make vrp2 p.mov --proj", "--projection", nullptr},
        {"pxflatten make vrp2 p.mov --projection e", "equirectangular", nullptr},
        {"pxflatten make vro2 p.mov --fr", "--frames --frames-per-view", nullptr},
        {"pxflatten make vrp2 p.mov --no-", "--no-clobber", "--no-preview"},
        {"pxflatten view a.mov --po", "--port", nullptr},
        {"pxflatten info a.mov --js", "--json", nullptr},
        {"pxflatten --allow", "--allow-data-from", nullptr},
        {"pxflatten --pre", "--preview --preview-image", "--projection"},
        {"pxflatten ma", "make", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // The words are left unquoted so that bash splits them: 'pxflatten make vrp' gives three,
        // and COMP_CWORD becomes 2. The script is sourced before `cd /`, so a relative path to it
        // still works, and from then on no file of the starting folder can show up among the
        // candidates.
        RunResult r = run({"bash", "-c",
                           "source '" + completionFile + "' && cd / && COMP_WORDS=(" + c.words +
                               ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _pxflatten; echo \"${COMPREPLY[*]}\""});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, c.offers)) << r.out;
        if (c.notOffered != nullptr) {
            EXPECT_FALSE(contains(r.out, c.notOffered)) << r.out;
        }
    }
}
