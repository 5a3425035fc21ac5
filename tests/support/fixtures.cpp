// Shared test support.
#include "support/fixtures.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "movara/host/core.h"
#include "movara/host/movies.h"

namespace px {

namespace {
// Callback for nftw in ~TempDir. remove() handles files and empty directories alike, and its
// nonzero result on failure stops the walk, leaving the entries not yet visited.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
}  // namespace

TempDir::TempDir() {
    // A TMPDIR that is set but empty counts as unset and falls back to /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/px-test-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
        // path_ stays empty here, which is how the destructor knows there is nothing to remove.
        return;
    }
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // FTW_DEPTH visits a directory after its contents, so it is empty when remove() reaches it.
    // FTW_PHYS keeps the walk from following symbolic links, so a link is deleted and its target
    // outside the tree is left alone.
    if (!path_.empty()) ::nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

// Closing a bound Unix socket does not unlink its name, so the entry stays on disk with nothing
// listening behind it.
std::string makeSocketFile(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
    return path;
}

std::string binDir() {
    const char* env = std::getenv("PX_BIN_DIR");
    // The quoted name is the environment variable, and the bare PX_BIN_DIR is a macro set by the
    // build. An empty variable counts as unset.
    return env && *env ? env : PX_BIN_DIR;
}

std::string pxflattenPath() { return binDir() + "/pxflatten"; }

// The child writes into two pipes that the parent drains before it reaps the child. exitCode stays
// -1 if argv is empty or a pipe or the fork fails; a program that cannot be executed gives 127
// instead.
CommandResult runCommand(const std::vector<std::string>& argv) {
    CommandResult result;
    if (argv.empty()) return result;
    int outPipe[2], errPipe[2];
    // O_CLOEXEC closes the original pipe ends in the child at exec. The copies dup2 makes on
    // descriptors 1 and 2 do not inherit the flag, so they survive.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    // The pointers borrow from argv, which outlives the call. execvp needs the closing null
    // pointer. Building the array before the fork spares the child any allocation.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        // With standard input on /dev/null, a program that reads it sees end of file instead of
        // waiting on the terminal.
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        ::execvp(args[0], args.data());
        // _exit skips the exit handlers and buffered output that the child inherited from the test
        // process, which exit() would run and flush a second time.
        _exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return result;
    }
    // Read both pipes until they close, so neither side can block the other.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // Counts the pipes not yet at end of file; the loop ends when both are closed.
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // poll ignores negative descriptors, so -1 marks a finished pipe. POLLHUP is accepted
            // too because end of file may be signalled without POLLIN, and the read of 0 bytes is
            // what closes the pipe.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // An interrupted wait is retried so the child is reaped. Death by signal 9, for example, is
    // reported as 128 + 9 = 137.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status);
    return result;
}

bool haveFfmpeg() {
    // The static local runs the two probes once per process, on the first call. A missing program
    // yields 127 and so counts as absent.
    static const bool present =
        runCommand({"ffprobe", "-version"}).exitCode == 0 && runCommand({"ffmpeg", "-version"}).exitCode == 0;
    return present;
}

CommandResult ffprobe(const std::string& path) {
    return runCommand({"ffprobe", "-v", "error", "-show_streams", "-show_format", path});
}

std::vector<std::string> streamTypes(const std::string& path) {
    std::vector<std::string> types;
    std::istringstream in(ffprobe(path).out);
    // rfind with position 0 is a prefix test, and 11 is the length of "codec_type=", so
    // "codec_type=video" yields "video".
    for (std::string line; std::getline(in, line);)
        if (line.rfind("codec_type=", 0) == 0) types.push_back(line.substr(11));
    return types;
}

std::vector<PacketHash> framemd5(const std::string& path, const std::string& streamSpec, bool* ok) {
    std::vector<PacketHash> packets;
    // For "v:1" the map argument becomes "0:v:1?"; the question mark makes the mapping optional.
    CommandResult r = runCommand(
        {"ffmpeg", "-v", "error", "-i", path, "-map", "0:" + streamSpec + "?", "-c", "copy", "-f", "framemd5", "-"});
    if (ok) *ok = r.exitCode == 0;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // stream, dts, pts, duration, size, hash
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string f; std::getline(row, f, ',');) {
            // Columns are padded with blanks: "   512" becomes "512", and a field of blanks alone
            // becomes empty.
            const size_t a = f.find_first_not_of(' '), b = f.find_last_not_of(' ');
            fields.push_back(a == std::string::npos ? "" : f.substr(a, b - a + 1));
        }
        if (fields.size() < 6) continue;
        PacketHash p;
        p.dts = std::strtoll(fields[1].c_str(), nullptr, 10);
        p.pts = std::strtoll(fields[2].c_str(), nullptr, 10);
        p.duration = std::strtoll(fields[3].c_str(), nullptr, 10);
        p.size = std::strtoll(fields[4].c_str(), nullptr, 10);
        p.md5 = fields[5];
        packets.push_back(p);
    }
    return packets;
}

// Registers first, then opens. Either failure leaves instance_ null, which is what ok() tests, and
// leaves a reason in message_.
Plugin::Plugin() {
    const std::string path = binDir() + "/PanovexFlattener.mvx";
    if (!movara::registerComponentFile(path, &component_, &message_)) {
        if (message_.empty()) message_ = "cannot register " + path;
        return;
    }
    int32_t result = 0;
    instance_ = movara::openComponentInstance(component_, &result);
    if (instance_ == nullptr) message_ = "opening an instance failed with " + std::to_string(result);
}

Plugin::~Plugin() { close(); }

int32_t Plugin::close() {
    // A repeated close returns 0 without touching the framework, so the destructor is harmless
    // after an explicit close().
    if (instance_ == nullptr) return 0;
    const int32_t result = movara::ops::mf_close_component(instance_);
    instance_ = nullptr;
    return result;
}

int32_t Plugin::call(int16_t selector, std::initializer_list<uint64_t> slots) const {
    return movara::callComponent(instance_, selector, slots);
}

bool Plugin::validate(MfMovie movie, int32_t* result) const {
    // 0xEE is neither 0 nor 1, so a call that leaves the byte unwritten reads as not valid.
    uint8_t valid = 0xEE;
    const int32_t r = call(0x8B, {movara::componentSlot(movie), movara::componentSlot(static_cast<MfTrack>(nullptr)),
                                  movara::componentSlot(&valid)});
    if (result) *result = r;
    return valid == 1;
}

// Opened in the body, not the initializer list: detail_ is declared last, and it must be
// constructed before its address is written through.
MovieFile::MovieFile(const std::string& path) { result_ = movara::openMovieFile(path, &movie_, &detail_); }

MovieFile::~MovieFile() {
    if (movie_) movara::ops::mf_dispose_movie(movie_);
}

namespace fixtures {

std::string makeMovie(const std::string& dir, const std::string& name, const MovieSpec& movie) {
    const std::string path = dir + "/" + name;
    authoring::Status s = authoring::writeMovie(path, movie);
    if (!s.ok()) {
        ADD_FAILURE() << "writing " << path << " failed (" << s.code << "): " << s.message;
        return "";
    }
    return path;
}

std::string makeVrMovie(const std::string& dir, const VrMovieOptions& options, const std::string& name) {
    std::string file = name;
    if (file.empty()) {
        // Takes the high byte first, with shifts 24, 16, 8 and 0, so kind 'vrp2' names the file
        // "vrp2.mov".
        for (int i = 0; i < 4; ++i) file += char(options.kind >> (24 - 8 * i));
        file += ".mov";
    }
    const std::string path = dir + "/" + file;
    authoring::Status s = authoring::writeVrMovie(path, options);
    if (!s.ok()) {
        ADD_FAILURE() << "authoring " << path << " failed (" << s.code << "): " << s.message;
        return "";
    }
    return path;
}

namespace {
// The array reference admits literals of exactly four characters plus the terminator. options is a
// copy, so replacing its kind leaves the caller's value alone.
std::string makeKind(const char (&kind)[5], const std::string& dir, VrMovieOptions options, const std::string& name) {
    options.kind = mfFourCC(kind);
    return makeVrMovie(dir, options, name);
}
}  // namespace

std::string makePanoramaV2(const std::string& dir, VrMovieOptions o, const std::string& n) {
    return makeKind("vrp2", dir, o, n);
}
std::string makeObjectV2(const std::string& dir, VrMovieOptions o, const std::string& n) {
    return makeKind("vro2", dir, o, n);
}
std::string makePanoramaV1(const std::string& dir, VrMovieOptions o, const std::string& n) {
    return makeKind("vrp1", dir, o, n);
}
std::string makeObjectV1(const std::string& dir, VrMovieOptions o, const std::string& n) {
    return makeKind("vro1", dir, o, n);
}
std::string makeMultiNodeV2(const std::string& dir, VrMovieOptions o, const std::string& n) {
    return makeKind("vrm2", dir, o, n);
}
std::string makeMultiNodeV1(const std::string& dir, VrMovieOptions o, const std::string& n) {
    return makeKind("vrm1", dir, o, n);
}

VrMovieOptions smallOptions(MfFourCC kind) {
    VrMovieOptions o;
    o.kind = kind;
    // The two layouts split along different axes: 64 x 512 in 1 x 8 gives tiles of 64 x 64, while
    // 512 x 192 in 8 x 1 gives 64 x 192. Object kinds take the second branch, and the view fields
    // are set for every kind.
    const bool v1 = kind == mfFourCC("vrp1") || kind == mfFourCC("vrm1");
    o.panoramaWidth = v1 ? 64 : 512;
    o.panoramaHeight = v1 ? 512 : 192;
    o.tilesAcross = v1 ? 1 : 8;
    o.tilesDown = v1 ? 8 : 1;
    o.columns = 6;
    o.rows = 3;
    o.viewWidth = 64;
    o.viewHeight = 48;
    return o;
}

}  // namespace fixtures
}  // namespace px
