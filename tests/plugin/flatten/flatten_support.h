// Shared pieces of the exporter tests: temporary folders, fixture movies, the
// exporters called directly, a recording progress callback, and ffprobe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/authoring.h"
#include "foundation/progress.h"
#include "movara/types.h"
#include "movie_file_reader.h"
#include "preview/preview_settings.h"

namespace flattest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

FileSpec specFor(const std::string& path);
bool fileExists(const std::string& path);

// A movie opened from a file through the framework, disposed at the end.
class OpenedMovie {
public:
    explicit OpenedMovie(const std::string& path);
    ~OpenedMovie();
    OpenedMovie(const OpenedMovie&) = delete;
    OpenedMovie& operator=(const OpenedMovie&) = delete;
    MfMovie movie = nullptr;
    MfResult result = 0;
};

// Calls the exporter of kind ('vrp2', 'vrp1', 'vrm2' a tour, 'vro2', 'vro1'); tileOrder as the layout setting
// (panoramas).
int16_t runExporter(MfFourCC kind, MfMovie movie, const FileSpec& out, const PreviewRequest* preview, ProgressProc proc,
                    int32_t refcon, uint8_t tileOrder = 0);

// Records the progress protocol; refuses with `value` at the open message, at
// the n-th update (1-based) or at the close message, as configured.
struct ProgressCall {
    int16_t message;
    int16_t operation;
    MfFixed fraction;
};
struct ProgressRecorder {
    std::vector<ProgressCall> calls;
    bool refuseOpen = false;
    int32_t refuseUpdate = 0;
    bool refuseClose = false;
    int16_t value = 0;
    static int16_t callback(MfMovie movie, int16_t message, int16_t operation, MfFixed fraction, int32_t refcon);
    ProgressRecorder();
    ~ProgressRecorder();
};

// The fixtures: small movies of each kind, with hot spots and a sound track
// where the kind allows them.
authoring::VrMovieOptions fixtureOptions(MfFourCC kind);
void writeFixture(const std::string& path, const authoring::MovieSpec& spec);

// Per-stream packet MD5s of the video and audio streams, as ffprobe reports
// them: one list per stream, in stream order.
std::vector<std::vector<std::string>> packetHashes(const std::string& path, std::string& error);

}  // namespace flattest
