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
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>

#include "common/clock.h"
#include "common/executable_folder.h"
#include "common/refusal.h"
#include "options/options.h"
#include "output/host_paths.h"
#include "view/gzip_body.h"
#include "view/view_command.h"

namespace {

std::atomic<int> gStopSignal{0};
void onSignal(int signo) { gStopSignal = signo; }

// Reading the request's head, and answering it, each end within these.
constexpr int kHeadSeconds = 10;
constexpr int kRequestSeconds = 300;
constexpr int kMaxConnections = 64;
std::atomic<int> gConnections{0};

struct Site {
    std::string viewerDir;
    std::map<std::string, int> movies;  // name -> the descriptor opened at start
    std::vector<std::string> order;     // the movies' names as given
    std::vector<std::string> hosts;     // the Host values answered
    std::string allowOrigin;            // --allow-origin, or empty: no CORS header
};

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

const char* mimeType(const std::string& path) {
    static const std::map<std::string, const char*> types = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".png", "image/png"},
        {".json", "application/json"},         {".mov", "video/quicktime"}};
    const size_t dot = path.find_last_of('.');
    auto it = dot == std::string::npos ? types.end() : types.find(path.substr(dot));
    return it == types.end() ? "application/octet-stream" : it->second;
}

// %XX escapes decoded; false for a malformed escape or a NUL.
bool percentDecode(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size() || !isxdigit(in[i + 1]) || !isxdigit(in[i + 2])) return false;
        const char c = char(std::strtol(in.substr(i + 1, 2).c_str(), nullptr, 16));
        if (c == '\0') return false;
        out += c;
        i += 2;
    }
    return true;
}

// Sends everything before the request's deadline.
thread_local double tDeadline = 0;

bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const double left = tDeadline - pxhost::monotonicSeconds();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, int(std::min(left, 5.0) * 1000) + 1) <= 0) {
            if (gStopSignal != 0) return false;
            continue;
        }
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The headers every answer carries: the CORS header only for the one origin allowed.
thread_local const Site* tSite = nullptr;

std::string commonHeaders() {
    if (tSite == nullptr || tSite->allowOrigin.empty()) return "";
    return "Access-Control-Allow-Origin: " + tSite->allowOrigin +
           "\r\nAccess-Control-Expose-Headers: Content-Range, Content-Length, Accept-Ranges\r\nVary: Origin\r\n";
}

void sendStatus(int fd, int code, const char* reason, const std::string& extraHeaders = "") {
    const std::string body = std::to_string(code) + " " + reason + "\n";
    const std::string head = "HTTP/1.1 " + std::to_string(code) + " " + reason +
                             "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n" + commonHeaders() + extraHeaders + "\r\n";
    sendAll(fd, head.data(), head.size()) && sendAll(fd, body.data(), body.size());
}

// Parses a single "bytes=a-b", "bytes=a-" or "bytes=-n" range against size.
bool parseRange(const std::string& value, long long size, long long& first, long long& last) {
    if (value.rfind("bytes=", 0) != 0 || value.find(',') != std::string::npos || size == 0) return false;
    const std::string spec = value.substr(6);
    const size_t dash = spec.find('-');
    if (dash == std::string::npos) return false;
    const std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    auto number = [](const std::string& s, long long& v) {
        if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 18) return false;
        v = std::atoll(s.c_str());
        return true;
    };
    if (a.empty()) {
        long long n;
        if (!number(b, n) || n == 0) return false;
        first = n >= size ? 0 : size - n;
        last = size - 1;
        return true;
    }
    if (!number(a, first) || first >= size) return false;
    last = size - 1;
    if (!b.empty() && (!number(b, last) || last < first)) return false;
    if (last >= size) last = size - 1;
    return true;
}

// Sends the file open as `file` (a regular file), whole or the range asked for.
void sendFile(int fd, int file, const char* type, const std::string& range, bool headOnly) {
    struct stat st;
    if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        sendStatus(fd, 404, "Not Found");
        return;
    }
    const long long size = st.st_size;
    long long first = 0, last = size - 1;
    std::string status = "200 OK", extra;
    if (!range.empty()) {
        if (!parseRange(range, size, first, last)) {
            sendStatus(fd, 416, "Range Not Satisfiable", "Content-Range: bytes */" + std::to_string(size) + "\r\n");
            return;
        }
        status = "206 Partial Content";
        extra = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                std::to_string(size) + "\r\n";
    }
    const long long length = size == 0 ? 0 : last - first + 1;
    const std::string head = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                             "\r\nContent-Length: " + std::to_string(length) +
                             "\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\nConnection: close\r\n" +
                             commonHeaders() + extra + "\r\n";
    if (sendAll(fd, head.data(), head.size()) && !headOnly && length > 0) {
        std::vector<char> buf(1 << 16);
        long long at = first;
        for (long long left = length; left > 0;) {
            const ssize_t n = pread(file, buf.data(), size_t(std::min<long long>(left, (long long)buf.size())), at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || !sendAll(fd, buf.data(), size_t(n))) break;
            left -= n;
            at += n;
        }
    }
}

// The viewer's page and scripts, gzip-compressed for a client that takes it
// (a whole file, not a range): a slow link carries a third of their bytes.
bool sendCompressed(int fd, int file, const char* type, bool headOnly) {
    constexpr off_t kMaxCompressed = off_t(4) << 20;
    struct stat st;
    if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxCompressed) return false;
    if (std::strncmp(type, "text/", 5) != 0 && std::strcmp(type, "application/json") != 0) return false;
    std::string plain(size_t(st.st_size), '\0'), body;
    if (pread(file, plain.data(), plain.size(), 0) != ssize_t(plain.size())) return false;
    if (!pxhost::gzipCompress(plain, body)) return false;
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) +
        "\r\nContent-Encoding: gzip\r\nVary: Accept-Encoding\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nCache-Control: no-store\r\nConnection: close\r\n" + commonHeaders() + "\r\n";
    if (sendAll(fd, head.data(), head.size()) && !headOnly) sendAll(fd, body.data(), body.size());
    return true;
}

// A file of the viewer: below its folder, no link followed at the end, regular.
void sendViewerFile(int fd, const std::string& path, const std::string& range, bool gzip, bool headOnly) {
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        sendStatus(fd, 404, "Not Found");
        return;
    }
    if (gzip && range.empty() && sendCompressed(fd, file, mimeType(path), headOnly)) {
        ::close(file);
        return;
    }
    sendFile(fd, file, mimeType(path), range, headOnly);
    ::close(file);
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

bool hostAnswered(const Site& site, const std::string& host) {
    for (const std::string& h : site.hosts)
        if (strcasecmp(h.c_str(), host.c_str()) == 0) return true;
    return false;
}

void serveConnection(int fd, const Site& site) {
    struct Count {
        ~Count() { --gConnections; }
    } count;
    tSite = &site;
    const double start = pxhost::monotonicSeconds();
    tDeadline = start + kRequestSeconds;
    std::string request;
    char buf[4096];
    // The head must arrive whole within its time, however slowly it trickles.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        const double left = start + kHeadSeconds - pxhost::monotonicSeconds();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || gStopSignal != 0) break;
        if (poll(&p, 1, int(std::min(left, 1.0) * 1000) + 1) <= 0) continue;
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        request.append(buf, size_t(n));
    }
    if (request.find("\r\n\r\n") == std::string::npos) {
        sendStatus(fd, 408, "Request Timeout");
        close(fd);
        return;
    }
    const size_t lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 + 1);
    if (lineEnd == std::string::npos || sp1 == std::string::npos || sp2 == std::string::npos) {
        sendStatus(fd, 400, "Bad Request");
        close(fd);
        return;
    }
    const std::string method = line.substr(0, sp1);
    std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1), path;
    target = target.substr(0, target.find('?'));
    std::string range, host;
    bool gzip = false;
    int hosts = 0;
    for (size_t at = lineEnd + 2; at < request.size();) {
        const size_t end = request.find("\r\n", at);
        if (end == std::string::npos || end == at) break;
        const std::string header = request.substr(at, end - at);
        auto value = [&](size_t from) {
            const size_t begin = header.find_first_not_of(" \t", from);
            if (begin == std::string::npos) return std::string();
            const size_t last = header.find_last_not_of(" \t");
            return header.substr(begin, last + 1 - begin);
        };
        if (strncasecmp(header.c_str(), "range:", 6) == 0) range = value(6);
        if (strncasecmp(header.c_str(), "host:", 5) == 0) host = value(5), ++hosts;
        if (strncasecmp(header.c_str(), "accept-encoding:", 16) == 0) gzip = pxhost::acceptsGzip(value(16));
        at = end + 2;
    }
    if (hosts != 1 || !hostAnswered(site, host)) {
        // Another name for this machine: a page of another site rebinding its name.
        sendStatus(fd, 421, "Misdirected Request");
    } else if (method == "OPTIONS" && !site.allowOrigin.empty()) {
        sendStatus(fd, 204, "No Content",
                   "Access-Control-Allow-Methods: GET, HEAD\r\nAccess-Control-Allow-Headers: Range\r\n");
    } else if (method != "GET" && method != "HEAD") {
        sendStatus(fd, 405, "Method Not Allowed", "Allow: GET, HEAD\r\n");
    } else if (!percentDecode(target, path) || path.empty() || path[0] != '/' ||
               path.find("/..") != std::string::npos || path.find('\\') != std::string::npos) {
        sendStatus(fd, 400, "Bad Request");
    } else if (path == "/") {
        sendStatus(fd, 302, "Found", "Location: /viewer/index.html?src=/movies/" + site.order.front() + "\r\n");
    } else if (path.rfind("/movies/", 0) == 0) {
        auto it = site.movies.find(path.substr(8));
        if (it == site.movies.end())
            sendStatus(fd, 404, "Not Found");
        else
            sendFile(fd, it->second, "video/quicktime", range, method == "HEAD");
    } else if (path.rfind("/viewer/", 0) == 0) {
        sendViewerFile(fd, site.viewerDir + path.substr(7), range, gzip, method == "HEAD");
    } else {
        sendStatus(fd, 404, "Not Found");
    }
    shutdown(fd, SHUT_WR);
    close(fd);
}

}  // namespace

int runViewCommand(int argc, char** argv) {
    // Connection threads may outlive this function at Ctrl-C: the site stays for the process.
    static Site* const kept = new Site;
    Site& site = *kept;
    int port = 8300;
    const pxhost::CommandSpec& command = pxhost::viewCommand();
    pxhost::ParsedOptions parsed;
    std::string error;
    if (!pxhost::parseOptions(command, argc, argv, 1, parsed, &error)) return pxhost::usageError(command, error);
    if (parsed.has(pxhost::Opt::Help)) {
        pxhost::printHelp(command, stdout);
        return kExitOk;
    }
    if (parsed.has(pxhost::Opt::Port)) {
        const std::string value = parsed.value(pxhost::Opt::Port);
        char* end = nullptr;
        const long p = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || p < 0 || p > 65535)
            return pxhost::usageError(command, "--port takes a number from 0 to 65535, not '" + value + "'");
        port = int(p);
    }
    if (parsed.has(pxhost::Opt::AllowOrigin)) {
        const std::string origin = parsed.value(pxhost::Opt::AllowOrigin);
        if (origin.empty() || origin.find_first_of("\r\n ,") != std::string::npos || origin == "*" ||
            origin.find("://") == std::string::npos)
            return pxhost::usageError(command, "--allow-origin takes one origin, e.g. http://localhost:3000");
        site.allowOrigin = origin;
    }
    for (const std::string& a : parsed.operands) {
        // Opened once, now, without blocking: what is served is this file.
        const int file = ::open(a.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat st;
        if (file < 0 || fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
            pxhost::commandError(command,
                                 "cannot serve " + a + ": " +
                                     (file < 0 ? std::string(std::strerror(errno)) : "it is not a regular file"));
            if (file >= 0) ::close(file);
            return kExitFailure;
        }
        if (!startsLikeAMovie(file)) {
            pxhost::commandError(command, "cannot serve " + a + ": it is not a movie file");
            ::close(file);
            return kExitFailure;
        }
        const std::string name = baseName(a);
        if (site.movies.count(name)) {
            ::close(file);
            return pxhost::usageError(command, "two movies are named " + name);
        }
        site.movies[name] = file;
        site.order.push_back(name);
    }
    if (site.movies.empty())
        return pxhost::usageError(command, "give the movies to serve: pxflatten view FILE... [--port N]");
    const std::string here = pxhost::executableFolder();
    site.viewerDir = (here.empty() ? std::string(".") : here) + "/../share/panovexflattener/viewer";
    if (!isDirectory(site.viewerDir)) {
        std::fprintf(stderr, "pxflatten: view: the web viewer is not installed (looked in %s)\n",
                     site.viewerDir.c_str());
        return kExitFailure;
    }

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only: nothing outside this machine reaches it
    addr.sin_port = htons(uint16_t(port));
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::fprintf(stderr, "pxflatten: view: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
        if (listener >= 0) close(listener);
        return kExitFailure;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    const std::string bound = std::to_string(ntohs(addr.sin_port));
    site.hosts = {"127.0.0.1:" + bound, "localhost:" + bound, "[::1]:" + bound};
    // One URL per movie, in the order given.
    for (const std::string& name : site.order)
        std::printf("http://127.0.0.1:%u/viewer/index.html?src=/movies/%s\n", unsigned(ntohs(addr.sin_port)),
                    name.c_str());
    if (!parsed.has(pxhost::Opt::Quiet))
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
            tSite = &site;
            tDeadline = pxhost::monotonicSeconds() + 1;
            sendStatus(fd, 503, "Service Unavailable");
            close(fd);
            continue;
        }
        std::thread(serveConnection, fd, std::cref(site)).detach();
    }
    close(listener);
    const int signo = gStopSignal;
    std::fprintf(stderr, "pxflatten: stopped serving (%s)\n", signo == SIGINT ? "SIGINT" : "SIGTERM");
    return 128 + signo;
}
