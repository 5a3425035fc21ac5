/*
 * Supplies the exporter tests with a scratch folder, a movie opened through the framework, a
 * direct call into one of five exporters, a recording progress callback, fixture settings and
 * packet hashes from ffprobe. A typical test writes a fixture into the folder, opens it, runs an
 * exporter on it and then inspects the output file. The callback finds its recorder through one
 * file-level pointer, so a recorder must be alive whenever an exporter is given that callback.
 */
#include "flatten_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "flatten/exporters.h"
#include "movara/host/core.h"
#include "movara/host/movies.h"

namespace flattest {

TempDir::TempDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable string; path stays empty
    // when no folder could be made.
    std::string pattern = (std::filesystem::temp_directory_path() / "pxflatten-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) path = made;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // An empty path means there is nothing to remove. File system errors go into the error code
    // instead of being thrown from a destructor.
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

FileSpec specFor(const std::string& path) {
    FileSpec spec{};
    EXPECT_TRUE(movara::fileSpecFromPath(path, &spec)) << path;
    return spec;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

OpenedMovie::OpenedMovie(const std::string& path) { result = movara::openMovieFile(path, &movie); }

OpenedMovie::~OpenedMovie() {
    if (movie != nullptr) movara::ops::mf_dispose_movie(movie);
}

int16_t runExporter(MfFourCC kind, MfMovie movie, const FileSpec& out, const PreviewRequest* preview, ProgressProc proc,
                    int32_t refcon, uint8_t tileOrder) {
    // Only panoramas and tours receive preview and tileOrder; for the objects both are dropped. A
    // kind that matches none of these tests runs as a 1.0 object.
    if (kind == mfFourCC("vrp2")) return exportPanoramaV2(movie, out, preview, tileOrder, proc, refcon);
    if (kind == mfFourCC("vrp1")) return exportPanoramaV1(movie, out, preview, tileOrder, proc, refcon);
    if (kind == mfFourCC("vrm2")) return exportTourV2(movie, out, preview, tileOrder, proc, refcon);
    if (kind == mfFourCC("vro2")) return exportObjectV2(movie, out, proc, refcon);
    return exportObjectV1(movie, out, proc, refcon);
}

namespace {
// The latest recorder constructed receives the calls. Destroying any recorder clears the pointer,
// even if another is still alive.
ProgressRecorder* current = nullptr;
}

ProgressRecorder::ProgressRecorder() { current = this; }
ProgressRecorder::~ProgressRecorder() { current = nullptr; }

int16_t ProgressRecorder::callback(MfMovie, int16_t message, int16_t operation, MfFixed fraction, int32_t) {
    ProgressRecorder& r = *current;
    // Recorded before any refusal is decided, so a refused message is also in calls and the count
    // below includes the current update.
    r.calls.push_back({message, operation, fraction});
    if (message == 0 && r.refuseOpen) return r.value;
    if (message == 2 && r.refuseClose) return r.value;
    if (message == 1 && r.refuseUpdate != 0) {
        int32_t updates = 0;
        for (const ProgressCall& c : r.calls) updates += c.message == 1;
        // Equality refuses once: with refuseUpdate 3 the third update returns value, while a
        // fourth would count 4 and return 0.
        if (updates == r.refuseUpdate) return r.value;
    }
    return 0;
}

authoring::VrMovieOptions fixtureOptions(MfFourCC kind) {
    authoring::VrMovieOptions o;
    o.kind = kind;
    o.codec = authoring::TileCodec::Jpeg;
    if (kind == mfFourCC("vrp2")) {
        o.panoramaWidth = 256, o.panoramaHeight = 64, o.tilesAcross = 8, o.tilesDown = 1;
        o.hotSpots = true;
        o.sound = true;
    } else if (kind == mfFourCC("vrp1")) {
        o.panoramaWidth = 64, o.panoramaHeight = 256, o.tilesAcross = 1, o.tilesDown = 8;
        o.hotSpots = true;
        o.sound = true;
    } else {
        // 12 columns by 3 rows make 36 views. Every kind other than the two panoramas gets these
        // settings, and only 'vro2' gets hot spots.
        o.columns = 12, o.rows = 3, o.viewWidth = 32, o.viewHeight = 24;
        o.hotSpots = kind == mfFourCC("vro2");
    }
    return o;
}

void writeFixture(const std::string& path, const authoring::MovieSpec& spec) {
    const authoring::Status s = authoring::writeMovie(path, spec);
    // A failed ASSERT_TRUE returns from this function only; the calling test carries on.
    ASSERT_TRUE(s.ok()) << s.message;
}

std::vector<std::vector<std::string>> packetHashes(const std::string& path, std::string& error) {
    // Stream types first, then the packets with their hashes.
    std::map<int, std::string> types;
    std::vector<std::vector<std::string>> streams;
    // Error output is merged into the same pipe, so ffprobe's complaints arrive as lines, told
    // apart below by having no comma.
    const std::string streamsCommand =
        "ffprobe -v error -show_entries stream=index,codec_type -of csv=p=0 '" + path + "' 2>&1";
    const std::string packetsCommand =
        "ffprobe -v error -show_data_hash MD5 -show_entries "
        "packet=stream_index,data_hash -of csv=p=0 '" +
        path + "' 2>&1";
    auto run = [&](const std::string& command, std::string& out) {
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        if (!pipe) return false;
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
        return true;
    };
    std::string out;
    if (!run(streamsCommand, out)) {
        error = "ffprobe did not run";
        return {};
    }
    std::istringstream lines(out);
    std::string line;
    std::map<int, int> slot;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) {
            error += line + "\n";
            continue;
        }
        const int index = std::atoi(line.c_str());
        const std::string type = line.substr(comma + 1);
        if (type == "video" || type == "audio") {
            // Maps ffprobe's stream index to a place in the result. With video 0, data 1 and audio
            // 2, the slots are 0 to 0 and 2 to 1.
            slot[index] = int(streams.size());
            streams.emplace_back();
        }
    }
    out.clear();
    run(packetsCommand, out);
    std::istringstream packets(out);
    while (std::getline(packets, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) {
            error += line + "\n";
            continue;
        }
        const int index = std::atoi(line.c_str());
        // Packets of other streams are skipped. Without the count test, operator[] would insert
        // slot 0 and file them under the first stream.
        if (slot.count(index)) streams[size_t(slot[index])].push_back(line.substr(comma + 1));
    }
    return streams;
}

}  // namespace flattest
