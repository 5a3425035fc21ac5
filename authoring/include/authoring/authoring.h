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
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "movara/framework.h"
#include "movara/status.h"

namespace authoring {

using Bytes = std::vector<uint8_t>;

// A result code and, on failure, a sentence saying what went wrong: the
// framework's Status, the one failure record of every part.
using Status = movara::Status;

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
    double minZoom = 0, maxZoom = 0;                                    // fields of view; 0 = the default
    uint32_t sceneWidth = 256, sceneHeight = 1024;                      // as stored (rotated)
    uint16_t sceneTilesAcross = 1, sceneTilesDown = 8, sceneDepth = 24;
    uint32_t hotSpotWidth = 0, hotSpotHeight = 0;
    uint16_t hotSpotTilesAcross = 0, hotSpotTilesDown = 0, hotSpotDepth = 0;
};
MOVARA_API Bytes panoramaDescriptionV1Bytes(const PanoramaDescriptionV1& description);
// The 64-byte 'pHdr' atom that starts a VR 1.0 panorama sample.
MOVARA_API Bytes panoramaHeaderV1(uint32_t nodeId = 1, double defaultPan = 180, double defaultTilt = 0,
                                  double defaultZoom = 0);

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

enum class TileCodec { Jpeg, Png, Raw };

// How a panorama photograph maps the sphere: a cylinder (rows evenly spaced in
// the tangent of the tilt) or equirectangular (rows evenly spaced in tilt).
enum class Projection { Cylindrical, Equirectangular };

// Told how far the work has come: `done` of `total` steps (tiles or views).
// Returning false stops the work: the build fails with kMfUserCanceled.
using ProgressFunction = std::function<bool(int64_t done, int64_t total)>;
// A note for the user ("the photo has transparent parts ..."), said once.
using NoteFunction = std::function<void(const std::string& text)>;

// An opaque colour.
struct Colour {
    uint8_t red = 0, green = 0, blue = 0;
};
// "black", "white", "grey"/"gray" or "#RRGGBB"; false for anything else.
MOVARA_API bool parseColour(const std::string& text, Colour* colour);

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
    // 0 picks the kind's customary size: 2048 x 768 in 8 x 1 ('hcyl'),
    // 256 x 1024 in 1 x 8 (VR 1.0); from a photograph, see planPanorama.
    int32_t panoramaWidth = 0, panoramaHeight = 0;
    int32_t tilesAcross = 0, tilesDown = 0;
    // VR 2.0 panoramas: stored rotated as a vertical cylinder ('vcyl', like
    // VR 1.0) instead of unrotated ('hcyl'); customary size 768 x 2048 in 1 x 8.
    bool verticalCylinder = false;
    int32_t tileDuration = 60;
    // Objects: a grid of views, one sample each (or framesPerView animation frames).
    int32_t columns = 12, rows = 3, viewStates = 1, framesPerView = 1;
    int32_t viewDuration = 60;
    int32_t viewWidth = 160, viewHeight = 120;
    // Default view (degrees); unset: panoramas from the photograph (else 180 and 0),
    // objects 0 and 0; the field of view unset: 60 (panoramas, at most the photo's) or 90 (objects).
    std::optional<double> defaultPan, defaultTilt, defaultFieldOfView;
    int32_t nodeCount = 0;  // multi-node kinds; 0 = 2
    bool hotSpots = false;  // a hot-spot track (generated rectangles unless hotSpotMask is set)
    bool sound = false;     // a 'twos' tone track (panoramas; objects take none)
    TileCodec codec = TileCodec::Jpeg;
    uint32_t quality = 0x200;  // spatial quality, 0..0x400 (lossless)
    // Objects: JPEG frames of the views' size in a plain form (sequential
    // Huffman, 8 bits, grey or YCbCr) are stored as they are, bit for bit,
    // when the codec is JPEG; true compresses every frame again.
    bool reencodeFrames = false;

    // Panoramas from a photograph: JPEG, PNG or TIFF (8 or 16 bits). Unset
    // fields come from the file's XMP panorama properties, else the defaults
    // that planPanorama documents.
    std::string imageFile;
    std::optional<Projection> projection;
    std::optional<double> verticalFieldOfView;  // degrees the photo covers top to bottom
    std::optional<double> horizontalCoverage;   // degrees the photo covers left to right (360: all around)

    // Objects from photographs, one file per frame in the order of the views
    // (view state, row from the top, column from the minimum pan, frame).
    std::vector<std::string> frameFiles;
    // Objects: pan and tilt ranges of the views (unset: 0..360 and -45..45).
    std::optional<double> minPan, maxPan, minTilt, maxTilt;

    // Hot spots from grey or indexed PNG images whose values are hot-spot IDs
    // (sets hotSpots): for a panorama one image of the panorama's or the
    // photograph's size; for an object one image for every view, or one per
    // view in view order, of the views' size.
    std::vector<std::string> hotSpotMasks;

    ProgressFunction progress;  // called after each tile or view; may be empty
    Colour background;          // under the transparent parts of photos and frames
    NoteFunction note;          // told when a photo's transparency was composited; may be empty
    VrVariants variants;
};

// The tracks, records and samples of a VR movie, ready for writeMovie.
MOVARA_API Status buildVrMovie(const VrMovieOptions& options, MovieSpec& movie);
MOVARA_API Status writeVrMovie(const std::string& path, const VrMovieOptions& options);

// The frame files named by `args`: one printf pattern ("turntable/%03d.jpg",
// numbered from 0 or 1; a number missing before the last file is an error
// naming it, unless allowGaps takes the files there are), one folder (its JPEG,
// PNG and TIFF files in name order, numbers by value), or the files themselves.
MOVARA_API Status listFrameFiles(const std::vector<std::string>& args, std::vector<std::string>* files,
                                 bool allowGaps = false);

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
// The largest image side the readers accept.
constexpr int32_t kMaxImageSide = 32767;
// Reads a JPEG, PNG or TIFF file as 8-bit RGB; with xmpPacket, also the
// file's XMP packet ("" when it has none).
MOVARA_API Status readImageFile(const std::string& path, RgbImage& image);
MOVARA_API Status readImageFile(const std::string& path, RgbImage& image, std::string* xmpPacket);
// The same, with a photo's transparent parts (PNG alpha or transparency, TIFF
// alpha) composited over background; *transparent tells whether it had any.
MOVARA_API Status readImageFile(const std::string& path, RgbImage& image, std::string* xmpPacket, Colour background,
                                bool* transparent);
// The size of a photo without decoding it (JPEG and PNG: checked against
// the file's data as readImageFile checks it).
MOVARA_API Status readImageFileSize(const std::string& path, int32_t* width, int32_t* height);

// An 8-bit single-channel image (hot-spot IDs).
struct GreyImage {
    int32_t width = 0, height = 0;
    Bytes pixels;
};
// Reads a grey (8 bits or fewer) or indexed PNG: the grey values or the palette indices.
MOVARA_API Status readMaskFile(const std::string& path, GreyImage& mask);

// ---- Panoramas from photographs ----------------------------------------

// The panorama properties of an XMP packet; unset where the packet has none.
struct PanoramaMetadata {
    std::optional<Projection> projection;
    std::optional<double> fullWidth, fullHeight;  // the whole sphere, pixels
    std::optional<double> croppedWidth, croppedHeight, croppedLeft, croppedTop;
    // The default view: a compass heading (clockwise), a pitch and a horizontal field of view.
    std::optional<double> initialHeading, initialTilt, initialHorizontalFieldOfView;
    // The compass heading the image's centre column looks at.
    std::optional<double> poseHeading;
};
MOVARA_API PanoramaMetadata parsePanoramaXmp(const std::string& xmpPacket);

// How a photograph becomes a cylindrical panorama, and the records that follow
// from it. Pixel coordinates run from the top left corner of the unrotated
// panorama (VR 1.0 and vertical cylinders store it rotated); the column whose
// left edge is x looks at pan maxPan - x / width * (maxPan - minPan), so the
// left edge is the maximum pan (pan grows to the left), and row y at tilt
// atan((horizon - y) / radius) with horizon = radius * tan(maxTilt).
struct PanoramaPlan {
    // The photograph.
    Projection projection = Projection::Cylindrical;
    int32_t photoWidth = 0, photoHeight = 0;
    double coverage = 360;                     // degrees across the photo (and the panorama)
    double photoTop = 0, photoBottom = 0;      // tilt of the photo's top and bottom edges
    double photoHorizon = 0, photoRadius = 0;  // cylindrical photos: horizon row, pixels per unit of tan(tilt)
    // The panorama as viewed, and its tiles as stored.
    int32_t width = 0, height = 0;
    double radius = 0;   // pixels per radian around
    double horizon = 0;  // rows from the top edge to the horizon
    int32_t tilesAcross = 0, tilesDown = 0;
    // The records.
    double minPan = 0, maxPan = 360, minTilt = 0, maxTilt = 0;
    double minFieldOfView = 0, maxFieldOfView = 0;
    double defaultPan = 180, defaultTilt = 0, defaultFieldOfView = 60;
};
// The tallest tilt a panorama made from a photograph reaches (the cylinder
// grows with tan(tilt)): an equirectangular photo is cut to +-kMaxPanoramaTilt.
constexpr double kMaxPanoramaTilt = 60;
// Plans the panorama of a photo of the given size. Defaults where neither the
// options nor the metadata say: cylindrical; coverage 360; the vertical field
// of view that makes the photo's pixels square (coverage x height / width for
// equirectangular photos), centred on the horizon; the panorama as wide as the
// photo; the height from the geometry; tiles about 1024 pixels wide in one row
// (VR 1.0 and 'vcyl': one column of tiles about 1024 pixels tall, as stored); sizes
// rounded to whole tiles; default view at the middle of the pan range, tilt 0,
// field of view 60 (at most the panorama's height); the narrowest field of
// view shows 128 rows. The pan range: 0 to 360 all around; a partial photo
// centred on pan 180, or with an XMP crop where the crop puts it (column X of
// the full panorama looks at pan 360 x (1 - X / full width)). XMP headings are
// clockwise and pan is not: the image's centre column looks at the heading
// PoseHeadingDegrees (0 without it), so the default pan is
// (minPan + maxPan) / 2 - (InitialViewHeadingDegrees - PoseHeadingDegrees);
// InitialViewPitchDegrees is the default tilt and InitialHorizontalFOVDegrees
// becomes the default vertical field of view of a 4 : 3 view,
// 2 atan(tan(hfov / 2) x 3 / 4).
MOVARA_API Status planPanorama(const VrMovieOptions& options, int32_t photoWidth, int32_t photoHeight,
                               const PanoramaMetadata& metadata, PanoramaPlan* plan);
// Compresses one image as a video sample: the sample bytes and the image description.
// Raw tiles are 24-bit 'raw '; JPEG and PNG go through the framework's codecs.
MOVARA_API Status compressTile(const RgbImage& image, TileCodec codec, uint32_t quality, Bytes& data,
                               Bytes& description);
// Compresses a hot-spot tile losslessly: 8-bit grey PNG ('png ', depth 40), the
// pixel values the IDs unchanged, so the framework, ffmpeg and browsers decode it exactly.
MOVARA_API Status compressHotSpotTile(const GreyImage& ids, Bytes& data, Bytes& description);

}  // namespace authoring
