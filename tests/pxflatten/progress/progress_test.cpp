// The progress line in a terminal: bytes, file name and "k of n", never going
// back when the plug-in retries with a larger reserve, never wider than the
// terminal; --quiet shows none.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "host_support.h"

using namespace hosttest;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An object movie of few chunks whose flattened resource outgrows the first reserve.
std::string grownMovie(const TempDir& dir) {
    const std::string path = dir.file("grown.mov");
    RunResult r = run({"python3", "-c",
                       "import sys; sys.dont_write_bytecode = True; sys.path.insert(0, sys.argv[1]);"
                       "import fixtures; fx = [f for f in fixtures.all_fixtures() if f.name == 'o1-grown-resource'][0];"
                       "open(sys.argv[2], 'wb').write(fx.movie.bytes())",
                       std::string(PX_SOURCE_DIR) + "/tests/acceptance", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

// What pxflatten drew, run in a terminal of `columns` columns: the lines between carriage returns.
std::vector<std::string> progressLines(const std::string& terminal) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < terminal.size(); ++i) {
        if (terminal[i] == '\033' && terminal.compare(i, 3, "\033[K") == 0) {
            i += 2;
        } else if (terminal[i] == '\r' || terminal[i] == '\n') {
            if (contains(line, "%")) lines.push_back(line);
            line.clear();
        } else {
            line += terminal[i];
        }
    }
    return lines;
}

size_t columnsOf(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

TEST(Progress, MonotonicFittedAndNamed) {
    TempDir dir;
    const std::string in = grownMovie(dir);
    ASSERT_EQ(pxflatten({"make", "vrp2", dir.file("second.mov"), "--size", "256x64", "--tiles", "2x1"}).status, 0);
    mkdir(dir.file("out").c_str(), 0755);
    struct Case {
        const char* name;
        int columns;
        std::string args;
        std::vector<const char*> shows;  // in some progress line
        bool progress;
    };
    const Case cases[] = {
        {"wide", 120, "'" + in + "' '" + dir.file("a.mov") + "'", {" kB of ", "grown.mov", "%"}, true},
        {"narrow", 40, "'" + in + "' '" + dir.file("b.mov") + "'", {"%"}, true},
        {"very narrow", 16, "'" + in + "' '" + dir.file("c.mov") + "'", {"%"}, true},
        {"batch",
         100,
         "--jobs 1 '" + in + "' '" + dir.file("second.mov") + "' '" + dir.file("out") + "'",
         {"1 of 2: ", "2 of 2: "},
         true},
        {"quiet", 120, "--quiet '" + in + "' '" + dir.file("d.mov") + "'", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r =
            run({"script", "-qec", "stty cols " + std::to_string(c.columns) + "; '" + pxflattenPath() + "' " + c.args,
                 "/dev/null"});
        ASSERT_EQ(r.status, 0) << r.out;
        // The summary still comes, with the reserve the movie resource took.
        EXPECT_TRUE(contains(r.out, c.name == std::string("batch") ? "2 flattened" : "reserve   ")) << r.out;
        std::vector<std::string> lines = progressLines(r.out);
        if (!c.progress) {
            EXPECT_TRUE(lines.empty()) << lines.front();
            continue;
        }
        ASSERT_FALSE(lines.empty()) << r.out;
        int last = -1;
        for (const std::string& line : lines) {
            EXPECT_LT(columnsOf(line), size_t(c.columns)) << line;
            const size_t percent = line.find('%');
            if (percent == std::string::npos || percent < 3 || line.find("of") == std::string::npos) continue;
            const int value = std::stoi(line.substr(percent - 3, 3));
            if (c.name != std::string("batch")) {
                EXPECT_GE(value, last) << line;
            }
            last = value;
        }
        for (const char* text : c.shows) {
            bool found = false;
            for (const std::string& line : lines) found = found || contains(line, text);
            EXPECT_TRUE(found) << text;
        }
    }
}

// One writer for the terminal: with movies in work at once, every per-movie
// line starts on a line of its own, after the progress line was cleared.
TEST(Progress, BatchLinesNeverRunIntoTheProgressLine) {
    TempDir dir;
    mkdir(dir.file("in").c_str(), 0755);
    std::string inputs;
    for (int i = 0; i < 8; ++i) {
        const std::string name = dir.file("in/m" + std::to_string(i) + ".mov");
        ASSERT_EQ(pxflatten({"make", i % 2 ? "vro2" : "vrp2", name}).status, 0);
        inputs += " '" + name + "'";
    }
    writeFile(dir.file("in/bad.mov"), "not a movie at all\n");
    inputs += " '" + dir.file("in/bad.mov") + "'";
    RunResult r =
        run({"script", "-qec", "stty cols 100; '" + pxflattenPath() + "' -j 2" + inputs + " '" + dir.file("out/") + "'",
             "/dev/null"});
    EXPECT_EQ(r.status, 3) << r.out;
    ASSERT_TRUE(contains(r.out, "8 flattened, 1 refused")) << r.out;
    int lines = 0;
    for (size_t at = r.out.find("pxflatten: "); at != std::string::npos; at = r.out.find("pxflatten: ", at + 1)) {
        ++lines;
        const bool ownLine = at == 0 || r.out[at - 1] == '\n' || (at >= 4 && r.out.compare(at - 4, 4, "\r\033[K") == 0);
        EXPECT_TRUE(ownLine) << "a line ran into the progress line: ..."
                             << r.out.substr(at >= 60 ? at - 60 : 0, std::min<size_t>(at, 60) + 40);
    }
    EXPECT_EQ(lines, 9) << r.out;
}

// The line moves while a large preview is built: between the step before it
// (25 %) and the one after it (33 %) the plug-in reports the preview's share,
// as pxflatten asks; a saved settings file does not ask, for other hosts.
TEST(Progress, TheLineMovesWhileAPreviewIsBuilt) {
    TempDir dir;
    const std::string in = dir.file("wide.mov");
    ASSERT_EQ(pxflatten({"make", "vrp2", in, "--size", "8192x2048", "--tiles", "32x4"}).status, 0);
    RunResult r =
        run({"script", "-qec", "stty cols 100; '" + pxflattenPath() + "' '" + in + "' '" + dir.file("flat.mov") + "'",
             "/dev/null"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<int> between;
    for (const std::string& line : progressLines(r.out)) {
        const size_t percent = line.find('%');
        if (percent == std::string::npos || percent < 3) continue;
        const int value = std::stoi(line.substr(percent - 3, 3));
        if (value > 25 && value < 33 && (between.empty() || between.back() != value)) between.push_back(value);
    }
    EXPECT_GE(between.size(), 4u) << r.out;

    ASSERT_EQ(pxflatten({"--save-settings", dir.file("settings")}).status, 0);
    const std::string saved = readFile(dir.file("settings"));
    EXPECT_TRUE(contains(saved, "Tour"));
    EXPECT_FALSE(contains(saved, "FPrg"));
}
