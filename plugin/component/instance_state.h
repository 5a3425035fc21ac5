// The state of one open instance of the component: its progress callback,
// settings, and the sample listings its last export check kept.
#pragma once

#include <cstdint>

#include "foundation/progress.h"
#include "movara/types.h"
#include "preview/preview_settings.h"

class KeptListings;

// Plain data, allocated cleared by the framework.
struct InstanceState {
    MfComponentInstance self;
    ProgressProc progressProc;
    int32_t progressRefCon;
    PreviewSettings previewSettings;
    // The listings of the last export check that passed, until the next
    // export; made at Open, deleted at Close.
    KeptListings* keptListings;
};
