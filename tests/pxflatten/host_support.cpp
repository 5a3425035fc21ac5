/*
 * Starts programs as child processes for the tests and inspects the files they leave behind.
 * Ordinary runs go through one function that collects exit status, output and errors; the folder
 * clean-up, the ffmpeg and ffprobe probes and the pxflatten wrapper all use it. For freezing a
 * program mid-run, a pseudo-terminal is stopped before the child gets it as standard error, so the
 * child blocks on its first write there. The order is then spawn, wait until blocked, resume, and
 * read until exit. The remaining helpers read, write and list files and walk a movie's top-level
 * atoms.
 */
#include "host_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace hosttest {

// Reads both pipes in one poll loop: draining one to its end first could hang, with the child
// stuck writing to the other once that pipe is full. Standard input is /dev/null, so a child that
// reads it gets end of file at once.
RunResult run(const std::vector<std::string>& argv) {
    RunResult result;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copies of the write ends must go, or the reads below would never see end of
    // file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = "cannot start " + argv[0];
        return result;
    }
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by signal is reported the way a shell does: SIGKILL (9) gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// $PX_BIN_DIR, as the fixtures take it, else the build's bin folder.
std::string pxflattenPath() {
    const char* env = std::getenv("PX_BIN_DIR");
    return std::string(env && *env ? env : PX_BIN_DIR) + "/pxflatten";
}

// Returns the child's pid, or -1 if fork fails. The program must be given as a path, since execv
// does not search PATH.
int spawnWithStandardError(std::vector<std::string> argv, int errorFd) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(errorFd, 2);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(&a[0]);
    args.push_back(nullptr);
    execv(args[0], args.data());
    // _exit keeps the child from running the test process's exit handlers or flushing its copied
    // stdio buffers.
    _exit(127);
}

// IXON has to be set before the stop byte is sent, or the terminal would take 0x13 as plain input.
// From then on writes to the slave side block.
StoppedTerminal::StoppedTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("posix_openpt");
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    termios modes;
    if (slave_ < 0 || tcgetattr(slave_, &modes) != 0) throw std::runtime_error("terminal");
    modes.c_iflag |= IXON;
    const char stop = 0x13;
    if (tcsetattr(slave_, TCSANOW, &modes) != 0 || write(master_, &stop, 1) != 1) throw std::runtime_error("XOFF");
    // Lets readUntilExit empty the terminal and return instead of waiting for more output.
    fcntl(master_, F_SETFL, O_NONBLOCK);
}

StoppedTerminal::~StoppedTerminal() {
    if (slave_ >= 0) close(slave_);
    close(master_);
}

// SigCgt is a hex mask with signal n at bit n - 1, so SIGINT (2) is 0x2. It gives up after 6000
// waits of 10 ms, about a minute. A child found to have exited is reaped here.
bool waitUntilCatching(int pid, int signo) {
    const uint64_t bit = uint64_t(1) << (signo - 1);
    for (int i = 0; i < 6000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        const std::string text = readFile("/proc/" + std::to_string(pid) + "/status");
        const size_t at = text.find("SigCgt:");
        if (at != std::string::npos && (std::stoull(text.substr(at + 7), nullptr, 16) & bit) != 0) return true;
        usleep(10000);
    }
    return false;
}

// Good for one child per terminal, because the slave side is given up afterwards.
int StoppedTerminal::spawn(const std::vector<std::string>& argv) {
    const int pid = spawnWithStandardError(argv, slave_);
    close(slave_);  // the child's copy is the only one: its end ends the terminal
    slave_ = -1;
    return pid;
}

// The process' syscall line in /proc reads "1 0x2 ..." while it blocks in write(2, ...).
bool StoppedTerminal::waitUntilBlocked(int pid) {
    for (int i = 0; i < 6000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        // Any of its threads in write(2, ...): the progress line may be drawn
        // from the thread that copies the media.
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        for (const std::string& task : TempDir::namesOf(tasks))
            if (readFile(tasks + "/" + task + "/syscall").rfind("1 0x2 ", 0) == 0) return true;
        usleep(10000);
    }
    return false;
}

void StoppedTerminal::resume() {
    const char start = 0x11;
    if (write(master_, &start, 1) != 1) throw std::runtime_error("XON");
}

// Drains while waiting, since a child whose output fills the terminal's buffer would never exit.
std::string StoppedTerminal::readUntilExit(int pid, int* status) {
    std::string text;
    auto drain = [&] {
        char buffer[4096];
        ssize_t n;
        while ((n = read(master_, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    };
    while (waitpid(pid, status, WNOHANG) != pid) {
        drain();
        usleep(5000);
    }
    // Catches what was written between the last drain and the exit.
    drain();
    return text;
}

RunResult pxflatten(const std::vector<std::string>& args) {
    std::vector<std::string> argv{pxflattenPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

TempDir::TempDir() {
    // A writable array, because mkdtemp fills in the X's in place.
    char pattern[] = "/tmp/pxhost-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() { run({"rm", "-rf", path_}); }

std::vector<std::string> TempDir::names() const { return namesOf(path_); }

// Sorted, so that listings can be compared directly and passed to std::set_difference. A folder
// that cannot be opened gives an empty list.
std::vector<std::string> TempDir::namesOf(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

uint32_t bigEndian32(const std::string& bytes, size_t offset) {
    if (offset + 4 > bytes.size()) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + offset);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// An atom with a size below 8 is still listed but ends the walk, as its size cannot lead to a next
// one. Sizes 32 and 0 give two atoms, at offsets 0 and 32.
std::vector<TopAtom> topLevelAtoms(const std::string& bytes) {
    std::vector<TopAtom> atoms;
    uint64_t offset = 0;
    while (offset + 8 <= bytes.size()) {
        TopAtom atom{offset, bigEndian32(bytes, offset), bytes.substr(offset + 4, 4)};
        atoms.push_back(atom);
        if (atom.size == 0 || atom.size < 8) break;
        offset += atom.size;
    }
    return atoms;
}

// Keyed by output stream index, video before sound as mapped; the '?' lets a movie lack either.
// Each entry keeps the line after its first comma, so timestamps and sizes are compared along with
// the hash. If ffmpeg fails, the map is empty.
std::map<int, std::vector<std::string>> packetHashes(const std::string& path) {
    RunResult r =
        run({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v?", "-map", "0:a?", "-c", "copy", "-f", "framemd5", "-"});
    std::map<int, std::vector<std::string>> streams;
    if (r.status != 0) return streams;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        streams[std::atoi(line.substr(0, comma).c_str())].push_back(line.substr(comma + 1));
    }
    return streams;
}

// Positions stay in the order ffprobe lists the packets, not sorted by offset.
std::vector<uint64_t> videoPacketPositions(const std::string& path) {
    RunResult r =
        run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pos", "-of", "csv=p=0", path});
    std::vector<uint64_t> positions;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line != "N/A") positions.push_back(std::strtoull(line.c_str(), nullptr, 10));
    return positions;
}

}  // namespace hosttest
