/*
 * Builds small movies with known content and takes files apart again, so that tests can compare
 * what the framework wrote with what they expect. Big-endian writers feed the atom and description
 * builders, and writeFixtureMovie passes the descriptions and computed sample bytes to the
 * framework. For checking, a movie is serialised to memory and its atoms are looked up by path, or
 * ffmpeg and ffprobe are run through a shell on the finished file. The byte helpers check no
 * bounds, so callers must size their buffers first.
 */
#include "movie_fixtures.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace movies_test {

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/movies_test_XXXXXX";
    const char* d = mkdtemp(pattern);
    if (!d) std::abort();
    dir_ = d;
}

TempDir::~TempDir() {
    // FTW_DEPTH visits the contents before their directory, so remove finds each directory already
    // empty. FTW_PHYS keeps the walk from following symbolic links: the link goes, its target
    // stays.
    nftw(
        dir_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

Handle::Handle(const Bytes& bytes) : h_(movara::ops::mf_new_handle(int32_t(bytes.size()))) {
    // An empty vector may have a null data pointer, so nothing is copied for it and the handle
    // just has size 0.
    if (!bytes.empty()) std::memcpy(*h_, bytes.data(), bytes.size());
}
Handle::~Handle() { movara::ops::mf_dispose_handle(h_); }
Bytes Handle::bytes() const {
    // The size is asked for at each call, so content that the framework put into the handle after
    // construction is returned in full. The result is a copy and outlives the handle.
    int32_t n = movara::ops::mf_get_handle_size(h_);
    return Bytes(reinterpret_cast<uint8_t*>(*h_), reinterpret_cast<uint8_t*>(*h_) + n);
}

void putU16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void putU32(Bytes& b, size_t at, uint32_t v) {
    // Highest byte first: the shifts are 24, 16, 8 and 0, so 600 is stored as 00 00 02 58.
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
uint32_t getU32(const Bytes& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
Bytes u32(uint32_t v) {
    Bytes b(4);
    putU32(b, 0, v);
    return b;
}
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes atom(const char* type, const Bytes& payload) {
    // Sized once and filled: growing it by insert makes GCC 12 at -O2 warn
    // (a false -Warray-bounds) about the copy.
    Bytes out(payload.size() + 8);
    // The size counts the 8-byte header too: a payload of 4 bytes gives 12. The type must have at
    // least four characters, of which four are copied.
    putU32(out, 0, uint32_t(out.size()));
    std::memcpy(out.data() + 4, type, 4);
    if (!payload.empty()) std::memcpy(out.data() + 8, payload.data(), payload.size());
    return out;
}
Bytes fullAtom(const char* type, uint8_t version, uint32_t flags, const Bytes& payload) {
    // Version and flags share one word, the version in the top byte: version 1 with flags 3 gives
    // 0x01000003. Flags must stay within 24 bits or they would change the version.
    return atom(type, concat({u32((uint32_t(version) << 24) | flags), payload}));
}

Bytes imageDescription(const char* format, uint16_t width, uint16_t height, uint16_t depth) {
    Bytes d(86, 0);
    putU32(d, 0, 86);
    std::memcpy(d.data() + 4, format, 4);
    putU32(d, 28, 0x200);
    putU16(d, 32, width);
    putU16(d, 34, height);
    // Both resolutions are 16.16 fixed point: 0x480000 is 72.0.
    putU32(d, 36, 0x480000);
    putU32(d, 40, 0x480000);
    putU16(d, 48, 1);
    putU16(d, 82, depth);
    putU16(d, 84, 0xFFFF);
    return d;
}

Bytes soundDescription(const char* format, uint16_t channels, uint16_t bits, uint32_t rate) {
    Bytes d(36, 0);
    putU32(d, 0, 36);
    std::memcpy(d.data() + 4, format, 4);
    // The data reference index is 1 here, while imageDescription leaves the same field 0.
    putU16(d, 14, 1);
    putU16(d, 24, channels);
    putU16(d, 26, bits);
    // The rate is 16.16 fixed point, so 8000 becomes 0x1F400000. A rate above 65535 does not fit.
    putU32(d, 32, rate << 16);
    return d;
}

Bytes videoFrame(int i, uint16_t width, uint16_t height) {
    Bytes f(size_t(width) * height * 3);
    // Bytes depend on position and frame number, modulo 256: frame 0 starts 0, 7, 14 and frame 1
    // starts 31, 38, 45. Swapped or shifted frames therefore show up in a comparison.
    for (size_t k = 0; k < f.size(); ++k) f[k] = uint8_t(k * 7 + size_t(i) * 31);
    return f;
}

Bytes soundChunk(int i, int samples) {
    Bytes s(size_t(samples) * 2);
    for (size_t k = 0; k < s.size(); ++k) s[k] = uint8_t((k * 13 + size_t(i) * 5) & 0xFF);
    return s;
}

void writeFixtureMovie(const std::string& path, const FixtureOptions& o) {
    using namespace movara::ops;
    MfMovie movie = nullptr;
    MfHandle dataRef = nullptr;
    ASSERT_EQ(movara::createMovieFile(path, &movie, &dataRef), 0);
    MfTrack video = mf_new_movie_track(movie, 8 << 16, 8 << 16, 0);
    MfMedia vm = mf_new_track_media(video, mfFourCC("vide"), 600, dataRef, mfFourCC("alis"));
    ASSERT_NE(vm, nullptr);
    Handle desc(imageDescription("raw ", 8, 8, 24));
    for (int i = 0; i < o.frames; ++i) {
        Handle frame(videoFrame(i));
        ASSERT_EQ(mf_add_media_sample(vm, frame.get(), 0, int32_t(frame.bytes().size()), o.frameDuration, desc.get(), 1,
                                      0, nullptr),
                  0);
    }
    // Adding samples only fills the media; this insert makes them play in the track. The defaults
    // give 6 * 100 = 600 units, one second at scale 600.
    ASSERT_EQ(mf_insert_media_into_track(video, 0, 0, o.frames * o.frameDuration, 0x10000), 0);
    if (o.soundChunks > 0) {
        MfTrack sound = mf_new_movie_track(movie, 0, 0, 0x100);
        MfMedia sm = mf_new_track_media(sound, mfFourCC("soun"), 8000, dataRef, mfFourCC("alis"));
        Handle sdesc(soundDescription("twos", 1, 16, 8000));
        for (int i = 0; i < o.soundChunks; ++i) {
            Handle chunk(soundChunk(i, o.samplesPerChunk));
            // One call adds a whole chunk: 800 samples of duration 1 and two bytes each, 1600
            // bytes under one description. Three chunks make the 2400 units inserted below.
            ASSERT_EQ(mf_add_media_sample(sm, chunk.get(), 0, o.samplesPerChunk * 2, 1, sdesc.get(), o.samplesPerChunk,
                                          0, nullptr),
                      0);
        }
        ASSERT_EQ(mf_insert_media_into_track(sound, 0, 0, o.soundChunks * o.samplesPerChunk, 0x10000), 0);
        if (o.references) {
            ASSERT_EQ(mf_add_track_reference(sound, video, mfFourCC("sync"), nullptr), 0);
        }
    }
    if (o.userData) {
        ASSERT_EQ(mf_add_user_data_item(mf_get_movie_user_data(movie), "vr2o", 4, mfFourCC("ctyp")), 0);
        ASSERT_EQ(mf_add_user_data_item(mf_get_track_user_data(video), "first", 5, mfFourCC("name")), 0);
    }
    // The file must be finished while the movie still exists, so disposal comes after it.
    ASSERT_EQ(movara::finishMovieFile(movie), 0);
    mf_dispose_movie(movie);
    mf_dispose_handle(dataRef);
}

std::string run(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    int rc = pclose(p);
    // This is the wait status from pclose, not the bare exit code: 0 is success, but an exit with
    // 1 arrives as 256 on Linux. A shell that could not be started gives -1.
    if (status) *status = rc;
    return out;
}

std::string packetHashes(const std::string& path) {
    int status = 0;
    // The '?' makes sound optional, so a movie with video alone still works. With -c copy the
    // stored packets are hashed without being decoded, and 2>&1 brings error messages into the
    // returned text.
    std::string out = run("ffmpeg -v error -i '" + path + "' -map 0:v -map 0:a? -c copy -f framemd5 - 2>&1", &status);
    if (status != 0) return "ffmpeg failed: " + out;
    std::istringstream in(out);
    std::string line, kept;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') kept += line + "\n";
    return kept;
}

bool ffprobeOpens(const std::string& path, std::string* output) {
    int status = 0;
    std::string out = run("ffprobe -v error -show_streams -show_format '" + path + "' 2>&1", &status);
    if (output) *output = out;
    // A zero status is not enough: at least one stream must be listed, and "rror" catches both
    // "Error" and "error" in the messages.
    return status == 0 && out.find("[STREAM]") != std::string::npos && out.find("rror") == std::string::npos;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Matches the first type of the path among the atoms here, then searches the payload of each match
// for the rest: "moov/trak" looks for 'trak' inside every 'moov'. Children are expected right
// after the 8-byte header, and results keep file order.
std::vector<Bytes> findAtoms(const Bytes& bytes, const std::string& path) {
    std::vector<Bytes> out;
    std::string head = path.substr(0, path.find('/'));
    std::string rest = path.find('/') == std::string::npos ? "" : path.substr(path.find('/') + 1);
    for (size_t pos = 0; pos + 8 <= bytes.size();) {
        uint32_t size = getU32(bytes, pos);
        // Sizes 0 and 1, which mean "to the end" and "64-bit size follows", end the walk as well.
        // Stopping below 8 also guarantees that pos advances.
        if (size < 8 || pos + size > bytes.size()) break;
        if (std::string(bytes.begin() + long(pos) + 4, bytes.begin() + long(pos) + 8) == head) {
            Bytes payload(bytes.begin() + long(pos) + 8, bytes.begin() + long(pos) + size);
            if (rest.empty())
                out.push_back(payload);
            else
                for (auto& b : findAtoms(payload, rest)) out.push_back(b);
        }
        pos += size;
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const EditEntry& e) {
    // The rate is printed in hex, so normal speed reads 10000. The stream is set back to decimal
    // for whatever follows.
    return out << "{" << e.duration << ", " << e.mediaTime << ", " << std::hex << e.rate << std::dec << "}";
}

std::vector<EditEntry> editsOf(MfMovie movie, size_t track) {
    std::vector<EditEntry> edits;
    auto traks = findAtoms(movieResource(movie), "moov/trak");
    // A missing track and a track without an edit list both give an empty result.
    if (track >= traks.size()) return edits;
    auto elst = findAtoms(traks[track], "edts/elst");
    if (elst.empty()) return edits;
    const Bytes& e = elst[0];
    for (uint32_t i = 0; i < getU32(e, 4); ++i) {
        // Version and flags and the entry count take the first 8 bytes, then come 12-byte
        // version-0 entries: entry 1 starts at 20. The media time is read as signed, so 0xFFFFFFFF
        // becomes -1.
        size_t at = 8 + 12 * size_t(i);
        edits.push_back({getU32(e, at), int32_t(getU32(e, at + 4)), int32_t(getU32(e, at + 8))});
    }
    return edits;
}

Bytes movieResource(MfMovie movie) {
    Handle h;
    EXPECT_EQ(movara::ops::mf_serialize_movie_to_handle(movie, h.get()), 0);
    return h.bytes();
}

}  // namespace movies_test
