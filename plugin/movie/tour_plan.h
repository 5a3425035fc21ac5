// The nodes of a tour and the order they are laid out in: the default node
// first, then the others by link distance from it (breadth-first over link
// hot spots, ties in node-list order), each around the view its first
// incoming link arrives at; nodes no link reaches last, in node-list order.
#pragma once

#include <cstdint>
#include <vector>

#include "movara/types.h"

struct TourLinkRecord {
    uint32_t hotSpotId = 0;
    uint32_t destination = 0;
    uint32_t toValidFlags = 0;  // the 'link' record's valid bits for the "to" view
    float toPan = 0, toTilt = 0, toFieldOfView = 0;
};

struct TourNodeRecord {
    uint32_t id = 0;
    MfFourCC type = 0;                // 'pano' or 'obje'
    int32_t start = 0, duration = 0;  // the node's span, movie time
    float defaultPan = 0, defaultTilt = 0, defaultFieldOfView = 0;
    std::vector<TourLinkRecord> links;  // in the order of its hot-spot records
};

// A node as laid out: its index in the node list and the view its tiles are
// ordered around.
struct PlannedNode {
    size_t node = 0;
    float pan = 0, tilt = 0, fieldOfView = 0;
};

// Every node once, in layout order. A default ID that names no node starts
// at the first node.
std::vector<PlannedNode> planTour(const std::vector<TourNodeRecord>& nodes, uint32_t defaultNodeId);
