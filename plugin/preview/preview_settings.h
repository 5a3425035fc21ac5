// The preview settings an instance keeps, and what an export of a panorama
// is asked to make of them.
#pragma once

#include <cstdint>

#include "movara/types.h"

#pragma pack(push, 2)

struct PreviewSettings {
    MfSpatialSettingsRecord spatial;  // codecType, codec, depth, spatialQuality
    int16_t resolutionDivisor;        // 4 quarter, 2 half
    FileSpec importFile;
    uint8_t createPreview;
    uint8_t importPreview;
    uint8_t blur;
    uint8_t tileOrder;     // where hot-spot tiles go (panovex::TileOrder)
    uint8_t tours;         // flatten VR 2.0 movies of several nodes
    uint8_t fineProgress;  // the host takes progress between the steps
};

// What the export request hands a panorama exporter (null for no preview).
struct PreviewRequest {
    int16_t resolutionDivisor;
    MfSpatialSettingsRecord spatial;
    FileSpec importFile;  // filled only when the file chooser ran
    uint8_t blur;
    uint8_t importPreview;
    uint8_t progressWhileBuilt;  // report progress while the preview is built
};

#pragma pack(pop)
