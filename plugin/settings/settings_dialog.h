// The "Flatten Settings" dialog and its helpers.
#pragma once

#include <cstdint>

#include "movara/types.h"
#include "preview/preview_settings.h"

// Runs the dialog on settings, which change only when the user clicks OK;
// self is the component, whose resource file holds the dialog. canceled is
// set when the user cancelled (the result is then -128).
MfResult runPreviewSettingsDialog(MfComponentInstance self, PreviewSettings& settings, MfMovie movie,
                                  uint8_t* canceled);

// Items of dialog 130.
enum SettingsDialogItem : int16_t {
    kItemOK = 1,
    kItemCancel = 2,
    kItemCompressionSettings = 3,
    kItemCompressionText = 4,
    kItemUnused = 5,
    kItemBlur = 6,
    kItemSizeLabel = 7,
    kItemQuarter = 8,
    kItemHalf = 9,
    kItemImportPreview = 10,
    kItemCreatePreview = 11,
    kItemGroupFrame = 12,
    kItemVersion = 13,
    kItemTours = 14,
};

constexpr int16_t kSettingsDialogId = 130;
constexpr int16_t kQualityNamesListId = 128;

// Control highlight 0 when enabled, 255 when disabled.
void setItemEnabled(MfDialog dialog, int16_t item, bool enabled);
int16_t getItemValue(MfDialog dialog, int16_t item);
void setItemValue(MfDialog dialog, int16_t item, int16_t value);
// text is length-prefixed; selectAll also selects characters 0 to 255.
void setItemText(MfDialog dialog, int16_t item, const uint8_t* text, bool selectAll);

// Runs the standard compression component's settings dialog on settings;
// they change only when the user confirms. -8961 without the component.
MfResult editCompressionSettings(MfSpatialSettingsRecord& settings);
// The component's description of settings in text (length-prefixed, at most
// 255 bytes); -8961 without the component, else the component's code.
MfResult describeCompressionSettings(const MfSpatialSettingsRecord& settings, uint8_t* text);
// Type name, quality name and percentage, e.g. "JPEG Normal (50)".
void describeCompressionSettingsFallback(MfFourCC codecType, uint32_t spatialQuality, uint8_t* text);
// The type name of the first installed codec of codecType, into text.
bool findCodecTypeName(uint8_t* text, MfFourCC codecType);

// Installs the drawing procedure of the group frame (item 12): a gray
// one-pixel frame, interrupted where the item before it stands on it.
class GroupFrameItem {
public:
    GroupFrameItem(MfDialog dialog, int16_t item);
    virtual ~GroupFrameItem();
    static void draw(MfDialog dialog, int16_t item);
};
