// What pxflatten does with each kind of OUT, in every command that writes a
// file: special files refused by kind before any work, links followed with the
// target replaced in its own folder, '-' to standard output and a reader that
// stops early, --no-clobber, hard links, a full disk, and an interruption.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "host_support.h"

using namespace hosttest;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string makePanorama(const TempDir& dir) {
    const std::string in = dir.file("in.mov");
    RunResult r = pxflatten({"make", "vrp2", in, "--size", "512x128", "--tiles", "4x1"});
    EXPECT_EQ(r.status, 0) << r.err;
    return in;
}

mode_t modeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

bool isStreamingMovie(const std::string& path) {
    std::vector<TopAtom> atoms = topLevelAtoms(readFile(path));
    return atoms.size() == 3 && atoms[0].type == "moov" && atoms[0].offset == 0 && atoms[2].type == "mdat";
}

}  // namespace

// Each OUT that is not a regular file is refused before the plug-in starts,
// naming its kind, and is left as it was. (An existing directory as OUT is the
// batch form, IN... DIR.)
TEST(Outputs, SpecialFilesAreRefusedByKind) {
    struct Case {
        const char* name;
        std::function<std::string(const TempDir&)> make;  // returns OUT
        const char* says;
        mode_t type;
    };
    const Case cases[] = {
        // A twin of /dev/null in the test's folder (mknod needs root; else /dev/null itself).
        {"character device",
         [](const TempDir& d) {
             if (mknod(d.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return std::string("/dev/null");
             return d.file("null");
         },
         "it is a character device", S_IFCHR},
        {"FIFO",
         [](const TempDir& d) {
             mkfifo(d.file("pipe").c_str(), 0644);
             return d.file("pipe");
         },
         "it is a FIFO (named pipe)", S_IFIFO},
        {"socket",
         [](const TempDir& d) {
             int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", d.file("sock").c_str());
             bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
             close(fd);
             return d.file("sock");
         },
         "it is a socket", S_IFSOCK},
        // Like /dev/stdout, in the test's own folder, so that a fault cannot replace the system's.
        {"link to standard output, a pipe",
         [](const TempDir& d) {
             symlink("/proc/self/fd/1", d.file("stdout").c_str());
             return d.file("stdout");
         },
         "it is a FIFO (named pipe)", S_IFLNK},
        {"link to a FIFO",
         [](const TempDir& d) {
             mkfifo(d.file("pipe2").c_str(), 0644);
             symlink("pipe2", d.file("to-pipe").c_str());
             return d.file("to-pipe");
         },
         "it is a FIFO (named pipe)", S_IFLNK},
    };
    TempDir dir;
    const std::string in = makePanorama(dir);
    ASSERT_EQ(pxflatten({"--quiet", in, dir.file("flat.mov")}).status, 0);
    // Every command that writes a file follows the same rule.
    struct Command {
        const char* name;
        std::function<std::vector<std::string>(const std::string& out)> args;
        int status;
    };
    const Command commands[] = {
        {"flatten",
         [&](const std::string& out) {
             return std::vector<std::string>{in, out};
         },
         2},
        {"make",
         [](const std::string& out) {
             return std::vector<std::string>{"make", "vrp2", out, "--size", "128x32", "--tiles", "4x1"};
         },
         2},
        {"--save-settings",
         [](const std::string& out) {
             return std::vector<std::string>{"--save-settings", out};
         },
         1},
        {"info --preview-image",
         [&](const std::string& out) {
             return std::vector<std::string>{"info", dir.file("flat.mov"), "--preview-image", out};
         },
         2},
    };
    for (const Command& command : commands) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command.name) + ", " + c.name);
            const std::string out = c.make(dir);
            const size_t entries = dir.names().size();
            RunResult r = pxflatten(command.args(out));
            EXPECT_EQ(r.status, command.status) << r.err;
            EXPECT_TRUE(contains(r.err, c.says)) << r.err;
            EXPECT_TRUE(contains(r.err, "nothing was written") || contains(r.err, "only regular files")) << r.err;
            if (std::string(command.name) != "info --preview-image") {
                EXPECT_EQ(r.out, "");
            }
            EXPECT_EQ(modeOf(out) & S_IFMT, c.type);
            EXPECT_EQ(dir.names().size(), entries);  // no temporary file left
            for (const char* name : {"null", "pipe", "sock", "stdout", "pipe2", "to-pipe"})
                unlink(dir.file(name).c_str());
        }
    }
}

// `info` on a FIFO or a device answers at once: nothing is opened that blocks.
TEST(Outputs, InfoOnASpecialFileDoesNotBlock) {
    TempDir dir;
    mkfifo(dir.file("pipe").c_str(), 0644);
    for (const std::string& path : {dir.file("pipe"), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        RunResult r = run({"timeout", "10", pxflattenPath(), "info", path});
        EXPECT_NE(r.status, 124) << "info blocked on " << path;
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(contains(r.err, "not a regular file")) << r.err;
    }
}

// Links are followed: the target is replaced (or created) in its own folder
// and the link stays a link; hard links keep "nothing lost": the other name
// keeps the old bytes.
TEST(Outputs, LinksAndHardLinks) {
    TempDir dir;
    const std::string in = makePanorama(dir);
    ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0755), 0);
    struct Case {
        const char* name;
        const char* link;    // OUT, a symbolic link to target
        const char* target;  // relative to the link
        bool targetExists;
    };
    const Case cases[] = {
        {"link to an existing file", "a.mov", "elsewhere/a-target.mov", true},
        {"link to a file still to be made", "b.mov", "elsewhere/b-target.mov", false},
        {"link to a link", "c.mov", "a.mov", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = dir.file(c.link);
        if (c.targetExists && !fileExists(dir.file(c.target))) writeFile(dir.file(c.target), "old text\n");
        ASSERT_EQ(symlink(c.target, link.c_str()), 0);
        RunResult r = pxflatten({"--quiet", in, link});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(S_ISLNK(modeOf(link)));
        EXPECT_TRUE(isStreamingMovie(link));  // read through the link
    }
    // The targets were written in their own folder, with no temporary file anywhere.
    EXPECT_EQ(TempDir::namesOf(dir.file("elsewhere")), (std::vector<std::string>{"a-target.mov", "b-target.mov"}));
    EXPECT_TRUE(isStreamingMovie(dir.file("elsewhere/a-target.mov")));

    writeFile(dir.file("h1.mov"), "the first name\n");
    ASSERT_EQ(link(dir.file("h1.mov").c_str(), dir.file("h2.mov").c_str()), 0);
    RunResult r = pxflatten({"--quiet", in, dir.file("h1.mov")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(isStreamingMovie(dir.file("h1.mov")));
    EXPECT_EQ(readFile(dir.file("h2.mov")), "the first name\n");
}

// '-' and --no-clobber: exit status, message, and what is on disk afterwards.
TEST(Outputs, StandardOutputAndNoClobber) {
    TempDir dir;
    const std::string in = makePanorama(dir);
    const std::string source = readFile(in);

    RunResult r = run({"bash", "-c", "'" + pxflattenPath() + "' '" + in + "' - > '" + dir.file("piped.mov") + "'"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "bytes to standard output")) << r.err;
    EXPECT_TRUE(isStreamingMovie(dir.file("piped.mov")));
    EXPECT_FALSE(fileExists(dir.file("-")));
    RunResult info = pxflatten({"info", dir.file("piped.mov")});
    EXPECT_TRUE(contains(info.out, "streaming-ready: yes")) << info.out;

    struct Case {
        const char* name;
        const char* existing;  // null: OUT does not exist
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"existing text file kept", "a text file\n", 3, "it exists, and --no-clobber keeps it (-48)"},
        {"new file written", nullptr, 0, "pxflatten: wrote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(std::string("nc-") + (c.existing ? "old" : "new") + ".mov");
        if (c.existing) writeFile(out, c.existing);
        RunResult n = pxflatten({"-n", in, out});
        EXPECT_EQ(n.status, c.status) << n.err;
        EXPECT_TRUE(contains(n.err + n.out, c.says)) << n.err << n.out;
        if (c.existing)
            EXPECT_EQ(readFile(out), c.existing);
        else
            EXPECT_TRUE(isStreamingMovie(out));
    }
    // Without -n an existing file is replaced, as cp does.
    writeFile(dir.file("replaced.mov"), "old\n");
    EXPECT_EQ(pxflatten({"--quiet", in, dir.file("replaced.mov")}).status, 0);
    EXPECT_TRUE(isStreamingMovie(dir.file("replaced.mov")));
    EXPECT_EQ(readFile(in), source);
}

// A full disk says so and names the file system; OUT is as it was and nothing is left behind.
TEST(Outputs, FullDiskNamesTheFileSystem) {
    TempDir dir;
    const std::string in = dir.file("large.mov");  // about 150 kB, more than the file system holds
    ASSERT_EQ(pxflatten({"make", "vrp2", in}).status, 0);
    const std::string mount = dir.file("small");
    ASSERT_EQ(mkdir(mount.c_str(), 0755), 0);
    const std::string script = "mount -t tmpfs -o size=64k tmpfs '" + mount + "' || exit 99; echo old > '" + mount +
                               "/out.mov'; '" + pxflattenPath() + "' '" + in + "' '" + mount +
                               "/out.mov'; status=$?; ls -A '" + mount + "'; cat '" + mount + "/out.mov'; exit $status";
    RunResult r = run({"unshare", "-m", "--propagation", "private", "sh", "-c", script});
    if (r.status == 99 || contains(r.err, "unshare failed") || contains(r.err, "Operation not permitted"))
        GTEST_SKIP() << "cannot mount a small file system here: " << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "the disk is full: the file system at " + mount + " (tmpfs)")) << r.err;
    // The code the write failed with: the framework's disk-full or input/output error.
    EXPECT_TRUE(contains(r.err, "(-34)") || contains(r.err, "(-36)")) << r.err;
    EXPECT_TRUE(contains(r.err, "out.mov is as it was")) << r.err;
    EXPECT_EQ(r.out, "out.mov\nold\n");
}

// A reader that stops early: a clear failure (no death by SIGPIPE), and the
// temporary file in $TMPDIR is gone; for flatten and for make alike.
TEST(Outputs, AClosedPipeLeavesNothingBehind) {
    TempDir dir;
    const std::string in = dir.file("in.mov");  // about 3 MB: far more than a pipe holds
    ASSERT_EQ(pxflatten({"make", "vrp2", in, "--size", "2048x512", "--tiles", "4x1", "--codec", "raw"}).status, 0);
    ASSERT_EQ(mkdir(dir.file("tmp").c_str(), 0755), 0);
    const std::string px = "'" + pxflattenPath() + "'";
    for (const std::string& command :
         {px + " '" + in + "' -", px + " make vrp2 - --size 2048x512 --tiles 4x1 --codec raw --quiet"}) {
        SCOPED_TRACE(command);
        RunResult r =
            run({"bash", "-c",
                 "TMPDIR='" + dir.file("tmp") + "' " + command + " | head -c 100 >/dev/null; echo ${PIPESTATUS[0]}"});
        EXPECT_EQ(r.out, "1\n") << r.err;
        EXPECT_TRUE(contains(r.err, "broken pipe")) << r.err;
        EXPECT_TRUE(TempDir::namesOf(dir.file("tmp")).empty());
    }
}

// SIGINT or SIGTERM at any moment of `make` once it runs: exit 128 + N within the second
// the README promises and nothing left, or, when it came after OUT was
// complete, exit 0 with OUT whole; never a stray file.
TEST(Outputs, AnInterruptedMakeLeavesNothing) {
    TempDir dir;
    int interrupted = 0;
    int run = 0;
    for (int delayMs : {100, 300, 600, 900, 1300, 1700}) {
        {
            const int signo = run++ % 2 ? SIGINT : SIGTERM;
            SCOPED_TRACE("signal " + std::to_string(signo) + " after " + std::to_string(delayMs) + " ms");
            const std::string out = dir.file("out.mov");
            unlink(out.c_str());
            const int devnull = open("/dev/null", O_WRONLY);
            const int pid = spawnWithStandardError(
                {pxflattenPath(), "make", "vrp2", out, "--size", "12288x3072", "--tiles", "12x3", "--quiet"}, devnull);
            close(devnull);
            ASSERT_GT(pid, 0);
            // The moments are counted from when make catches the signal; before
            // that nothing of OUT exists and the default action is all there is.
            ASSERT_TRUE(waitUntilCatching(pid, signo));
            usleep(useconds_t(delayMs) * 1000);
            const auto sent = std::chrono::steady_clock::now();
            kill(pid, signo);
            int status = 0;
            waitpid(pid, &status, 0);
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            const int code = WEXITSTATUS(status);
            if (code == 0) {
                EXPECT_EQ(pxflatten({"info", out}).status, 0);
                EXPECT_EQ(dir.names(), std::vector<std::string>{"out.mov"});
                continue;
            }
            ++interrupted;
            EXPECT_EQ(code, 128 + signo);
            EXPECT_LT(took, 1.5);
            EXPECT_TRUE(dir.names().empty()) << dir.names().size() << " entries, the first " << dir.names()[0];
        }
    }
    EXPECT_GT(interrupted, 0);
}
