// Windows that other areas of the framework open when a display is present.
// Defined by the dialogs area; referenced weakly so that a framework without
// them still links (callers then behave as if there were no display).
#pragma once

#include "movara/types.h"

namespace movara::dialogs {

// The interactive open-file window: lists only the files the filter lets
// through. False when there is no display or the user cancels.
__attribute__((weak)) bool runOpenFileWindow(MfFileFilterProc filter, MfFileReply* reply);

// The compression settings window of the standard compression component:
// 0 after OK (settings updated), 1 after Cancel, a negative code when it
// cannot be shown.
__attribute__((weak)) MfResult runCompressionSettingsWindow(MfSpatialSettingsRecord* settings);

// True when the windows above can be shown: a display can be opened (and the
// host has not switched it off), or a dialog script answers for the user.
__attribute__((weak)) bool displayAvailable();

}  // namespace movara::dialogs
