/*
 * Decides whether a movie file is already laid out for streaming: the movie resource first, then
 * the plug-in's filler, then one media data atom where the VR tracks' samples come before other
 * media. Atom order and filler bytes are checked in the file itself, the tracks through the open
 * movie, and the first check that fails supplies the reason returned. The path and the movie must
 * describe the same file, because atom offsets from one are compared with sample ranges from the
 * other.
 */
#include "streaming_layout.h"

#include <cstdio>
#include <set>

#include "movara/big_endian.h"
#include "movara/framework.h"
#include "movara/host/movies.h"
#include "movie_reasons.h"
#include "panovex/movie_kind.h"
#include "preview_export.h"
#include "vr_samples.h"

namespace pxhost {
namespace {

using namespace movara::ops;

StreamingLayout notReady(const std::string& why) { return StreamingLayout{false, why}; }

// Reads the 'free' atom's data and checks that it holds only the plug-in's filler.
bool filledByPlugin(const std::string& path, uint64_t offset, uint64_t size) {
    // The size counts the 8-byte atom header, so 12 leaves the one filler word that the first read
    // below needs. The 64 MiB ceiling bounds the buffer when the file states a huge size.
    if (size < 12 || size > (uint64_t(64) << 20)) return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::vector<uint8_t> data(static_cast<size_t>(size - 8));
    bool ok =
        fseeko(file, off_t(offset + 8), SEEK_SET) == 0 && std::fread(data.data(), 1, data.size(), file) == data.size();
    std::fclose(file);
    if (!ok) return false;
    const uint32_t filler = readBigEndian32(data.data());
    if (filler != mfFourCC("pdng") && filler != mfFourCC("xfll")) return false;
    for (size_t i = 0; i + 4 <= data.size(); i += 4)
        if (readBigEndian32(data.data() + i) != filler) return false;
    return true;
}

// Reference indexes start at 1; an index that yields no track is skipped.
void addReferenced(MfTrack from, MfFourCC type, std::set<uint32_t>& ids) {
    const int32_t n = mf_get_track_reference_count(from, type);
    for (int32_t i = 1; i <= n; ++i)
        if (MfTrack to = mf_get_track_reference(from, type, i)) ids.insert(uint32_t(mf_get_track_id(to)));
}

// The tracks the exporters lay out in streaming order.
std::set<uint32_t> vrTracks(MfMovie movie, MfFourCC kind) {
    // A set, since several nodes may refer to the same track.
    std::set<uint32_t> ids;
    const MfFourCC nodeTypes[] = {mfFourCC("pnvx"), mfFourCC("pano"), mfFourCC("obje"), mfFourCC("STpn")};
    for (MfFourCC type : nodeTypes)
        for (int32_t i = 1; MfTrack t = mf_find_track_by_type(movie, i, type, 1); ++i) {
            ids.insert(uint32_t(mf_get_track_id(t)));
            addReferenced(t, mfFourCC("imgt"), ids);
            addReferenced(t, mfFourCC("hott"), ids);
            if (type == mfFourCC("STpn")) {
                SampleBytes sample = firstSample(t);
                // The second id fills bytes 52 to 55, so a shorter description is not read at all.
                if (sample.description.size() >= 56) {
                    ids.insert(readBigEndian32(sample.description.data() + 20));
                    ids.insert(readBigEndian32(sample.description.data() + 52));
                }
            }
        }
    if (kind == mfFourCC("vro1"))
        if (MfTrack video = mf_find_track_by_type(movie, 1, mfFourCC("vide"), 1))
            ids.insert(uint32_t(mf_get_track_id(video)));
    // Zero stands for no track here, as it does for previewId in streamingLayout.
    ids.erase(0);
    return ids;
}

}  // namespace

StreamingLayout streamingLayout(const std::string& path, MfMovie movie, bool wantPreview) {
    movara::MovieFileLayout layout;
    if (movara::inspectMovieFile(path, &layout) != 0) return notReady("its layout cannot be read");
    const auto& atoms = layout.atoms;
    if (atoms.empty() || atoms[0].type != mfFourCC("moov") || layout.compressed)
        return notReady("the movie resource is not first");
    if (atoms.size() != 3 || atoms[1].type != mfFourCC("free") || atoms[2].type != mfFourCC("mdat") ||
        !filledByPlugin(path, atoms[1].offset, atoms[1].size))
        return notReady("the movie resource is not followed by the plug-in's reserve and one media data atom");
    const uint64_t dataStart = atoms[2].offset + 16;

    const MfFourCC kind = hostMovieKind(movie);
    CarriedPreview preview;
    const bool hasPreview = findCarriedPreview(movie, preview);
    if (wantPreview && panovex::takesPreview(kind) && !hasPreview)
        return notReady("it carries no preview, and the settings ask for one");

    const std::set<uint32_t> vr = vrTracks(movie, kind);
    const uint32_t previewId =
        preview.kind == CarriedPreview::kTrack && preview.track ? uint32_t(mf_get_track_id(preview.track)) : 0;
    // The extreme start values mean "none seen": without other media, otherFirst stays at the
    // maximum and cannot fall below vrEnd.
    uint64_t vrFirst = UINT64_MAX, vrEnd = 0, otherFirst = UINT64_MAX;
    for (const movara::TrackSummary& track : movara::summarizeTracks(movie)) {
        const uint32_t id = uint32_t(track.id);
        // The preview track may lie anywhere, and a track without data must not pull either
        // minimum down.
        if (id == previewId || track.dataEnd == 0) continue;
        if (vr.count(id) != 0) {
            vrFirst = std::min(vrFirst, track.dataStart);
            vrEnd = std::max(vrEnd, track.dataEnd);
        } else {
            otherFirst = std::min(otherFirst, track.dataStart);
        }
    }
    if (vrFirst == UINT64_MAX || vrFirst < dataStart) return notReady("its VR samples do not start the media data");
    // With VR data from 1000 to 5000, other media starting at 5000 pass and at 4000 are refused.
    if (otherFirst < vrEnd) return notReady("other media lie among its VR samples");
    return StreamingLayout{true, ""};
}

}  // namespace pxhost
