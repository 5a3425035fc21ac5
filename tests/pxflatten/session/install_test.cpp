// An install under any prefix works from any directory: the host finds the
// framework and the plug-in relative to itself, also after the whole prefix is
// moved, and PXFLATTEN_PLUGIN_PATH points it at another plug-in folder (one
// whose plug-in was built against another framework is refused).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "host_support.h"

using namespace hosttest;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs a shell script in folder with a clean environment for the plug-in search.
RunResult shell(const std::string& folder, const std::string& script) {
    return run({"env", "-u", "PXFLATTEN_PLUGIN_PATH", "-u", "LD_LIBRARY_PATH", "-C", folder, "sh", "-c", script});
}

}  // namespace

TEST(Install, AnyPrefixFromAnotherDirectory) {
    TempDir dir;
    const std::string build = std::string(PX_BIN_DIR) + "/..";
    const std::string prefix = dir.file("prefix");
    RunResult installed = run({"cmake", "--install", build, "--prefix", prefix});
    ASSERT_EQ(installed.status, 0) << installed.err;
    for (const char* file :
         {"bin/pxflatten", "share/man/man1/pxflatten.1", "share/bash-completion/completions/pxflatten"})
        EXPECT_TRUE(fileExists(prefix + "/" + file)) << file;
    RunResult mvs = run({"sh", "-c",
                         "ls '" + prefix + "'/lib*/Movara.mvs '" + prefix + "'/lib*/MovaraDialogs.mvs '" + prefix +
                             "'/lib*/movara/components/PanovexFlattener.mvx"});
    EXPECT_EQ(mvs.status, 0) << mvs.err;

    mkdir(dir.file("work").c_str(), 0755);
    struct Case {
        const char* name;
        std::string binary;   // relative to dir
        std::string prepare;  // shell commands run first, in dir
        std::string environment;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"installed", "prefix/bin/pxflatten", "", "", 0, "lib/movara/components/PanovexFlattener.mvx"},
        {"moved prefix", "moved/bin/pxflatten", "mv prefix moved", "", 0, "moved/lib"},
        {"plug-in folder from the environment", "moved/bin/pxflatten",
         "mkdir -p plugins && mv moved/lib*/movara/components/PanovexFlattener.mvx plugins/",
         "PXFLATTEN_PLUGIN_PATH=/nonexistent:" + dir.file("plugins"), 0, "plugins/PanovexFlattener.mvx"},
        {"plug-in missing", "moved/bin/pxflatten", "", "", 1, "set PXFLATTEN_PLUGIN_PATH to the folder that holds it"},
        // A plug-in built against another version of the framework's operations is refused, in a sentence.
        {"plug-in of another framework", "moved/bin/pxflatten",
         "mkdir -p other && cp '" + std::string(PX_BIN_DIR) +
             "/px_other_dispatcher_fixture.mvx' other/PanovexFlattener.mvx",
         "PXFLATTEN_PLUGIN_PATH=" + dir.file("other"), 1,
         "the plug-in was built for another version of the framework (-2097); use the PanovexFlattener.mvx that was "
         "built with this framework"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.prepare.empty()) {
            ASSERT_EQ(shell(dir.path(), c.prepare).status, 0);
        }
        const std::string binary = dir.file(c.binary);
        RunResult version = shell(dir.file("work"), c.environment + " '" + binary + "' --version");
        EXPECT_EQ(version.status, c.status) << version.err;
        EXPECT_TRUE(contains(version.out + version.err, c.says)) << version.out << version.err;
        if (c.status != 0) continue;
        // A whole run from another directory: author, flatten, describe.
        RunResult flat = shell(dir.file("work"), c.environment + " '" + binary + "' make vro1 in.mov && " +
                                                     c.environment + " '" + binary + "' in.mov out.mov && " +
                                                     c.environment + " '" + binary + "' info out.mov");
        EXPECT_EQ(flat.status, 0) << flat.err;
        EXPECT_TRUE(contains(flat.out, "streaming-ready: yes")) << flat.out;
        shell(dir.file("work"), "rm -f in.mov out.mov");
    }
}

// The framework's window part is opened only for a window: without it every
// command that shows none still works, and the settings dialog says what is
// missing instead of claiming there is no display.
TEST(Install, WithoutTheWindowPartOnlyWindowsFail) {
    TempDir dir;
    const std::string prefix = dir.file("prefix");
    RunResult installed = run({"cmake", "--install", std::string(PX_BIN_DIR) + "/..", "--prefix", prefix});
    ASSERT_EQ(installed.status, 0) << installed.err;
    ASSERT_EQ(shell(dir.path(), "rm prefix/lib*/MovaraDialogs.mvs").status, 0);
    const std::string binary = "'" + prefix + "/bin/pxflatten'";
    RunResult flat = shell(dir.path(), binary + " make vrp2 in.mov && " + binary + " in.mov out.mov");
    EXPECT_EQ(flat.status, 0) << flat.err;
    RunResult dialog = shell(dir.path(), "DISPLAY=:77 " + binary + " --settings --save-settings s.bin");
    EXPECT_EQ(dialog.status, 1) << dialog.err;
    EXPECT_TRUE(contains(dialog.err, "MovaraDialogs.mvs")) << dialog.err;
    EXPECT_TRUE(contains(dialog.err, "(-2096)")) << dialog.err;
    EXPECT_FALSE(fileExists(dir.file("s.bin")));
}
