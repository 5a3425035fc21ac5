// The plug-in's export check, asked through its call, and its reason put
// into a sentence. The sentences name what the plug-in found; the rules that
// found it are the plug-in's alone.
#include "inspect/export_answer.h"

#include "common/messages.h"
#include "inspect/kind_names.h"
#include "movara/framework.h"
#include "panovex/export_check.h"
#include "panovex/movie_kind.h"
#include "panovex/vr_records.h"
#include "session/plugin_session.h"

namespace pxhost {
namespace {

using namespace movara::ops;
using panovex::ExportRefusal;
namespace record = panovex::record;

// Only exactly 1 takes the singular: count(0, "node", "nodes") gives "0 nodes".
std::string count(int32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Begins with the colon because it is appended directly to a finished clause.
const char* kSingleNodeOnly = ": only single-node movies can be flattened";

std::string trackText(int32_t id) { return "track " + std::to_string(id); }

// What the exporters call the track of each media type they look for.
std::string trackOfType(MfFourCC type) {
    // The type comes from the plug-in's detail, so a type without a case here is still named, by
    // its four characters.
    switch (type) {
        case panovex::kWorldMediaType:
            return "VR 2.0 world track ('pnvx')";
        case panovex::kPanoramaMediaType:
            return "panorama node track ('pano')";
        case panovex::kObjectMediaType:
            return "object node track ('obje')";
        case panovex::kPanoramaV1MediaType:
            return "VR 1.0 panorama track ('STpn')";
        case mfFourCC("vide"):
            return "video track of views";
        default:
            return "track of media type '" + fourCCText(type) + "'";
    }
}

// For example, shortRecord("panorama sample", 20, 60) gives "its panorama sample is 20 bytes, 60
// are needed".
std::string shortRecord(const char* what, int32_t have, int32_t need) {
    return std::string("its ") + what + " is " + std::to_string(have) + " bytes, " + std::to_string(need) +
           " are needed";
}

// The movie's kind: several nodes, or no VR movie at all.
std::string kindSentence(ExportRefusal reason, int32_t detail) {
    // The detail is a number of nodes only for the multi-node reasons. For the others this text is
    // built but not used, since the detail then means something else or nothing.
    const std::string nodes = count(detail, "node", "nodes");
    // In this function and the three after it, an empty result tells refusalSentence that the
    // reason is not worded here and the next function should be asked.
    switch (reason) {
        case ExportRefusal::none:
            return "";
        case ExportRefusal::noMovie:
            return "there is no movie";
        case ExportRefusal::multiNodeWorld:
            return "it is a multi-node VR 2.0 movie (" + nodes + " in its world track)" + kSingleNodeOnly;
        case ExportRefusal::multiNodePanorama:
            return "it is a multi-node VR 2.0 panorama (" + nodes + ")" + kSingleNodeOnly;
        case ExportRefusal::multiNodeObject:
            return "it is a multi-node VR 2.0 object movie (" + nodes + ")" + kSingleNodeOnly;
        // Does not use kSingleNodeOnly, because its sentence also has to say that tours of several
        // nodes can be flattened when they are VR 2.0.
        case ExportRefusal::multiNodePanoramaV1:
            return "it is a multi-node VR 1.0 panorama (" + nodes +
                   "): VR 1.0 movies of several nodes cannot be flattened, only single-node ones and VR 2.0 tours";
        case ExportRefusal::worldWithoutNode:
            return "it is not a VR movie: its VR 2.0 world track has neither a panorama nor an object track";
        case ExportRefusal::disabledWorld:
            return "it is not a VR movie this plug-in can flatten: its VR 2.0 world track is disabled";
        case ExportRefusal::noVrTrack:
            return "it is not a VR movie: it has no VR track and no VR controller type";
        case ExportRefusal::unknownController:
            return "it is not a VR movie this plug-in knows (its controller type is not a VR one)";
        default:
            return "";
    }
}

// The tracks and samples an exporter reads.
std::string trackSentence(ExportRefusal reason, int32_t detail) {
    // The meaning of the detail changes with the reason: a media type for a missing track, a
    // number of samples for the VR 1.0 panorama, and otherwise a track ID where the sentence uses
    // it.
    switch (reason) {
        case ExportRefusal::missingTrack:
            // The four-character code travels in the signed detail and is turned back into its own
            // type here.
            return "it has no " + trackOfType(MfFourCC(detail));
        case ExportRefusal::noNodeSample:
            return "its node track (" + trackText(detail) + ") has no node sample";
        case ExportRefusal::unreadableSamples:
            return "the samples of " + trackText(detail) + " cannot be read";
        case ExportRefusal::panoramaSampleCount:
            return "its VR 1.0 panorama track holds " + count(detail, "sample", "samples") + ", one is needed";
        case ExportRefusal::noViews:
            return "its video track (" + trackText(detail) + ") has no views";
        case ExportRefusal::sharedTrack:
            return trackText(detail) + " stands for two of its VR tracks at once (its records name it twice)";
        case ExportRefusal::soundTrack:
            return "it is an object movie with a sound track, which cannot be flattened";
        default:
            return "";
    }
}

// The VR records, missing or short.
std::string recordSentence(MfMovie movie, ExportRefusal reason, int32_t detail) {
    // For the short records the detail is the length found. The length needed is taken from the
    // record types themselves, so the message follows when a kSize changes.
    switch (reason) {
        case ExportRefusal::missingPanoramaRecord:
            return "its panorama node sample has no panorama record ('pdat' atom)";
        case ExportRefusal::shortPanoramaRecord:
            return shortRecord("panorama record 'pdat'", detail, record::Pdat::kSize);
        case ExportRefusal::missingObjectRecord:
            return "its object node sample has no object record ('obji' atom)";
        case ExportRefusal::shortObjectRecord:
            return shortRecord("object record 'obji'", detail, record::Obji::kSize);
        case ExportRefusal::shortPanoramaDescription:
            return shortRecord("panorama description", detail, record::StpnDescription::kSize);
        case ExportRefusal::shortPanoramaHeader:
            return shortRecord("panorama sample", detail, record::PHdr::kSize);
        // Here the detail is a track ID that serves as an item number. With ID 3 and a single item
        // the text says that there is no item number 3 among its 1 'NAVG' item, which shows the
        // mismatch at once.
        case ExportRefusal::missingNavigationRecord: {
            const int32_t items = mf_count_user_data_type(mf_get_movie_user_data(movie), panovex::kNavigationItem);
            return "it has no grid record: no 'NAVG' item number " + std::to_string(detail) +
                   " (the video track's ID) among its " + count(items, "'NAVG' item", "'NAVG' items");
        }
        default:
            return "";
    }
}

// The references between the VR tracks and their pictures.
std::string referenceSentence(MfMovie movie, ExportRefusal reason, int32_t detail) {
    switch (reason) {
        // Object movies and panoramas share this reason, so the movie's kind picks the wording.
        // The detail is used only for the panorama, where it is the number of the reference that
        // the record names.
        case ExportRefusal::imageReferenceMissing: {
            if (hostMovieKind(movie) != panovex::kPanoramaV2)
                return "its object node track's 'imgt' reference names no track of the movie";
            MfTrack node = mf_find_track_by_type(movie, 1, panovex::kPanoramaMediaType, panovex::kByMediaType);
            // The count is looked up just for the message. Without a panorama track it is 0, which
            // keeps the null track out of the call.
            const int32_t references = node ? mf_get_track_reference_count(node, panovex::kImageReference) : 0;
            return "its panorama record names image track reference " + std::to_string(detail) +
                   ", but the node track has " + count(references, "'imgt' reference", "'imgt' references") +
                   " to a track of the movie";
        }
        // The detail is the number of 'imgt' references. Only the missing 'imtr' atom could tell
        // which of them is the image track.
        case ExportRefusal::missingImageEntry:
            return "its object node track has " + std::to_string(detail) +
                   " 'imgt' references and the node sample no 'imtr' atom naming the image track";
        // Unlike the other short records, this sentence gives only the size needed; the detail is
        // not shown.
        case ExportRefusal::shortImageEntry:
            return "its image track entry 'imtr' is shorter than the " +
                   std::to_string(record::TrackReferenceEntry::kSize) + " bytes it needs";
        case ExportRefusal::imageEntryNamesNoTrack:
            return "its 'imtr' atom names no track of the movie";
        case ExportRefusal::sceneTrackMissing:
            return "its panorama description names scene track " + std::to_string(detail) +
                   ", which the movie does not have";
        // The detail is the image size that the records state, in pixels, not the size of the
        // preview.
        case ExportRefusal::emptyPreview:
            return "its panorama records state an image size (" + std::to_string(detail) +
                   " pixels) that leaves no pixel for the preview (--no-preview leaves the preview out)";
        case ExportRefusal::emptyPicture:
            return "the pictures of " + trackText(detail) + " are described as having no width or height";
        case ExportRefusal::other:
            return "";
        default:
            return "";
    }
}

// The plug-in's refusal (a panovex::ExportRefusal and its detail) as a
// sentence fragment ("it is a multi-node VR 2.0 panorama (3 nodes): only
// single-node movies can be flattened"); the movie only lends names and
// counts. Empty for a reason without words of its own.
std::string refusalSentence(MfMovie movie, int32_t reason, int32_t detail) {
    // The reason arrives as a plain integer. A value that this enum does not list falls to the
    // default of every switch and ends as an empty sentence, which answerExport replaces.
    const ExportRefusal r = ExportRefusal(reason);
    // Each reason is worded in one of the four functions only, so their order does not affect the
    // result. A new reason needs a case in just one of them.
    std::string sentence = kindSentence(r, detail);
    if (sentence.empty()) sentence = trackSentence(r, detail);
    if (sentence.empty()) sentence = recordSentence(movie, r, detail);
    if (sentence.empty()) sentence = referenceSentence(movie, r, detail);
    return sentence;
}

}  // namespace

// Ends in one of three ways: exportable with no reason, refused for what the movie holds, or a
// failure with refused left false. In the last two, code holds the plug-in's result and reason a
// text for it.
ExportAnswer answerExport(PluginSession& session, MfMovie movie) {
    ExportAnswer answer;
    // Set before the check, so that a refused movie also carries its kind; info shows it and uses
    // kind 0 to recognise a file that is not a VR movie.
    answer.kind = hostMovieKind(movie);
    int32_t reason = 0, detail = 0;
    const int32_t code = session.checkExport(movie, &reason, &detail);
    if (code == 0) {
        answer.exportable = true;
        return answer;
    }
    answer.code = code;
    // These two reasons report something that went wrong while looking, not a property that rules
    // the movie out. They are worded from the result code, and refused stays false so that a
    // caller can tell them apart.
    const bool failure = reason == int32_t(panovex::ExportRefusal::other) ||
                         reason == int32_t(panovex::ExportRefusal::unreadableSamples);
    answer.refused = !failure;
    answer.reason = failure ? "" : refusalSentence(movie, reason, detail);
    // Covers the failures above and also a refusal that none of the sentence functions knows, for
    // example one that only the plug-in has a name for.
    if (answer.reason.empty()) answer.reason = describeResult(code);
    return answer;
}

}  // namespace pxhost
