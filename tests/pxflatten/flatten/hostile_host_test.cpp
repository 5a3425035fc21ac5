// pxflatten on movies made to hurt: media referred to outside IN's folder,
// object grids far larger than their samples, settings asking for a file, and
// the unfinished output a killed run leaves. Each gives a clear failure (and
// nothing written) or a correct output.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host_support.h"
#include "support/fixtures.h"
#include "support/referenced_media.h"

namespace {

namespace fx = px::fixtures;

const std::string kSecret = "SECRET-BYTES-OF-ANOTHER-FOLDER-";

px::CommandResult pxflatten(std::vector<std::string> args) {
    args.insert(args.begin(), px::pxflattenPath());
    return px::runCommand(args);
}

uint32_t be32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint8_t(b[at + 3]);
}
void putBe32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (24 - 8 * i));
}
// The last child of type `type` among the atoms in [from, to) (32-bit sizes).
size_t lastChild(const std::string& b, size_t from, size_t to, const char* type) {
    size_t found = std::string::npos;
    for (size_t at = from; at + 8 <= to && be32(b, at) >= 8; at += be32(b, at))
        if (b.compare(at + 4, 4, type) == 0) found = at;
    return found;
}

// Gives the last track of the movie (its movie resource last in the file) an
// edit list of `count` one-unit edits of its first media unit.
void giveLastTrackOneUnitEdits(const std::string& path, uint32_t count) {
    std::string b = hosttest::readFile(path);
    const size_t moov = lastChild(b, 0, b.size(), "moov");
    ASSERT_NE(moov, std::string::npos);
    const size_t trak = lastChild(b, moov + 8, moov + be32(b, moov), "trak");
    ASSERT_NE(trak, std::string::npos);
    const size_t edts = lastChild(b, trak + 8, trak + be32(b, trak), "edts");
    ASSERT_NE(edts, std::string::npos);
    const size_t elst = lastChild(b, edts + 8, edts + be32(b, edts), "elst");
    ASSERT_NE(elst, std::string::npos);
    const size_t oldSize = be32(b, elst);
    std::string list(16, '\0');
    list.replace(0, 8, b, elst, 8);
    putBe32(list, 12, count);
    for (uint32_t i = 0; i < count; ++i) list += std::string("\0\0\0\x01\0\0\0\0\0\x01\0\0", 12);
    putBe32(list, 0, uint32_t(list.size()));
    const uint32_t grown = uint32_t(list.size() - oldSize);
    for (size_t at : {moov, trak, edts}) putBe32(b, at, be32(b, at) + grown);
    b.replace(elst, oldSize, list);
    hosttest::writeFile(path, b);
}

std::string secretBytes() {
    std::string s;
    while (s.size() < 4096) s += kSecret;
    return s;
}

}  // namespace

// No byte of a file outside IN's folder reaches OUT: such a reference, and any
// that names no regular file, stops the run before OUT or a temporary file exists.
TEST(HostileHost, DataReferencesLeaveTheFolderOnlyWhenAllowed) {
    px::TempDir outside;
    hosttest::writeFile(outside.file("secret.bin"), secretBytes());
    struct Case {
        const char* name;
        std::function<std::string(const px::TempDir&)> target;  // what the sound track's reference names
        std::vector<std::string> options;
        int status;
        const char* reason;
    } cases[] = {
        {"media beside the movie",
         [](const px::TempDir& d) {
             hosttest::writeFile(d.file("media.bin"), secretBytes());
             return d.file("media.bin");
         },
         {},
         0,
         ""},
        {"another folder",
         [&](const px::TempDir&) { return outside.file("secret.bin"); },
         {},
         3,
         "lies outside the movie's folder"},
        {"another folder, allowed",
         [&](const px::TempDir&) { return outside.file("secret.bin"); },
         {"--allow-data-from", outside.path()},
         0,
         ""},
        {"a '..' escape",
         [&](const px::TempDir& d) {
             return d.file("../") + outside.path().substr(outside.path().rfind('/') + 1) + "/secret.bin";
         },
         {},
         3,
         "lies outside"},
        {"a link out of the folder",
         [&](const px::TempDir& d) {
             symlink(outside.file("secret.bin").c_str(), d.file("link.bin").c_str());
             return d.file("link.bin");
         },
         {},
         3,
         "lies outside"},
        {"the system's password file",
         [](const px::TempDir&) { return std::string("/etc/passwd"); },
         {},
         3,
         "lies outside"},
        {"an endless device", [](const px::TempDir&) { return std::string("/dev/zero"); }, {}, 3, "a system file"},
        {"a process's environment",
         [](const px::TempDir&) { return std::string("/proc/self/environ"); },
         {},
         3,
         "a system file"},
        {"a FIFO nobody writes to",
         [](const px::TempDir& d) {
             mkfifo(d.file("fifo").c_str(), 0600);
             return d.file("fifo");
         },
         {},
         3,
         "is a FIFO"},
        {"a socket", [](const px::TempDir& d) { return px::makeSocketFile(d.file("sock")); }, {}, 3, "is a socket"},
        {"a directory",
         [](const px::TempDir& d) {
             mkdir(d.file("media").c_str(), 0755);
             return d.file("media");
         },
         {},
         3,
         "is a directory"},
        {"a missing file", [](const px::TempDir& d) { return d.file("gone.bin"); }, {}, 3, "is missing"},
        {"a hard link to a file in another folder",
         [&](const px::TempDir& d) {
             link(outside.file("secret.bin").c_str(), d.file("linked.bin").c_str());
             return d.file("linked.bin");
         },
         {},
         3,
         "hard links"},
        {"a hard link, in a folder allowed",
         [&](const px::TempDir& d) {
             link(outside.file("secret.bin").c_str(), d.file("linked.bin").c_str());
             return d.file("linked.bin");
         },
         {"--allow-data-from", "."},
         0,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        px::TempDir dir;
        const std::string in = fx::makePanoramaV2(dir.path(), fx::smallOptions(mfFourCC("vrp2")), "in.mov");
        const std::string target = c.target(dir);
        std::string error;
        ASSERT_TRUE(px::addReferencedSoundTrack(in, target, 2048, &error)) << error;
        const std::vector<std::string> before = hosttest::TempDir::namesOf(dir.path());
        std::vector<std::string> args = c.options;
        for (std::string& a : args)
            if (a == ".") a = dir.path();  // the movie's own folder
        args.insert(args.end(), {"--quiet", in, dir.file("out.mov")});
        const px::CommandResult r = pxflatten(args);
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        if (c.status == 0) {
            // The referenced bytes are the sound track's samples in OUT.
            EXPECT_NE(hosttest::readFile(dir.file("out.mov")).find(kSecret), std::string::npos);
            continue;
        }
        EXPECT_NE(r.err.find(target), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
        EXPECT_EQ(hosttest::TempDir::namesOf(dir.path()), before);
    }
    EXPECT_EQ(pxflatten({"--allow-data-from", outside.file("secret.bin"), "a.mov", "b.mov"}).exitCode, 2);
}

// A folder of IN's tree swapped for a link to another folder again and again
// while pxflatten runs: each run flattens the inside bytes or refuses the
// movie, and no byte of the outside file ever reaches OUT.
TEST(HostileHost, ASwappedFolderNeverBringsOutsideBytes) {
    px::TempDir outside, dir;
    hosttest::writeFile(outside.file("media.bin"), secretBytes());
    const std::string in = fx::makePanoramaV2(dir.path(), fx::smallOptions(mfFourCC("vrp2")), "in.mov");
    mkdir(dir.file("media").c_str(), 0755);
    hosttest::writeFile(dir.file("media/media.bin"), std::string(4096, 'i'));
    std::string error;
    ASSERT_TRUE(px::addReferencedSoundTrack(in, dir.file("media/media.bin"), 2048, &error)) << error;
    ASSERT_EQ(symlink(outside.path().c_str(), dir.file("swap").c_str()), 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string a = dir.file("media"), b = dir.file("swap");
        while (!stop) {
            renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
            usleep(50);
        }
    });
    int flattened = 0, refused = 0, leaked = 0, other = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    for (int run = 0; run < 300 && std::chrono::steady_clock::now() < until; ++run) {
        unlink(dir.file("out.mov").c_str());
        const px::CommandResult r = pxflatten({"--quiet", "--no-preview", in, dir.file("out.mov")});
        if (r.exitCode == 0)
            ++flattened;
        else if (r.exitCode == 3)
            ++refused;
        else
            ++other;
        if (hosttest::readFile(dir.file("out.mov")).find(kSecret) != std::string::npos) ++leaked;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(leaked, 0) << flattened << " flattened, " << refused << " refused";
    EXPECT_EQ(other, 0);
}

// An object record whose grid has about 2.8e14 cells (every one at time 0)
// over 18 views: flattened in full, every view once, on its own.
TEST(HostileHost, AnObjectGridFarLargerThanItsViewsIsFlattened) {
    px::TempDir dir;
    authoring::MovieSpec spec;
    ASSERT_TRUE(authoring::buildVrMovie(fx::smallOptions(mfFourCC("vro2")), spec).ok());
    authoring::ObjectRecord bomb;
    bomb.columns = 65536;
    bomb.rows = 65536;
    bomb.viewStateCount = 65535;
    bomb.viewDuration = 0;
    bool patched = false;
    for (auto& track : spec.tracks)
        for (auto& sample : track.samples) {
            const std::string data(sample.data.begin(), sample.data.end());
            if (data.find("obji") == std::string::npos) continue;
            sample.data = authoring::objectNodeContainer(bomb);
            patched = true;
        }
    ASSERT_TRUE(patched);
    const std::string in = dir.file("bomb.mov");
    ASSERT_TRUE(authoring::writeMovie(in, spec).ok());
    const px::CommandResult r = pxflatten({"--quiet", in, dir.file("out.mov")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (px::haveFfmpeg()) {
        EXPECT_EQ(px::framemd5(dir.file("out.mov"), "v:0").size(), 18u);
    }
}

// Sound kept a frame per sample costs the tables no more than its chunks: a
// track of 9,437,184 samples (20 minutes at 8 kHz, past what an earlier
// limit on samples took) is flattened whole and stays readable.
TEST(HostileHost, ALongSoundTrackIsFlattenedWhole) {
    px::TempDir dir;
    const std::string in = fx::makePanoramaV2(dir.path(), fx::smallOptions(mfFourCC("vrp2")), "in.mov");
    const int32_t count = 9 << 20;
    hosttest::writeFile(dir.file("ambience.raw"), std::string(size_t(count), '\x80'));
    std::string error;
    ASSERT_TRUE(px::addReferencedSoundTrack(in, dir.file("ambience.raw"), count, &error)) << error;
    const px::CommandResult r = pxflatten({"--quiet", in, dir.file("out.mov")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const px::CommandResult info = pxflatten({"info", "--json", dir.file("out.mov")});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("\"samples\": " + std::to_string(count)), std::string::npos) << info.out;
    if (px::haveFfmpeg()) {
        const px::CommandResult probe = px::ffprobe(dir.file("out.mov"));
        EXPECT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_NE(probe.out.find("duration_ts=" + std::to_string(count)), std::string::npos) << probe.out;
    }
}

// Past a limit, a movie is refused with the limit's code and, where the
// reader knows it, the limit itself; nothing is written.
TEST(HostileHost, MoviesPastALimitAreRefusedNamingIt) {
    struct Case {
        const char* name;
        std::function<void(px::TempDir&, const std::string&)> make;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"more samples in all than the reader takes",
         [](px::TempDir& d, const std::string& in) {
             fx::makePanoramaV2(d.path(), fx::smallOptions(mfFourCC("vrp2")), "in.mov");
             std::string error;
             ASSERT_TRUE(px::addReferencedSoundTrack(in, d.file("gone.raw"), (1 << 28) + 1, &error)) << error;
         },
         3, "more than 268435456 samples"},
        {"a tile track listing more samples than an exporter takes",
         [](px::TempDir&, const std::string& in) {
             authoring::MovieSpec spec;
             ASSERT_TRUE(authoring::buildVrMovie(fx::smallOptions(mfFourCC("vrp2")), spec).ok());
             for (auto& track : spec.tracks) {
                 if (track.mediaType != mfFourCC("vide")) continue;
                 authoring::SampleSpec tiles;
                 tiles.sampleCount = (1 << 20) + 1;
                 tiles.data.assign(size_t(tiles.sampleCount), 1);
                 track.samples = {tiles};
             }
             ASSERT_TRUE(authoring::writeMovie(in, spec).ok());
         },
         1, "was not written"},
        {"a sound track of 1,048,576 one-unit edits",
         [](px::TempDir& d, const std::string& in) {
             fx::makePanoramaV2(d.path(), fx::smallOptions(mfFourCC("vrp2")), "in.mov");
             hosttest::writeFile(d.file("sound.raw"), std::string(4096, '\x80'));
             std::string error;
             ASSERT_TRUE(px::addReferencedSoundTrack(in, d.file("sound.raw"), 4096, &error)) << error;
             giveLastTrackOneUnitEdits(in, 1 << 20);
         },
         3, "1048576 edits, more than 8192"},
        {"1,048,576 empty 'free' atoms after the movie",
         [](px::TempDir& d, const std::string& in) {
             fx::makePanoramaV2(d.path(), fx::smallOptions(mfFourCC("vrp2")), "in.mov");
             std::string free;
             for (int i = 0; i < (1 << 20); ++i)
                 free += std::string(
                     "\0\0\0\x08"
                     "free",
                     8);
             hosttest::writeFile(in, hosttest::readFile(in) + free);
         },
         3, "more than 65536 top-level atoms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        px::TempDir dir;
        const std::string in = dir.file("in.mov");
        c.make(dir, in);
        const std::vector<std::string> before = hosttest::TempDir::namesOf(dir.path());
        const px::CommandResult r = pxflatten({"--quiet", in, dir.file("out.mov")});
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        EXPECT_NE(r.err.find("larger than pxflatten reads (see the limits in the README) (-2203)"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("not a movie file"), std::string::npos) << r.err;
        EXPECT_EQ(hosttest::TempDir::namesOf(dir.path()), before);
        if (c.status != 3) continue;
        // info reads what flatten reads, under the same limits.
        const px::CommandResult info = pxflatten({"info", in});
        EXPECT_NE(info.exitCode, 0);
        EXPECT_NE(info.err.find("(-2203)"), std::string::npos) << info.err;
    }
}

// A settings file asking for an imported preview needs its image: a missing
// one is a usage error (never a window, never "cancelled"); a readable one is used.
TEST(HostileHost, SettingsAskingForAPreviewImageNeedTheImage) {
    px::TempDir dir;
    const std::string in = fx::makePanoramaV2(dir.path(), fx::smallOptions(mfFourCC("vrp2")), "in.mov");
    const std::string image = dir.file("preview.png");
    // Any small PNG will do: the preview the plug-in builds itself, as a file.
    ASSERT_EQ(pxflatten({"--quiet", in, dir.file("flat.mov")}).exitCode, 0);
    ASSERT_EQ(pxflatten({"info", dir.file("flat.mov"), "--preview-image", image}).exitCode, 0);
    px::CommandResult r =
        pxflatten({"--quiet", "--preview-image", image, "--save-settings", dir.file("s.set"), in, dir.file("a.mov")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(unlink(image.c_str()), 0);
    const std::vector<std::string> before = hosttest::TempDir::namesOf(dir.path());
    unsetenv("DISPLAY");  // headless: the run must fail at once, not as a cancelled chooser
    r = pxflatten({"--quiet", "--load-settings", dir.file("s.set"), in, dir.file("b.mov")});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("ask for a preview imported from an image file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--preview-image"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cancelled"), std::string::npos) << r.err;
    EXPECT_EQ(hosttest::TempDir::namesOf(dir.path()), before);
    // Told otherwise on the command line, the run goes ahead.
    EXPECT_EQ(
        pxflatten({"--quiet", "--no-preview", "--load-settings", dir.file("s.set"), in, dir.file("c.mov")}).exitCode,
        0);
}

// While the export runs, the file beside OUT is ".out.mov.XXXXXX.part" with
// OUT's permissions; what a SIGKILL leaves of it does not read as a movie.
TEST(HostileHost, TheUnfinishedFileIsRecognisableAndNoMoreOpenThanOut) {
    px::TempDir dir;
    const std::string in = fx::makePanoramaV2(dir.path(), fx::smallOptions(mfFourCC("vrp2")), "in.mov");
    const std::string out = dir.file("out.mov");
    hosttest::writeFile(out, "keep me");
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    const std::vector<std::string> before = hosttest::TempDir::namesOf(dir.path());

    // With its terminal stopped (XOFF), pxflatten blocks in its first progress draw.
    hosttest::StoppedTerminal terminal;
    const pid_t pid = terminal.spawn({px::pxflattenPath(), in, out});
    ASSERT_GE(pid, 0);
    const bool blocked = terminal.waitUntilBlocked(pid);
    std::vector<std::string> during = hosttest::TempDir::namesOf(dir.path());
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(blocked) << "pxflatten never drew its progress bar";

    std::vector<std::string> added;
    std::set_difference(during.begin(), during.end(), before.begin(), before.end(), std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u);
    const std::string& temp = added[0];
    EXPECT_EQ(temp.size(), std::string(".out.mov.XXXXXX.part").size()) << temp;
    EXPECT_EQ(temp.rfind(".out.mov.", 0), 0u) << temp;
    EXPECT_EQ(temp.substr(temp.size() - 5), ".part") << temp;
    struct stat st {};
    ASSERT_EQ(stat(dir.file(temp).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(pxflatten({"info", dir.file(temp)}).exitCode, 0);
    EXPECT_EQ(hosttest::readFile(out), "keep me");
}
