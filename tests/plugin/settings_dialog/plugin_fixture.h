// The real PanovexFlattener.mvx with its settings seen through selectors
// 0x8C/0x8D, and the settings dialog (0x86) driven by a dialog script.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "movara/framework.h"
#include "movara/host/core.h"
#include "movara/host/dialogs.h"
#include "support/fixtures.h"

namespace dialogtest {

using namespace movara::ops;

// The fields the dialog edits (the import file is never touched by it).
struct Settings {
    // The defaults here serve as the starting point of readContainer, which keeps them for the
    // plug-in's fields when a child has the wrong size.
    MfSpatialSettingsRecord spatial{mfFourCC("jpeg"), 0, 0, 256};
    int16_t divisor = 4;
    uint8_t createPreview = 1, importPreview = 0, blur = 1;
    uint8_t tours = 0;  // its atom is absent when off
};

// Inline, like the other free functions here, because several test sources include this header and
// would otherwise each define it.
inline bool sameSpatial(const MfSpatialSettingsRecord& a, const MfSpatialSettingsRecord& b) {
    return a.codecType == b.codecType && a.codec == b.codec && a.depth == b.depth &&
           a.spatialQuality == b.spatialQuality;
}

inline MfAtom settingsAtom(MfAtomContainer c) { return mf_find_child_atom(c, 0, mfFourCC("PxFl"), 1, nullptr); }

// Gives an empty vector for an absent child as well as for a failed read, which lets readContainer
// treat a missing 'Tour' as off.
inline std::vector<uint8_t> childBytes(MfAtomContainer c, MfFourCC type) {
    MfAtom atom = mf_find_child_atom(c, settingsAtom(c), type, 1, nullptr);
    int32_t size = 0;
    void* data = nullptr;
    if (atom == 0 || mf_get_atom_data_pointer(c, atom, &size, &data) != 0) return {};
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Reads a settings container as the plug-in writes it.
inline Settings readContainer(MfAtomContainer container) {
    Settings s;
    MfComponentInstance compressor = mf_open_default_component(mfFourCC("scdi"), mfFourCC("imag"));
    EXPECT_NE(compressor, nullptr);
    EXPECT_EQ(mf_compression_dialog_settings_from_container(compressor, container), 0);
    EXPECT_EQ(mf_compression_dialog_get_info(compressor, mfFourCC("sptl"), &s.spatial), 0);
    mf_close_component(compressor);
    const auto divisor = childBytes(container, mfFourCC("PRes"));
    const auto create = childBytes(container, mfFourCC("Prev"));
    const auto import = childBytes(container, mfFourCC("IPre"));
    const auto blur = childBytes(container, mfFourCC("Blur"));
    EXPECT_TRUE(divisor.size() == 2 && create.size() == 1 && import.size() == 1 && blur.size() == 1);
    // The EXPECT above only records the failure; this return keeps the indexing below from reading
    // past the end of a vector.
    if (divisor.size() != 2 || create.size() != 1 || import.size() != 1 || blur.size() != 1) return s;
    s.divisor = int16_t((divisor[0] << 8) | divisor[1]);
    s.createPreview = create[0];
    s.importPreview = import[0];
    s.blur = blur[0];
    const auto tours = childBytes(container, mfFourCC("Tour"));
    // Unlike the four children above, this one may be missing; a size other than 0 or 1 is
    // reported and then read as off.
    EXPECT_TRUE(tours.empty() || tours.size() == 1);
    s.tours = tours.size() == 1 ? tours[0] : 0;
    return s;
}

// Writes the compression component's atoms first and then 'PxFl' with the fields of Settings.
// There is no 'ISpe' child, as these tests leave the import file alone. The caller disposes of the
// container.
inline MfAtomContainer makeContainer(const Settings& s) {
    MfComponentInstance compressor = mf_open_default_component(mfFourCC("scdi"), mfFourCC("imag"));
    EXPECT_NE(compressor, nullptr);
    MfSpatialSettingsRecord spatial = s.spatial;
    EXPECT_EQ(mf_compression_dialog_set_info(compressor, mfFourCC("sptl"), &spatial), 0);
    MfAtomContainer container = nullptr;
    EXPECT_EQ(mf_compression_dialog_settings_to_container(compressor, &container), 0);
    mf_close_component(compressor);
    EXPECT_EQ(mf_insert_child_atom(container, 0, mfFourCC("PxFl"), 1, 0, 0, nullptr, nullptr), 0);
    const std::pair<const char*, std::vector<uint8_t>> children[] = {
        {"PRes", {uint8_t(uint16_t(s.divisor) >> 8), uint8_t(s.divisor)}},
        {"Prev", {s.createPreview}},
        {"IPre", {s.importPreview}},
        {"Blur", {s.blur}},
        {"Tour", {s.tours}},
    };
    for (const auto& child : children) {
        const char* t = child.first;
        // Leaves the child out when off, so the container has the same form as one the plug-in
        // writes.
        if (std::string(t) == "Tour" && s.tours == 0) continue;
        // Packs the four characters with the first in the highest byte: "PRes" becomes 0x50526573.
        // The uint8_t casts keep a negative char from spreading into the higher bytes.
        const MfFourCC type = (MfFourCC(uint8_t(t[0])) << 24) | (MfFourCC(uint8_t(t[1])) << 16) |
                              (MfFourCC(uint8_t(t[2])) << 8) | MfFourCC(uint8_t(t[3]));
        EXPECT_EQ(mf_insert_child_atom(container, settingsAtom(container), type, 1, 0, int32_t(child.second.size()),
                                       child.second.data(), nullptr),
                  0);
    }
    return container;
}

// The shared fixture's instance with the settings and dialog calls of these
// tests; the dialog script and display switch are reset after each.
class Plugin : public px::Plugin {
public:
    Plugin() : instance(px::Plugin::instance()) { EXPECT_TRUE(ok()) << message(); }
    // The script and the display switch are set through free functions and not on the instance, so
    // closing it would not reset them, and the next test would inherit them.
    ~Plugin() {
        close();
        movara::clearDialogScript();
        movara::setDialogDisplayDisabled(false);
    }
    // Replaces the instance's settings through selector 0x8D, usually as the known state a test
    // starts from.
    void restore(const Settings& s) {
        MfAtomContainer container = makeContainer(s);
        EXPECT_EQ(movara::callComponent(instance, 0x8D, {movara::componentSlot(container)}), 0);
        mf_dispose_atom_container(container);
    }
    Settings current() {
        MfAtomContainer container = nullptr;
        EXPECT_EQ(movara::callComponent(instance, 0x8C, {movara::componentSlot(&container)}), 0);
        // The failure is noted by the check above only if the selector returned an error; a null
        // container gives the default Settings.
        if (container == nullptr) return {};
        Settings s = readContainer(container);
        mf_dispose_atom_container(container);
        return s;
    }
    // Selector 0x86 with `canceled` preset to a value it must overwrite.
    int32_t showDialog(MfMovie movie, uint8_t* canceled) {
        *canceled = 0xAA;
        // The result and the cancel flag are separate outcomes: one is returned, the other is
        // written through the pointer. The movie is passed without a track, and both numbers
        // between them and the flag are 0.
        return movara::callComponent(
            instance, 0x86,
            {movara::componentSlot(movie), movara::componentSlot<MfTrack>(nullptr), movara::componentSlot<int32_t>(0),
             movara::componentSlot<int32_t>(0), movara::componentSlot(canceled)});
    }

    const MfComponentInstance instance;
};

// Sets only the item; the caller may fill in more, such as a file name, before adding the event to
// a script.
inline movara::ScriptedDialogEvent hitItem(int16_t item) {
    movara::ScriptedDialogEvent e;
    e.itemHit = item;
    return e;
}

// Hits item 1 and supplies the compression settings to go with it; `hasSettings` marks the record
// as filled in. The depth is fixed at 24, unlike the default of 0 in Settings, so it tells a
// chosen record from an untouched one.
inline movara::ScriptedDialogEvent chooseCompression(MfFourCC type, uint32_t quality) {
    movara::ScriptedDialogEvent e;
    e.itemHit = 1;
    e.hasSettings = true;
    e.settings = MfSpatialSettingsRecord{type, 0, 24, quality};
    return e;
}

}  // namespace dialogtest
