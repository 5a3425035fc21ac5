// Running pxflatten and the reference tools, and reading what they wrote.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hosttest {

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Runs program with arguments (no shell), capturing both outputs.
RunResult run(const std::vector<std::string>& argv);
// Runs pxflatten from the build's bin folder.
RunResult pxflatten(const std::vector<std::string>& args);
std::string pxflattenPath();
// Starts argv[0] with argv, standard input and output on /dev/null and standard
// error on errorFd; the child's pid (or -1). The caller waits for it.
int spawnWithStandardError(std::vector<std::string> argv, int errorFd);
// Waits (up to a minute, a guard) until pid catches signo, that is until it has
// installed its handler: a signal sent before then would meet the default action.
// False if it never did or ended first.
bool waitUntilCatching(int pid, int signo);

// A pseudo-terminal stopped with XOFF: a program whose standard error is its
// other end blocks in its first write there, at a known point of its work.
class StoppedTerminal {
public:
    StoppedTerminal();  // throws std::runtime_error when no terminal can be had
    ~StoppedTerminal();
    StoppedTerminal(const StoppedTerminal&) = delete;
    StoppedTerminal& operator=(const StoppedTerminal&) = delete;
    // Starts argv with standard error on the terminal; the pid (or -1).
    int spawn(const std::vector<std::string>& argv);
    // Waits (up to a minute, a guard) until pid blocks writing its standard error;
    // false if it never did or ended first.
    bool waitUntilBlocked(int pid);
    void resume();  // XON
    // Reads what pid writes until it ends, and what it left in the buffer then.
    std::string readUntilExit(int pid, int* status);

private:
    int master_ = -1;
    int slave_ = -1;
};

// A fresh directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> names() const;  // sorted entries, without . and ..
    static std::vector<std::string> namesOf(const std::string& folder);

private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

uint32_t bigEndian32(const std::string& bytes, size_t offset);

struct TopAtom {
    uint64_t offset;
    uint64_t size;  // 0: to the end of the file
    std::string type;
};
std::vector<TopAtom> topLevelAtoms(const std::string& bytes);

// Per stream index: the "dts, pts, duration, size, hash" lines of ffmpeg's
// framemd5 of the video and audio streams with -c copy.
std::map<int, std::vector<std::string>> packetHashes(const std::string& path);

// Byte offsets of every packet of the video streams, from ffprobe.
std::vector<uint64_t> videoPacketPositions(const std::string& path);

}  // namespace hosttest
