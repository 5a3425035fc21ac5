// Shared test support: temporary directories, running programs, ffprobe and
// framemd5, the plug-in loaded through the framework, and fixture movies
// authored by the framework's builder (movara/host/authoring.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "authoring/authoring.h"
#include "movara/framework.h"

namespace px {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Leaves a Unix-domain socket file at path (bound, then closed); returns path.
std::string makeSocketFile(const std::string& path);

// The build's bin folder: $PX_BIN_DIR, else the folder fixed at build time.
std::string binDir();
// binDir() + "/pxflatten"
std::string pxflattenPath();

struct CommandResult {
    int exitCode = -1;     // the exit status; 128 + n when killed by signal n; -1 when it could not start
    std::string out, err;  // everything it wrote
};
// Runs a program with arguments (no shell) and waits for it; argv[0] is the
// program, looked up in PATH unless it contains a '/'.
CommandResult runCommand(const std::vector<std::string>& argv);

// True when ffprobe and ffmpeg can be run.
bool haveFfmpeg();
// ffprobe -v error -show_streams -show_format FILE
CommandResult ffprobe(const std::string& path);
// One packet of ffmpeg's framemd5 output (-c copy).
struct PacketHash {
    int64_t dts = 0, pts = 0, duration = 0;
    int64_t size = 0;
    std::string md5;
};
// The packets of the first stream matching `streamSpec` ("v:0", "a:0", "v:1", ...);
// empty when there is no such stream. Sets *ok to false when ffmpeg fails.
std::vector<PacketHash> framemd5(const std::string& path, const std::string& streamSpec, bool* ok = nullptr);
// The "codec_type" values of ffprobe's streams in order ("video", "audio", "data", ...).
std::vector<std::string> streamTypes(const std::string& path);

// The real PanovexFlattener.mvx from the bin folder, registered with the
// framework, and one open instance of it. `ok()` false says why in message().
class Plugin {
public:
    Plugin();
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    bool ok() const { return instance_ != nullptr; }
    const std::string& message() const { return message_; }
    MfComponentInstance instance() const { return instance_; }
    MfComponent component() const { return component_; }
    // Calls a selector with one slot per value; use movara::componentSlot for the values.
    int32_t call(int16_t selector, std::initializer_list<uint64_t> slots) const;
    // Selector 0x8B: whether the plug-in can export `movie`; the call's result in *result.
    bool validate(MfMovie movie, int32_t* result = nullptr) const;
    // Closes the instance now (the destructor does otherwise): the close's result.
    int32_t close();

private:
    MfComponent component_ = nullptr;
    MfComponentInstance instance_ = nullptr;
    std::string message_;
};

// A movie file opened through the framework (movara::openMovieFile), disposed
// with the object. `movie()` is null when the open failed; `result()` and
// `detail()` say why.
class MovieFile {
public:
    explicit MovieFile(const std::string& path);
    ~MovieFile();
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;
    MfMovie movie() const { return movie_; }
    MfResult result() const { return result_; }
    const std::string& detail() const { return detail_; }

private:
    MfMovie movie_ = nullptr;
    MfResult result_ = kMfNoErr;
    std::string detail_;
};

namespace fixtures {

using authoring::Bytes;
using authoring::MovieSpec;
using authoring::SampleSpec;
using authoring::TileCodec;
using authoring::TrackSpec;
using authoring::VrMovieOptions;

// Writes a VR movie into `dir` and returns its path ("<kind>.mov" unless a name
// is given). On failure it records a test failure with the builder's message
// and returns "". The kind-named helpers set options.kind themselves.
std::string makeVrMovie(const std::string& dir, const VrMovieOptions& options, const std::string& name = "");
std::string makePanoramaV2(const std::string& dir, VrMovieOptions options = {}, const std::string& name = "");
std::string makeObjectV2(const std::string& dir, VrMovieOptions options = {}, const std::string& name = "");
std::string makePanoramaV1(const std::string& dir, VrMovieOptions options = {}, const std::string& name = "");
std::string makeObjectV1(const std::string& dir, VrMovieOptions options = {}, const std::string& name = "");
std::string makeMultiNodeV2(const std::string& dir, VrMovieOptions options = {}, const std::string& name = "");
std::string makeMultiNodeV1(const std::string& dir, VrMovieOptions options = {}, const std::string& name = "");
// Writes a movie given track by track (see movara/host/authoring.h) as dir/name.
std::string makeMovie(const std::string& dir, const std::string& name, const MovieSpec& movie);

// Options for small, quick fixtures of a kind: panoramas of 512 x 192 in
// 8 x 1 tiles (VR 1.0: 64 x 512 in 1 x 8), objects of 6 x 3 views of 64 x 48.
VrMovieOptions smallOptions(MfFourCC kind);

}  // namespace fixtures
}  // namespace px
