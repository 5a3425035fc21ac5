// The settings that pxflatten hands the plug-in: a settings container built
// from the instance's own (or a saved one) with the options applied, restored
// through the SetSettings call the way a host restores saved settings.
#pragma once

#include <cstdint>
#include <string>

#include "movara/types.h"

class PluginSession;

namespace pxhost {

// What the options change; -1 / 0 / empty: leave as the starting settings say.
struct SettingsChanges {
    int createPreview = -1;
    int importPreview = -1;
    int blur = -1;
    int tileOrder = -1;  // a panovex::TileOrder
    int tours = -1;
    int fineProgress = -1;  // progress between the plug-in's steps
    int16_t resolutionDivisor = 0;
    MfFourCC codecType = 0;
    int64_t spatialQuality = -1;
    std::string previewImage;
};

// "jpeg", "png", "raw" or any four characters.
bool parseCodecType(const std::string& text, MfFourCC* type);
// minimum 0, low 256, normal 512, high 768, maximum 1023, lossless 1024, or 0..1024.
bool parseQuality(const std::string& text, uint32_t* quality);

// Starts from loadPath's container (or the instance's, when loadPath is empty),
// applies changes and restores the result into the instance. Returns an exit
// status; on failure *error holds the message.
int applySettings(PluginSession& session, const std::string& loadPath, const SettingsChanges& changes,
                  std::string* error);

// Asks the plug-in for progress between its steps as well, so that the line
// moves while a long preview is built. Asked after --save-settings: a saved
// file keeps the one update per step that other hosts count on.
int askForFineProgress(PluginSession& session, std::string* error);

// True when the instance's settings ask for a preview.
bool settingsAskForPreview(PluginSession& session);
// True when they ask for tours to be flattened.
bool settingsAskForTours(PluginSession& session);

// Whether the instance's settings ask for a preview imported from an image
// file; *file receives the file they name (empty when none).
bool settingsImportPreview(PluginSession& session, std::string* file);

// Writes the instance's settings container (the GetSettings call) to path, replacing
// it only once the whole file is written.
int saveSettings(PluginSession& session, const std::string& path, std::string* error);

}  // namespace pxhost
