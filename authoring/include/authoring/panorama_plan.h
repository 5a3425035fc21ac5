// Panoramas from photographs: the XMP panorama properties of a photo, and the
// plan that turns a photo into a cylindrical panorama and its records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "authoring/status.h"
#include "authoring/vr_movies.h"

namespace authoring {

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
PanoramaMetadata parsePanoramaXmp(const std::string& xmpPacket);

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
Status planPanorama(const VrMovieOptions& options, int32_t photoWidth, int32_t photoHeight,
                    const PanoramaMetadata& metadata, PanoramaPlan* plan);

}  // namespace authoring
