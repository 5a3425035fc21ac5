// Saving and restoring the plug-in's settings through selectors 0x8C and 0x8D
// of the real PanovexFlattener.mvx.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "movara/framework.h"
#include "movara/host/core.h"
#include "support/fixtures.h"

using namespace movara::ops;

namespace {

constexpr int16_t kGetSettings = 0x8C;
constexpr int16_t kSetSettings = 0x8D;
// Selects the MfSpatialSettingsRecord in the calls that set or read the compression component's
// info.
constexpr MfFourCC kSpatial = mfFourCC("sptl");

// Everything the settings container carries, as the test sees it.
struct Settings {
    // These initial values double as the expected defaults: tests compare a plain Settings with
    // what the plug-in hands out, so changing one here changes what they demand.
    MfSpatialSettingsRecord spatial{mfFourCC("jpeg"), 0, 0, 256};
    int16_t divisor = 4;
    int16_t volume = 0;
    int32_t directory = 0;
    // At most 255 bytes, because the container gives the name's length a single byte.
    std::string name;
    uint8_t createPreview = 1, importPreview = 0, blur = 1;
};

// Compares field by field, so padding bytes in the record cannot make two equal settings differ.
bool operator==(const MfSpatialSettingsRecord& a, const MfSpatialSettingsRecord& b) {
    return a.codecType == b.codecType && a.codec == b.codec && a.depth == b.depth &&
           a.spatialQuality == b.spatialQuality;
}

// The shared fixture's instance with the two settings selectors.
class Plugin : public px::Plugin {
public:
    // The member hides the base class's instance() method, hence the qualified call. The check is
    // an EXPECT because an ASSERT returns from the function, which a constructor does not allow;
    // construction therefore goes on after a failure.
    Plugin() : instance(px::Plugin::instance()) { EXPECT_TRUE(ok()) << message(); }
    // Passes the container itself and returns the selector's result. The tests still own the
    // container afterwards and dispose of it.
    int32_t set(MfAtomContainer container) {
        return movara::callComponent(instance, kSetSettings, {movara::componentSlot(container)});
    }
    // The instance's container; the caller disposes of it.
    MfAtomContainer get(int32_t* result) {
        // Starts as null so that a call that hands nothing out can be told apart; currentSettings
        // checks for it.
        MfAtomContainer container = nullptr;
        *result = movara::callComponent(instance, kGetSettings, {movara::componentSlot(&container)});
        return container;
    }

    const MfComponentInstance instance;
};

// The caller closes the returned component. Each user opens one of its own, so no compression
// settings carry over from one helper call to the next.
MfComponentInstance openCompressor() {
    MfComponentInstance compressor = mf_open_default_component(mfFourCC("scdi"), mfFourCC("imag"));
    EXPECT_NE(compressor, nullptr);
    return compressor;
}

// Searches under parent 0, the level at which makeContainer inserts 'PxFl'.
MfAtom settingsAtom(MfAtomContainer container) {
    return mf_find_child_atom(container, 0, mfFourCC("PxFl"), 1, nullptr);
}

// Copies the data of one 'PxFl' child. An absent child, a failed read and a child without data all
// give an empty vector, so tests can compare with {} to check that nothing was stored.
std::vector<uint8_t> childBytes(MfAtomContainer container, MfFourCC type) {
    MfAtom atom = mf_find_child_atom(container, settingsAtom(container), type, 1, nullptr);
    if (atom == 0) return {};
    int32_t size = 0;
    void* data = nullptr;
    if (mf_get_atom_data_pointer(container, atom, &size, &data) != 0) return {};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // A copy, so the result stays usable after the container is disposed of.
    return std::vector<uint8_t>(p, p + size);
}

// A container in the layout the plug-in writes: the compression component's
// atoms, then 'PxFl' with its children. `edit` may change the children's bytes
// (an empty vector leaves the child out).
MfAtomContainer makeContainer(const Settings& s,
                              const std::function<void(MfFourCC, std::vector<uint8_t>&)>& edit = nullptr) {
    // The compression component creates the container and the plug-in's atoms are added to it
    // afterwards, so this order has to stay. The caller disposes of the result.
    MfComponentInstance compressor = openCompressor();
    // The call takes a pointer to a record that is not const, and s is const, so it gets a copy.
    MfSpatialSettingsRecord spatial = s.spatial;
    EXPECT_EQ(mf_compression_dialog_set_info(compressor, kSpatial, &spatial), 0);
    MfAtomContainer container = nullptr;
    EXPECT_EQ(mf_compression_dialog_settings_to_container(compressor, &container), 0);
    mf_close_component(compressor);
    // 'PxFl' carries no data of its own (size 0, null pointer); it exists only as the parent of
    // the children inserted below.
    EXPECT_EQ(mf_insert_child_atom(container, 0, mfFourCC("PxFl"), 1, 0, 0, nullptr, nullptr), 0);

    // 'ISpe' is 262 bytes: 2 for the volume, 4 for the directory, 1 for the name's length and 255
    // for the name. Zero filling gives the unused end of the name a fixed content.
    std::vector<uint8_t> file(262, 0);
    // High byte first. The cast to unsigned keeps the bit pattern of negative numbers: -3 is
    // 0xFFFD and becomes FF FD.
    file[0] = uint8_t(uint16_t(s.volume) >> 8);
    file[1] = uint8_t(s.volume);
    // The shifts are 24, 16, 8 and 0, so 0x01020304 is written as 01 02 03 04.
    for (int i = 0; i < 4; ++i) file[2 + i] = uint8_t(uint32_t(s.directory) >> (24 - 8 * i));
    file[6] = uint8_t(s.name.size());
    // The copy starts at byte 7 and is not bounded here; a name of up to 255 bytes ends within the
    // 262.
    std::memcpy(&file[7], s.name.data(), s.name.size());
    const std::pair<MfFourCC, std::vector<uint8_t>> children[] = {
        {mfFourCC("PRes"), {uint8_t(uint16_t(s.divisor) >> 8), uint8_t(s.divisor)}},
        {mfFourCC("ISpe"), file},
        {mfFourCC("Prev"), {s.createPreview}},
        {mfFourCC("IPre"), {s.importPreview}},
        {mfFourCC("Blur"), {s.blur}},
    };
    // Iterates by value because the table is const and `edit` needs bytes it can change.
    for (auto child : children) {
        // Has to run before the check for empty data, since emptying the vector is how `edit`
        // removes a child.
        if (edit) edit(child.first, child.second);
        if (child.second.empty()) continue;
        // The length comes from the vector after `edit`, so a child of the wrong size is stored
        // with exactly that size.
        EXPECT_EQ(mf_insert_child_atom(container, settingsAtom(container), child.first, 1, 0,
                                       int32_t(child.second.size()), child.second.data(), nullptr),
                  0);
    }
    return container;
}

// Reads back what a container returned by the plug-in holds.
Settings readContainer(MfAtomContainer container) {
    // Starts from the defaults; when a child has the wrong size, the early return below leaves all
    // but the compression record at them.
    Settings s;
    MfComponentInstance compressor = openCompressor();
    // The component is given the whole container, 'PxFl' included, and the record is then asked
    // from it rather than parsed from its atoms here.
    EXPECT_EQ(mf_compression_dialog_settings_from_container(compressor, container), 0);
    EXPECT_EQ(mf_compression_dialog_get_info(compressor, kSpatial, &s.spatial), 0);
    mf_close_component(compressor);

    const std::vector<uint8_t> divisor = childBytes(container, mfFourCC("PRes"));
    const std::vector<uint8_t> file = childBytes(container, mfFourCC("ISpe"));
    const std::vector<uint8_t> create = childBytes(container, mfFourCC("Prev"));
    const std::vector<uint8_t> import = childBytes(container, mfFourCC("IPre"));
    const std::vector<uint8_t> blur = childBytes(container, mfFourCC("Blur"));
    // These checks report each wrong size separately, but an EXPECT does not stop the function.
    EXPECT_EQ(divisor.size(), 2u);
    EXPECT_EQ(file.size(), 262u);
    EXPECT_EQ(create.size(), 1u);
    EXPECT_EQ(import.size(), 1u);
    EXPECT_EQ(blur.size(), 1u);
    // Leaves before the indexing below, which would otherwise read past the end of a short or
    // empty vector.
    if (divisor.size() != 2 || file.size() != 262 || create.size() != 1 || import.size() != 1 || blur.size() != 1)
        return s;
    // Undoes the big-endian split: 00 02 gives 2. The cast to int16_t brings back the sign for the
    // volume, where FF FD gives -3.
    s.divisor = int16_t((divisor[0] << 8) | divisor[1]);
    s.volume = int16_t((file[0] << 8) | file[1]);
    // Each shifted byte is widened to uint32_t first, so a top byte of 0x80 or more is not shifted
    // into the sign bit of an int.
    s.directory = int32_t((uint32_t(file[2]) << 24) | (uint32_t(file[3]) << 16) | (uint32_t(file[4]) << 8) | file[5]);
    // Byte 6 is the length. Its largest value, 255, ends at byte 262, so the read stays inside the
    // vector whatever the plug-in stored.
    s.name.assign(reinterpret_cast<const char*>(&file[7]), file[6]);
    s.createPreview = create[0];
    s.importPreview = import[0];
    s.blur = blur[0];
    return s;
}

// The record is compared as a whole, so its fields are printed in hexadecimal on failure; the
// other fields get a check each and name themselves.
void expectSettings(const Settings& actual, const Settings& expected) {
    EXPECT_TRUE(actual.spatial == expected.spatial)
        << std::hex << actual.spatial.codecType << " " << actual.spatial.codec << " " << actual.spatial.depth << " "
        << actual.spatial.spatialQuality;
    EXPECT_EQ(actual.divisor, expected.divisor);
    EXPECT_EQ(actual.volume, expected.volume);
    EXPECT_EQ(actual.directory, expected.directory);
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.createPreview, expected.createPreview);
    EXPECT_EQ(actual.importPreview, expected.importPreview);
    EXPECT_EQ(actual.blur, expected.blur);
}

// Reads the settings through a container that it fetches, decodes and disposes of, so callers have
// nothing to release.
Settings currentSettings(Plugin& plugin) {
    int32_t result = -1;
    MfAtomContainer container = plugin.get(&result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(container, nullptr);
    // Decoding a null container is avoided; the failure is already recorded by the check above.
    if (container == nullptr) return {};
    Settings s = readContainer(container);
    mf_dispose_atom_container(container);
    return s;
}

// Every field away from its default.
Settings unusualSettings() {
    Settings s;
    // Four-character codes need all four characters, so 'png ' ends in a space. The quality 0x300
    // is 768, against the default 256.
    s.spatial = {mfFourCC("png "), 0, 32, 0x300};
    s.divisor = 2;
    // Negative, so that a lost sign or swapped bytes would show.
    s.volume = -3;
    // Four different bytes, so that any change in their order alters the value.
    s.directory = 0x01020304;
    s.name = "pano preview.png";
    s.createPreview = 0;
    s.importPreview = 1;
    s.blur = 0;
    return s;
}

// Goes round twice: first a container built by the test, then the one the plug-in writes. The
// second pass checks that the plug-in can read its own output and not just the layout of
// makeContainer.
TEST(SettingsContainer, RoundTripRestoresEveryField) {
    Plugin first;
    MfAtomContainer container = makeContainer(unusualSettings());
    EXPECT_EQ(first.set(container), 0);
    // Disposed of before the settings are read back, so the plug-in must not depend on the
    // container after the call.
    mf_dispose_atom_container(container);
    expectSettings(currentSettings(first), unusualSettings());

    // The plug-in's own container, handed to a fresh instance, restores the same.
    int32_t result = -1;
    MfAtomContainer saved = first.get(&result);
    ASSERT_EQ(result, 0);
    // Numbers are stored big-endian.
    EXPECT_EQ(childBytes(saved, mfFourCC("PRes")), (std::vector<uint8_t>{0x00, 0x02}));
    const std::vector<uint8_t> file = childBytes(saved, mfFourCC("ISpe"));
    // An ASSERT, because the range of six bytes taken next needs a vector of at least that length.
    ASSERT_EQ(file.size(), 262u);
    // The volume -3 gives FF FD, followed by the four directory bytes in order.
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 6),
              (std::vector<uint8_t>{0xFF, 0xFD, 0x01, 0x02, 0x03, 0x04}));
    // A new instance has never seen these settings, so what it reports can only come from the
    // saved container.
    Plugin second;
    EXPECT_EQ(second.set(saved), 0);
    mf_dispose_atom_container(saved);
    expectSettings(currentSettings(second), unusualSettings());
}

TEST(SettingsContainer, EmptyContainerGivesDefaults) {
    Plugin plugin;
    // Restoring other settings first matters: on a fresh instance, defaults afterwards would not
    // show that the empty container had reset anything.
    MfAtomContainer container = makeContainer(unusualSettings());
    ASSERT_EQ(plugin.set(container), 0);
    mf_dispose_atom_container(container);

    MfAtomContainer empty = nullptr;
    ASSERT_EQ(mf_new_atom_container(&empty), 0);
    const int32_t result = plugin.set(empty);
    mf_dispose_atom_container(empty);
    // 0 when the compression component refuses the container, else what it
    // says when asked for its record.
    MfComponentInstance compressor = openCompressor();
    // A second empty container, as the first is already disposed of. It is run through the
    // compression component directly to learn which result to expect from the plug-in.
    MfAtomContainer probe = nullptr;
    ASSERT_EQ(mf_new_atom_container(&probe), 0);
    int32_t expectedResult = 0;
    if (mf_compression_dialog_settings_from_container(compressor, probe) == 0) {
        // Only the result of the call counts here; the record's content is not looked at.
        MfSpatialSettingsRecord record;
        expectedResult = mf_compression_dialog_get_info(compressor, kSpatial, &record);
    }
    mf_dispose_atom_container(probe);
    mf_close_component(compressor);
    EXPECT_EQ(result, expectedResult);

    Settings expected;  // the defaults, with the import file's volume and directory kept
    // Volume and directory stay at -3 and 0x01020304 from the first container, while the name
    // becomes empty again.
    expected.volume = unusualSettings().volume;
    expected.directory = unusualSettings().directory;
    expectSettings(currentSettings(plugin), expected);
}

// Each case spoils one child and leaves the others intact, so it also checks that one bad child
// does not disturb its neighbours.
TEST(SettingsContainer, MissingOrWronglySizedChildrenFallBackToDefaults) {
    struct Case {
        const char* name;
        MfFourCC child;
        std::vector<uint8_t> bytes;  // replaces the child's data; empty leaves it out
        std::function<void(Settings&)> expect;
    };
    // The bytes are chosen so that reading them anyway would show: a 4-byte 'PRes' ending in 2
    // must still give 4, and two zero bytes in 'Prev' must give 1. The short 'ISpe' is all zeros,
    // yet only the name is cleared; volume and directory keep the values restored before it.
    const Case cases[] = {
        {"4-byte PRes", mfFourCC("PRes"), {0, 0, 0, 2}, [](Settings& s) { s.divisor = 4; }},
        {"missing PRes", mfFourCC("PRes"), {}, [](Settings& s) { s.divisor = 4; }},
        {"missing Blur", mfFourCC("Blur"), {}, [](Settings& s) { s.blur = 1; }},
        {"2-byte Prev", mfFourCC("Prev"), {0, 0}, [](Settings& s) { s.createPreview = 1; }},
        {"missing IPre", mfFourCC("IPre"), {}, [](Settings& s) { s.importPreview = 0; }},
        {"short ISpe", mfFourCC("ISpe"), std::vector<uint8_t>(261, 0), [](Settings& s) { s.name.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new instance for each case, so no case starts from the result of another.
        Plugin plugin;
        // Start from settings that differ from the defaults everywhere.
        MfAtomContainer before = makeContainer(unusualSettings());
        ASSERT_EQ(plugin.set(before), 0);
        mf_dispose_atom_container(before);

        // Replaces the bytes of the one child under test; the empty vector of the "missing" cases
        // makes makeContainer leave it out.
        MfAtomContainer container = makeContainer(unusualSettings(), [&](MfFourCC type, std::vector<uint8_t>& bytes) {
            if (type == c.child) bytes = c.bytes;
        });
        EXPECT_EQ(plugin.set(container), 0);
        mf_dispose_atom_container(container);

        Settings expected = unusualSettings();
        // The case changes only the field that falls back, so every other field is still expected
        // at its unusual value.
        c.expect(expected);
        expectSettings(currentSettings(plugin), expected);
    }
}

TEST(SettingsContainer, ContainerWithoutOwnAtomsKeepsCompressionAndResetsTheRest) {
    // Only the compression component's atoms: the compression fields come from
    // them, everything else from the defaults.
    Plugin plugin;
    MfAtomContainer before = makeContainer(unusualSettings());
    ASSERT_EQ(plugin.set(before), 0);
    mf_dispose_atom_container(before);

    MfComponentInstance compressor = openCompressor();
    // Type and quality differ from both the defaults and the earlier settings, so the result shows
    // which container they were taken from.
    MfSpatialSettingsRecord spatial{mfFourCC("raw "), 0, 32, 0x200};
    ASSERT_EQ(mf_compression_dialog_set_info(compressor, kSpatial, &spatial), 0);
    MfAtomContainer container = nullptr;
    ASSERT_EQ(mf_compression_dialog_settings_to_container(compressor, &container), 0);
    mf_close_component(compressor);
    EXPECT_EQ(plugin.set(container), 0);
    mf_dispose_atom_container(container);

    Settings expected;
    // The record as set on the component, on top of the defaults for the rest.
    expected.spatial = spatial;
    expected.volume = unusualSettings().volume;
    expected.directory = unusualSettings().directory;
    expectSettings(currentSettings(plugin), expected);
}

}  // namespace

// The switches a host asks for, each stored (1 byte) only when on, so that the
// settings of every other host stay as they were; absent or of another size,
// off: 'Tour' flattens tours, 'FPrg' reports progress between the steps.
TEST(SettingsContainer, SwitchesAreStoredOnlyWhenOn) {
    // `stored` goes into the first container; `handedOut` is what both saves must contain, with an
    // empty vector standing for no child.
    struct Case {
        const char* name;
        std::vector<uint8_t> stored;  // empty: no child
        std::vector<uint8_t> handedOut;
    };
    const Case cases[] = {
        {"absent stays absent", {}, {}},
        {"on is kept", {1}, {1}},
        {"off is not written", {0}, {}},
        {"another size is off", {1, 1}, {}},
    };
    struct Switch {
        const char* name;
        MfFourCC atom;
    };
    // Both switches follow the same rules, so they share one table and run through it in turn.
    for (const Switch& s : {Switch{"Tour", mfFourCC("Tour")}, Switch{"FPrg", mfFourCC("FPrg")}}) {
        const MfFourCC atom = s.atom;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(s.name) + ": " + c.name);
            MfAtomContainer container = makeContainer(Settings());
            // An empty vector means that the child is not inserted at all, which is different from
            // inserting one that holds 0.
            if (!c.stored.empty()) {
                ASSERT_EQ(mf_insert_child_atom(container, settingsAtom(container), atom, 1, 0, int32_t(c.stored.size()),
                                               c.stored.data(), nullptr),
                          0);
            }
            Plugin first;
            EXPECT_EQ(first.set(container), 0);
            mf_dispose_atom_container(container);
            int32_t result = -1;
            MfAtomContainer saved = first.get(&result);
            ASSERT_EQ(result, 0);
            // childBytes gives an empty vector for an absent child, so a stored 0 must come back
            // as {} and not as {0}.
            EXPECT_EQ(childBytes(saved, atom), c.handedOut);
            // What was handed out restores to the same.
            Plugin second;
            EXPECT_EQ(second.set(saved), 0);
            mf_dispose_atom_container(saved);
            // The second save shows that a switch neither gets lost nor turns on when the
            // plug-in's own container is restored.
            MfAtomContainer again = second.get(&result);
            ASSERT_EQ(result, 0);
            EXPECT_EQ(childBytes(again, atom), c.handedOut);
            mf_dispose_atom_container(again);
        }
    }
}

namespace {

// The tile order ('TOrd', 1 byte): absent means hot-spot tiles first, so
// every container from before it keeps its meaning, and the plug-in writes
// it only for the view order.
TEST(SettingsContainer, TheTileOrderIsKeptOnlyWhenItIsTheViewOrder) {
    Plugin plugin;
    int32_t result = -1;
    // Taken from an instance on which nothing has been restored yet.
    MfAtomContainer defaults = plugin.get(&result);
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(childBytes(defaults, mfFourCC("TOrd")).empty());

    // The default container with the view order added, restored and saved again.
    const MfAtom parent = mf_find_child_atom(defaults, 0, mfFourCC("PxFl"), 1, nullptr);
    ASSERT_NE(parent, 0);
    const uint8_t view = 1;
    // Adds the child to the plug-in's own container, so the tile order is the only thing that
    // changes between the two saves.
    ASSERT_EQ(mf_insert_child_atom(defaults, parent, mfFourCC("TOrd"), 1, 0, 1, &view, nullptr), 0);
    EXPECT_EQ(plugin.set(defaults), 0);
    mf_dispose_atom_container(defaults);
    MfAtomContainer saved = plugin.get(&result);
    ASSERT_EQ(result, 0);
    // The view order is the value 1, and it has to survive the restore as a single byte.
    EXPECT_EQ(childBytes(saved, mfFourCC("TOrd")), (std::vector<uint8_t>{1}));

    // A container without it sets the order back to the default.
    MfAtomContainer plain = makeContainer(Settings{});
    EXPECT_EQ(plugin.set(plain), 0);
    mf_dispose_atom_container(plain);
    // Released before the variable is reused for the next container, which would otherwise lose
    // the only handle to it.
    mf_dispose_atom_container(saved);
    saved = plugin.get(&result);
    EXPECT_TRUE(childBytes(saved, mfFourCC("TOrd")).empty());
    mf_dispose_atom_container(saved);
}

}  // namespace
