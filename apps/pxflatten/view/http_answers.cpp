/*
 * Writes complete HTTP answers to a socket: status texts, files or byte ranges of them, and
 * gzip-compressed viewer files. beginAnswers stores the site and the deadline per thread, and the
 * senders below depend on both, so it must run first on each thread that answers. Viewer files try
 * the compressed path and fall back to sendFile, which also serves the movies. The compressed
 * bodies are the one thing threads share here, under a mutex. Each answer announces that the
 * connection closes, and closing the socket is left to the caller.
 */
#include "view/http_answers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "common/clock.h"
#include "output/host_paths.h"
#include "view/gzip_body.h"

namespace pxview {
namespace {

// The match is case-sensitive and starts at the last dot of the whole path. A file without an
// extension below "../share" yields "./share/...", which is not in the table, and gets the default
// type.
const char* mimeType(const std::string& path) {
    static const std::map<std::string, const char*> types = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".png", "image/png"},
        {".json", "application/json"},         {".mov", "video/quicktime"}};
    const size_t dot = path.find_last_of('.');
    auto it = dot == std::string::npos ? types.end() : types.find(path.substr(dot));
    return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace

bool percentDecode(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size() || !isxdigit(in[i + 1]) || !isxdigit(in[i + 2])) return false;
        const char c = char(std::strtol(in.substr(i + 1, 2).c_str(), nullptr, 16));
        // A NUL would cut the path short once it is passed to open() as a C string.
        if (c == '\0') return false;
        out += c;
        i += 2;
    }
    return true;
}

namespace {

// Sends everything before the request's deadline.
thread_local double tDeadline = 0;

// False means the deadline passed, the peer failed or the server is stopping; part of the data may
// already be out, so the caller can only give up on the answer. On a thread without beginAnswers
// the deadline is 0 and nothing is sent.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const double left = tDeadline - pxhost::monotonicSeconds();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        // Waiting at most about five seconds at a time lets a stalled send notice the stop signal
        // well before its deadline.
        if (poll(&p, 1, int(std::min(left, 5.0) * 1000) + 1) <= 0) {
            if (gStopSignal != 0) return false;
            continue;
        }
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would end the
        // whole server. MSG_DONTWAIT keeps a full socket buffer from blocking past the deadline.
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

}  // namespace

// Each extra header must bring its own line end, because the blank line that closes the head
// follows directly.
void sendStatus(int fd, int code, const char* reason, const std::string& extraHeaders) {
    const std::string body = std::to_string(code) + " " + reason + "\n";
    const std::string head = "HTTP/1.1 " + std::to_string(code) + " " + reason +
                             "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n" + commonHeaders() + extraHeaders + "\r\n";
    sendAll(fd, head.data(), head.size()) && sendAll(fd, body.data(), body.size());
}

namespace {

// Parses a single "bytes=a-b", "bytes=a-" or "bytes=-n" range against size.
bool parseRange(const std::string& value, long long size, long long& first, long long& last) {
    // Several ranges would need a multipart answer, and an empty file has no byte to name; both
    // are rejected.
    if (value.rfind("bytes=", 0) != 0 || value.find(',') != std::string::npos || size == 0) return false;
    const std::string spec = value.substr(6);
    const size_t dash = spec.find('-');
    if (dash == std::string::npos) return false;
    const std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    auto number = [](const std::string& s, long long& v) {
        // Eighteen digits always fit a long long, so the conversion cannot overflow.
        if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 18) return false;
        v = std::atoll(s.c_str());
        return true;
    };
    if (a.empty()) {
        long long n;
        if (!number(b, n) || n == 0) return false;
        // For a file of 1000 bytes, "bytes=-200" gives 800 to 999, and "bytes=-5000" gives the
        // whole file.
        first = n >= size ? 0 : size - n;
        last = size - 1;
        return true;
    }
    if (!number(a, first) || first >= size) return false;
    last = size - 1;
    if (!b.empty() && (!number(b, last) || last < first)) return false;
    // An end past the file is cut back rather than refused: "bytes=900-5000" of 1000 bytes gives
    // 900 to 999.
    if (last >= size) last = size - 1;
    return true;
}

}  // namespace

void sendFile(int fd, int file, const char* type, const std::string& range, bool headOnly) {
    struct stat st;
    if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        sendStatus(fd, 404, "Not Found");
        return;
    }
    const long long size = st.st_size;
    // Both ends are inclusive. An empty file leaves last at -1, which is why the length below
    // treats size 0 apart.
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
            // Connections share one descriptor per movie, so reads name their offset; a shared
            // file position would mix up concurrent downloads.
            const ssize_t n = pread(file, buf.data(), size_t(std::min<long long>(left, (long long)buf.size())), at);
            if (n < 0 && errno == EINTR) continue;
            // The length is already announced, so if the file shrank or the send failed, stopping
            // early is the only signal left to the client.
            if (n <= 0 || !sendAll(fd, buf.data(), size_t(n))) break;
            left -= n;
            at += n;
        }
    }
}

namespace {

// Each viewer file is compressed once, and again only when it changes: the
// bodies are kept by the file's identity, its size and its change time.
using FileIdentity = std::tuple<dev_t, ino_t, off_t, time_t, long>;
constexpr size_t kMaxKeptBodies = 256;
std::mutex gKeptMutex;
std::map<FileIdentity, std::shared_ptr<const std::string>> gKeptBodies;

// Returns null when the file cannot be read whole or compressed. The shared pointer keeps a body
// alive for a thread still sending it, even after the map is cleared.
std::shared_ptr<const std::string> compressedBody(int file, const struct stat& st) {
    const FileIdentity identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    {
        // The lock is released while compressing, so other files are not held up. Two threads may
        // then compress the same file, and the later one replaces an equal entry.
        std::lock_guard<std::mutex> lock(gKeptMutex);
        auto kept = gKeptBodies.find(identity);
        if (kept != gKeptBodies.end()) return kept->second;
    }
    std::string plain(size_t(st.st_size), '\0');
    auto body = std::make_shared<std::string>();
    if (pread(file, plain.data(), plain.size(), 0) != ssize_t(plain.size())) return nullptr;
    if (!pxhost::gzipCompress(plain, *body)) return nullptr;
    std::lock_guard<std::mutex> lock(gKeptMutex);
    // Changed files leave their old entries behind; clearing the full map bounds memory at the
    // cost of compressing again.
    if (gKeptBodies.size() >= kMaxKeptBodies) gKeptBodies.clear();
    gKeptBodies[identity] = body;
    return body;
}

// The viewer's page and scripts, gzip-compressed for a client that takes it
// (a whole file, not a range): a slow link carries a third of their bytes.
bool sendCompressed(int fd, int file, const char* type, bool headOnly) {
    constexpr off_t kMaxCompressed = off_t(4) << 20;
    struct stat st;
    if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxCompressed) return false;
    // Images and movies are left out, being compressed formats already.
    if (std::strncmp(type, "text/", 5) != 0 && std::strcmp(type, "application/json") != 0) return false;
    const std::shared_ptr<const std::string> kept = compressedBody(file, st);
    if (kept == nullptr) return false;
    const std::string& body = *kept;
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) +
        "\r\nContent-Encoding: gzip\r\nVary: Accept-Encoding\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nCache-Control: no-store\r\nConnection: close\r\n" + commonHeaders() + "\r\n";
    if (sendAll(fd, head.data(), head.size()) && !headOnly) sendAll(fd, body.data(), body.size());
    // True even if sending failed: the head may be out, and a fallback would start a second answer
    // on the same connection.
    return true;
}

}  // namespace

void sendViewerFile(int fd, const std::string& path, const std::string& range, bool gzip, bool headOnly) {
    // O_NONBLOCK keeps a FIFO from stalling the open; sendFile then turns away whatever is not a
    // regular file. O_NOFOLLOW covers only the last part of the path.
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        sendStatus(fd, 404, "Not Found");
        return;
    }
    // Ranges count bytes of the plain file, so a request with one is never answered from the
    // compressed body.
    if (gzip && range.empty() && sendCompressed(fd, file, mimeType(path), headOnly)) {
        ::close(file);
        return;
    }
    sendFile(fd, file, mimeType(path), range, headOnly);
    ::close(file);
}

// The site is kept by pointer and must outlive the thread's answers. The deadline is a point on
// the monotonic clock, not a duration.
void beginAnswers(const Site* site, double deadline) {
    tSite = site;
    tDeadline = deadline;
}

}  // namespace pxview
