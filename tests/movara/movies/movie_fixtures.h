// Small movies built with the framework's own operations, and helpers to
// look at files and run independent tools on them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "movara/framework.h"
#include "movara/host/movies.h"

namespace movies_test {

using Bytes = std::vector<uint8_t>;

// A fresh directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& path() const { return dir_; }

private:
    std::string dir_;
};

// A handle owned by the test.
class Handle {
public:
    explicit Handle(const Bytes& bytes = {});
    ~Handle();
    MfHandle get() const { return h_; }
    Bytes bytes() const;

private:
    MfHandle h_;
};

inline MfFourCC fcc(const char* s) {
    return (MfFourCC(uint8_t(s[0])) << 24) | (MfFourCC(uint8_t(s[1])) << 16) | (MfFourCC(uint8_t(s[2])) << 8) |
           MfFourCC(uint8_t(s[3]));
}
// The payloads of every atom at a path of types below a buffer of atoms ("trak/mdia/mdhd").
std::vector<Bytes> findAtoms(const Bytes& bytes, const std::string& path);

struct EditEntry {
    int64_t duration, mediaTime;
    int32_t rate;
    bool operator==(const EditEntry& o) const {
        return duration == o.duration && mediaTime == o.mediaTime && rate == o.rate;
    }
};
std::ostream& operator<<(std::ostream& out, const EditEntry& e);
// The edit list of the index-th track (0-based) as the movie resource stores it.
std::vector<EditEntry> editsOf(MfMovie movie, size_t track);

void putU16(Bytes& b, size_t at, uint16_t v);
void putU32(Bytes& b, size_t at, uint32_t v);
uint32_t getU32(const Bytes& b, size_t at);
Bytes u32(uint32_t v);
Bytes concat(std::initializer_list<Bytes> parts);
// A plain atom; a full atom when version/flags are given.
Bytes atom(const char* type, const Bytes& payload);
Bytes fullAtom(const char* type, uint8_t version, uint32_t flags, const Bytes& payload);

// An 86-byte image description with data reference index 0, as a compressor makes it.
Bytes imageDescription(const char* format, uint16_t width, uint16_t height, uint16_t depth);
// A 36-byte version-0 sound description.
Bytes soundDescription(const char* format, uint16_t channels, uint16_t bits, uint32_t rate);
// Bytes of video frame i (8x8 RGB) and of sound chunk i.
Bytes videoFrame(int i, uint16_t width = 8, uint16_t height = 8);
Bytes soundChunk(int i, int samples);

struct FixtureOptions {
    int frames = 6;
    int frameDuration = 100;    // video media units, scale 600
    int soundChunks = 3;        // 0: no sound track
    int samplesPerChunk = 800;  // 16-bit mono at 8000 Hz
    bool userData = true;
    bool references = true;
};
// Writes a movie file with a 'raw ' video track and a 'twos' sound track.
void writeFixtureMovie(const std::string& path, const FixtureOptions& options = {});

// The fixture movie written to dir/name and opened; its video track holds
// frames 0..5 (8x8 RGB, 192 bytes each). Disposed of at the end.
struct FixtureMovie {
    explicit FixtureMovie(const TempDir& dir, const char* name = "in.mov") : path(dir.file(name)) {
        writeFixtureMovie(path, FixtureOptions{});
        EXPECT_EQ(movara::openMovieFile(path, &movie), 0);
        track = movara::ops::mf_find_track_by_type(movie, 1, fcc("vide"), 1);
    }
    ~FixtureMovie() { movara::ops::mf_dispose_movie(movie); }
    FixtureMovie(const FixtureMovie&) = delete;
    FixtureMovie& operator=(const FixtureMovie&) = delete;
    std::string path;
    MfMovie movie = nullptr;
    MfTrack track = nullptr;
};

// Runs a shell command; its standard output, and its exit status in *status.
std::string run(const std::string& command, int* status = nullptr);
// ffmpeg's per-packet hashes of the video and audio streams, comment lines removed.
std::string packetHashes(const std::string& path);
// True when ffprobe opens the file without an error.
bool ffprobeOpens(const std::string& path, std::string* output = nullptr);

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

// Serialises a movie's 'moov' atom.
Bytes movieResource(MfMovie movie);

}  // namespace movies_test
