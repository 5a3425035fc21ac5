// A VR movie described by kind (VrMovieOptions) and turned into a MovieSpec
// (which a caller may still alter) or written directly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "authoring/images.h"
#include "authoring/movie_spec.h"
#include "authoring/status.h"
#include "movara/types.h"

namespace authoring {

// How a panorama photograph maps the sphere: a cylinder (rows evenly spaced in
// the tangent of the tilt) or equirectangular (rows evenly spaced in tilt).
enum class Projection { Cylindrical, Equirectangular };

// Told how far the work has come: `done` of `total` steps (tiles or views).
// Returning false stops the work: the build fails with kMfUserCanceled.
using ProgressFunction = std::function<bool(int64_t done, int64_t total)>;
// A note for the user ("the photo has transparent parts ..."), said once.
using NoteFunction = std::function<void(const std::string& text)>;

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
Status buildVrMovie(const VrMovieOptions& options, MovieSpec& movie);
Status writeVrMovie(const std::string& path, const VrMovieOptions& options);

// The frame files named by `args`: one printf pattern ("turntable/%03d.jpg",
// numbered from 0 or 1; a number missing before the last file is an error
// naming it, unless allowGaps takes the files there are), one folder (its JPEG,
// PNG and TIFF files in name order, numbers by value), or the files themselves.
Status listFrameFiles(const std::vector<std::string>& args, std::vector<std::string>* files, bool allowGaps = false);

// The kind names the builder knows, for option parsing: "vrp2" -> 'vrp2', 0 when unknown.
MfFourCC vrKindFromName(const std::string& name);

}  // namespace authoring
