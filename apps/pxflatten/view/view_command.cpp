// pxflatten view FILE.mov... [--port N] [--allow-origin ORIGIN]: serves the
// movies and the web viewer on the loopback interface only, prints the
// viewer's URL, answers range requests, and stops on SIGINT or SIGTERM (exit
// 128 + N). One thread per connection, one request each, within a time limit.
//
// Confinement: only requests whose Host is this server's loopback name are
// answered (a page of another site that rebinds its name to 127.0.0.1 gets
// nothing); only the movies listed at start are served, each opened once then
// (a regular file that starts as a movie file) and read through that descriptor,
// whatever is renamed, linked or replaced at its path later; no CORS header
// unless --allow-origin names the one origin that may read.
//
// Paths: /                       redirects to the viewer with the first movie
//        /viewer/...             the viewer's files (beside the binary: ../share/panovexflattener/viewer)
//        /movies/<name>          each movie, by its file name
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/executable_folder.h"
#include "common/refusal.h"
#include "options/options.h"
#include "output/host_paths.h"
#include "view/site.h"
#include "view/view_command.h"

using namespace pxview;
using pxhost::Refusal;
using pxhost::Refused;

namespace {

void onSignal(int signo) { gStopSignal = signo; }

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A movie file starts with one of the top-level atoms movie files hold. The
// rest is the viewer's to judge: it shows damaged movies as damaged.
bool startsLikeAMovie(int file) {
    uint8_t head[8];
    if (pread(file, head, sizeof head, 0) != ssize_t(sizeof head)) return false;
    const uint32_t size = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    if (size != 0 && size != 1 && size < 8) return false;
    static const char* const kTopLevel[] = {"moov", "mdat", "wide", "free", "skip", "ftyp", "pnot", "junk", "uuid"};
    for (const char* type : kTopLevel)
        if (std::memcmp(head + 4, type, 4) == 0) return true;
    return false;
}

Refusal usage(const std::string& sentence) {
    return pxhost::refusal(pxhost::Refusal::kRefused, kExitUsage, 0, sentence);
}
Refusal failure(const std::string& sentence) {
    return pxhost::refusal(pxhost::Refusal::kFailed, kExitFailure, 0, sentence);
}

// --port and --allow-origin.
Refused readOptions(const pxhost::ParsedOptions& parsed, int* port, Site& site) {
    if (parsed.has(pxhost::Opt::Port)) {
        const std::string value = parsed.value(pxhost::Opt::Port);
        char* end = nullptr;
        const long p = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || p < 0 || p > 65535)
            return usage("--port takes a number from 0 to 65535, not '" + value + "'");
        *port = int(p);
    }
    if (parsed.has(pxhost::Opt::AllowOrigin)) {
        const std::string origin = parsed.value(pxhost::Opt::AllowOrigin);
        if (origin.empty() || origin.find_first_of("\r\n ,") != std::string::npos || origin == "*" ||
            origin.find("://") == std::string::npos)
            return usage("--allow-origin takes one origin, e.g. http://localhost:3000");
        site.allowOrigin = origin;
    }
    return {};
}

// Each movie opened once, now, without blocking: what is served is this file.
Refused openMovies(const std::vector<std::string>& files, Site& site) {
    for (const std::string& a : files) {
        const int file = ::open(a.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat st;
        if (file < 0 || fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
            const std::string why = file < 0 ? std::string(std::strerror(errno)) : "it is not a regular file";
            if (file >= 0) ::close(file);
            return failure("cannot serve " + a + ": " + why);
        }
        if (!startsLikeAMovie(file)) {
            ::close(file);
            return failure("cannot serve " + a + ": it is not a movie file");
        }
        const std::string name = pxhost::baseNameOf(a);
        if (site.movies.count(name)) {
            ::close(file);
            return usage("two movies are named " + name);
        }
        site.movies[name] = file;
        site.order.push_back(name);
    }
    if (site.movies.empty()) return usage("give the movies to serve: pxflatten view FILE... [--port N]");
    const std::string here = pxhost::executableFolder();
    site.viewerDir = (here.empty() ? std::string(".") : here) + "/../share/panovexflattener/viewer";
    if (!isDirectory(site.viewerDir))
        return failure("the web viewer is not installed (looked in " + site.viewerDir + ")");
    return {};
}

// A socket listening on the loopback interface only: nothing outside this
// machine reaches it. *port becomes the port bound (for --port 0, the one given).
Refused listenOnLoopback(int* port, int* listener) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(*port));
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        const std::string why = std::strerror(errno);
        if (fd >= 0) close(fd);
        return failure("cannot listen on 127.0.0.1:" + std::to_string(*port) + ": " + why);
    }
    *port = ntohs(addr.sin_port);
    *listener = fd;
    return {};
}

// Serves until SIGINT or SIGTERM; returns 128 + that signal.
int serve(int listener, int port, Site& site, bool quiet) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    const std::string bound = std::to_string(port);
    site.hosts = {"127.0.0.1:" + bound, "localhost:" + bound, "[::1]:" + bound};
    // One URL per movie, in the order given.
    for (const std::string& name : site.order)
        std::printf("http://127.0.0.1:%u/viewer/index.html?src=/movies/%s\n", unsigned(port), name.c_str());
    if (!quiet)
        std::fprintf(stderr, "pxflatten view: serving %zu movie%s and the viewer; Ctrl-C stops\n", site.movies.size(),
                     site.movies.size() == 1 ? "" : "s");
    std::fflush(stdout);
    while (gStopSignal == 0) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (++gConnections > kMaxConnections) {
            --gConnections;
            refuseBusy(fd, site);
            continue;
        }
        std::thread(serveConnection, fd, std::cref(site)).detach();
    }
    close(listener);
    const int signo = gStopSignal;
    std::fprintf(stderr, "pxflatten: stopped serving (%s)\n", signo == SIGINT ? "SIGINT" : "SIGTERM");
    return 128 + signo;
}

}  // namespace

int runViewCommand(int argc, char** argv) {
    // Connection threads may outlive this function at Ctrl-C: the site stays for the process.
    static Site* const kept = new Site;
    Site& site = *kept;
    const pxhost::CommandSpec& command = pxhost::viewCommand();
    pxhost::ParsedOptions parsed;
    std::string error;
    if (!pxhost::parseOptions(command, argc, argv, 1, parsed, &error)) return pxhost::usageError(command, error);
    if (parsed.has(pxhost::Opt::Help)) {
        pxhost::printHelp(command, stdout);
        return kExitOk;
    }
    int port = 8300, listener = -1;
    Refused r = readOptions(parsed, &port, site);
    if (!r) r = openMovies(parsed.operands, site);
    if (!r) r = listenOnLoopback(&port, &listener);
    if (!r) return serve(listener, port, site, parsed.has(pxhost::Opt::Quiet));
    if (r->status == kExitUsage) return pxhost::usageError(command, r->sentence);
    pxhost::commandError(command, r->sentence);
    return r->status;
}
