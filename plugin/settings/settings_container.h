// Saving and restoring an instance's preview settings as an atom container
// (the layout is in panovex/settings_container.h).
#pragma once

#include "movara/types.h"
#include "preview/preview_settings.h"

// Resets the settings (all but the import file's volume and directory) and
// takes what the container holds. -8961 without the compression component.
MfResult restoreSettings(PreviewSettings& settings, MfAtomContainer container);
// A new container holding the settings; the caller owns it.
MfResult storeSettings(const PreviewSettings& settings, MfAtomContainer* containerOut);
