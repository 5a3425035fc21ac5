// Data references: samples come only from the movie's own file and from
// regular files inside its folder tree (or a folder the host allowed); every
// other file a reference names is refused by name, before and while reading.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/open_beneath.h"

#include "hand_movie.h"
#include "support/fixtures.h"

using namespace movara::ops;
using namespace movies_test;

namespace {

// A movie beside its own samples' file, referring to `target` for them.
struct ReferringMovie {
    // Must be declared before path, whose initialiser calls dir.file; members are built in
    // declaration order. On the way out the destructor body disposes of the movie first, while the
    // folder still exists.
    TempDir dir;
    std::string path;
    // Stays null until check or readSample first opens the file, and both then share the open
    // movie. A file rewritten by refer after that goes unnoticed until the movie is disposed of
    // and this is set back to null.
    MfMovie movie = nullptr;

    ReferringMovie() : path(dir.file("ref.mov")) {}
    // Writes the movie file with target stored as its alias path. The target need not exist, which
    // is what lets a case name a missing file. Call it before the first check or readSample, since
    // those open what is on disk.
    void refer(const std::string& target) {
        HandMovie h;
        h.dataRef = 2;
        h.aliasPath = target;
        writeFile(path, h.file());
    }
    ~ReferringMovie() {
        if (movie) mf_dispose_movie(movie);
    }
    // The second sample's bytes, read through the reference; the result code.
    MfResult readSample(Bytes* bytes) {
        // A movie that cannot be opened yields a code that no test here expects, so a broken setup
        // cannot pass for a refused reference.
        if (!movie && movara::openMovieFile(path, &movie) != 0) return kMfBadDataFile;
        Handle out;
        // Asks for one sample at media time 15, which falls in the second sample, the one
        // kSecondSample describes.
        MfResult err = mf_get_media_sample(mf_get_track_media(mf_get_movie_track_by_index(movie, 1)), out.get(), 0,
                                           nullptr, 15, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr);
        // Copied on failure too, so that a test can see what a refused read left behind. Callers
        // interested only in the code pass null.
        if (bytes) *bytes = out.bytes();
        return err;
    }
    // Runs the check on the same open movie that readSample uses, so the two can be called in
    // either order. Opening has to succeed even with a bad reference, or the refusal would come
    // back as kMfBadDataFile and not as the check's own code.
    MfResult check(std::string* reason) {
        if (!movie && movara::openMovieFile(path, &movie) != 0) return kMfBadDataFile;
        return movara::checkDataReferences(movie, reason);
    }
};

const Bytes kSecondSample = {'B', 'B', 'B', 'B', 'B', 'B'};

}  // namespace

// Each case builds its target in a fresh movie folder, writes a movie referring to it, then runs
// the check and the read on that movie. Both must return the same code, so a caller that skips the
// check gets no more than one that makes it.
TEST(DataReferences, OnlyRegularFilesInsideTheMovieFolderAreRead) {
    TempDir outside;
    // A complete movie file whose second sample is the expected bytes. The file outside holds the
    // same data, so a reference that wrongly got through would deliver kSecondSample and be
    // noticed.
    const Bytes data = HandMovie().file();
    writeFile(outside.file("secret.mov"), data);

    struct Case {
        const char* name;
        // Makes what the reference names inside the movie's folder; returns the path.
        std::function<std::string(ReferringMovie&)> target;
        MfResult expected;  // of the check and of the read
        // Part of the message expected with a refusal; left empty where the reference is accepted.
        const char* reason;
    } cases[] = {
        {"a file beside the movie",
         [&](ReferringMovie& m) {
             writeFile(m.dir.file("data.mov"), data);
             return m.dir.file("data.mov");
         },
         kMfNoErr, ""},
        {"a file in a folder below",
         [&](ReferringMovie& m) {
             mkdir(m.dir.file("media").c_str(), 0755);
             writeFile(m.dir.file("media/data.mov"), data);
             return m.dir.file("media/data.mov");
         },
         kMfNoErr, ""},
        {"a file in another folder", [&](ReferringMovie&) { return outside.file("secret.mov"); }, kMfInvalidDataRef,
         "lies outside the movie's folder"},
        {"a '..' escape",
         [&](ReferringMovie& m) {
             // The path starts with the movie's own folder, so comparing prefixes alone would
             // accept it: a/../b/secret.mov begins with a but ends up in b. This relies on both
             // temporary folders having the same parent.
             return m.dir.file("../" +
                               std::filesystem::path(outside.file("secret.mov")).parent_path().filename().string() +
                               "/secret.mov");
         },
         kMfInvalidDataRef, "lies outside"},
        {"a link leading out of the folder",
         [&](ReferringMovie& m) {
             // The name lies inside the folder and only the link's target lies outside, so the
             // decision has to rest on where the path leads.
             symlink(outside.file("secret.mov").c_str(), m.dir.file("link.mov").c_str());
             return m.dir.file("link.mov");
         },
         kMfInvalidDataRef, "lies outside"},
        {"a device", [](ReferringMovie&) { return std::string("/dev/zero"); }, kMfInvalidDataRef, "a system file"},
        {"a process's environment", [](ReferringMovie&) { return std::string("/proc/self/environ"); },
         kMfInvalidDataRef, "a system file"},
        {"a FIFO (never opened, so nothing blocks)",
         [](ReferringMovie& m) {
             // Nobody writes to this FIFO, so a plain open for reading would wait forever; its
             // type has to be found out without such an open.
             mkfifo(m.dir.file("fifo").c_str(), 0600);
             return m.dir.file("fifo");
         },
         kMfInvalidDataRef, "is a FIFO"},
        {"a socket", [](ReferringMovie& m) { return px::makeSocketFile(m.dir.file("sock")); }, kMfInvalidDataRef,
         "is a socket"},
        {"a directory",
         [](ReferringMovie& m) {
             mkdir(m.dir.file("media").c_str(), 0755);
             return m.dir.file("media");
         },
         kMfInvalidDataRef, "is a directory"},
        {"a missing file", [](ReferringMovie& m) { return m.dir.file("missing.mov"); }, kMfFileNotFound, "is missing"},
        {"a hard link to a file in another folder",
         [&](ReferringMovie& m) {
             // By path and type this is an ordinary file inside the folder. Only its link count, 2
             // with the name in the other folder, shows that it is known elsewhere too.
             link(outside.file("secret.mov").c_str(), m.dir.file("linked.mov").c_str());
             return m.dir.file("linked.mov");
         },
         kMfInvalidDataRef, "has 2 hard links"},
        {"a folder below that is a link out",
         [&](ReferringMovie& m) {
             // Here the last component is a regular file and the link is the folder above it, so
             // looking only at the final name would miss it.
             symlink(outside.path().c_str(), m.dir.file("media").c_str());
             return m.dir.file("media/secret.mov");
         },
         kMfInvalidDataRef, "lies outside"},
    };
    for (const auto& c : cases) {
        ReferringMovie probe;
        const std::string target = c.target(probe);
        probe.refer(target);
        std::string reason;
        EXPECT_EQ(probe.check(&reason), c.expected) << c.name << ": " << reason;
        if (c.expected != kMfNoErr) {
            // The message has to carry the path, the cause and the position of the reference, so
            // that a user can tell which track to repair.
            EXPECT_NE(reason.find(target), std::string::npos) << c.name << ": " << reason;
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
            EXPECT_NE(reason.find("track 1's data reference 1"), std::string::npos) << c.name << ": " << reason;
        }
        // Reading refuses the same way, whether or not anyone checked first.
        Bytes bytes;
        // Reads through the movie that check opened. The code must match exactly: a missing file
        // stays kMfFileNotFound and does not turn into kMfInvalidDataRef.
        EXPECT_EQ(probe.readSample(&bytes), c.expected) << c.name;
        if (c.expected == kMfNoErr) {
            EXPECT_EQ(bytes, kSecondSample) << c.name;
        } else {
            EXPECT_NE(bytes, kSecondSample) << c.name;
        }
    }
}

// The movie's own file is read wherever it lies, also in a memory file system
// under /dev; what it refers to there is still refused.
TEST(DataReferences, TheMovieItselfIsReadWhereverItLies) {
    if (access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no writable /dev/shm";
    char pattern[] = "/dev/shm/movara-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern must be a writable array and may be
    // copied to dir only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // With either setting, 0 or 1, the samples come from the movie's own file, so both must pass
    // the check and deliver the sample.
    for (int selfReference : {0, 1}) {
        HandMovie h;
        h.dataRef = selfReference;
        writeFile(dir + "/self.mov", h.file());
        MfMovie movie = nullptr;
        ASSERT_EQ(movara::openMovieFile(dir + "/self.mov", &movie), 0);
        std::string reason;
        EXPECT_EQ(movara::checkDataReferences(movie, &reason), kMfNoErr) << reason;
        Handle out;
        EXPECT_EQ(mf_get_media_sample(mf_get_track_media(mf_get_movie_track_by_index(movie, 1)), out.get(), 0, nullptr,
                                      15, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
                  kMfNoErr);
        EXPECT_EQ(out.bytes(), kSecondSample);
        mf_dispose_movie(movie);
    }
    HandMovie other;
    other.dataRef = 2;
    // Refers to the self.mov left by the last pass of the loop. It lies beside the referring
    // movie, so the folder rule alone would accept it; it is refused because it lies under /dev.
    other.aliasPath = dir + "/self.mov";
    writeFile(dir + "/ref.mov", other.file());
    MfMovie movie = nullptr;
    ASSERT_EQ(movara::openMovieFile(dir + "/ref.mov", &movie), 0);
    std::string reason;
    EXPECT_EQ(movara::checkDataReferences(movie, &reason), kMfInvalidDataRef);
    EXPECT_NE(reason.find("a system file"), std::string::npos) << reason;
    mf_dispose_movie(movie);
    std::filesystem::remove_all(dir);
}

// A hard link inside the movie's folder is read once the host names that
// folder's tree: its other names are then the host's business.
TEST(DataReferences, AHardLinkIsReadOnlyFromAnAllowedTree) {
    TempDir outside;
    writeFile(outside.file("secret.mov"), HandMovie().file());
    ReferringMovie m;
    ASSERT_EQ(link(outside.file("secret.mov").c_str(), m.dir.file("linked.mov").c_str()), 0);
    m.refer(m.dir.file("linked.mov"));
    std::string reason;
    EXPECT_EQ(m.check(&reason), kMfInvalidDataRef);
    // The refusal names the option with which the host can permit the folder.
    EXPECT_NE(reason.find("--allow-data-from"), std::string::npos) << reason;
    ASSERT_EQ(movara::allowDataFrom(m.dir.path()), kMfNoErr);
    ReferringMovie again;
    ASSERT_EQ(link(outside.file("secret.mov").c_str(), again.dir.file("linked.mov").c_str()), 0);
    again.refer(again.dir.file("linked.mov"));
    EXPECT_EQ(again.check(&reason), kMfInvalidDataRef) << "another folder is not allowed by the first";
    ASSERT_EQ(movara::allowDataFrom(again.dir.path()), kMfNoErr);
    // The movie is still the one opened for the refused check, so a refusal is not remembered:
    // permission given later counts for a movie already open.
    EXPECT_EQ(again.check(&reason), kMfNoErr) << reason;
}

// Another file system mounted inside the movie's folder is outside it.
TEST(DataReferences, AMountInsideTheFolderIsRefused) {
    ReferringMovie m;
    const std::string mount = m.dir.file("mounted");
    mkdir(mount.c_str(), 0755);
    // Mounting needs root, so the user is tested first and the mount command is not even tried for
    // others.
    if (geteuid() != 0 || ::system(("mount -t tmpfs none '" + mount + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a file system here";
    // Written after the mount, so the file lands on the mounted file system and not in the folder
    // it covers.
    writeFile(mount + "/data.mov", HandMovie().file());
    m.refer(mount + "/data.mov");
    std::string reason;
    // The result is kept and the file system unmounted before anything is compared, so that the
    // mount is gone by the time the temporary folder is cleaned up.
    const MfResult result = m.check(&reason);
    ::system(("umount '" + mount + "'").c_str());
    EXPECT_EQ(result, kMfInvalidDataRef);
    EXPECT_NE(reason.find("another file system"), std::string::npos) << reason;
}

// A folder of the movie's tree swapped for a link to another folder while
// the movie is checked and read: the bytes read are the inside file's, or
// the reference is refused, never the outside file's.
TEST(DataReferences, ASwappedFolderNeverLeadsOut) {
    TempDir outside;
    Bytes secret = HandMovie().file();
    // Turns the outside file's samples into S bytes, so a single one in a result shows where it
    // came from. The size stays the same, so the sample offsets still fit and a leak would read
    // cleanly.
    std::replace(secret.begin(), secret.end(), uint8_t('B'), uint8_t('S'));
    writeFile(outside.file("data.mov"), secret);
    ReferringMovie m;
    mkdir(m.dir.file("media").c_str(), 0755);
    writeFile(m.dir.file("media/data.mov"), HandMovie().file());
    ASSERT_EQ(symlink(outside.path().c_str(), m.dir.file("swap").c_str()), 0);
    m.refer(m.dir.file("media/data.mov"));
    std::atomic<bool> stop{false};
    // RENAME_EXCHANGE swaps the two names in one step, so "media" exists at every moment, as the
    // real folder or as the link to the outside one. The check and the read can therefore meet the
    // swap at any point of their work.
    std::thread swapper([&] {
        const std::string a = m.dir.file("media"), b = m.dir.file("swap");
        while (!stop) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    });
    int read = 0, refused = 0, leaked = 0;
    // Ends after 3000 runs or 20 seconds, whichever comes first, so a slow machine does not hold
    // up the suite.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int run = 0; run < 3000 && std::chrono::steady_clock::now() < until; ++run) {
        std::string reason;
        MfResult checked = m.check(&reason);
        Bytes bytes;
        MfResult got = m.readSample(&bytes);
        // A failed read delivers nothing (its handle's bytes are not the sample's).
        if (got == kMfNoErr && std::find(bytes.begin(), bytes.end(), uint8_t('S')) != bytes.end()) ++leaked;
        // Counts as read only if check, read and bytes all agree. A run whose check passed but
        // whose read was refused after a swap counts as refused, which is a permitted outcome.
        if (checked == kMfNoErr && got == kMfNoErr && bytes == kSecondSample)
            ++read;
        else
            ++refused;
        // Forces the next run to open the file afresh. Without the null, the next check would use
        // a disposed movie, and the destructor could dispose of it a second time.
        mf_dispose_movie(m.movie);
        m.movie = nullptr;
    }
    // Has to be set before the join, since the swapping thread loops until it sees it.
    stop = true;
    swapper.join();
    EXPECT_EQ(leaked, 0) << read << " read, " << refused << " refused";
    // Shows that the loop ran at least once; otherwise zero leaks would prove nothing.
    EXPECT_GT(read + refused, 0);
}

// Both ways of opening below a folder refuse the same things.
TEST(DataReferences, OpeningBelowAFolderFollowsNoLink) {
    TempDir d;
    mkdir(d.file("sub").c_str(), 0755);
    writeFile(d.file("sub/file"), Bytes{1});
    symlink(d.file("sub").c_str(), d.file("sublink").c_str());
    symlink(d.file("sub/file").c_str(), d.file("sub/filelink").c_str());
    // An O_PATH descriptor cannot be read from; it serves only as the starting point for the
    // lookups below.
    const int folder = ::open(d.path().c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    struct Case {
        const char* relative;
        int error;  // 0: opens
    } cases[] = {{"sub/file", 0},
                 {"sublink/file", ELOOP},
                 {"sub/filelink", ELOOP},
                 {"sub/missing", ENOENT},
                 {"../"
                  "x",
                  EINVAL},
                 {"sub/../sub/file", EINVAL}};
    // Runs the same table through both methods, so the component walk is tested even where Best
    // would choose something else.
    for (auto method : {movara::base::BeneathMethod::Best, movara::base::BeneathMethod::ComponentWalk}) {
        for (const Case& c : cases) {
            const bool walk = method == movara::base::BeneathMethod::ComponentWalk;
            if (!walk && c.error == EINVAL) continue;  // the kernel's resolution takes '..' below the folder
            // Cleared so that an error left by the previous case cannot pass for this one's.
            errno = 0;
            const int fd = movara::base::openBeneath(folder, c.relative, O_RDONLY, true, method);
            EXPECT_EQ(fd >= 0 ? 0 : errno, c.error) << c.relative << (walk ? " (walk)" : "");
            if (fd >= 0) ::close(fd);
            // O_PATH gets its own attempt because, combined with O_NOFOLLOW, Linux opens a final
            // link itself and does not fail with ELOOP. "sub/filelink" must be refused here as
            // well.
            const int probe = movara::base::openBeneath(folder, c.relative, O_PATH, true, method);
            EXPECT_EQ(probe >= 0 ? 0 : errno, c.error) << c.relative << " with O_PATH" << (walk ? " (walk)" : "");
            if (probe >= 0) ::close(probe);
        }
    }
    ::close(folder);
}

// Follows one open movie from refusal to acceptance as its target's folder is allowed, then shows
// that allowing even the root does not open up devices or process state.
TEST(DataReferences, AnAllowedFolderWidensWhatIsRead) {
    TempDir media;
    writeFile(media.file("data.mov"), HandMovie().file());
    ReferringMovie m;
    m.refer(media.file("data.mov"));
    std::string reason;
    // Refused at first, which proves that the later success comes from allowDataFrom and not from
    // where the file lies.
    EXPECT_EQ(m.check(&reason), kMfInvalidDataRef);
    EXPECT_EQ(movara::allowDataFrom(m.dir.file("missing-folder")), kMfFileNotFound);
    EXPECT_EQ(movara::allowDataFrom(media.file("data.mov")), kMfParamErr);  // not a folder
    ASSERT_EQ(movara::allowDataFrom(media.file("")), kMfNoErr);
    EXPECT_EQ(m.check(&reason), kMfNoErr) << reason;
    Bytes bytes;
    EXPECT_EQ(m.readSample(&bytes), kMfNoErr);
    EXPECT_EQ(bytes, kSecondSample);
    // Still never a device or the machine's state, whatever folder is allowed.
    ASSERT_EQ(movara::allowDataFrom("/"), kMfNoErr);
    ReferringMovie device;
    device.refer("/dev/zero");
    EXPECT_EQ(device.check(&reason), kMfInvalidDataRef);
    ReferringMovie state;
    state.refer("/proc/self/environ");
    // Goes straight to the read without a check, so the refusal has to come from the reading path
    // itself. Only the code matters here, hence the null.
    EXPECT_EQ(state.readSample(nullptr), kMfInvalidDataRef);
}
