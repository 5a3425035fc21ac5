// What info tells about a tour (a VR 2.0 movie of several nodes): its nodes,
// their names, default views, tiles and links, the default node, and where
// in the file each node's samples are all in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "movara/types.h"

namespace pxhost {

struct TourLinkInfo {
    uint32_t hotSpotId = 0;
    std::string name;  // empty: none
    uint32_t destination = 0;
    std::optional<double> pan, tilt, fieldOfView;  // the arrival view, where the link gives it
};

struct TourNodeInfo {
    uint32_t id = 0;
    std::string type;  // "pano" or "obje"
    std::string name;
    double defaultPan = 0, defaultTilt = 0, defaultFieldOfView = 0;
    int32_t tiles = 0;         // image samples in its span: tiles of a panorama, views of an object
    int32_t hotSpotTiles = 0;  // hot-spot samples in its span
    std::vector<TourLinkInfo> links;
    // One past the last byte of its samples (world, node, preview, hot-spot and
    // image samples): a reader that has this much of the file holds the node.
    uint64_t completeAt = 0;
};

struct TourInfo {
    uint32_t defaultNode = 0;
    std::vector<TourNodeInfo> nodes;  // in node-list (time) order
};

// False when the movie has no enabled world track with more than one sample.
bool readTourInfo(MfMovie movie, TourInfo* tour);

// info's "tour" member: null for a movie of one node; completeAt only for a
// flattened file (laid out for streaming), else null.
nlohmann::ordered_json tourJson(MfMovie movie, bool flattened);
// The text form of that member (nothing for null).
void printTourText(const nlohmann::ordered_json& tour);

}  // namespace pxhost
