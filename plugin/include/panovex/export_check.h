// The plug-in's judgement of a movie before any byte is written: the export
// check selector runs the exporters' own checks (the kind, then the tracks,
// samples and records each exporter reads) and answers with the result code
// the export would give, a reason code and one number of detail. A host turns
// the reason into a sentence; the rule stays in the plug-in.
//
// Header-only, so that the plug-in and a host agree on the selector and the
// reason codes without linking each other's code.
#pragma once

#include <cstdint>

namespace panovex {

// The check is the call calls::CheckExport of panovex/component_calls.def:
// (MfMovie movie, int32_t* reason, int32_t* detail) -> result code, 0 when the
// movie would be exported.

// Why the check refuses; the detail named beside each.
enum class ExportRefusal : int32_t {
    none = 0,
    noMovie = 1,
    // The kind (the detail: the nodes counted, for the multi-node reasons).
    multiNodeWorld = 10,
    multiNodePanorama = 11,
    multiNodeObject = 12,
    multiNodePanoramaV1 = 13,
    worldWithoutNode = 14,
    disabledWorld = 15,
    noVrTrack = 16,
    unknownController = 17,
    // Tracks and samples.
    missingTrack = 30,         // detail: the media type the exporter looks for
    noNodeSample = 31,         // detail: the track ID
    unreadableSamples = 32,    // detail: the track ID
    panoramaSampleCount = 33,  // detail: the VR 1.0 panorama track's sample count
    noViews = 34,              // detail: the video track's ID
    sharedTrack = 35,          // detail: the ID of a track that two VR roles name
    soundTrack = 36,           // detail: the sound track's ID (object movies)
    // Records (detail: the bytes there are, for the short ones).
    missingPanoramaRecord = 50,  // no 'pdat' atom
    shortPanoramaRecord = 51,
    missingObjectRecord = 52,  // no 'obji' atom
    shortObjectRecord = 53,
    shortPanoramaDescription = 54,  // the 'STpn' description
    shortPanoramaHeader = 55,       // the 'pHdr' at the start of the panorama sample
    missingNavigationRecord = 56,   // detail: the 'NAVG' item index asked for (the video track's ID)
    // References.
    imageReferenceMissing = 70,   // detail: the 'imgt' index the record names
    missingImageEntry = 71,       // several 'imgt' references and no 'imtr' atom; detail: their count
    shortImageEntry = 72,         // detail: the bytes there are
    imageEntryNamesNoTrack = 73,  // detail: the index it names
    sceneTrackMissing = 74,       // detail: the track ID the description names
    emptyPreview = 75,            // the record's image size leaves no pixel for a preview; detail: that size
    emptyPicture = 76,            // detail: the ID of a track whose pictures are described as of no size
    // Anything else the framework reported while the exporter read the movie.
    other = 99,
};

}  // namespace panovex
