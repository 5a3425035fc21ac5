/*
 * Carries a movie's outcome over a pipe as a fixed-size record followed by the bytes of its
 * reason. The record is copied as raw memory, so both ends must share the same struct layout, as a
 * process and its forked workers do.
 */
#include "batch/outcome_wire.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace pxhost {
namespace {

// The outcome of a movie that a worker process flattened, as it sends it back.
struct WireOutcome {
    int32_t kind, status, code;
    uint32_t movieKind;
    uint64_t inBytes, outBytes;
    double seconds;
    uint32_t reasonSize;
};

}  // namespace

void sendOutcome(int fd, const MovieOutcome& o) {
    WireOutcome w{int32_t(o.kind), o.status,   o.code,    o.movieKind,
                  o.inBytes,       o.outBytes, o.seconds, uint32_t(o.reason.size())};
    std::string bytes(reinterpret_cast<const char*>(&w), sizeof w);
    bytes += o.reason;
    // write may take only part of the buffer, so the loop continues from what was accepted. An
    // error ends it silently, leaving the reader with a short message.
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

bool readExact(int fd, void* into, size_t n) {
    char* p = static_cast<char*>(into);
    for (size_t done = 0; done < n;) {
        ssize_t got = read(fd, p + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        // End of file counts as failure even after some bytes have arrived.
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

bool receiveOutcome(int fd, MovieOutcome& o) {
    WireOutcome w;
    if (!readExact(fd, &w, sizeof w)) return false;
    std::string reason(w.reasonSize, '\0');
    if (w.reasonSize > 0 && !readExact(fd, &reason[0], reason.size())) return false;
    // o is changed only once record and reason have both arrived whole.
    o.kind = MovieOutcome::Kind(w.kind);
    o.status = w.status;
    o.code = w.code;
    o.movieKind = w.movieKind;
    o.inBytes = w.inBytes;
    o.outBytes = w.outBytes;
    o.seconds = w.seconds;
    o.reason = std::move(reason);
    return true;
}

}  // namespace pxhost
