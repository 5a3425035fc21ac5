// The geometry a VR movie's records give: panorama size, tiles, fields of
// view, pan and tilt limits and the default view; or the object grid, view
// size and view states.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "movara/types.h"

namespace pxhost {

struct PanoramaGeometry {
    uint32_t width = 0, height = 0;  // the whole panorama image
    uint32_t tilesAcross = 0, tilesDown = 0;
    std::string type;  // "hcyl", "vcyl", "cube"; empty when not recorded
    double minPan = 0, maxPan = 0, minTilt = 0, maxTilt = 0;
    double minFieldOfView = 0, maxFieldOfView = 0;  // 0: not recorded
    double defaultPan = 0, defaultTilt = 0, defaultFieldOfView = 0;
};

struct ObjectGeometry {
    uint32_t columns = 0, rows = 0, viewStates = 1, framesPerView = 1;
    uint32_t viewWidth = 0, viewHeight = 0;
    double viewSeconds = 0;  // one view, all its frames
    double minPan = 0, maxPan = 0, minTilt = 0, maxTilt = 0;
    double defaultPan = 0, defaultTilt = 0, fieldOfView = 0;
};

struct MovieGeometry {
    std::optional<PanoramaGeometry> panorama;
    std::optional<ObjectGeometry> object;
};

MovieGeometry movieGeometry(MfMovie movie, MfFourCC kind);

}  // namespace pxhost
