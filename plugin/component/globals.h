// The per-instance record of the component.
#pragma once

#include <cstdint>

#include "foundation/progress.h"
#include "movara/types.h"
#include "preview/preview_settings.h"

struct FlattenerGlobals {
    MfComponentInstance self;
    ProgressProc progressProc;
    int32_t progressRefCon;
    PreviewSettings previewSettings;
};
