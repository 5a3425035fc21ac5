// The plug-in's rules, checked in the order its exporters meet them: the kind
// (movie_reasons), then the tracks, samples and records each exporter reads.
#include "movie_answers.h"

#include <vector>

#include "movara/framework.h"
#include "movie_reasons.h"
#include "panovex/vr_records.h"
#include "vr_samples.h"

namespace pxhost {
namespace {

using namespace movara::ops;

namespace record = panovex::record;
// Decides whether a movie can be exported and, if not, gives an error code and a readable reason.
// answerMovie finds the kind, asks refusalReason for general obstacles, then runs the check for
// that kind. The panorama and object checks follow the data from a track to its first sample, to
// the record in it and on to the track the record names, and return an empty string when all is
// present. Each step relies on the one before, so the first failure is the one reported. The sizes
// below guard the field reads.
constexpr size_t kPanoramaRecordV2Size = record::Pdat::kSize;
constexpr size_t kObjectRecordV2Size = record::Obji::kSize;
constexpr size_t kPanoramaDescriptionV1Size = record::StpnDescription::kSize;
constexpr size_t kPanoramaSampleV1Size = record::PHdr::kSize;
constexpr size_t kTrackReferenceEntrySize = record::TrackReferenceEntry::kSize;

// Puts the ID beside the description so that a reason points to one track, as in "the video track
// (track 3)".
std::string trackName(MfTrack track, const char* what) {
    return std::string("the ") + what + " (track " + std::to_string(mf_get_track_id(track)) + ")";
}

// Only words the message; callers compare the sizes first. With 10 and 20 it ends in "is 10 bytes,
// 20 are needed".
std::string bytesShort(const char* record, size_t have, size_t need) {
    return std::string("its ") + record + " is " + std::to_string(have) + " bytes, " + std::to_string(need) +
           " are needed";
}

// A reason for -2010, or empty.
std::string checkPanoramaV2(MfMovie movie) {
    MfTrack node = mf_find_track_by_type(movie, 1, mfFourCC("pano"), 1);
    SampleBytes sample = firstSample(node);
    if (!sample.found) return trackName(node, "panorama node track 'pano'") + " has no node sample";
    std::vector<uint8_t> record;
    if (!rootAtomData(sample.data, mfFourCC("pdat"), record))
        return "its panorama node sample has no panorama record ('pdat' atom)";
    // Must come before the field read below, which takes its bytes at a fixed offset in the
    // record.
    if (record.size() < kPanoramaRecordV2Size)
        return bytesShort("panorama record 'pdat'", record.size(), kPanoramaRecordV2Size);
    const uint32_t imageIndex = panovex::fieldU32(record.data(), record::Pdat::imageTrackIndex);
    // The count serves only the message; the lookup below decides.
    const int32_t references = mf_get_track_reference_count(node, mfFourCC("imgt"));
    // References are numbered from 1, so 0 names none. A record that names reference 2 on a node
    // track with one 'imgt' reference is refused here.
    if (imageIndex == 0 || mf_get_track_reference(node, mfFourCC("imgt"), int32_t(imageIndex)) == nullptr)
        return "its panorama record names image track reference " + std::to_string(imageIndex) +
               ", but the node track has " + std::to_string(references) + " 'imgt' reference" +
               (references == 1 ? "" : "s") + " to a track of the movie";
    return "";
}

// Returns a reason or an empty string, like checkPanoramaV2. The image track is found in one of
// two ways: through the only 'imgt' reference, or through an 'imtr' atom when there are none or
// several.
std::string checkObjectV2(MfMovie movie) {
    MfTrack node = mf_find_track_by_type(movie, 1, mfFourCC("obje"), 1);
    SampleBytes sample = firstSample(node);
    if (!sample.found) return trackName(node, "object node track 'obje'") + " has no node sample";
    std::vector<uint8_t> record;
    if (!rootAtomData(sample.data, mfFourCC("obji"), record))
        return "its object node sample has no object record ('obji' atom)";
    if (record.size() < kObjectRecordV2Size)
        return bytesShort("object record 'obji'", record.size(), kObjectRecordV2Size);
    // A single reference leaves no choice, so an 'imtr' atom is not consulted in this case.
    if (mf_get_track_reference_count(node, mfFourCC("imgt")) == 1) {
        if (mf_get_track_reference(node, mfFourCC("imgt"), 1) == nullptr)
            return "its object node track's 'imgt' reference names no track of the movie";
        return "";
    }
    std::vector<uint8_t> entry;
    if (!rootAtomData(sample.data, mfFourCC("imtr"), entry))
        return "its object node track has " + std::to_string(mf_get_track_reference_count(node, mfFourCC("imgt"))) +
               " 'imgt' references and the node sample no 'imtr' atom naming the image track";
    if (entry.size() < kTrackReferenceEntrySize)
        return bytesShort("image track entry 'imtr'", entry.size(), kTrackReferenceEntrySize);
    // The entry supplies the type as well as the index, so the image track may be referenced under
    // a type other than 'imgt'.
    const MfFourCC type = panovex::fieldFourCC(entry.data(), record::TrackReferenceEntry::referenceType);
    const uint32_t index = panovex::fieldU32(entry.data(), record::TrackReferenceEntry::referenceIndex);
    if (mf_get_track_reference(node, type, int32_t(index)) == nullptr)
        return "its 'imtr' atom names reference " + std::to_string(index) + " of type '" +
               std::string(reinterpret_cast<const char*>(entry.data()), 4) + "', which names no track";
    return "";
}

// Here the link to the other track is in the sample description, not in the sample data, so both
// sizes are checked before the field is read.
std::string checkPanoramaV1(MfMovie movie) {
    MfTrack panorama = mf_find_track_by_type(movie, 1, mfFourCC("STpn"), 5);
    if (panorama == nullptr) return "it has no enabled VR 1.0 panorama track ('STpn')";
    SampleBytes sample = firstSample(panorama);
    if (!sample.found) return trackName(panorama, "panorama track 'STpn'") + " has no sample";
    if (sample.description.size() < kPanoramaDescriptionV1Size)
        return bytesShort("panorama description", sample.description.size(), kPanoramaDescriptionV1Size);
    if (sample.data.size() < kPanoramaSampleV1Size)
        return bytesShort("panorama sample", sample.data.size(), kPanoramaSampleV1Size);
    // This field holds a track ID of the movie, not an index into the references of a track as in
    // the VR 2.0 records.
    const uint32_t sceneId = panovex::fieldU32(sample.description.data(), record::StpnDescription::sceneTrackId);
    if (mf_get_movie_track_by_id(movie, int32_t(sceneId)) == nullptr)
        return "its panorama description names scene track " + std::to_string(sceneId) +
               ", which the movie does not have";
    return "";
}

// Works on a copy of the answer, so a kind that was already found is still reported with the
// refusal.
MovieAnswer refused(MovieAnswer answer, int32_t code, const std::string& reason) {
    answer.exportable = false;
    answer.code = code;
    answer.reason = reason;
    return answer;
}

}  // namespace

// The kind is stored before the first check that can refuse an existing movie, so such a refusal
// carries it.
MovieAnswer answerMovie(MfMovie movie) {
    MovieAnswer answer;
    if (movie == nullptr) return refused(answer, kMfInvalidMovie, "there is no movie");
    answer.kind = hostMovieKind(movie);
    std::string reason = refusalReason(movie);
    if (!reason.empty()) {
        // The code is chosen by the words of the reason: a text containing "sound track" gives the
        // track error. Rewording such a reason in refusalReason would change the code returned
        // here.
        const bool sound = reason.find("sound track") != std::string::npos;
        return refused(answer, sound ? kMfInvalidTrack : kMfInvalidMovie, reason);
    }
    switch (answer.kind) {
        case mfFourCC("vrp2"):
            reason = checkPanoramaV2(movie);
            break;
        case mfFourCC("vro2"):
            reason = checkObjectV2(movie);
            break;
        case mfFourCC("vrp1"):
            reason = checkPanoramaV1(movie);
            break;
        // Returns directly instead of setting reason, because a missing grid record has its own
        // error code, while reasons that reach the end of the function get kMfInvalidMovie.
        case mfFourCC("vro1"): {
            MfTrack video = mf_find_track_by_type(movie, 1, mfFourCC("vide"), 1);
            if (video == nullptr) return refused(answer, kMfInvalidMovie, "it has no video track of views");
            if (!firstSample(video).found)
                return refused(answer, kMfInvalidMovie, trackName(video, "video track") + " has no views");
            const int32_t id = mf_get_track_id(video);
            MfUserData userData = mf_get_movie_user_data(movie);
            const int32_t items = mf_count_user_data_type(userData, mfFourCC("NAVG"));
            // The video track's ID doubles as the item number: a video track with ID 3 needs
            // 'NAVG' item 3, and a movie whose only item is number 1 is refused. A negative size
            // means there is no such item.
            if (mf_get_user_data_item_size(userData, mfFourCC("NAVG"), id) < 0)
                return refused(answer, kMfUserDataItemNotFound,
                               "it has no grid record: no 'NAVG' item number " + std::to_string(id) +
                                   " (the video track's ID) among its " + std::to_string(items) + " 'NAVG' item" +
                                   (items == 1 ? "" : "s"));
            break;
        }
        // A kind without a case has no further check and is exportable once refusalReason found
        // nothing.
        default:
            break;
    }
    if (!reason.empty()) return refused(answer, kMfInvalidMovie, reason);
    answer.exportable = true;
    return answer;
}

}  // namespace pxhost
