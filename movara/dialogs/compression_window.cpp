// The settings window of the standard compression component: codec type from
// the framework's codec list, depth, and quality by name. The window itself
// comes from the window part.
#include <string>
#include <vector>

#include "dialogs/compression_choices.h"
#include "dialogs/dialog_record.h"
#include "dialogs/hooks.h"
#include "dialogs/window_toolkit.h"
#include "movara/fourcc_text.h"
#include "movara/framework.h"

namespace movara::dialogs {

namespace {

// Runs the choice of codec, depth and quality, either from a dialog script or in a real window.
// The window works with menu indexes, so the current settings are first mapped to indexes and the
// picked ones mapped back afterwards. Values that the menus lack are added as extra entries, so
// opening and accepting the window does not change them. The quality names and values are parallel
// tables, both indexed 0 to 5.
const char* const kBuiltInQualityNames[6] = {"Lossless", "Maximum", "High", "Normal", "Low", "Minimum"};
// Each value maps back to its own index in qualityIndex, so picking a name and reopening the
// window shows the same name.
const uint32_t kQualityValues[6] = {1024, 1023, 768, 512, 256, 0};

struct Depth {
    int16_t depth;
    const char* name;
};
const Depth kDepths[] = {{0, "Best depth"}, {24, "Colour"}, {32, "Colour with alpha"}, {40, "Gray"}};

}  // namespace

// Rounds down to the nearest named step, except that 1 to 255 count as Low and only 0 is Minimum.
// 600 gives index 3, Normal.
int qualityIndex(uint32_t quality) {
    if (quality >= 1024) return 0;
    if (quality == 1023) return 1;
    if (quality >= 768) return 2;
    if (quality >= 512) return 3;
    if (quality >= 1) return 4;
    return 5;
}

// An index out of range is moved to the nearer end: -2 gives 1024 and 9 gives 0.
uint32_t qualityForIndex(int index) { return kQualityValues[index < 0 ? 0 : index > 5 ? 5 : index]; }

std::string qualityName(int index) {
    if (index < 0 || index > 5) return std::string();
    // The entry comes as a length byte followed by up to 255 characters. Zeroing the buffer makes
    // an entry that was not written read as empty, which selects the built-in name.
    uint8_t text[256] = {0};
    // The names of string list 128 of the current resource file, when it has them.
    ops::mf_get_string_list_entry(text, 128, int16_t(index + 1));
    if (text[0] != 0) return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
    return kBuiltInQualityNames[index];
}

std::vector<CodecChoice> codecChoices() {
    std::vector<CodecChoice> choices;
    MfCodecNameList* list = nullptr;
    if (ops::mf_get_codec_name_list(&list, 1) != kMfNoErr || list == nullptr) return choices;
    for (int16_t i = 0; i < list->count; ++i) {
        const MfCodecNameSpec& spec = list->list[i];
        bool seen = false;
        // A type can appear once per codec in the list; the first entry's name is the one kept.
        for (const CodecChoice& c : choices) seen = seen || c.type == spec.cType;
        if (seen) continue;
        // The length byte is capped at 31, so a value of 40 reads 31 characters.
        const size_t length = spec.typeName[0] < 32 ? spec.typeName[0] : 31;
        choices.push_back(
            CodecChoice{spec.cType, std::string(reinterpret_cast<const char*>(spec.typeName + 1), length)});
    }
    // The names were copied into strings above, so the list can go before the choices are
    // returned.
    ops::mf_dispose_codec_name_list(list);
    return choices;
}

// Returns 0 when accepted and 1 when cancelled. The settings are written only on acceptance.
MfResult runCompressionSettingsWindow(MfSpatialSettingsRecord* settings) {
    if (settings == nullptr) return kMfParamErr;
    if (scriptActive()) {
        ScriptedDialogEvent event;
        // In a script, item 1 accepts. Another item, or a script that has run out, counts as a
        // cancel.
        if (!nextScriptedEvent(event) || event.itemHit != 1) return 1;
        if (event.hasSettings) *settings = event.settings;
        return 0;
    }
    if (!realDisplayAvailable()) return windowsUnavailable();

    std::vector<CodecChoice> codecs = codecChoices();
    int codecIndex = -1;
    for (size_t i = 0; i < codecs.size(); ++i)
        if (codecs[i].type == settings->codecType) codecIndex = int(i);
    if (codecIndex < 0) {
        // Keep a type the list does not know selectable as it is.
        codecs.push_back(CodecChoice{settings->codecType, "'" + fourCCText(settings->codecType) + "'"});
        codecIndex = int(codecs.size() - 1);
    }
    std::vector<Depth> depths(std::begin(kDepths), std::end(kDepths));
    int depthIndex = -1;
    for (size_t i = 0; i < depths.size(); ++i)
        if (depths[i].depth == settings->depth) depthIndex = int(i);
    // Declared outside the block because the added Depth holds only a pointer into this string. It
    // must live, unchanged, as long as depths is read.
    std::string otherDepth;
    if (depthIndex < 0) {
        otherDepth = std::to_string(settings->depth) + " bits";
        depths.push_back(Depth{settings->depth, otherDepth.c_str()});
        depthIndex = int(depths.size() - 1);
    }
    // Kept for comparison after the window closes: a quality of 600 starts as Normal and stays 600
    // unless another name is picked, while High makes it 768.
    const int startQuality = qualityIndex(settings->spatialQuality);

    CompressionMenus menus;
    for (const CodecChoice& c : codecs) menus.codec.names.push_back(c.name);
    menus.codec.selected = codecIndex;
    for (const Depth& d : depths) menus.depth.names.push_back(d.name);
    menus.depth.selected = depthIndex;
    for (int i = 0; i < 6; ++i) menus.quality.names.push_back(qualityName(i));
    menus.quality.selected = startQuality;
    if (!windowToolkit()->runCompressionWindow(menus)) return 1;

    // The menus were filled in the order of codecs and depths, so a selected position is also an
    // index into these vectors.
    settings->codecType = codecs[size_t(menus.codec.selected)].type;
    settings->depth = depths[size_t(menus.depth.selected)].depth;
    // An exact quality survives unless another name was picked.
    if (menus.quality.selected != startQuality) settings->spatialQuality = qualityForIndex(menus.quality.selected);
    return 0;
}

}  // namespace movara::dialogs
