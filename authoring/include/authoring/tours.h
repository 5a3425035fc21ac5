// Tours: VR 2.0 movies of several nodes (panoramas from photographs, objects
// from frames) joined by link hot spots, described by a JSON file.
//
// The file (paths relative to it):
//   { "default": 1,
//     "nodes": [ { "id": 1, "name": "Hall", "photo": "hall.jpg", "projection": "equirectangular",
//                  "view": { "pan": 0, "tilt": 0, "fov": 60 }, "hotSpots": "hall-ids.png" },
//                { "id": 4, "name": "Vase", "frames": "vase/%02d.jpg", "rows": 1 } ],
//     "links": [ { "from": 1, "to": 4, "name": "To the vase", "rect": [left, top, right, bottom],
//                  "arrival": { "pan": 90, "tilt": 0, "fov": 50 } },
//                { "from": 1, "to": 2, "mask": 7 } ] }
// A link's region is a rectangle of the node's photo (pixels, right and bottom
// excluded) or a value of the node's hot-spot image. Links start at panoramas.
// Each link's hot-spot record holds where its region lies in the panorama the
// photo becomes: its bounding box (pixels of the panorama as viewed, right and
// bottom excluded) and the view that shows it (the box's centre, at the node's
// default field of view).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authoring/authoring.h"

namespace authoring {

struct TourView {
    std::optional<double> pan, tilt, fieldOfView;
};

struct TourNode {
    uint32_t id = 0;
    std::string name;
    bool object = false;
    // Panoramas: the photograph and how it maps the sphere.
    std::string photo;
    std::optional<Projection> projection;
    std::optional<double> verticalFieldOfView, horizontalCoverage;
    std::string hotSpotImage;  // optional: a grey or indexed PNG of the photo's size
    // Objects: the frame files and the grid.
    std::vector<std::string> frames;
    std::optional<int32_t> columns, rows;
    TourView view;
};

struct TourLink {
    uint32_t from = 0, to = 0;
    std::string name;
    // The region: a rectangle of the photo, or a value of the hot-spot image.
    std::optional<std::vector<int32_t>> rectangle;  // left, top, right, bottom
    std::optional<uint8_t> maskValue;
    TourView arrival;
};

struct Tour {
    std::optional<uint32_t> defaultNode;  // unset: the first node
    std::vector<TourNode> nodes;
    std::vector<TourLink> links;
};

// Reads a tour file; paths in it become relative to the current directory.
Status readTourFile(const std::string& path, Tour* tour);
// Writes the tour as one VR 2.0 movie at `path` (nothing is left there when
// it fails). `base` supplies the tiles' codec and quality and the progress.
Status writeTourMovie(const std::string& path, const Tour& tour, const VrMovieOptions& base);

}  // namespace authoring
