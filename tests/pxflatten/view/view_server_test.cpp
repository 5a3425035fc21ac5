// pxflatten view against a hostile client and a hostile folder: only requests
// addressed to its own loopback name are answered; only the movies listed at
// start are served, as they were then, whatever their paths become; no CORS
// header unless asked for; a slow client is cut off; SIGINT and SIGTERM end
// it with 128 + N.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include <fstream>
#include <sstream>

#include "host_support.h"

using namespace hosttest;

namespace {

// Starts the real pxflatten binary in view mode as a child process and talks to it over plain TCP
// sockets with hand-written HTTP requests, so that malformed and half-sent ones can be tried too.
// ViewServer owns the child: its constructor waits for the printed URL and keeps the port, ask()
// makes one connection per request, and stop() turns the way the child ended into an exit status.
// The free helpers build a request, cut an answer into status line and body, and make small movies
// to serve. A test must see a port above 0 before it sends requests, because a failed start leaves
// the port at 0.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A running `pxflatten view`, its port read from the URL it prints.
class ViewServer {
public:
    // Forks and execs the server with its standard output on a pipe, then reads until the first
    // newline. Waiting for the whole line matters because a partial read could cut the port number
    // short. If the pipe fails, the child exits early or 10 s pass without output, port_ stays 0
    // and the test's ASSERT_GT on port() reports it.
    explicit ViewServer(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            close(out[0]);
            args.insert(args.begin(), {pxflattenPath(), "view"});
            // Port 0 leaves the choice of a free port to the system, so tests do not collide on a
            // fixed number; the real one is read back from the URL.
            args.insert(args.end(), {"--port", "0"});
            // The pointers refer into the strings of args, so args must be complete before this
            // loop and stay unchanged until execv, which also needs the closing null pointer.
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit ends the forked copy at once, without running
            // the test program's exit handlers or going on with the tests a second time.
            _exit(127);
        }
        // The parent must drop its copy of the write end; otherwise read() would never report end
        // of file after the child exits.
        close(out[1]);
        std::string printed;
        char buffer[256];
        pollfd p{out[0], POLLIN, 0};
        while (printed.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            printed.append(buffer, size_t(n));
        }
        close(out[0]);
        const size_t colon = printed.find("127.0.0.1:");
        if (colon != std::string::npos) port_ = std::atoi(printed.c_str() + colon + 10);
    }
    // Covers tests that return early on a failed ASSERT and a stop() that timed out. A child that
    // stop() has already reaped is left alone, since its process id may belong to another process
    // by then.
    ~ViewServer() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    // Sends `request` as it is and returns the whole answer ("" when none came in 20 s).
    std::string ask(const std::string& request) const {
        const int fd = connectToServer();
        if (fd < 0) return "";
        // The server may already have closed the connection; without MSG_NOSIGNAL the resulting
        // SIGPIPE would end the whole test program.
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer = readAll(fd, 20);
        close(fd);
        return answer;
    }
    // Returns a connected socket that the caller must close, or -1 when the connection is refused.
    int connectToServer() const {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(port_));
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // Collects bytes until the peer closes, an error occurs or the time is up, and returns what
    // came so far. A connection that stays open therefore costs the full number of seconds, even
    // if the answer is already complete.
    static std::string readAll(int fd, int seconds) {
        std::string answer;
        char buffer[65536];
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            // Waiting in steps of 200 ms lets the loop look at the deadline again while the peer
            // is silent.
            if (poll(&p, 1, 200) <= 0) continue;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, size_t(n));
        }
        return answer;
    }
    // Sends the signal and returns the exit status (-1 when it did not end within 5 s).
    int stop(int signo) {
        kill(pid_, signo);
        // 100 polls of 50 ms make up the 5 s limit; WNOHANG keeps a server that ignores the signal
        // from hanging the test.
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                // A normal exit gives its own code and a death by signal gives 128 + N as a shell
                // would, so SIGTERM (15) reads as 143 either way.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(50000);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool ended_ = false;
};

// Each header in `more` must bring its own "\r\n", as in "Range: bytes=8-15\r\n", because the
// closing lines follow directly. "Connection: close" asks the server to end the connection after
// the answer, which is what lets readAll return before its time limit.
std::string get(const std::string& path, const std::string& host, const std::string& more = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + more + "Connection: close\r\n\r\n";
}

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
// Gives "" both for an empty body and for an answer without the blank line that ends the head.
std::string bodyOf(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

std::string makeMovie(const TempDir& dir, const std::string& name) {
    const std::string path = dir.file(name);
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_EQ(pxflatten({"make", "vrp2", path, "--size", "128x32", "--tiles", "4x1"}).status, 0);
    return path;
}

}  // namespace

TEST(ViewServer, AnswersOnlyItsOwnLoopbackNames) {
    TempDir dir;
    const std::string movie = makeMovie(dir, "m.mov");
    const std::string bytes = readFile(movie);
    ViewServer server({movie});
    ASSERT_GT(server.port(), 0);
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string request;
        const char* status;
    } cases[] = {
        {get("/movies/m.mov", "127.0.0.1:" + port), "HTTP/1.1 200 OK"},
        {get("/movies/m.mov", "localhost:" + port), "HTTP/1.1 200 OK"},
        {get("/movies/m.mov", "LOCALHOST:" + port), "HTTP/1.1 200 OK"},
        {get("/movies/m.mov", "[::1]:" + port), "HTTP/1.1 200 OK"},
        {get("/movies/m.mov", "127.0.0.1:" + port, "Range: bytes=8-15\r\n"), "HTTP/1.1 206 Partial Content"},
        // A page of another site whose name now leads here (DNS rebinding).
        {get("/movies/m.mov", "attacker.example:" + port), "HTTP/1.1 421 Misdirected Request"},
        {get("/movies/m.mov", "127.0.0.1"), "HTTP/1.1 421 Misdirected Request"},
        {get("/movies/m.mov", "127.0.0.1:1"), "HTTP/1.1 421 Misdirected Request"},
        {get("/movies/m.mov", "127.0.0.1.attacker.example:" + port), "HTTP/1.1 421 Misdirected Request"},
        {"GET /movies/m.mov HTTP/1.0\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
        {get("/movies/m.mov", "127.0.0.1:" + port, "Host: attacker.example:" + port + "\r\n"),
         "HTTP/1.1 421 Misdirected Request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string answer = server.ask(c.request);
        EXPECT_EQ(statusLine(answer), c.status);
        EXPECT_FALSE(contains(answer, "Access-Control-Allow-Origin")) << answer.substr(0, 300);
        // The 206 case is left out, since its body holds just the requested part of the movie.
        if (std::string(c.status) == "HTTP/1.1 200 OK") {
            EXPECT_TRUE(bodyOf(answer) == bytes) << bodyOf(answer).size() << " bytes";
        }
        if (contains(c.status, "421")) {
            // Bytes 4 to 11 of the movie serve as a sample: finding them in a refusal would mean
            // that content was sent along with it.
            EXPECT_FALSE(contains(answer, bytes.substr(4, 8)));
        }
    }
    EXPECT_EQ(server.stop(SIGTERM), 128 + SIGTERM);
}

TEST(ViewServer, AllowsOneOriginWhenAsked) {
    TempDir dir;
    const std::string movie = makeMovie(dir, "m.mov");
    ViewServer server({movie, "--allow-origin", "http://localhost:3000"});
    ASSERT_GT(server.port(), 0);
    const std::string answer =
        server.ask(get("/movies/m.mov", server.host(), "Origin: http://localhost:3000\r\nRange: bytes=0-3\r\n"));
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 206 Partial Content");
    EXPECT_TRUE(contains(answer, "Access-Control-Allow-Origin: http://localhost:3000\r\n")) << answer;
    EXPECT_TRUE(contains(answer, "Content-Range")) << answer;
    // A wildcard origin is a usage error with status 2, so this call returns instead of staying up
    // as a server.
    EXPECT_EQ(pxflatten({"view", movie, "--allow-origin", "*"}).status, 2);
    EXPECT_EQ(server.stop(SIGINT), 128 + SIGINT);
}

namespace {

// Unpacks a complete gzip stream in one call, or returns "" if it is damaged, cut short or too
// large for the buffer. The buffer holds 20 times the input plus 1024 bytes, so 1000 compressed
// bytes may grow to 21024.
std::string gunzip(const std::string& in) {
    z_stream z{};
    // 15 is the largest window size; adding 16 makes zlib expect a gzip header and trailer instead
    // of its own format.
    if (inflateInit2(&z, 15 + 16) != Z_OK) return "";
    std::string out(in.size() * 20 + 1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return result == Z_STREAM_END ? out : "";
}

}  // namespace

// The viewer's scripts go gzip-compressed to a client that takes it, whole;
// a range, or a client that does not take gzip, gets the file as it is.
TEST(ViewServer, CompressesTheViewersScriptsForClientsThatTakeIt) {
    TempDir dir;
    ViewServer server({makeMovie(dir, "m.mov")});
    ASSERT_GT(server.port(), 0);
    std::ifstream source(std::string(PX_SOURCE_DIR) + "/viewer/src/viewer.js", std::ios::binary);
    std::stringstream plain;
    plain << source.rdbuf();
    // Guards the comparisons below: if the source could not be read, plain would be empty and
    // prove nothing.
    ASSERT_GT(plain.str().size(), 1000u);
    const std::string path = "/viewer/src/viewer.js";

    const std::string zipped = server.ask(get(path, server.host(), "Accept-Encoding: gzip, deflate, br\r\n"));
    EXPECT_TRUE(contains(zipped, "Content-Encoding: gzip\r\n")) << statusLine(zipped);
    EXPECT_LT(bodyOf(zipped).size(), plain.str().size() / 2);
    EXPECT_EQ(gunzip(bodyOf(zipped)), plain.str());

    // No header at all, gzip refused through a weight of 0, and gzip accepted but combined with a
    // range.
    const struct {
        const char* headers;
    } asIs[] = {{""}, {"Accept-Encoding: gzip;q=0\r\n"}, {"Accept-Encoding: gzip\r\nRange: bytes=0-99\r\n"}};
    for (const auto& c : asIs) {
        const std::string answer = server.ask(get(path, server.host(), c.headers));
        EXPECT_FALSE(contains(answer, "Content-Encoding")) << c.headers;
        // Comparing with a prefix of the same length fits both the whole file and the 100-byte
        // range. An empty body would match as well, which is why the size is checked next.
        EXPECT_EQ(bodyOf(answer), plain.str().substr(0, bodyOf(answer).size())) << c.headers;
        EXPECT_GE(bodyOf(answer).size(), 100u) << c.headers;
    }
    // Movies are never compressed: their ranges are the viewer's to ask for.
    EXPECT_FALSE(
        contains(server.ask(get("/movies/m.mov", server.host(), "Accept-Encoding: gzip\r\n")), "Content-Encoding"));
    EXPECT_EQ(server.stop(SIGTERM), 128 + SIGTERM);
}

// Only what was listed, as it was at start: a path turned into a link, a
// FIFO or another file later changes nothing of what is served.
TEST(ViewServer, ServesTheListedFilesAsOpenedAtStart) {
    TempDir dir;
    const std::string a = makeMovie(dir, "a.mov"), b = makeMovie(dir, "b.mov"), c = makeMovie(dir, "c.mov");
    const std::string bytesA = readFile(a), bytesB = readFile(b), bytesC = readFile(c);
    ViewServer server({a, b, c});
    ASSERT_GT(server.port(), 0);
    // The paths change only after the port is known, that is, after the server has printed its
    // URL. Each old name is unlinked first because symlink and mkfifo fail on an existing path,
    // while rename replaces its target.
    ASSERT_EQ(unlink(a.c_str()), 0);
    ASSERT_EQ(symlink("/etc/passwd", a.c_str()), 0);
    ASSERT_EQ(unlink(b.c_str()), 0);
    ASSERT_EQ(mkfifo(b.c_str(), 0644), 0);
    writeFile(dir.file("other"), "not the movie");
    ASSERT_EQ(rename(dir.file("other").c_str(), c.c_str()), 0);
    const auto start = std::chrono::steady_clock::now();
    const std::string answers[] = {bodyOf(server.ask(get("/movies/a.mov", server.host()))),
                                   bodyOf(server.ask(get("/movies/b.mov", server.host()))),
                                   bodyOf(server.ask(get("/movies/c.mov", server.host())))};
    EXPECT_TRUE(answers[0] == bytesA) << "a link to the password file: " << answers[0].substr(0, 40);
    EXPECT_TRUE(answers[1] == bytesB) << "a FIFO: " << answers[1].size() << " bytes";
    EXPECT_TRUE(answers[2] == bytesC) << "another file: " << answers[2].substr(0, 40);
    // Opening a FIFO for reading blocks until a writer comes, and ask() would then wait 20 s, so a
    // server that reopened the path would break this limit.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10);
    // The name of the link's target must not become a served name either.
    EXPECT_EQ(statusLine(server.ask(get("/movies/passwd", server.host()))), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(server.stop(SIGTERM), 128 + SIGTERM);
}

// At start: only regular files that read as movies, and nothing that blocks.
TEST(ViewServer, ListsOnlyMovies) {
    TempDir dir;
    writeFile(dir.file("notes.mov"), "plain text, not a movie");
    mkfifo(dir.file("pipe.mov").c_str(), 0644);
    for (const std::string& path : {dir.file("notes.mov"), dir.file("pipe.mov"), std::string("/etc/passwd")}) {
        SCOPED_TRACE(path);
        // timeout ends a command that hangs on the FIFO and reports 124, so status 1 shows that
        // pxflatten gave up by itself.
        RunResult r = run({"timeout", "10", pxflattenPath(), "view", path, "--port", "0"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, "cannot serve")) << r.err;
    }
}

// A client that sends its request a byte at a time, or never finishes it,
// is answered 408 within the head's time limit.
TEST(ViewServer, ASlowClientIsCutOff) {
    TempDir dir;
    ViewServer server({makeMovie(dir, "m.mov")});
    ASSERT_GT(server.port(), 0);
    const int fd = server.connectToServer();
    ASSERT_GE(fd, 0);
    const auto start = std::chrono::steady_clock::now();
    // Ends after a header line without the blank line that closes the head, so the request stays
    // unfinished however much of it is sent.
    const std::string partial = "GET /movies/m.mov HTTP/1.1\r\nHost: " + server.host() + "\r\n";
    std::string answer;
    for (char ch : partial + "X-Slow: 1") {
        send(fd, &ch, 1, MSG_NOSIGNAL);
        // Listening for up to 1 s after each character sets the pace at about one byte per second.
        // The request line alone has 28 bytes, so a server that restarted its time limit on every
        // byte would miss the 15 s bound below.
        answer += ViewServer::readAll(fd, 1);
        if (!answer.empty()) break;
    }
    answer += ViewServer::readAll(fd, 20);
    close(fd);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 408 Request Timeout");
    EXPECT_LT(took, 15);
    // Meanwhile and after, others are answered.
    EXPECT_EQ(statusLine(server.ask(get("/movies/m.mov", server.host(), "Range: bytes=0-0\r\n"))),
              "HTTP/1.1 206 Partial Content");
}
