// The settings dialog as a user meets it: pxflatten --settings in a real X
// server (Xvfb), clicked with xdotool, the saved settings read back.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "movara/host/movies.h"
#include "plugin_fixture.h"
#include "settings_dialog_movies.h"

// Runs the built pxflatten program against a private X server and judges it by its exit code, its
// error output, the settings it saves and the movies it exports. The fixture starts the server and
// learns its display number before a test body runs; every xdotool call and dialog run then uses
// that display. Programs start through Process, which rebuilds the environment from this variable
// with its own DISPLAY. Since the dialog lives in another process, the tests poll with a time
// limit: first for the window, then the clicks, then for the program to end, and after that they
// read its files. The last test needs no server, because it checks what happens without one.
extern char** environ;

namespace dialogtest {
namespace {

// Returns the first executable match along PATH, or an empty string when there is none. The full
// path matters because posix_spawn, used below, does not search PATH.
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The <= lets a trailing colon count as a last, empty entry, which stands for the current
    // directory. For "/a:" the second round starts at 3, the length of the string, and tries "./"
    // plus the name.
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// A file that cannot be opened reads as an empty string, so callers see a missing file and an
// empty one alike.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits until ready() holds, giving up after a generous bound (a hung
// program, not a slow one, is what this guards against).
template <typename F>
bool waitFor(F ready, int seconds = 20) {
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look, so a condition that came true during the final sleep still counts.
    return ready();
}

// A child process with its output in files; DISPLAY set as given (empty: unset).
struct Process {
    // Holds -1 whenever there is no child left to wait for; exited() and stop() both go by it.
    pid_t pid = -1;
    // The starting -1 does not decode as a normal exit, so exitCode() gives -1 until a child has
    // been reaped.
    int status = -1;
    // These are the paths of the output files, not their text; read them with readText.
    std::string out, err;

    // extraFd, when not -1, becomes the child's descriptor 3.
    bool start(const std::vector<std::string>& args, const std::string& display, const std::string& folder,
               int extraFd = -1) {
        // The file names are fixed and the files are truncated on opening, so two processes
        // started in one folder would overwrite each other's output.
        out = folder + "/stdout";
        err = folder + "/stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The duplicate does not inherit close-on-exec, so descriptor 3 survives into the program
        // even when extraFd itself was opened with O_CLOEXEC.
        if (extraFd != -1) posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
        std::vector<std::string> env;
        // Any inherited DISPLAY is dropped first. Otherwise an empty display argument would not
        // mean "unset", and a developer's own screen could be used.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
        if (!display.empty()) env.push_back("DISPLAY=" + display);
        std::vector<char*> argv, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Pointers are taken only once env is complete, because a later push_back could move the
        // strings and leave the pointers dangling.
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0;
    }
    // Reaps the child when it has ended and clears pid, so that stop() cannot signal a number the
    // system may have given to another process. It never blocks, which makes it fit for waitFor.
    bool exited() {
        if (pid < 0) return true;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return true;
        }
        return false;
    }
    // A child killed by a signal has no exit code and gives -1, which no test expects.
    int exitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
    void stop() {
        if (pid < 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
    // A failed ASSERT returns from the test early; stopping here keeps the child from outliving
    // it.
    ~Process() { stop(); }
};

struct TempFolder {
    // If the folder cannot be made, path stays empty, and the destructor then removes nothing.
    TempFolder() {
        char pattern[] = "/tmp/px-xserver-XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
    }
    ~TempFolder() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;
};

// GoogleTest builds a new fixture for each test, so every TEST_F gets its own server and folder.
class XServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb_ = findProgram("Xvfb");
        xdotool_ = findProgram("xdotool");
        // Skipping inside SetUp also keeps the test body from running, so a machine without these
        // tools reports a skip and not a failure.
        if (xvfb_.empty() || xdotool_.empty()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        ASSERT_FALSE(folder_.path.empty());
        // The server picks a free display itself and tells us its number.
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // The "3" after -displayfd is the descriptor that start() makes from the pipe's write end.
        const bool started = server_.start(
            {xvfb_, "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, "", folder_.path, fds[1]);
        ::close(fds[1]);
        // The parent's copy of the write end is closed by now, so if the server dies before
        // answering, read meets the end of the pipe and the loop stops. An answer of "99" and a
        // newline becomes ":99".
        std::string number;
        char c = 0;
        while (started && ::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
        ASSERT_FALSE(display_.empty()) << "no X server could be started";
    }

    // Runs xdotool against our server; its standard output.
    std::string xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> all = {xdotool_};
        all.insert(all.end(), args.begin(), args.end());
        // Declared before the process, so it is destroyed after it: the child is stopped before
        // its output folder goes. A folder per call also keeps the outputs apart.
        TempFolder scratch;
        Process p;
        if (!p.start(all, display_, scratch.path)) return {};
        waitFor([&] { return p.exited(); });
        return readText(p.out);
    }

    // Polls until a window with exactly this title exists; the anchors stop longer titles from
    // matching. If several ids are printed, the first is used, and after the time limit the result
    // is empty.
    std::string findWindow(const std::string& title) {
        std::string id;
        waitFor([&] {
            id = xdotool({"search", "--name", "^" + title + "$"});
            return !id.empty();
        });
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id.substr(0, id.find('\n'));
    }

    // The position counts from the window's own corner. Move and click share one xdotool call, so
    // the click comes right after the move.
    void clickAt(const std::string& window, int x, int y) {
        xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }

    Process server_;
    TempFolder folder_;
    std::string xvfb_, xdotool_, display_;
};

// Where to click an item of dialog 130: the middle of its rectangle.
struct Point {
    int x, y;
};
// Positions are x, y within the dialog window. Item 11, for example, has the rectangle (5, 15, 22,
// 135) as top, left, bottom, right, so its middle is x = (15 + 135) / 2 = 75 and y = 27 / 2,
// rounded down to 13.
const std::map<int, Point> kItemCentres = {
    {1, {321, 181}}, {2, {250, 181}}, {3, {77, 47}},    {6, {282, 102}},
    {8, {111, 102}}, {9, {181, 102}}, {10, {180, 133}}, {11, {75, 13}},
};

struct Action {
    int item;                        // an item of the dialog to click, or 0
    const char* key;                 // a key to press in the dialog, or null
    bool cancelCompression = false;  // click Cancel in the compression settings window
};

Action click(int item) { return Action{item, nullptr}; }
Action press(const char* key) { return Action{0, key}; }

TEST_F(XServerTest, ClicksInTheDialogDecideTheSavedSettings) {
    struct Case {
        const char* name;
        std::vector<Action> actions;
        int exitCode;
        Settings expected;  // when the exit code is 0
    };
    Settings halfNoBlur;
    halfNoBlur.divisor = 2;
    halfNoBlur.blur = 0;
    Settings importing;
    importing.importPreview = 1;
    Settings noPreview;
    noPreview.createPreview = 0;
    // Two cases click a disabled control on purpose: item 9 after the import is turned on, and
    // item 6 after Create Preview is turned off. Their expected settings show no trace of that
    // click.
    const Case cases[] = {
        {"Half and Blur, then OK", {click(9), click(6), click(1)}, 0, halfNoBlur},
        {"a click on a disabled size does nothing", {click(10), click(9), click(1)}, 0, importing},
        {"Create Preview off, then Return for the default item", {click(11), click(6), press("Return")}, 0, noPreview},
        {"Settings..., Cancel there, then OK", {click(3), Action{0, nullptr, true}, click(1)}, 0, Settings{}},
        {"Cancel", {click(6), click(2)}, 4, {}},
        {"Escape for the cancel item", {click(9), press("Escape")}, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With a new folder for each case, the saved file cannot be left over from an earlier one,
        // so finding nothing after Cancel means this run wrote nothing.
        TempFolder run;
        const std::string saved = run.path + "/chosen.settings";
        Process pxflatten;
        ASSERT_TRUE(pxflatten.start({std::string(PX_BIN_DIR) + "/pxflatten", "--settings", "--save-settings", saved},
                                    display_, run.path));
        const std::string window = findWindow("Flatten Settings");
        ASSERT_FALSE(window.empty()) << readText(pxflatten.err);
        for (const Action& a : c.actions) {
            if (a.item != 0) clickAt(window, kItemCentres.at(a.item).x, kItemCentres.at(a.item).y);
            // The key goes to whichever window has the focus, so the focus is set first, and
            // --sync waits until it has arrived.
            if (a.key != nullptr) xdotool({"windowfocus", "--sync", window, "key", a.key});
            if (a.cancelCompression) {
                const std::string compression = findWindow("Compression Settings");
                ASSERT_FALSE(compression.empty());
                clickAt(compression, 185, 144);
                // The next click is meant for the main dialog, so the compression window must be
                // gone first; xdotool prints no id once nothing matches.
                waitFor([&] { return xdotool({"search", "--name", "^Compression Settings$"}).empty(); });
            }
        }
        ASSERT_TRUE(waitFor([&] { return pxflatten.exited(); })) << "pxflatten did not finish";
        EXPECT_EQ(pxflatten.exitCode(), c.exitCode) << readText(pxflatten.err);
        const std::string bytes = readText(saved);
        // Exit code 4 stands for a cancelled dialog. There are no settings to compare then, so the
        // case ends after checking the message.
        if (c.exitCode != 0) {
            EXPECT_TRUE(bytes.empty()) << "nothing is saved after Cancel";
            EXPECT_NE(readText(pxflatten.err).find("cancelled"), std::string::npos) << readText(pxflatten.err);
            continue;
        }
        ASSERT_FALSE(bytes.empty());
        MfHandle container = mf_new_handle(int32_t(bytes.size()));
        // A handle points to the pointer to its block, so one dereference gives the address to
        // copy to.
        std::memcpy(*container, bytes.data(), bytes.size());
        const Settings got = readContainer(container);
        mf_dispose_handle(container);
        EXPECT_TRUE(sameSpatial(got.spatial, c.expected.spatial));
        EXPECT_EQ(got.divisor, c.expected.divisor);
        EXPECT_EQ(got.createPreview, c.expected.createPreview);
        EXPECT_EQ(got.importPreview, c.expected.importPreview);
        EXPECT_EQ(got.blur, c.expected.blur);
    }
}

// Width of the disabled video track a flattened panorama carries as its preview; 0 when none.
int previewWidth(const std::string& path) {
    // Failure to open gives -1, which keeps it apart from 0 for a movie without a preview.
    MfMovie movie = nullptr;
    if (movara::openMovieFile(path, &movie) != 0) return -1;
    int width = 0;
    // Track indexes start at 1, so the count itself is the last valid index.
    for (int32_t i = 1; i <= mf_get_movie_track_count(movie); ++i) {
        MfTrack track = mf_get_movie_track_by_index(movie, i);
        MfFourCC type = 0;
        mf_get_media_type(mf_get_track_media(track), &type, nullptr, nullptr);
        if (type != mfFourCC("vide") || mf_get_track_enabled(track)) continue;
        MfFixed w = 0, h = 0;
        mf_get_track_dimensions(track, &w, &h);
        // Dimensions are 16.16 fixed point; 0x00400000 becomes 64.
        width = w >> 16;
    }
    mf_dispose_movie(movie);
    return width;
}

TEST_F(XServerTest, ExportsWithTheSettingsChosenForTheMovie) {
    MovieFixture panorama(mfFourCC("vrp2"));
    // A failed assertion inside the fixture's make() returns just from make(), so the test has to
    // check for itself that the movie is there.
    ASSERT_NE(panorama.movie, nullptr);
    TempFolder run;
    const std::string quarter = run.path + "/quarter.mov", half = run.path + "/half.mov";
    {
        // The baseline runs without --settings and without a DISPLAY, so this export must work
        // with no screen and uses the default size, Quarter.
        Process plain;
        ASSERT_TRUE(
            plain.start({std::string(PX_BIN_DIR) + "/pxflatten", "--quiet", panorama.path, quarter}, "", run.path));
        ASSERT_TRUE(waitFor([&] { return plain.exited(); }));
        ASSERT_EQ(plain.exitCode(), 0) << readText(plain.err);
    }
    struct Case {
        const char* name;
        std::vector<int> clicks;
        int exitCode;
    };
    // Cancel has to come first: both cases write to the same path, and a file exported by the OK
    // case would make "nothing exported" impossible to check.
    const Case cases[] = {
        {"Cancel exports nothing", {9, 2}, 4},
        {"Half, then OK", {9, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Process pxflatten;
        ASSERT_TRUE(
            pxflatten.start({std::string(PX_BIN_DIR) + "/pxflatten", "--settings", "--quiet", panorama.path, half},
                            display_, run.path));
        const std::string window = findWindow("Flatten Settings");
        ASSERT_FALSE(window.empty()) << readText(pxflatten.err);
        for (int item : c.clicks) clickAt(window, kItemCentres.at(item).x, kItemCentres.at(item).y);
        ASSERT_TRUE(waitFor([&] { return pxflatten.exited(); }));
        EXPECT_EQ(pxflatten.exitCode(), c.exitCode) << readText(pxflatten.err);
        EXPECT_EQ(::access(half.c_str(), F_OK) == 0, c.exitCode == 0);
    }
    const int quarterWidth = previewWidth(quarter);
    // Without this check two movies lacking a preview would pass, since 0 equals 2 * 0. With it, a
    // quarter width of 16 would require a half width of 32.
    ASSERT_GT(quarterWidth, 0);
    EXPECT_EQ(previewWidth(half), 2 * quarterWidth);
}

// Without a display the dialog cannot be made: -192, said in a sentence.
TEST(NoDisplay, TheHostSaysTheDialogCannotBeShown) {
    // A plain TEST and not the fixture, so it also runs where Xvfb and xdotool are not installed.
    TempFolder run;
    ASSERT_FALSE(run.path.empty());
    const std::string saved = run.path + "/chosen.settings";
    // No DISPLAY at all, and one that names no server.
    for (const std::string& display : {std::string(), std::string(":189")}) {
        SCOPED_TRACE(display);
        Process pxflatten;
        ASSERT_TRUE(pxflatten.start({std::string(PX_BIN_DIR) + "/pxflatten", "--settings", "--save-settings", saved},
                                    display, run.path));
        ASSERT_TRUE(waitFor([&] { return pxflatten.exited(); }));
        // Exit code 1 tells this failure apart from the 4 of a cancelled dialog.
        EXPECT_EQ(pxflatten.exitCode(), 1);
        const std::string err = readText(pxflatten.err);
        EXPECT_NE(err.find("no display is available"), std::string::npos) << err;
        EXPECT_NE(err.find("-192"), std::string::npos) << err;
        EXPECT_EQ(::access(saved.c_str(), F_OK), -1);
    }
}

}  // namespace
}  // namespace dialogtest
