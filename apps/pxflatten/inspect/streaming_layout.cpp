/*
 * Tells whether a movie file is laid out for streaming and, if not, gives the reason in words.
 * streamingLayout gathers the facts: the top-level atoms, whether the reserve holds only filler,
 * whether a wanted preview is missing, and where each track's data lies.
 * panovex::streamingLayoutFinding makes the judgement, and the switch puts it into words. path and
 * movie must stand for the same file, since the atoms are read from one and the tracks from the
 * other.
 */
#include "inspect/streaming_layout.h"

#include <cstdio>
#include <set>

#include "inspect/kind_names.h"
#include "inspect/preview_export.h"
#include "inspect/vr_samples.h"
#include "movara/framework.h"
#include "movara/host/movies.h"
#include "panovex/movie_kind.h"
#include "panovex/vr_records.h"

namespace pxhost {
namespace {

using namespace movara::ops;

StreamingLayout notReady(const std::string& why) { return StreamingLayout{false, why}; }

// Reads the 'free' atom's data and checks that it holds only the plug-in's filler.
bool reserveFilledByPlugin(const std::string& path, uint64_t offset, uint64_t size) {
    // size counts the 8-byte atom header, so the smallest accepted atom, 12, has 4 bytes of data.
    // The upper limit is checked before size sets the length of the buffer.
    if (size < 12 || size > panovex::kLargestReserve) return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::vector<uint8_t> data(static_cast<size_t>(size - 8));
    bool ok =
        fseeko(file, off_t(offset + 8), SEEK_SET) == 0 && std::fread(data.data(), 1, data.size(), file) == data.size();
    std::fclose(file);
    return ok && panovex::filledByPlugin(data.data(), data.size());
}

void addReferenced(MfTrack from, MfFourCC type, std::set<uint32_t>& ids) {
    // References are numbered from 1, and one that leads to no track is skipped. The set keeps a
    // track that several nodes share from being entered twice.
    const int32_t n = mf_get_track_reference_count(from, type);
    for (int32_t i = 1; i <= n; ++i)
        if (MfTrack to = mf_get_track_reference(from, type, i)) ids.insert(uint32_t(mf_get_track_id(to)));
}

// The tracks the exporters lay out in streaming order.
std::set<uint32_t> vrTracks(MfMovie movie, MfFourCC kind) {
    std::set<uint32_t> ids;
    const MfFourCC nodeTypes[] = {panovex::kWorldMediaType, panovex::kPanoramaMediaType, panovex::kObjectMediaType,
                                  panovex::kPanoramaV1MediaType};
    // Takes each track of the type in turn, numbered from 1, until the lookup returns null.
    for (MfFourCC type : nodeTypes)
        for (int32_t i = 1; MfTrack t = mf_find_track_by_type(movie, i, type, 1); ++i) {
            ids.insert(uint32_t(mf_get_track_id(t)));
            addReferenced(t, panovex::kImageReference, ids);
            addReferenced(t, panovex::kHotSpotReference, ids);
            if (type == panovex::kPanoramaV1MediaType) {
                // A VR 1.0 panorama also names its scene and hot spot tracks by ID in the sample
                // description, so following track references alone could miss them.
                SampleBytes sample = firstSample(t);
                using D = panovex::record::StpnDescription;
                const panovex::RecordCopy<D> d(sample.description.data(), sample.description.size());
                if (d.whole) {
                    ids.insert(d.u32(D::sceneTrackId));
                    ids.insert(d.u32(D::hotSpotTrackId));
                }
            }
        }
    if (kind == mfFourCC("vro1"))
        if (MfTrack video = mf_find_track_by_type(movie, 1, mfFourCC("vide"), 1))
            ids.insert(uint32_t(mf_get_track_id(video)));
    // An ID field of 0 in a description names no track, so it is dropped once all the sources have
    // been added.
    ids.erase(0);
    return ids;
}

}  // namespace

StreamingLayout streamingLayout(const std::string& path, MfMovie movie, bool wantPreview) {
    movara::MovieFileLayout layout;
    if (movara::inspectMovieFile(path, &layout) != 0) return notReady("its layout cannot be read");
    std::vector<panovex::TopLevelAtom> atoms;
    for (const auto& atom : layout.atoms) atoms.push_back({atom.type, atom.offset, atom.size});
    // The size test guards the access to atoms[1], and the file is opened again only when that
    // second atom is 'free'.
    const bool reserveFilled = atoms.size() >= 2 && atoms[1].type == mfFourCC("free") &&
                               reserveFilledByPlugin(path, atoms[1].offset, atoms[1].size);

    const MfFourCC kind = hostMovieKind(movie);
    CarriedPreview preview;
    const bool hasPreview = findCarriedPreview(movie, preview);
    const bool previewMissing = wantPreview && panovex::takesPreview(kind) && !hasPreview;

    const std::set<uint32_t> vr = vrTracks(movie, kind);
    // Stays 0 for a picture preview, which lies inside the panorama sample and has no track to
    // leave out.
    const uint32_t previewId =
        preview.kind == CarriedPreview::kTrack && preview.track ? uint32_t(mf_get_track_id(preview.track)) : 0;
    std::vector<panovex::TrackSpan> tracks;
    for (const movara::TrackSummary& track : movara::summarizeTracks(movie)) {
        const uint32_t id = uint32_t(track.id);
        // The preview track gets no span, so its data is judged neither as VR samples nor as other
        // media.
        if (id == previewId) continue;
        tracks.push_back({vr.count(id) != 0, track.dataStart, track.dataEnd});
    }
    switch (panovex::streamingLayoutFinding(atoms, layout.compressed, reserveFilled, previewMissing, tracks)) {
        case panovex::LayoutFinding::laidOut:
            return StreamingLayout{true, ""};
        case panovex::LayoutFinding::unreadable:
            return notReady("its layout cannot be read");
        case panovex::LayoutFinding::movieNotFirst:
            return notReady("the movie resource is not first");
        case panovex::LayoutFinding::noPluginReserve:
            return notReady("the movie resource is not followed by the plug-in's reserve and one media data atom");
        case panovex::LayoutFinding::noPreview:
            return notReady("it carries no preview, and the settings ask for one");
        case panovex::LayoutFinding::vrSamplesNotFirst:
            return notReady("its VR samples do not start the media data");
        case panovex::LayoutFinding::otherMediaAmongVr:
            return notReady("other media lie among its VR samples");
    }
    // Reached only when the finding matches none of the cases above; it keeps the function from
    // ending without a value.
    return notReady("its layout cannot be read");
}

}  // namespace pxhost
