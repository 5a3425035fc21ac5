// The "Flatten Settings" dialog: whether a preview is made, its size, blur,
// import from an image file, and its compression settings. It edits the
// instance's PreviewSettings, which change only when the user clicks OK.
#include "settings/settings_dialog.h"

#include <cstring>

#include "movie/movie_kind.h"
#include "panovex/settings_container.h"
#include "platform/framework.h"

namespace {

constexpr MfFourCC kCompressionType = panovex::kCompressionComponentType;
constexpr MfFourCC kCompressionSubType = panovex::kCompressionComponentSubType;
constexpr MfFourCC kSpatialInfo = panovex::kSpatialSettingsInfo;
constexpr int16_t kHighlightDisabled = 255;
constexpr int32_t kBlackColor = 33;

// Appends n bytes to the length-prefixed text, cut so it stays within 255 bytes.
void appendBytes(uint8_t* text, const void* bytes, size_t n) {
    // With 250 bytes already in text there is room for 5, so appending 10 keeps the first 5. The
    // length byte can therefore never wrap round.
    const size_t room = 255 - text[0];
    if (n > room) n = room;
    if (n == 0) return;
    mf_move_bytes(bytes, text + 1 + text[0], int32_t(n));
    text[0] = uint8_t(text[0] + n);
}

void appendString(uint8_t* text, const uint8_t* pascal) { appendBytes(text, pascal + 1, pascal[0]); }

void appendChars(uint8_t* text, const char* chars) { appendBytes(text, chars, std::strlen(chars)); }

struct DialogItem {
    int16_t kind = 0;
    void* handle = nullptr;
    MfRect box{};
};

// The handle's meaning depends on the item: a control for buttons and boxes, the text for text
// items, the drawing procedure for a user item. Callers cast it, so they must pass the number of
// an item of the right sort.
DialogItem dialogItem(MfDialog dialog, int16_t item) {
    DialogItem d;
    mf_get_dialog_item(dialog, item, &d.kind, &d.handle, &d.box);
    return d;
}

void* itemHandle(MfDialog dialog, int16_t item) { return dialogItem(dialog, item).handle; }

MfRect itemBox(MfDialog dialog, int16_t item) { return dialogItem(dialog, item).box; }

// Entry of string list 128 for a quality.
int16_t qualityNameIndex(uint32_t quality) {
    // Tested from the top down, so each line needs just its lower bound: 900 gives 3, 600 gives 4
    // and 0 falls through to 6.
    if (quality >= 1024) return 1;  // Lossless
    if (quality == 1023) return 2;  // Maximum
    if (quality >= 768) return 3;   // High
    if (quality >= 512) return 4;   // Normal
    if (quality >= 1) return 5;     // Low
    return 6;                       // Minimum
}

void showCompressionDescription(MfDialog dialog, const MfSpatialSettingsRecord& settings) {
    uint8_t text[256] = {0};
    if (describeCompressionSettings(settings, text) != 0) {
        // The fallback appends to text, so anything left by the failed attempt has to be emptied
        // first.
        text[0] = 0;
        describeCompressionSettingsFallback(settings.codecType, settings.spatialQuality, text);
    }
    setItemText(dialog, kItemCompressionText, text, false);
}

bool rectsOverlap(const MfRect& a, const MfRect& b) {
    // The comparisons are strict, so rectangles that merely share an edge do not overlap. The
    // title (top 5, bottom 22) and the group frame (top 14, bottom 161) do.
    return a.top < b.bottom && b.top < a.bottom && a.left < b.right && b.left < a.right;
}

const uint8_t kGrayPattern[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};

void frameWithPattern(const MfRect& box) {
    mf_set_pen_pattern(kGrayPattern);
    mf_frame_rect(&box);
    mf_reset_pen();
}

// Frames the group box once per screen device, in a gray of that device.
void frameOnDevice(int16_t depth, int16_t deviceFlags, MfDevice device, intptr_t refCon) {
    // refCon is the address of a local variable in GroupFrameItem::draw, so it is valid only while
    // that call is running.
    const MfRect& box = *reinterpret_cast<const MfRect*>(refCon);
    mf_reset_pen();
    MfRGBColor foreground{}, background{}, gray{};
    mf_get_foreground_rgb(&foreground);
    mf_get_background_rgb(&background);
    if (mf_find_gray_between(device, &foreground, &background, &gray)) {
        mf_set_foreground_rgb(&gray);
        mf_frame_rect(&box);
        // The gray is worked out from the current foreground color, so the one just set must not
        // remain when the next device is visited.
        mf_set_foreground_basic_color(kBlackColor);
    } else {
        frameWithPattern(box);
    }
}

}  // namespace

void setItemEnabled(MfDialog dialog, int16_t item, bool enabled) {
    mf_set_control_highlight(static_cast<MfControl>(itemHandle(dialog, item)), enabled ? 0 : kHighlightDisabled);
}

int16_t getItemValue(MfDialog dialog, int16_t item) {
    return mf_get_control_value(static_cast<MfControl>(itemHandle(dialog, item)));
}

void setItemValue(MfDialog dialog, int16_t item, int16_t value) {
    mf_set_control_value(static_cast<MfControl>(itemHandle(dialog, item)), value);
}

void setItemText(MfDialog dialog, int16_t item, const uint8_t* text, bool selectAll) {
    mf_set_dialog_item_text(itemHandle(dialog, item), text);
    // A length-prefixed text has at most 255 bytes, so 0 to 255 selects all of it.
    if (selectAll) mf_select_dialog_item_text(dialog, item, 0, 255);
}

// The component works on a copy. A negative result, a result of 1 or a failed read-back leaves
// settings as they were, so a caller may ignore the result and go on using them.
MfResult editCompressionSettings(MfSpatialSettingsRecord& settings) {
    MfComponentInstance compressor = mf_open_default_component(kCompressionType, kCompressionSubType);
    if (compressor == nullptr) return kMfNoCodec;
    MfSpatialSettingsRecord edited = settings;
    mf_compression_dialog_set_info(compressor, kSpatialInfo, &edited);
    MfResult result = mf_compression_dialog_request_settings(compressor);
    if (result >= 0 && result != 1) {
        result = mf_compression_dialog_get_info(compressor, kSpatialInfo, &edited);
        if (result == 0) mf_copy_bytes(&edited, &settings, int32_t(sizeof(MfSpatialSettingsRecord)));
    }
    mf_close_component(compressor);
    return result;
}

// text must have room for 256 bytes: the length byte and up to 255 more. It is left untouched when
// the component gives no description, so callers pass it in already empty.
MfResult describeCompressionSettings(const MfSpatialSettingsRecord& settings, uint8_t* text) {
    MfComponentInstance compressor = mf_open_default_component(kCompressionType, kCompressionSubType);
    if (compressor == nullptr) return kMfNoCodec;
    MfSpatialSettingsRecord record = settings;
    mf_compression_dialog_set_info(compressor, kSpatialInfo, &record);
    MfHandle description = nullptr;
    MfResult result = mf_compression_dialog_settings_text(compressor, &description);
    if (result >= 0 && description != nullptr) {
        int32_t size = mf_get_handle_size(description);
        // The length has to fit one byte; a description of 300 bytes is cut to 255.
        if (size > 255) size = 255;
        if (size < 0) size = 0;
        mf_copy_bytes(*description, text + 1, size);
        text[0] = uint8_t(size);
    }
    if (description != nullptr) mf_dispose_handle(description);
    mf_close_component(compressor);
    return result;
}

// Writes text only when the codec type is in the list, and takes the first entry that matches. The
// name is copied out because the list is disposed of before returning.
bool findCodecTypeName(uint8_t* text, MfFourCC codecType) {
    MfCodecNameList* list = nullptr;
    if (mf_get_codec_name_list(&list, 1) != 0 || list == nullptr) return false;
    bool found = false;
    for (int16_t i = 0; i < list->count && !found; ++i) {
        const MfCodecNameSpec& spec = list->list[i];
        if (spec.cType != codecType) continue;
        const uint8_t length = spec.typeName[0] > 31 ? 31 : spec.typeName[0];
        text[0] = length;
        mf_copy_bytes(spec.typeName + 1, text + 1, length);
        found = true;
    }
    mf_dispose_codec_name_list(list);
    return found;
}

// Builds the text by appending, so text must come in as a valid length-prefixed string. A codec
// listed as "Name" with quality 768 gives "Name High (75)".
void describeCompressionSettingsFallback(MfFourCC codecType, uint32_t spatialQuality, uint8_t* text) {
    uint8_t name[256] = {0};
    if (findCodecTypeName(name, codecType)) {
        appendString(text, name);
        appendChars(text, " ");
    } else {
        // The four characters of the type, highest byte first, between quotes and followed by a
        // blank. The length 7 is passed explicitly, so a zero byte within the type does not end
        // the copy.
        const char quoted[8] = {
            '\'', char(codecType >> 24), char(codecType >> 16), char(codecType >> 8), char(codecType), '\'', ' ', 0};
        appendBytes(text, quoted, 7);
    }

    uint8_t quality[256] = {0};
    mf_get_string_list_entry(quality, kQualityNamesListId, qualityNameIndex(spatialQuality));
    appendString(text, quality);

    int32_t percent = 100;
    // The cast drops the fraction: 512 gives 50.05 and so 50, 1023 gives 99.95 and so 99, and 1024
    // gives 100. For "raw " the number stays 100 whatever the quality.
    if (codecType != mfFourCC("raw ")) percent = int32_t((double(spatialQuality) + 0.5) * (1.0 / 1024.0) * 100.0);
    uint8_t number[256] = {0};
    mf_format_decimal(percent, number);
    appendChars(text, " (");
    appendString(text, number);
    appendChars(text, ")");
}

GroupFrameItem::GroupFrameItem(MfDialog dialog, int16_t item) {
    const DialogItem d = dialogItem(dialog, item);
    // Puts the drawing procedure in the item's handle; kind and box were read first so that they
    // can be written back unchanged.
    mf_set_dialog_item(dialog, item, d.kind, reinterpret_cast<void*>(&GroupFrameItem::draw), &d.box);
}

// Nothing to undo: the dialog holds the address of a static function, not of this object.
GroupFrameItem::~GroupFrameItem() {}

void GroupFrameItem::draw(MfDialog dialog, int16_t item) {
    MfPort savedPort = nullptr;
    mf_get_port(&savedPort);
    mf_set_port(mf_get_window_port(dialog));
    MfRegion savedClip = mf_new_region();
    mf_get_clip(savedClip);

    // The title is taken to be the item numbered just before the frame, which the order of the
    // item list guarantees.
    const MfRect title = itemBox(dialog, int16_t(item - 1));
    const MfRect frame = itemBox(dialog, item);
    if (rectsOverlap(title, frame)) {
        const MfRect whole{-32767, -32767, 32767, 32767};
        mf_clip_to_rect(&whole);
        MfRegion clip = mf_new_region();
        MfRegion cut = mf_new_region();
        mf_get_clip(clip);
        mf_set_region_to_rect(cut, &title);
        // Takes the title's box out of the clip, so the frame's top line leaves a gap there
        // instead of running through the words.
        mf_subtract_region(clip, cut, clip);
        mf_set_clip(clip);
        mf_dispose_region(cut);
        mf_dispose_region(clip);
    }

    int32_t systemVersion = 0;
    int32_t graphicsVersion = 0;
    mf_query_system_attribute(mfFourCC("sysv"), &systemVersion);
    mf_query_system_attribute(mfFourCC("gv  "), &graphicsVersion);
    // Both values start at 0, so a query that writes nothing leads to the plain pattern. 0x0700
    // stands for system version 7.0, one hexadecimal digit pair for the major version.
    if (systemVersion >= 0x0700 && graphicsVersion > 0)
        mf_for_each_screen_device(savedClip, frameOnDevice, reinterpret_cast<intptr_t>(&frame), 0);
    else
        frameWithPattern(frame);

    // The clip belongs to the dialog's port, so it is restored while that port is still the
    // current one.
    mf_set_clip(savedClip);
    mf_dispose_region(savedClip);
    mf_set_port(savedPort);
}

// Runs the dialog to its end. Until OK, choices live in the controls and in a local compression
// record, so Cancel or an early error leaves settings unchanged.
MfResult runPreviewSettingsDialog(MfComponentInstance self, PreviewSettings& settings, MfMovie movie,
                                  uint8_t* canceled) {
    MfResult result = 0;
    MfDialog dialog = nullptr;

    // Remembered because opening the component's resource file may change the current one; it is
    // made current again on every path below.
    const int16_t savedResourceFile = mf_current_resource_file();
    const int16_t resourceFile = mf_open_component_resource_file(self);
    const bool resourceFileOpen = resourceFile != -1;
    if (!resourceFileOpen) {
        result = mf_resource_error();
        // A failure must never read as success.
        if (result == 0) result = kMfResFileNotOpen;
    } else {
        // Without a movie there is nothing to rule a preview out, so the choice stays open.
        bool canPreview = true;
        if (movie != nullptr) {
            canPreview = panovex::takesPreview(classifyMovie(movie));
        }
        MfSpatialSettingsRecord record = settings.spatial;

        dialog = mf_new_dialog_from_resource(kSettingsDialogId, nullptr, reinterpret_cast<MfDialog>(-1));
        if (dialog == nullptr) {
            result = kMfResNotFound;
        } else {
            mf_set_window_reference(dialog, &settings);
            mf_set_dialog_default_item(dialog, kItemOK);
            mf_set_dialog_cancel_item(dialog, kItemCancel);
            // Installed while the window is still hidden, so the frame already has its drawing
            // procedure when the dialog first appears.
            GroupFrameItem groupFrame(dialog, kItemGroupFrame);

            showCompressionDescription(dialog, record);

            const bool preview = settings.createPreview != 0 && canPreview;
            setItemEnabled(dialog, kItemCreatePreview, canPreview);
            // The stored choice is shown even when the movie takes no preview and the box is
            // disabled, so clicking OK then does not lose it.
            setItemValue(dialog, kItemCreatePreview, settings.createPreview);
            setItemEnabled(dialog, kItemBlur, preview);
            setItemValue(dialog, kItemBlur, settings.blur);
            setItemEnabled(dialog, kItemQuarter, preview && !settings.importPreview);
            setItemValue(dialog, kItemQuarter, settings.resolutionDivisor == 4);
            setItemEnabled(dialog, kItemHalf, preview && !settings.importPreview);
            // On for any divisor other than 4, so exactly one of the two radio buttons is on.
            setItemValue(dialog, kItemHalf, settings.resolutionDivisor != 4);
            setItemEnabled(dialog, kItemCompressionSettings, preview);
            setItemEnabled(dialog, kItemImportPreview, preview);
            setItemValue(dialog, kItemImportPreview, settings.importPreview);
            setItemValue(dialog, kItemTours, settings.tours);

            mf_show_window(dialog);
            int16_t itemHit = 0;
            bool done = false;
            while (!done) {
                // The dialog reports which item was hit but does not change its control, so the
                // cases below flip check boxes and switch radio buttons themselves.
                mf_run_modal_dialog_step(nullptr, &itemHit);
                switch (itemHit) {
                    case kItemOK:
                        done = true;
                        break;
                    case kItemCancel:
                        result = kMfUserCanceled;
                        done = true;
                        break;
                    case kItemCompressionSettings:
                        // The result can be ignored: if the user cancels or the call fails, record
                        // is unchanged and the same description is shown again.
                        editCompressionSettings(record);
                        showCompressionDescription(dialog, record);
                        break;
                    case kItemTours:
                        setItemValue(dialog, kItemTours, !getItemValue(dialog, kItemTours));
                        break;
                    case kItemBlur:
                        setItemValue(dialog, kItemBlur, !getItemValue(dialog, kItemBlur));
                        break;
                    case kItemQuarter:
                        setItemValue(dialog, kItemQuarter, 1);
                        setItemValue(dialog, kItemHalf, 0);
                        break;
                    case kItemHalf:
                        setItemValue(dialog, kItemQuarter, 0);
                        setItemValue(dialog, kItemHalf, 1);
                        break;
                    case kItemImportPreview: {
                        // Holds the new state, the opposite of the one shown. "Create Preview"
                        // need not be looked at, as this box is disabled while that one is off.
                        const bool importing = !getItemValue(dialog, kItemImportPreview);
                        setItemValue(dialog, kItemImportPreview, importing);
                        setItemEnabled(dialog, kItemQuarter, !importing);
                        setItemEnabled(dialog, kItemHalf, !importing);
                        break;
                    }
                    case kItemCreatePreview: {
                        const bool create = !getItemValue(dialog, kItemCreatePreview);
                        setItemValue(dialog, kItemCreatePreview, create);
                        // Turning the preview on must not enable the size buttons while an image
                        // is imported: with both boxes on, Blur and the compression button are
                        // enabled but Quarter and Half stay disabled. Turning it off disables them
                        // all and keeps their values.
                        const bool importing = getItemValue(dialog, kItemImportPreview) != 0;
                        setItemEnabled(dialog, kItemBlur, create);
                        setItemEnabled(dialog, kItemCompressionSettings, create);
                        setItemEnabled(dialog, kItemImportPreview, create);
                        setItemEnabled(dialog, kItemQuarter, create && !importing);
                        setItemEnabled(dialog, kItemHalf, create && !importing);
                        break;
                    }
                    default:
                        break;
                }
            }

            // itemHit still holds the item that ended the loop, which is either OK or Cancel.
            if (itemHit == kItemOK) {
                mf_copy_bytes(&record, &settings.spatial, int32_t(sizeof(MfSpatialSettingsRecord)));
                settings.blur = getItemValue(dialog, kItemBlur) != 0;
                settings.createPreview = getItemValue(dialog, kItemCreatePreview) != 0;
                // Stores 4 or 2 and nothing else, so a divisor of 3 that came in, shown as Half,
                // is saved as 2.
                settings.resolutionDivisor = getItemValue(dialog, kItemQuarter) != 0 ? 4 : 2;
                settings.importPreview = getItemValue(dialog, kItemImportPreview) != 0;
                settings.tours = getItemValue(dialog, kItemTours) != 0;
            }
        }
    }

    // The dialog was built from the component's resource file, so it goes before that file is
    // closed.
    if (dialog != nullptr) mf_dispose_dialog(dialog);
    if (resourceFileOpen) mf_close_component_resource_file(self, resourceFile);
    mf_use_resource_file(savedResourceFile);
    // Written on every path, so a caller can tell a cancel from an error without knowing the code.
    if (canceled != nullptr) *canceled = result == kMfUserCanceled;
    return result;
}
