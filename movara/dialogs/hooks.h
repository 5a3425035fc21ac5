// Windows that other areas of the framework open when a display is present.
// Defined by the dialogs area.
#pragma once

#include "movara/types.h"

namespace movara::dialogs {

// The interactive open-file window: lists only the files the filter lets
// through. False when there is no display or the user cancels.
bool runOpenFileWindow(MfFileFilterProc filter, MfFileReply* reply);

// The compression settings window of the standard compression component:
// 0 after OK (settings updated), 1 after Cancel, a negative code when it
// cannot be shown.
MfResult runCompressionSettingsWindow(MfSpatialSettingsRecord* settings);

// True when the windows above can be shown: a display can be opened (and the
// host has not switched it off), or a dialog script answers for the user.
bool displayAvailable();

// Why the windows cannot be shown: kMfFrameworkPartMissing when a display is
// named but the window part does not load, else kMfResNotFound (no display).
MfResult windowsUnavailable();

}  // namespace movara::dialogs
