// Host API: authoring movie files, and VR movies of every kind.
//
// Two levels. `MovieSpec` describes a movie track by track (media type,
// descriptions, samples, references, user data) and `writeMovie` writes it as
// a complete movie file through the framework's movie operations, the movie
// resource at the end of the file as authoring tools write it. `VrMovieOptions`
// describes a VR movie by kind and `buildVrMovie` turns it into a MovieSpec
// (which a caller may still alter) or `writeVrMovie` writes it directly.
// The record builders produce the VR records byte for byte, big-endian.
//
// All calls run on the caller's thread; nothing here keeps state between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "movara/framework.h"

namespace authoring {

using Bytes = std::vector<uint8_t>;

// A result code and, on failure, a sentence saying what went wrong.
struct Status {
    MfResult code = kMfNoErr;
    std::string message;
    bool ok() const { return code == kMfNoErr; }
};

// ---- Records -------------------------------------------------------------

// 'pdat': the VR 2.0 panorama record (84 bytes).
struct PanoramaRecord {
    uint32_t imageReferenceIndex = 1;
    uint32_t hotSpotReferenceIndex = 0;
    float minPan = 0, maxPan = 360, minTilt = -45, maxTilt = 45;
    float minFieldOfView = 5, maxFieldOfView = 90;
    float defaultPan = 180, defaultTilt = 0, defaultFieldOfView = 60;
    uint32_t imageWidth = 2048, imageHeight = 768;
    uint16_t tilesAcross = 8, tilesDown = 1;
    uint32_t hotSpotWidth = 0, hotSpotHeight = 0;
    uint16_t hotSpotTilesAcross = 0, hotSpotTilesDown = 0;
    uint32_t flags = 1;
    MfFourCC panoramaType = mfFourCC("hcyl");
};
MOVARA_API Bytes panoramaRecordBytes(const PanoramaRecord& record);

// 'obji': the VR 2.0 object record (88 bytes).
struct ObjectRecord {
    uint16_t controllerType = 1;
    uint16_t viewStateCount = 1, defaultViewState = 1, mouseDownViewState = 1;
    uint32_t viewDuration = 60;
    uint32_t columns = 12, rows = 3;
    float mouseMotionScale = 180;
    float minPan = 0, maxPan = 360, defaultPan = 0;
    float minTilt = -45, maxTilt = 45, defaultTilt = 0;
    float minFieldOfView = 5, fieldOfView = 90, defaultFieldOfView = 90;
    float defaultViewCenterH = 0, defaultViewCenterV = 0;
    float viewRate = 1, frameRate = 1;
    uint32_t animationSettings = 0;
    uint32_t controlSettings = 1;
};
MOVARA_API Bytes objectRecordBytes(const ObjectRecord& record);

// The 10-byte VR track-reference entry ('tref', 'imtr', 'hstr' atoms of node samples).
MOVARA_API Bytes trackReferenceEntry(MfFourCC referenceType, uint16_t resolution, uint32_t index);

// The world container (the 'pnvx' description's data) for nodes of the given
// type with IDs 1..nodeCount; the default node is 1.
MOVARA_API Bytes worldContainer(MfFourCC nodeType, uint32_t nodeCount = 1);
// The node information container (a world sample) of one node.
MOVARA_API Bytes nodeInformationContainer(MfFourCC nodeType, uint32_t nodeId = 1);
// A panorama node sample: 'pdat', then an optional 'tref' array of 10-byte entries.
MOVARA_API Bytes panoramaNodeContainer(const PanoramaRecord& record, const std::vector<Bytes>& trefEntries = {});
// An object node sample: 'obji', then optional 'imtr' and 'hstr' entries.
MOVARA_API Bytes objectNodeContainer(const ObjectRecord& record, const std::optional<Bytes>& imtr = std::nullopt,
                                     const std::optional<Bytes>& hstr = std::nullopt);
// A sample description entry: size, format, 6 reserved bytes, data reference index 1, then `data`.
MOVARA_API Bytes sampleDescription(MfFourCC format, const Bytes& data = {});

// The VR 1.0 panorama description (the 152-byte 'stsd' entry of an 'STpn' track).
struct PanoramaDescriptionV1 {
    uint32_t sceneTrackId = 2;
    uint32_t hotSpotTrackId = 0;
    double panStart = 0, panEnd = 360, tiltTop = 45, tiltBottom = -45;  // degrees
    uint32_t sceneWidth = 256, sceneHeight = 1024;                      // as stored (rotated)
    uint16_t sceneTilesAcross = 1, sceneTilesDown = 8, sceneDepth = 24;
    uint32_t hotSpotWidth = 0, hotSpotHeight = 0;
    uint16_t hotSpotTilesAcross = 0, hotSpotTilesDown = 0, hotSpotDepth = 0;
};
MOVARA_API Bytes panoramaDescriptionV1Bytes(const PanoramaDescriptionV1& description);
// The 64-byte 'pHdr' atom that starts a VR 1.0 panorama sample.
MOVARA_API Bytes panoramaHeaderV1(uint32_t nodeId = 1, double defaultPan = 180, double defaultTilt = 0);

// 'NAVG': the VR 1.0 object navigation record (48 bytes of item data).
struct NavigationRecord {
    int16_t columns = 12, rows = 3, framesPerView = 1, frameDuration = 60;
    int16_t movieType = 1;
    double fieldOfView = 180, startPan = 0, endPan = 360, endTilt = 45, startTilt = -45;
    double initialPan = 0, initialTilt = 0;
};
MOVARA_API Bytes navigationRecordBytes(const NavigationRecord& record);

// 86-byte image description (free-standing form: data reference index 0).
MOVARA_API Bytes imageDescription(MfFourCC codec, uint16_t width, uint16_t height, uint16_t depth, uint32_t dataSize,
                                  uint32_t spatialQuality = 0x200);
// Version-0 sound description entry for big-endian signed PCM ('twos').
MOVARA_API Bytes soundDescription(uint16_t channels, uint16_t bitsPerSample, uint32_t sampleRate);

// ---- Movies --------------------------------------------------------------

struct SampleSpec {
    Bytes data;
    int32_t duration = 1;          // media units per sample
    int32_t sampleCount = 1;       // > 1: `data` holds that many equal-sized samples (sound)
    int32_t descriptionIndex = 0;  // 0-based into TrackSpec::descriptions
    bool sync = true;
};

struct TrackSpec {
    MfFourCC mediaType = mfFourCC("vide");
    bool enabled = true;
    int32_t timeScale = 600;
    double width = 0, height = 0;     // display size (0 for sound and VR world/node tracks)
    double volume = 0;                // 1.0 for sound
    std::vector<Bytes> descriptions;  // whole sample description entries
    std::vector<SampleSpec> samples;  // in media (time) order
    int32_t trackStart = 0;           // track time of the first sample, movie units
    // Track references: type, then 1-based positions in MovieSpec::tracks (0 = empty slot).
    std::vector<std::pair<MfFourCC, std::vector<int32_t>>> references;
    std::vector<std::pair<MfFourCC, Bytes>> userData;
};

struct MovieSpec {
    int32_t timeScale = 600;
    std::vector<TrackSpec> tracks;  // track IDs follow the order: 1, 2, ...
    std::vector<std::pair<MfFourCC, Bytes>> userData;
};

// Writes `movie` as a complete movie file at `path` (replacing a file there).
// Nothing is left at `path` when it fails.
MOVARA_API Status writeMovie(const std::string& path, const MovieSpec& movie);

// ---- VR movies -----------------------------------------------------------

enum class TileCodec { Jpeg, Raw };

// What can be wrong with a VR movie on purpose, for tests of refusals.
struct VrVariants {
    bool disabledWorldTrack = false;     // the 'pnvx' track is disabled
    int32_t extraNodeSamples = 0;        // node track samples beyond the node count
    int32_t extraWorldSamples = 0;       // world track samples beyond the node count
    bool hotSpotIndexZero = false;       // 'pdat' hot-spot index 0 although a 'hott' reference exists
    bool soundInObject = false;          // a sound track in an object movie
    bool missingNavigation = false;      // VR 1.0 object without its 'NAVG' item
    bool missingControllerType = false;  // VR 1.0 movie without its 'ctyp' item
    bool objectReferenceAtoms = false;   // VR 2.0 object: 'imtr' (and 'hstr') atoms in the node sample too
};

struct VrMovieOptions {
    // 'vrp2', 'vro2', 'vrp1', 'vro1', 'vrm2' (several panorama nodes), 'vrm1' (several VR 1.0 panorama samples).
    MfFourCC kind = mfFourCC("vrp2");
    // Panoramas: the panorama as stored in the tile track (VR 1.0 and vertical
    // cylinders are stored rotated), cut into tilesAcross x tilesDown tiles.
    // 0 picks the kind's customary size: 2048 x 768 in 8 x 1 (VR 2.0),
    // 256 x 1024 in 1 x 8 (VR 1.0).
    int32_t panoramaWidth = 0, panoramaHeight = 0;
    int32_t tilesAcross = 0, tilesDown = 0;
    int32_t tileDuration = 60;
    // Objects: a grid of views, one sample each (or framesPerView animation frames).
    int32_t columns = 12, rows = 3, viewStates = 1, framesPerView = 1;
    int32_t viewDuration = 60;
    int32_t viewWidth = 160, viewHeight = 120;
    // Default view (degrees); unset keeps the kind's own default (panoramas 180 and 0, objects 0 and 0).
    std::optional<double> defaultPan, defaultTilt;
    int32_t nodeCount = 0;  // multi-node kinds; 0 = 2
    bool hotSpots = false;  // a hot-spot track (8-bit tiles of hot-spot IDs)
    bool sound = false;     // a 'twos' tone track (panoramas; objects take none)
    std::string imageFile;  // JPEG or PNG: tiles or views are cut from it
    TileCodec codec = TileCodec::Jpeg;
    uint32_t quality = 0x200;  // JPEG spatial quality, 0..0x400
    VrVariants variants;
};

// The tracks, records and samples of a VR movie, ready for writeMovie.
MOVARA_API Status buildVrMovie(const VrMovieOptions& options, MovieSpec& movie);
MOVARA_API Status writeVrMovie(const std::string& path, const VrMovieOptions& options);

// The kind names the builder knows, for option parsing: "vrp2" -> 'vrp2', 0 when unknown.
MOVARA_API MfFourCC vrKindFromName(const std::string& name);

// ---- Pictures for tiles --------------------------------------------------

// An RGB image, 3 bytes per pixel, rows top to bottom.
struct RgbImage {
    int32_t width = 0, height = 0;
    Bytes pixels;
};
// The recognisable test pattern: a hue gradient across the width, brighter at
// the top, a grid every 32 pixels and `label` drawn in the middle.
MOVARA_API RgbImage patternImage(int32_t width, int32_t height, double hueStart, double hueEnd, int label);
// Reads a JPEG or PNG file.
MOVARA_API Status readImageFile(const std::string& path, RgbImage& image);
// Compresses one image as a video sample: the sample bytes and the image description.
MOVARA_API Status compressTile(const RgbImage& image, TileCodec codec, uint32_t quality, Bytes& data,
                               Bytes& description);

}  // namespace authoring
