// The per-instance record and the preview settings it holds.
#pragma once

#include <cstdint>

#include "movara/types.h"

// The host's progress callback: movie, message (0 open, 1 update, 2 close),
// operation (1), 16.16 fraction, reference value; a nonzero result refuses.
typedef int16_t (*ProgressProc)(MfMovie movie, int16_t message, int16_t operation, MfFixed fraction, int32_t refCon);

#pragma pack(push, 2)

// The 14-byte spatial-settings record of the standard compression component.
struct SpatialSettings {
    MfFourCC codecType;
    uint32_t codec;
    int16_t depth;
    uint32_t spatialQuality;
};
static_assert(sizeof(SpatialSettings) == 14, "spatial settings are 14 bytes");

struct PreviewSettings {
    SpatialSettings spatial;    // codecType, codec, depth, spatialQuality
    int16_t resolutionDivisor;  // 4 quarter, 2 half
    FileSpec importFile;
    uint8_t createPreview;
    uint8_t importPreview;
    uint8_t blur;
};

// What the export request hands a panorama exporter (null for no preview).
struct PreviewRequest {
    int16_t resolutionDivisor;
    SpatialSettings spatial;
    FileSpec importFile;  // filled only when the file chooser ran
    uint8_t blur;
    uint8_t importPreview;
};

#pragma pack(pop)

struct FlattenerGlobals {
    MfComponentInstance self;
    ProgressProc progressProc;
    int32_t progressRefCon;
    PreviewSettings previewSettings;
};

// Fills the defaults of a freshly opened instance.
void setDefaultPreviewSettings(PreviewSettings& settings);
