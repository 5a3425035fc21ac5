/*
 * Prints the report on a finished movie by reading the written file again, so the lines show what
 * is on disk rather than what the export was asked to do. The kind, track and preview lines come
 * from opening it as a movie, the layout and reserve lines from inspecting its atoms. The two
 * readings are independent: if the movie does not open, the sizes and layout are still tried, and
 * if the atoms cannot be inspected the report ends after the sizes.
 */
#include "flatten/movie_summary.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "common/host_movie.h"
#include "common/messages.h"
#include "inspect/kind_names.h"
#include "inspect/preview_export.h"
#include "movara/framework.h"
#include "movara/host/movies.h"
#include "output/host_paths.h"

namespace pxhost {
namespace {

using namespace movara::ops;

// Builds the number from its last digit forward, putting a comma after each third digit while
// another digit follows: 1234567 becomes 1,234,567. The test for '-' keeps -123 from becoming
// -,123.
std::string groupedNumber(long long value) {
    std::string digits = std::to_string(value);
    std::string out;
    int count = 0;
    for (size_t i = digits.size(); i-- > 0;) {
        out.insert(out.begin(), digits[i]);
        if (++count % 3 == 0 && i > 0 && digits[i - 1] != '-') out.insert(out.begin(), ',');
    }
    return out;
}

// Gives -1 when the file cannot be read, so that an unknown size is not mistaken for an empty
// file.
long long fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// The atoms at the start of the file: the movie resource, the 'free' atom,
// and the media-data header behind it.
std::string layoutLine(const movara::MovieFileLayout& layout) {
    std::string line;
    // Four atoms at most, which keeps the line short however many follow.
    for (size_t i = 0; i < layout.atoms.size() && i < 4; ++i) {
        const movara::MovieFileAtom& atom = layout.atoms[i];
        if (!line.empty()) line += ", ";
        line += "'" + fourCCText(atom.type) + "' at " + groupedNumber((long long)atom.offset) + " (" +
                groupedNumber((long long)atom.size) + " bytes)";
    }
    return line;
}

}  // namespace

void printFlattenSummary(const std::string& outPath, const std::string& inPath) {
    std::printf("pxflatten: wrote %s\n", absolutePath(outPath).c_str());
    HostMovie movie;
    if (openHostMovie(outPath, movie) == 0) {
        MfMovie m = movie.movie();
        std::printf("  kind      %s\n", kindName(hostMovieKind(m)).c_str());
        int32_t count = mf_get_movie_track_count(m);
        std::string tracks;
        // Track indices start at 1, not 0.
        for (int32_t i = 1; i <= count; ++i) {
            MfTrack track = mf_get_movie_track_by_index(m, i);
            // Stays 0 for a track without media, so a type from the track before is never shown
            // for it.
            MfFourCC type = 0;
            if (MfMedia media = mf_get_track_media(track)) mf_get_media_type(media, &type, nullptr, nullptr);
            tracks += (i > 1 ? ", " : "") + fourCCText(type);
            if (!mf_get_track_enabled(track)) tracks += " (disabled)";
        }
        std::printf("  tracks    %d: %s\n", int(count), tracks.c_str());
        CarriedPreview preview;
        if (findCarriedPreview(m, preview))
            std::printf("  preview   %d x %d '%s', %s\n", preview.width, preview.height,
                        fourCCText(preview.codecType).c_str(),
                        preview.kind == CarriedPreview::kTrack ? "in a disabled track" : "in the panorama sample");
        else
            std::printf("  preview   none\n");
    }
    std::printf("  size      %s bytes (source %s bytes)\n", groupedNumber(fileSize(outPath)).c_str(),
                groupedNumber(fileSize(inPath)).c_str());
    movara::MovieFileLayout layout;
    if (movara::inspectMovieFile(outPath, &layout) != 0) return;
    std::printf("  layout    %s\n", layoutLine(layout).c_str());
    // The flattened layout is 'moov', 'free', then 'mdat' whose header ends the reserve.
    const auto& atoms = layout.atoms;
    // Only the first and third atoms are tested for their type. With 'moov' of 5,000 bytes and
    // 'free' of 3,184, 'mdat' starts at 8,184; its 8 header bytes bring the reserve to 8,192.
    if (atoms.size() >= 3 && atoms[0].type == mfFourCC("moov") && atoms[2].type == mfFourCC("mdat"))
        std::printf("  reserve   %s bytes for a movie resource of %s bytes\n",
                    groupedNumber((long long)(atoms[2].offset + 8)).c_str(),
                    groupedNumber((long long)atoms[0].size).c_str());
}

}  // namespace pxhost
