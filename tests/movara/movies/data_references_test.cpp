// Data references: samples come only from the movie's own file and from
// regular files inside its folder tree (or a folder the host allowed); every
// other file a reference names is refused by name, before and while reading.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "hand_movie.h"
#include "support/fixtures.h"

using namespace movara::ops;
using namespace movies_test;

namespace {

// A movie beside its own samples' file, referring to `target` for them.
struct ReferringMovie {
    TempDir dir;
    std::string path;
    MfMovie movie = nullptr;

    ReferringMovie() : path(dir.file("ref.mov")) {}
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
        if (!movie && movara::openMovieFile(path, &movie) != 0) return kMfBadDataFile;
        Handle out;
        MfResult err = mf_get_media_sample(mf_get_track_media(mf_get_movie_track_by_index(movie, 1)), out.get(), 0,
                                           nullptr, 15, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr);
        if (bytes) *bytes = out.bytes();
        return err;
    }
    MfResult check(std::string* reason) {
        if (!movie && movara::openMovieFile(path, &movie) != 0) return kMfBadDataFile;
        return movara::checkDataReferences(movie, reason);
    }
};

const Bytes kSecondSample = {'B', 'B', 'B', 'B', 'B', 'B'};

}  // namespace

TEST(DataReferences, OnlyRegularFilesInsideTheMovieFolderAreRead) {
    TempDir outside;
    const Bytes data = HandMovie().file();
    writeFile(outside.file("secret.mov"), data);

    struct Case {
        const char* name;
        // Makes what the reference names inside the movie's folder; returns the path.
        std::function<std::string(ReferringMovie&)> target;
        MfResult expected;  // of the check and of the read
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
             return m.dir.file("../" +
                               std::filesystem::path(outside.file("secret.mov")).parent_path().filename().string() +
                               "/secret.mov");
         },
         kMfInvalidDataRef, "lies outside"},
        {"a link leading out of the folder",
         [&](ReferringMovie& m) {
             symlink(outside.file("secret.mov").c_str(), m.dir.file("link.mov").c_str());
             return m.dir.file("link.mov");
         },
         kMfInvalidDataRef, "lies outside"},
        {"a device", [](ReferringMovie&) { return std::string("/dev/zero"); }, kMfInvalidDataRef, "a system file"},
        {"a process's environment", [](ReferringMovie&) { return std::string("/proc/self/environ"); },
         kMfInvalidDataRef, "a system file"},
        {"a FIFO (never opened, so nothing blocks)",
         [](ReferringMovie& m) {
             mkfifo(m.dir.file("fifo").c_str(), 0600);
             return m.dir.file("fifo");
         },
         kMfInvalidDataRef, "is a FIFO"},
        {"a socket",
         [](ReferringMovie& m) { return px::makeSocketFile(m.dir.file("sock")); },
         kMfInvalidDataRef, "is a socket"},
        {"a directory",
         [](ReferringMovie& m) {
             mkdir(m.dir.file("media").c_str(), 0755);
             return m.dir.file("media");
         },
         kMfInvalidDataRef, "is a directory"},
        {"a missing file", [](ReferringMovie& m) { return m.dir.file("missing.mov"); }, kMfFileNotFound, "is missing"},
    };
    for (const auto& c : cases) {
        ReferringMovie probe;
        const std::string target = c.target(probe);
        probe.refer(target);
        std::string reason;
        EXPECT_EQ(probe.check(&reason), c.expected) << c.name << ": " << reason;
        if (c.expected != kMfNoErr) {
            EXPECT_NE(reason.find(target), std::string::npos) << c.name << ": " << reason;
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
            EXPECT_NE(reason.find("track 1's data reference 1"), std::string::npos) << c.name << ": " << reason;
        }
        // Reading refuses the same way, whether or not anyone checked first.
        Bytes bytes;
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
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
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

TEST(DataReferences, AnAllowedFolderWidensWhatIsRead) {
    TempDir media;
    writeFile(media.file("data.mov"), HandMovie().file());
    ReferringMovie m;
    m.refer(media.file("data.mov"));
    std::string reason;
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
    EXPECT_EQ(state.readSample(nullptr), kMfInvalidDataRef);
}
