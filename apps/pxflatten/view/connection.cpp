// One connection of the view server: its request's head read within its
// time, parsed, and answered; Host names other than the server's own get
// nothing (a page of another site that rebinds its name to 127.0.0.1).
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "common/clock.h"
#include "view/gzip_body.h"
#include "view/http_answers.h"
#include "view/site.h"

namespace pxview {

// Holds the signal's number, 0 while serving. Connection threads poll it between waits, since the
// signal itself may interrupt a different thread.
std::atomic<int> gStopSignal{0};
std::atomic<int> gConnections{0};

namespace {

struct Request {
    std::string method, target, range, host;
    bool gzip = false;
    int hosts = 0;  // Host headers given
};

// Compares the whole value, port included and case ignored: on port 8300, "LOCALHOST:8300" matches
// and a bare "localhost" does not.
bool hostAnswered(const Site& site, const std::string& host) {
    for (const std::string& h : site.hosts)
        if (strcasecmp(h.c_str(), host.c_str()) == 0) return true;
    return false;
}

// The request's head, which must arrive whole within its time, however
// slowly it trickles; empty when it did not.
std::string readHead(int fd, double start) {
    std::string request;
    char buf[4096];
    // The size is tested before each read, so the head may pass 16384 by up to one buffer; a
    // terminator in that last piece still counts.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        const double left = start + kHeadSeconds - pxhost::monotonicSeconds();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || gStopSignal != 0) break;
        // Waits last about a second at most, so that a stop signal is noticed under a silent
        // client. The added millisecond keeps a tiny remainder from becoming a zero timeout that
        // spins.
        if (poll(&p, 1, int(std::min(left, 1.0) * 1000) + 1) <= 0) continue;
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        request.append(buf, size_t(n));
    }
    return request.find("\r\n\r\n") == std::string::npos ? std::string() : request;
}

// The request line and the headers the server reads; false for a malformed line.
bool parseRequest(const std::string& request, Request& r) {
    const size_t lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 + 1);
    if (lineEnd == std::string::npos || sp1 == std::string::npos || sp2 == std::string::npos) return false;
    r.method = line.substr(0, sp1);
    r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // The query is dropped before percent-decoding, so an escaped question mark in a movie's name
    // stays part of the name.
    r.target = r.target.substr(0, r.target.find('?'));
    for (size_t at = lineEnd + 2; at < request.size();) {
        const size_t end = request.find("\r\n", at);
        // An empty line ends the headers; body bytes that arrived with the head are not parsed.
        if (end == std::string::npos || end == at) break;
        const std::string header = request.substr(at, end - at);
        auto value = [&](size_t from) {
            const size_t begin = header.find_first_not_of(" \t", from);
            if (begin == std::string::npos) return std::string();
            const size_t last = header.find_last_not_of(" \t");
            return header.substr(begin, last + 1 - begin);
        };
        if (strncasecmp(header.c_str(), "range:", 6) == 0) r.range = value(6);
        // Repeated Host headers are counted, not just overwritten, because answer() accepts
        // exactly one.
        if (strncasecmp(header.c_str(), "host:", 5) == 0) r.host = value(5), ++r.hosts;
        if (strncasecmp(header.c_str(), "accept-encoding:", 16) == 0) r.gzip = pxhost::acceptsGzip(value(16));
        at = end + 2;
    }
    return true;
}

void answer(int fd, const Site& site, const Request& r) {
    std::string path;
    // Comes before the method and path checks, so a foreign Host learns nothing about what is
    // served.
    if (r.hosts != 1 || !hostAnswered(site, r.host)) {
        // Another name for this machine: a page of another site rebinding its name.
        sendStatus(fd, 421, "Misdirected Request");
    } else if (r.method == "OPTIONS" && !site.allowOrigin.empty()) {
        sendStatus(fd, 204, "No Content",
                   "Access-Control-Allow-Methods: GET, HEAD\r\nAccess-Control-Allow-Headers: Range\r\n");
    } else if (r.method != "GET" && r.method != "HEAD") {
        sendStatus(fd, 405, "Method Not Allowed", "Allow: GET, HEAD\r\n");
    } else if (!percentDecode(r.target, path) || path.empty() || path[0] != '/' ||
               path.find("/..") != std::string::npos || path.find('\\') != std::string::npos) {
        // The path is tested after decoding, so "/viewer/%2e%2e/x" is refused just like
        // "/viewer/../x".
        sendStatus(fd, 400, "Bad Request");
    } else if (path == "/") {
        sendStatus(fd, 302, "Found", "Location: /viewer/index.html?src=/movies/" + site.order.front() + "\r\n");
    } else if (path.rfind("/movies/", 0) == 0) {
        // The name is only a key into the movies opened at start; no path from the request reaches
        // the file system here.
        auto it = site.movies.find(path.substr(8));
        if (it == site.movies.end())
            sendStatus(fd, 404, "Not Found");
        else
            sendFile(fd, it->second, "video/quicktime", r.range, r.method == "HEAD");
    } else if (path.rfind("/viewer/", 0) == 0) {
        // Skipping 7 characters keeps the slash: "/viewer/index.html" appends "/index.html" to the
        // folder.
        sendViewerFile(fd, site.viewerDir + path.substr(7), r.range, r.gzip, r.method == "HEAD");
    } else {
        sendStatus(fd, 404, "Not Found");
    }
}

}  // namespace

void serveConnection(int fd, const Site& site) {
    struct Count {
        // Pairs with the increment serve() makes before starting the thread. Declared first, it is
        // destroyed last, so the slot is freed only after the socket is closed, on each path.
        ~Count() { --gConnections; }
    } count;
    const double start = pxhost::monotonicSeconds();
    // Must precede any send on this thread. Both limits run from the same start, so time spent
    // reading the head comes out of the 300 seconds.
    beginAnswers(&site, start + kRequestSeconds);
    const std::string head = readHead(fd, start);
    Request request;
    if (head.empty()) {
        sendStatus(fd, 408, "Request Timeout");
    } else if (!parseRequest(head, request)) {
        sendStatus(fd, 400, "Bad Request");
    } else {
        answer(fd, site, request);
        shutdown(fd, SHUT_WR);
    }
    close(fd);
}

void refuseBusy(int fd, const Site& site) {
    // Runs on the accepting thread, so a client that does not read may hold up new connections for
    // about a second only. The caller has already taken this connection off the count.
    beginAnswers(&site, pxhost::monotonicSeconds() + 1);
    sendStatus(fd, 503, "Service Unavailable");
    close(fd);
}

}  // namespace pxview
