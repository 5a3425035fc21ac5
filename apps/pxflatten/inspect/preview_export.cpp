/*
 * Finds the preview inside a panorama movie and writes it out as a PNG. findCarriedPreview picks
 * the search by the movie's kind and fills a CarriedPreview with either a track of the open movie
 * or a copy of the picture's bytes. writeCarriedPreview opens the movie, runs that search and has
 * the image written to the temporary path of an OutputFile, whose commit is the last step. A track
 * found this way belongs to the movie, so the movie must stay open while the preview is in use.
 */
#include "inspect/preview_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/host_movie.h"
#include "common/messages.h"
#include "common/owned_handle.h"
#include "common/refusal.h"
#include "inspect/kind_names.h"
#include "movara/big_endian.h"
#include "movara/framework.h"
#include "movara/host/imaging.h"
#include "output/host_paths.h"
#include "output/output_file.h"
#include "panovex/movie_kind.h"
#include "panovex/vr_records.h"
#include "progress/progress.h"

namespace pxhost {
namespace {

using namespace movara::ops;

// The bytes of the sample at the start of track, and its description.
bool sampleAtTrackStart(MfTrack track, OwnedHandle& data, OwnedHandle* description) {
    MfMedia media = mf_get_track_media(track);
    if (media == nullptr || data.handle == nullptr) return false;
    // Track time 0 need not be media time 0, since edits can start the track elsewhere in its
    // media. A negative result means there is no sample to read here.
    int32_t mediaTime = mf_track_time_to_media_time(0, track);
    if (mediaTime < 0) return false;
    int32_t size = 0, sampleTime = 0, duration = 0, count = 0;
    int16_t flags = 0;
    MfResult result =
        mf_get_media_sample(media, data.handle, 0, &size, mediaTime, &sampleTime, &duration,
                            description != nullptr ? description->handle : nullptr, nullptr, 1, &count, &flags);
    // A call that succeeds but yields no bytes counts as a failure too, so callers need no test of
    // their own for an empty sample.
    return result == 0 && data.size() > 0;
}

// VR 2.0: the node sample names the preview among the node track's image
// references with a 'tref' entry of resolution 0x8000.
bool findPreviewTrack(MfMovie movie, CarriedPreview& preview) {
    MfTrack node = mf_find_track_by_type(movie, 1, panovex::kPanoramaMediaType, panovex::kByMediaType);
    if (node == nullptr) return false;
    OwnedHandle sample;
    if (!sampleAtTrackStart(node, sample, nullptr)) return false;
    MfAtom tref = mf_find_child_atom(sample.handle, 0, panovex::kTrackReferenceArrayAtom, 1, nullptr);
    if (tref == 0) return false;
    int32_t size = 0;
    void* data = nullptr;
    if (mf_get_atom_data_pointer(sample.handle, tref, &size, &data) != 0 || data == nullptr) return false;
    const uint8_t* entries = static_cast<const uint8_t*>(data);
    using E = panovex::record::TrackReferenceEntry;
    // The loop reads whole entries only; a remainder shorter than E::kSize at the end of the data
    // is ignored.
    for (int32_t offset = 0; offset + E::kSize <= size; offset += E::kSize) {
        const uint8_t* entry = entries + offset;
        if (panovex::fieldFourCC(entry, E::referenceType) != panovex::kImageReference ||
            panovex::fieldU16(entry, E::resolution) != panovex::record::kPreviewResolution)
            continue;
        // referenceIndex counts among the node track's image references and is not a track ID. An
        // index that leads to no track passes the search on to the next entry.
        MfTrack track = mf_get_track_reference(node, panovex::kImageReference,
                                               int32_t(panovex::fieldU32(entry, E::referenceIndex)));
        if (track == nullptr) continue;
        preview.kind = CarriedPreview::kTrack;
        preview.track = track;
        MfFixed width = 0, height = 0;
        mf_get_track_dimensions(track, &width, &height);
        preview.width = width >> 16;
        preview.height = height >> 16;
        OwnedHandle description;
        MfMedia media = mf_get_track_media(track);
        if (media != nullptr && description.handle != nullptr) {
            mf_get_media_sample_description(media, 1, description.handle);
            // Bytes 4 to 7 of a sample description, after its size word, hold the format code.
            // Without them codecType stays 0 and the preview still counts as found.
            if (description.size() >= 8) preview.codecType = readBigEndian32(description.data() + 4);
        }
        return true;
    }
    return false;
}

// VR 1.0: the last 'cprl' atom of the panorama sample holds the picture.
bool findPreviewPicture(MfMovie movie, CarriedPreview& preview) {
    // The panorama track as the plug-in takes it: the first of its media type, enabled or not.
    MfTrack panorama = mf_find_track_by_type(movie, 1, panovex::kPanoramaV1MediaType, panovex::kByMediaType);
    if (panorama == nullptr) return false;
    OwnedHandle sample;
    if (!sampleAtTrackStart(panorama, sample, nullptr)) return false;
    const uint8_t* bytes = sample.data();
    size_t total = sample.size();
    size_t found = 0, foundSize = 0;
    // Each atom starts with a 4-byte size, which counts its own 8-byte header, and a 4-byte type.
    for (size_t offset = 0; offset + 8 <= total;) {
        uint32_t atomSize = readBigEndian32(bytes + offset);
        // A size of 0 would keep the loop at the same offset for good, and one past the end would
        // read outside the sample. With 100 bytes in all, an atom at 60 that claims 50 ends the
        // walk, since only 40 are left; a 'cprl' found earlier still counts.
        if (atomSize < 8 || atomSize > total - offset) break;
        if (readBigEndian32(bytes + offset + 4) == mfFourCC("cprl")) found = offset, foundSize = atomSize;
        offset += atomSize;
    }
    // A picture needs its size word and frame at the least.
    if (foundSize < 8 + 10) return false;
    preview.kind = CarriedPreview::kPicture;
    // The picture is copied without its atom header because the handle that owns the sample goes
    // out of scope on return.
    preview.picture.assign(bytes + found + 8, bytes + found + foundSize);
    const uint8_t* frame = preview.picture.data() + 2;
    // After the 2-byte size word the frame holds top, left, bottom and right as signed 16-bit
    // numbers. A top of -10 and a bottom of 110 give a height of 120.
    preview.height = int16_t(readBigEndian16(frame + 4)) - int16_t(readBigEndian16(frame));
    preview.width = int16_t(readBigEndian16(frame + 6)) - int16_t(readBigEndian16(frame + 2));
    // The compressed-image opcode's description names the codec.
    const size_t descriptionAt = 40 + 74;
    // The codec is read from bytes 118 to 121, so the picture needs at least 122. A shorter one,
    // or another opcode at byte 40, leaves codecType at 0.
    if (preview.picture.size() >= descriptionAt + 8 && readBigEndian16(preview.picture.data() + 40) == 0x8200)
        preview.codecType = readBigEndian32(preview.picture.data() + descriptionAt + 4);
    return true;
}

}  // namespace

bool findCarriedPreview(MfMovie movie, CarriedPreview& preview) {
    // Clears what an earlier search left in a reused struct. Both searches set kind only once they
    // have a match, so a false result leaves it at kNone.
    preview = CarriedPreview{};
    MfFourCC kind = hostMovieKind(movie);
    // A tour's preview track holds one picture per node; the first node's comes first.
    if (kind == mfFourCC("vrp2") || kind == mfFourCC("vrm2")) return findPreviewTrack(movie, preview);
    if (kind == mfFourCC("vrp1")) return findPreviewPicture(movie, preview);
    return false;
}

}  // namespace pxhost

int writeCarriedPreview(const char* moviePath, const char* pngPath) {
    using namespace pxhost;
    HostMovie movie;
    std::string detail;
    int32_t opened = openHostMovie(moviePath, movie, &detail);
    if (opened != 0) {
        std::fprintf(stderr, "pxflatten: cannot open %s: %s%s%s\n", moviePath, describeResultWithCode(opened).c_str(),
                     detail.empty() ? "" : ": ", detail.c_str());
        return kExitFailure;
    }
    CarriedPreview preview;
    if (!findCarriedPreview(movie.movie(), preview)) {
        std::fprintf(stderr, "pxflatten: %s carries no preview (only flattened panoramas with a preview do)\n",
                     moviePath);
        return kExitRefused;
    }
    std::string error;
    OutputFile output;
    installInterruptHandlers();
    // The destructor removes the handlers on each return below. As handlers is declared after
    // output, it is destroyed first.
    struct Handlers {
        ~Handlers() { removeInterruptHandlers(); }
    } handlers;
    if (!output.begin(pngPath, false, &error)) {
        std::fprintf(stderr, "pxflatten: cannot write %s: %s; nothing was written\n", pngPath, error.c_str());
        return output.refusedAsUsage() ? kExitUsage : kExitFailure;
    }
    const std::string& temp = output.tempPath();
    // Starting from the out-of-memory result lets a picture handle that cannot be made or resized
    // reach the error message below without a branch of its own.
    MfResult written = kMfMemFull;
    if (preview.kind == CarriedPreview::kTrack) {
        written = movara::writeTrackFrameAsPng(preview.track, 0, temp);
    } else {
        OwnedHandle picture;
        if (picture.handle != nullptr) {
            mf_set_handle_size(picture.handle, int32_t(preview.picture.size()));
            // The resize returns nothing that is looked at, so the memory error must be asked for
            // before the copy, or memcpy could run past the old size.
            if (mf_memory_error() == 0) {
                std::memcpy(*picture.handle, preview.picture.data(), preview.picture.size());
                written = movara::writePictureAsPng(picture.handle, temp);
            }
        }
    }
    // Tested before the write result, so an interrupted run reports the signal and returns without
    // a commit. The status follows the shell convention: SIGINT, which is 2, gives 130.
    if (interruptSignal() != 0) return 128 + interruptSignal();
    if (written != 0) {
        std::fprintf(stderr, "pxflatten: cannot write the preview of %s as PNG: %s\n", moviePath,
                     describeResultWithCode(written).c_str());
        return kExitFailure;
    }
    if (!output.commit(&error)) {
        std::fprintf(stderr, "pxflatten: cannot write %s: %s\n", pngPath, error.c_str());
        return kExitFailure;
    }
    return kExitOk;
}
