// The state of one open instance of the component: its progress callback and settings.
#pragma once

#include <cstdint>

#include "foundation/progress.h"
#include "movara/types.h"
#include "preview/preview_settings.h"

struct InstanceState {
    MfComponentInstance self;
    ProgressProc progressProc;
    int32_t progressRefCon;
    PreviewSettings previewSettings;
};
