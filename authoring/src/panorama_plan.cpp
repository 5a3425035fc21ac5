// planPanorama: the geometry of a panorama made from a photograph, from the
// options, the photo's XMP properties and the documented defaults.
#include <algorithm>
#include <cmath>
#include <string>

#include "authoring/authoring.h"

namespace authoring {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The tile limits match the sizes compressTile accepts, so a plan that passes here yields tiles it
// will not refuse for size.
constexpr int32_t kPreferredTileSide = 1024, kMaxTileWidth = 4095, kMaxTileHeight = 16383;
constexpr int32_t kMaxTilesPerSide = 256;
// The tightest zoom still shows this many panorama rows; planPanorama turns it into the minimum
// field of view.
constexpr int32_t kNarrowestViewRows = 128;

double rad(double deg) { return deg * kPi / 180; }
double deg(double rad) { return rad * 180 / kPi; }

Status fail(const std::string& message) { return {kMfParamErr, message}; }

std::string degrees(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// Splits `length` pixels into tiles: the given count, or one near the
// preferred size that divides it (rounding the length to whole tiles when
// none does). `fixedLength`: the length was asked for and must not change.
Status splitIntoTiles(int32_t* length, int32_t given, int32_t preferred, int32_t maxTile, bool fixedLength,
                      const char* what, int32_t* count) {
    int32_t n = given;
    if (n == 0) {
        // Rounds up, so tiles start at or below the preferred size. 5000 pixels at 1024 gives 5,
        // which divides evenly into tiles of 1000. 4099 has no divisor from 5 to 10, so it stays
        // at 5 and is rounded to 4100 below.
        const int32_t least = std::max<int32_t>(1, (*length + preferred - 1) / preferred);
        n = least;
        for (int32_t k = least; k <= std::min(2 * least, kMaxTilesPerSide); ++k)
            if (*length % k == 0) {
                n = k;
                break;
            }
        while ((*length + n / 2) / n > maxTile) ++n;
    }
    // Also catches a negative count from the caller, and keeps the divisions below away from zero.
    if (n < 1 || n > kMaxTilesPerSide) return fail(std::string("the tiles ") + what + " must be 1 to 256");
    if (*length % n != 0) {
        if (fixedLength)
            return fail("the panorama's " + std::string(what == std::string("across") ? "width" : "height") + " (" +
                        std::to_string(*length) + ") is not a whole number of " + std::to_string(n) + " tiles");
        *length = std::max(n, int32_t(std::lround(double(*length) / n)) * n);
    }
    if (*length / n > maxTile)
        return fail("tiles of " + std::to_string(*length / n) + " pixels are too large (at most " +
                    std::to_string(maxTile) + "); use more tiles " + what);
    *count = n;
    return {};
}

}  // namespace

// Each step feeds the next: the photo's edge angles come first, then the size around, which fixes
// the radius, then the height, and last the view ranges and default view read back from the
// rounded size. An option wins over an XMP value, which wins over a default. A default-view option
// out of range is an error, while an XMP one is replaced or clamped. The plan is built in p and
// copied at the end, so a failure leaves *out untouched.
Status planPanorama(const VrMovieOptions& o, int32_t photoWidth, int32_t photoHeight, const PanoramaMetadata& m,
                    PanoramaPlan* out) {
    PanoramaPlan p;
    // VR 1.0 panoramas and vertical cylinders are stored rotated: around is their height.
    const bool rotated = o.kind == mfFourCC("vrp1") || o.kind == mfFourCC("vrm1") || o.verticalCylinder;
    p.photoWidth = photoWidth;
    p.photoHeight = photoHeight;
    if (photoWidth < 2 || photoHeight < 2) return fail("the photo is too small for a panorama");
    p.projection = o.projection.value_or(m.projection.value_or(Projection::Cylindrical));
    const bool equirect = p.projection == Projection::Equirectangular;

    // Horizontal: how much of the circle the photo covers, and where it starts.
    const bool xmpCrop = m.fullWidth && m.croppedWidth && *m.fullWidth > 0 && *m.croppedWidth > 0;
    p.coverage = o.horizontalCoverage.value_or(xmpCrop ? 360 * *m.croppedWidth / *m.fullWidth : 360);
    // Written as a negated test so that NaN is refused too.
    if (!(p.coverage > 0 && p.coverage <= 360))
        return fail("the horizontal coverage must be more than 0 and at most 360 degrees (it is " +
                    degrees(p.coverage) + ")");
    // Snaps a nearly full circle to exactly 360, because later steps compare coverage with == 360.
    if (p.coverage > 359.999) p.coverage = 360;
    // The left edge looks at the maximum pan (pan grows to the left).
    p.maxPan = p.coverage == 360 ? 360 : 180 + p.coverage / 2;
    // The crop offset applies only when the coverage came from the same XMP crop. A left edge at
    // 1000 of 4000 pixels gives a maximum pan of 270.
    if (!o.horizontalCoverage && xmpCrop && m.croppedLeft && p.coverage < 360)
        p.maxPan = 360 - 360 * *m.croppedLeft / *m.fullWidth;
    p.minPan = p.maxPan - p.coverage;

    // Vertical: the tilts of the photo's top and bottom edges.
    const bool xmpVertical = !o.verticalFieldOfView && m.fullHeight && m.croppedHeight && *m.fullHeight > 0;
    if (equirect) {
        // Assumes the same degrees per pixel both ways: 4000 x 2000 over 360 degrees gives 180.
        double vfov = o.verticalFieldOfView.value_or(p.coverage * photoHeight / photoWidth);
        p.photoTop = vfov / 2;
        if (xmpVertical) {
            vfov = 180 * *m.croppedHeight / *m.fullHeight;
            // Row 0 of the full sphere is tilt 90, so a crop starting at row 500 of 2000 has its
            // top edge at 45. Without an offset the crop is centred on the horizon.
            p.photoTop = m.croppedTop ? 90 - 180 * *m.croppedTop / *m.fullHeight : vfov / 2;
        }
        if (!(vfov > 0 && vfov <= 180) || p.photoTop > 90.0001 || p.photoTop - vfov < -90.0001)
            return fail(
                "an equirectangular photo covers at most 90 degrees up and down (its vertical field of view "
                "is " +
                degrees(vfov) + ")");
        p.photoBottom = p.photoTop - vfov;
    } else {
        // A cylinder's radius in pixels is its arc length over the angle in radians: 4000 pixels
        // over 360 degrees gives about 636.6.
        const double around = photoWidth / rad(p.coverage);
        p.photoRadius = around;
        p.photoHorizon = photoHeight / 2.0;
        if (o.verticalFieldOfView) {
            const double vfov = *o.verticalFieldOfView;
            if (!(vfov > 0 && vfov < 180))
                return fail(
                    "a cylindrical photo's vertical field of view must be more than 0 and less than 180 "
                    "degrees (it is " +
                    degrees(vfov) + ")");
            // Half the height subtends half the angle, so 1000 rows at 90 degrees give a radius of
            // 500.
            p.photoRadius = photoHeight / 2.0 / std::tan(rad(vfov / 2));
        } else if (xmpVertical && m.croppedTop && xmpCrop) {
            p.photoRadius = *m.fullWidth / (2 * kPi);
            // The horizon is the middle row of the full panorama, counted from the photo's top
            // edge. It may fall outside the photo, and the top or bottom tilt then changes sign.
            p.photoHorizon = *m.fullHeight / 2 - *m.croppedTop;
        }
        p.photoTop = deg(std::atan(p.photoHorizon / p.photoRadius));
        p.photoBottom = -deg(std::atan((photoHeight - p.photoHorizon) / p.photoRadius));
    }
    // Rows on a cylinder grow with the tangent of the tilt, which runs away near 90 degrees, so
    // the tilts are capped before the height is computed.
    const double top = std::min(p.photoTop, kMaxPanoramaTilt), bottom = std::max(p.photoBottom, -kMaxPanoramaTilt);
    if (!(top > bottom)) return fail("the photo covers no tilt between -60 and 60 degrees");

    // The panorama's size and tiles: around first (it sets the radius), then up and down.
    int32_t around = rotated ? o.panoramaHeight : o.panoramaWidth;
    const int32_t askedHeight = rotated ? o.panoramaWidth : o.panoramaHeight;
    if (around < 0 || askedHeight < 0) return fail("the panorama size must be positive");
    // Zero means no size was asked for, which lets splitIntoTiles round the length.
    const bool fixedAround = around != 0;
    if (!fixedAround) around = photoWidth;
    if (around > kMaxImageSide) return fail("the panorama is at most 32767 pixels around");
    int32_t aroundTiles = 0, upTiles = 0;
    Status s =
        rotated ? splitIntoTiles(&around, o.tilesDown, kPreferredTileSide, kMaxTileHeight, fixedAround, "down", &aroundTiles)
           : splitIntoTiles(&around, o.tilesAcross, kPreferredTileSide, kMaxTileWidth, fixedAround, "across",
                            &aroundTiles);
    if (!s.ok()) return s;
    p.width = around;
    // Must follow the split, which may have changed the width.
    p.radius = p.width / rad(p.coverage);
    const double tanTop = std::tan(rad(top)), tanBottom = std::tan(rad(bottom));
    // A radius of 636.6 with tilts of 45 and -45 gives 1273 rows.
    int32_t height = std::max<int32_t>(1, int32_t(std::lround(p.radius * (tanTop - tanBottom))));
    // One pixel of difference is allowed for rounding; more would stretch the picture.
    if (askedHeight != 0 && std::abs(askedHeight - height) > 1)
        return fail("the panorama's height follows from the photo: " + std::to_string(height) + " pixels for " +
                    std::to_string(p.width) + " around, not " + std::to_string(askedHeight) +
                    " (give the width only, or the photo's field of view)");
    if (askedHeight != 0) height = askedHeight;
    s = rotated ? splitIntoTiles(&height, o.tilesAcross, 4096, kMaxTileWidth, askedHeight != 0, "across", &upTiles)
           : splitIntoTiles(&height, o.tilesDown, 4096, kMaxTileHeight, askedHeight != 0, "down", &upTiles);
    if (!s.ok()) return s;
    if (height > kMaxImageSide) return fail("the panorama would be " + std::to_string(height) + " pixels tall");
    p.height = height;
    // Splits the final height in the ratio of the two tangents, so the horizon keeps its place
    // after rounding.
    p.horizon = p.height * tanTop / (tanTop - tanBottom);
    p.tilesAcross = rotated ? upTiles : aroundTiles;
    p.tilesDown = rotated ? aroundTiles : upTiles;

    // The records follow from the geometry.
    p.maxTilt = deg(std::atan(p.horizon / p.radius));
    p.minTilt = -deg(std::atan((p.height - p.horizon) / p.radius));
    p.maxFieldOfView = p.maxTilt - p.minTilt;
    // At a radius of 636.6, 128 rows span about 11.5 degrees. The min keeps the range ordered for
    // a panorama shorter than that, as std::clamp below requires.
    p.minFieldOfView = std::min(p.maxFieldOfView, deg(2 * std::atan(kNarrowestViewRows / 2.0 / p.radius)));
    const double middle = (p.minPan + p.maxPan) / 2;
    double pan = middle;
    if (o.defaultPan) {
        pan = *o.defaultPan;
    } else if (m.initialHeading) {
        // Headings turn clockwise, pan anticlockwise; the centre column looks at the pose heading.
        const double turn = std::remainder(*m.initialHeading - m.poseHeading.value_or(0), 360);
        pan = middle - turn;
    }
    // On a full circle the pan is wrapped rather than refused: -30 becomes 330. The inner fmod can
    // be negative, hence the added 360.
    if (p.coverage == 360) pan = p.minPan + std::fmod(std::fmod(pan - p.minPan, 360) + 360, 360);
    if (pan < p.minPan || pan > p.maxPan) {
        if (o.defaultPan)
            return fail("the default pan " + degrees(pan) + " is outside the photo's pan range " + degrees(p.minPan) +
                        " to " + degrees(p.maxPan));
        pan = middle;
    }
    double tilt = o.defaultTilt.value_or(m.initialTilt.value_or(0));
    if (tilt < p.minTilt || tilt > p.maxTilt) {
        if (o.defaultTilt)
            return fail("the default tilt " + degrees(tilt) + " is outside the panorama's tilt range " +
                        degrees(p.minTilt) + " to " + degrees(p.maxTilt));
        // Takes the tilt nearest the horizon that the panorama covers; this also serves a photo
        // lying wholly above or below it.
        tilt = std::max(p.minTilt, std::min(p.maxTilt, 0.0));
    }
    double wanted = 60;
    if (m.initialHorizontalFieldOfView && *m.initialHorizontalFieldOfView > 0 &&
        *m.initialHorizontalFieldOfView < 180)
        wanted = deg(2 * std::atan(std::tan(rad(*m.initialHorizontalFieldOfView / 2)) * 3 / 4));
    const double fov = o.defaultFieldOfView.value_or(std::clamp(wanted, p.minFieldOfView, p.maxFieldOfView));
    // The slack lets an option equal to a limit pass despite floating-point error.
    if (fov < p.minFieldOfView - 1e-9 || fov > p.maxFieldOfView + 1e-9)
        return fail("the default field of view " + degrees(fov) + " is outside " + degrees(p.minFieldOfView) + " to " +
                    degrees(p.maxFieldOfView) + " for this panorama");
    p.defaultPan = pan;
    p.defaultTilt = tilt;
    p.defaultFieldOfView = fov;
    *out = p;
    return {};
}

}  // namespace authoring
