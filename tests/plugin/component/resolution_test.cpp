// The plug-in finds the framework beside the host executable, and retries
// until it is there.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "plugin_fixture.h"

namespace fs = std::filesystem;

// Runs a probe program from a temporary directory that holds it and the plug-in but not the
// framework, whose path it gets as an argument. The probe's output must show version and open
// failing with -2095 at first, then the version call succeeding once the framework is there.
TEST(Resolution, FrameworkMissingThenCopiedBesideTheHost) {
    if (fs::exists(std::string(PX_SYSTEM_LIBRARY_DIR) + "/Movara.mvs"))
        GTEST_SKIP() << "an installed framework would be found in the system directory";
    // mkdtemp replaces the six X characters in place, so this string then names the real
    // directory.
    std::string pattern = (fs::temp_directory_path() / "movara-probe-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fs::path dir = pattern;
    fs::copy_file(binPath("PanovexFlattener.mvx"), dir / "PanovexFlattener.mvx");
    fs::copy_file(binPath("px_resolution_probe"), dir / "probe");
    fs::permissions(dir / "probe", fs::perms::owner_exec, fs::perm_options::add);

    std::string command = "'" + (dir / "probe").string() + "' '" + binPath("Movara.mvs") + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // Waits for the probe to end, so its directory is not removed while it runs.
    int status = pclose(pipe);
    fs::remove_all(dir);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("before: version=-2095 open=-2095 loaded=0"), std::string::npos) << output;
    EXPECT_NE(output.find("after: version=65538 loaded=1"), std::string::npos) << output;
}
