// Building the preview of a 4096 x 1026 panorama of 24 JPEG tiles (8 x 3 tiles
// of 512 x 342: 1024 rows do not split into 3 whole tiles), beside ffmpeg
// decoding the same 24 tiles, in one run.
//
// The builder runs inside the plug-in's export, so its time is the difference
// between flattening the panorama with a quarter-size preview and without
// one (median of several runs each, wall and CPU time). ffmpeg's time is what
// `ffmpeg -benchmark -i tile%02d.jpg -f null -` reports for decoding the 24
// tile files, without the process's start-up (shown apart).
//   bench_preview_build [runs]
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
// jpeglib.h needs FILE declared first.
#include <jpeglib.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "authoring/authoring.h"
#include "movara/host/core.h"
#include "movara/host/movies.h"
#include "support/fixtures.h"

using namespace movara::ops;

namespace {

// Takes the values by copy so that sorting leaves the caller's run order intact, which the ratios
// at the end of main need. An even count gives the upper of the two middle values: of 4 runs, the
// third smallest. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Returns the wall time of one call in seconds. A false result ends the whole program, so a failed
// run never adds a time and the lists of figures stay equally long.
double timed(const std::function<bool()>& fn) {
    const auto start = std::chrono::steady_clock::now();
    if (!fn()) {
        std::fprintf(stderr, "bench_preview_build: a run failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A settings container: JPEG at normal quality, and the preview on or off.
MfAtomContainer settingsContainer(bool preview) {
    MfComponentInstance compressor = mf_open_default_component(mfFourCC("scdi"), mfFourCC("imag"));
    MfSpatialSettingsRecord spatial{mfFourCC("jpeg"), 0, 24, 0x200};
    MfAtomContainer container = nullptr;
    if (compressor == nullptr || mf_compression_dialog_set_info(compressor, mfFourCC("sptl"), &spatial) != 0 ||
        mf_compression_dialog_settings_to_container(compressor, &container) != 0) {
        std::fprintf(stderr, "bench_preview_build: no compression settings\n");
        std::exit(1);
    }
    // The settings are already in the container by now, so the component is not needed for the
    // atoms added below. The caller owns the returned container and disposes of it.
    mf_close_component(compressor);
    mf_insert_child_atom(container, 0, mfFourCC("PxFl"), 1, 0, 0, nullptr, nullptr);
    // A big-endian 16-bit 4, the quarter size. The scaled decode in main is called with the same
    // divisor, so the two have to change together for the comparison to hold.
    const uint8_t divisor[2] = {0, 4};
    const uint8_t create = preview ? 1 : 0, off = 0, blur = 1;
    struct Child {
        const char* type;
        int32_t size;
        const void* data;
    } children[] = {{"PRes", 2, divisor}, {"Prev", 1, &create}, {"IPre", 1, &off}, {"Blur", 1, &blur}};
    for (const Child& c : children) {
        // An atom is an offset into the container, so the parent is looked up again before each
        // insertion instead of carrying an offset across a change to the container.
        MfAtom parent = mf_find_child_atom(container, 0, mfFourCC("PxFl"), 1, nullptr);
        // Packs four characters with the first in the highest byte: "PRes" becomes 0x50526573. The
        // uint8_t casts stop a signed char from spreading its sign bit into the other bytes.
        MfFourCC type = (MfFourCC(uint8_t(c.type[0])) << 24) | (MfFourCC(uint8_t(c.type[1])) << 16) |
                        (MfFourCC(uint8_t(c.type[2])) << 8) | MfFourCC(uint8_t(c.type[3]));
        mf_insert_child_atom(container, parent, type, 1, 0, c.size, c.data, nullptr);
    }
    return container;
}

// Decodes every tile at 1/divisor of its size (libjpeg-turbo's scaled
// decode) on `threads` threads, each taking the next tile; false on a failure.
bool scaledDecode(const std::vector<const std::vector<uint8_t>*>& tiles, int divisor, int threads) {
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto worker = [&] {
        std::vector<uint8_t> row;
        // The fetch and increment are one atomic step, so no two threads get the same tile. A
        // thread ends when its index reaches the tile count.
        for (size_t k; (k = next++) < tiles.size();) {
            jpeg_decompress_struct d{};
            jpeg_error_mgr err{};
            d.err = jpeg_std_error(&err);
            // libjpeg's standard error_exit ends the process. This one throws instead, so a bad
            // tile only clears ok and the thread goes on to the next tile.
            err.error_exit = [](j_common_ptr) { throw 1; };
            try {
                jpeg_create_decompress(&d);
                jpeg_mem_src(&d, tiles[k]->data(), (unsigned long)tiles[k]->size());
                jpeg_read_header(&d, TRUE);
                // The scale has to be set between reading the header, which fills in the defaults,
                // and starting the decode, which fixes the output size. libjpeg rounds up: a 512 x
                // 342 tile at 1/4 comes out as 128 x 86.
                d.scale_num = 1;
                d.scale_denom = unsigned(divisor);
                d.out_color_space = JCS_EXT_BGRA;
                jpeg_start_decompress(&d);
                // BGRA takes 4 bytes a pixel, so a row of 128 pixels needs 512 bytes. Every
                // scanline overwrites this one row, because only the decoding time matters and the
                // pixels are dropped.
                row.resize(size_t(d.output_width) * 4);
                while (d.output_scanline < d.output_height) {
                    JSAMPROW r = row.data();
                    jpeg_read_scanlines(&d, &r, 1);
                }
                jpeg_finish_decompress(&d);
            } catch (int) {
                ok = false;
            }
            // Reached after success and after a caught error alike, so the decoder's memory is
            // released for each tile.
            jpeg_destroy_decompress(&d);
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back(worker);
    // The workers hold references to next, ok and tiles, so all of them must finish before this
    // function returns.
    for (std::thread& t : pool) t.join();
    return ok;
}

}  // namespace

// Builds a panorama movie, writes its tiles out for ffmpeg, then times four things in each pass:
// the export with a preview, the export without one, ffmpeg, and a bare scaled decode. The report
// works from the medians.
int main(int argc, char** argv) {
    // Text that is not a number reads as 0, and the clamp turns that into one run, so the medians
    // always have a value to work on.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Panorama WxH and tiles CxR: 4096 x 1026 in 8 x 3 tiles unless given.
    const int width = argc > 2 ? std::atoi(argv[2]) : 4096, height = argc > 3 ? std::atoi(argv[3]) : 1026;
    const int across = argc > 4 ? std::atoi(argv[4]) : 8, down = argc > 5 ? std::atoi(argv[5]) : 3;
    const size_t tiles = size_t(across) * size_t(down);
    px::TempDir dir;

    authoring::VrMovieOptions options;
    options.kind = mfFourCC("vrp2");
    options.panoramaWidth = width;
    options.panoramaHeight = height;
    options.tilesAcross = across;
    options.tilesDown = down;
    authoring::MovieSpec spec;
    authoring::Status status = authoring::buildVrMovie(options, spec);
    const std::string source = dir.file("panorama.mov");
    if (status.ok()) status = authoring::writeMovie(source, spec);
    if (!status.ok()) {
        std::fprintf(stderr, "bench_preview_build: %s\n", status.message.c_str());
        return 1;
    }
    // The image track's tiles as JPEG files for ffmpeg.
    const authoring::TrackSpec* image = nullptr;
    // The track is recognised by its form: video, disabled, and exactly one sample per tile (24 by
    // default). If several match, the last one is used.
    for (const auto& track : spec.tracks)
        if (track.mediaType == mfFourCC("vide") && track.samples.size() == tiles && !track.enabled) image = &track;
    if (image == nullptr) {
        std::fprintf(stderr, "bench_preview_build: no image track of %zu tiles\n", tiles);
        return 1;
    }
    // The sum of the compressed tile sizes, which flatten uses as the least size a complete export
    // may have.
    long long tileBytes = 0;
    for (size_t k = 0; k < image->samples.size(); ++k) {
        tileBytes += (long long)image->samples[k].data.size();
        char name[32];
        // Numbered from tile0000.jpg without gaps, to match the tile%04d.jpg pattern that ffmpeg
        // reads as one sequence.
        std::snprintf(name, sizeof name, "tile%04zu.jpg", k);
        std::ofstream out(dir.file(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(image->samples[k].data.data()),
                  std::streamsize(image->samples[k].data.size()));
    }

    // These pointers borrow the sample buffers inside spec, so spec must stay alive and unchanged
    // until the last scaled decode.
    std::vector<const std::vector<uint8_t>*> tileData;
    for (const auto& sample : image->samples) tileData.push_back(&sample.data);

    px::Plugin plugin;
    if (!plugin.ok()) {
        std::fprintf(stderr, "bench_preview_build: %s\n", plugin.message().c_str());
        return 1;
    }
    MfMovie movie = nullptr;
    if (movara::openMovieFile(source, &movie) != 0) return 1;
    const std::string output = dir.file("flat.mov");
    FileSpec destination{};
    if (!movara::fileSpecFromPath(output, &destination)) return 1;

    // One export: the settings go to the plug-in with 0x8D first, then 0x81 writes the file. The
    // same open movie serves every call, so opening it is not part of the timed work.
    auto flatten = [&](bool preview) {
        MfAtomContainer settings = settingsContainer(preview);
        int32_t result = plugin.call(0x8D, {movara::componentSlot(settings)});
        mf_dispose_atom_container(settings);
        if (result != 0) return false;
        // Removes the previous run's file, so the size check below can only be met by what this
        // export wrote.
        std::remove(output.c_str());
        result = plugin.call(0x81, {movara::componentSlot(&destination), movara::componentSlot(movie),
                                    movara::componentSlot(static_cast<MfTrack>(nullptr)),
                                    movara::componentSlot(int32_t(0)), movara::componentSlot(int32_t(0))});
        if (result != 0) std::fprintf(stderr, "bench_preview_build: export result %d\n", result);
        struct stat written {};
        if (result == 0 && (::stat(output.c_str(), &written) != 0 || written.st_size < tileBytes)) {
            std::fprintf(stderr, "bench_preview_build: the export wrote no complete file\n");
            return false;
        }
        return result == 0;
    };
    // ffmpeg's own figures (-benchmark): real and user time of the decoding
    // inside the process, without its start-up.
    std::vector<double> decodeReal, decodeUser;
    auto ffmpegDecode = [&]() {
        px::CommandResult r = px::runCommand(
            {"ffmpeg", "-nostdin", "-hide_banner", "-benchmark", "-i", dir.file("tile%04d.jpg"), "-f", "null", "-"});
        // ffmpeg prints its benchmark line to standard error. The search result is tested before
        // it is used as an offset, and all three numbers must parse, or the run counts as failed.
        const size_t at = r.err.find("bench: utime=");
        double user = 0, system = 0, real = 0;
        if (r.exitCode != 0 || at == std::string::npos ||
            std::sscanf(r.err.c_str() + at, "bench: utime=%lfs stime=%lfs rtime=%lfs", &user, &system, &real) != 3) {
            std::fprintf(stderr, "bench_preview_build: ffmpeg: %s\n", r.err.c_str());
            return false;
        }
        decodeReal.push_back(real);
        // User and system time are added to match what cpuSeconds counts for the other rows.
        decodeUser.push_back(user + system);
        return true;
    };
    // RUSAGE_SELF adds up all threads of this process but leaves out child processes. The CPU time
    // of a threaded step can therefore exceed its wall time, and ffmpeg's work is not in it.
    auto cpuSeconds = [] {
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    };

    // One warm-up of each, then alternate so that neither side gets a warmer cache.
    flatten(true);
    flatten(false);
    ffmpegDecode();
    // The warm-up call has already stored its figures, which must not enter the medians.
    decodeReal.clear();
    decodeUser.clear();
    std::vector<double> with, without, withCpu, withoutCpu, decode, floor, floorCpu;
    // Each pass adds one entry to every list, so entries with the same index were measured in the
    // same pass. The run-by-run ratios below depend on that.
    for (int i = 0; i < runs; ++i) {
        double cpu = cpuSeconds();
        with.push_back(timed([&] { return flatten(true); }));
        withCpu.push_back(cpuSeconds() - cpu);
        cpu = cpuSeconds();
        without.push_back(timed([&] { return flatten(false); }));
        withoutCpu.push_back(cpuSeconds() - cpu);
        // This is the wall time of the whole ffmpeg process, while the call itself stores ffmpeg's
        // own decoding figures in decodeReal and decodeUser.
        decode.push_back(timed(ffmpegDecode));
        cpu = cpuSeconds();
        floor.push_back(timed([&] { return scaledDecode(tileData, 4, 4); }));
        floorCpu.push_back(cpuSeconds() - cpu);
    }
    mf_dispose_movie(movie);

    // A difference of medians, not a median of differences: 0.180 s with and 0.120 s without give
    // 0.060 s, printed as 60.0 ms. Noise larger than the preview's cost can push it to zero or
    // below.
    const double build = median(with) - median(without);
    const double buildCpu = median(withCpu) - median(withoutCpu);
    std::printf("preview of a %d x %d panorama, %zu JPEG tiles (%d x %d), quarter size, blurred; median of %d runs\n",
                width, height, tiles, across, down, runs);
    std::printf("                                 wall        cpu\n");
    std::printf("  flatten with preview      %8.1f ms %8.1f ms\n", median(with) * 1e3, median(withCpu) * 1e3);
    std::printf("  flatten without preview   %8.1f ms %8.1f ms\n", median(without) * 1e3, median(withoutCpu) * 1e3);
    std::printf("  preview builder           %8.1f ms %8.1f ms  (the difference)\n", build * 1e3, buildCpu * 1e3);
    std::printf("  ffmpeg decoding the tiles %8.1f ms %8.1f ms  (its -benchmark figures)\n", median(decodeReal) * 1e3,
                median(decodeUser) * 1e3);
    std::printf("  ffmpeg process, start-up  %8.1f ms\n", median(decode) * 1e3);
    std::printf("  quarter-scale decode, 4 threads %8.1f ms %8.1f ms  (libjpeg-turbo, the floor)\n",
                median(floor) * 1e3, median(floorCpu) * 1e3);
    std::printf("  builder / ffmpeg decoding %8.2f x  (wall)\n", build / median(decodeReal));
    std::printf("  builder / the floor       %8.2f x  (wall)\n", build / median(floor));
    // The same ratio run by run (each run's preview and floor timed moments
    // apart), which a load that comes and goes moves less.
    std::vector<double> ratios;
    // For example, 0.20 s with, 0.12 s without and a floor of 0.04 s give a ratio of 2.0 for that
    // pass.
    for (size_t i = 0; i < with.size(); ++i) ratios.push_back((with[i] - without[i]) / floor[i]);
    std::printf("  builder / the floor       %8.2f x  (median of the runs' own ratios)\n", median(ratios));
    struct rusage self {};
    getrusage(RUSAGE_SELF, &self);
    // Linux reports ru_maxrss in KiB, hence the division by 1024. The peak covers the whole life
    // of this process, including building the panorama and the scaled decodes, but not ffmpeg.
    std::printf("  peak resident memory      %8.1f MB\n", double(self.ru_maxrss) / 1024);
    return 0;
}
