// The plug-in as the framework loads it, driven through its entry point.
#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "component/instance_state.h"
#include "panovex/component_calls.h"
#include "plugin_fixture.h"

using namespace movara::ops;

namespace {
// Exercises a registered plug-in from outside, first through the framework's calls on an open
// instance and then by handing parameter blocks straight to the module's dispatch function. The
// checks cover the registration record, the set of selectors, the defaults of a new instance and
// the refusal of wrongly sized blocks. Tests that must show nothing changed copy the instance's
// storage, make the call and compare bytes. The direct calls need the module registered
// beforehand, because its entry point is looked up only in an already loaded copy.
constexpr int32_t kNotImplemented = int32_t(0x80008002u);

// Only its address matters: the tests store it and compare it, and none of them provokes a call.
// Its signature has to stay that of ProgressProc for the comparison to compile.
int16_t stubProgress(MfMovie, int16_t, int16_t, MfFixed, int32_t) { return 0; }

// The plug-in's entry point, looked up in the already loaded module.
MfComponentEntry entryPoint() {
    // RTLD_NOLOAD gives a handle only when the module is already resident, so flattenerComponent()
    // must have run first. It also ensures the address belongs to the copy the framework uses.
    void* module = dlopen(binPath("PanovexFlattener.mvx").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(module, nullptr);
    auto entry = reinterpret_cast<MfComponentEntry>(dlsym(module, "PanovexFlattenerComponentDispatch"));
    // Gives back only the reference taken above. The returned pointer stays valid because the
    // framework's own load keeps the module mapped.
    dlclose(module);
    return entry;
}
}  // namespace

TEST_F(PluginTest, RegistrationRecord) {
    MfComponentDescription d{};
    MfHandle name = mf_new_handle(0), info = mf_new_handle(0);
    ASSERT_EQ(mf_get_component_info(component, &d, name, info, nullptr), 0);
    EXPECT_EQ(d.componentType, mfFourCC("spit"));
    EXPECT_EQ(d.componentSubType, mfFourCC("MooV"));
    EXPECT_EQ(d.componentManufacturer, mfFourCC("pxfl"));
    EXPECT_EQ(d.componentFlags, 0x00090030u);
    // The text is length-prefixed: byte 0 holds the count, here 25, and the characters follow
    // without a terminator. The uint8_t cast keeps a count above 127 from turning negative.
    EXPECT_EQ(std::string(*name + 1, uint8_t((*name)[0])), "Streaming Movara VR Movie");
    EXPECT_EQ(std::string(*info + 1, uint8_t((*info)[0])), "Flattens Panovex Movies for streaming");
    mf_dispose_handle(name);
    mf_dispose_handle(info);

    std::vector<uint8_t> version;
    ASSERT_TRUE(movara::componentResource(component, mfFourCC("vers"), 1, &version));
    // The resource is compared whole, so it must be exactly these five characters, with no length
    // byte or terminator.
    EXPECT_EQ(std::string(version.begin(), version.end()), "1.0b1");

    // Found by its description, with zero fields matching anything and flags under the mask.
    struct Case {
        MfComponentDescription looking;
        bool found;
    };
    // The registered flags are 0x00090030. Under the mask 0xF0 they leave 0x30, so the second row
    // matches and the third, asking for 0x40, does not. A mask of 0 leaves the flags out of the
    // comparison.
    const Case cases[] = {
        {{mfFourCC("spit"), mfFourCC("MooV"), mfFourCC("pxfl"), 0, 0}, true},
        {{mfFourCC("spit"), 0, mfFourCC("pxfl"), 0x00000030, 0x000000F0}, true},
        {{mfFourCC("spit"), 0, mfFourCC("pxfl"), 0x00000040, 0x000000F0}, false},
        {{mfFourCC("spit"), mfFourCC("MooV"), mfFourCC("nope"), 0, 0}, false},
    };
    for (const Case& c : cases) {
        bool found = false;
        // Other registered components may fit the same description, so the walk passes each result
        // back as the cursor and asks whether ours is among them, not whether it comes first.
        for (MfComponent it = mf_find_next_component(nullptr, &c.looking); it;
             it = mf_find_next_component(it, &c.looking))
            found = found || it == component;
        EXPECT_EQ(found, c.found) << std::hex << c.looking.componentFlags;
    }
    // Registering the same file again gives the same component.
    MfComponent again = nullptr;
    std::string message;
    EXPECT_TRUE(movara::registerComponentFile(binPath("PanovexFlattener.mvx"), &again, &message));
    EXPECT_EQ(again, component);
}

TEST_F(PluginTest, SelectorTable) {
    const int16_t implemented[] = {-4, -3, -2, -1, 0x81, 0x84, 0x86, 0x88, 0x8B, 0x8C, 0x8D, 0x8E, 0x90, 0x91};
    // Picked around the implemented ones: the values just below -4, the gaps between 0x81 and
    // 0x91, the next value 0x92, and both ends of the 16-bit range.
    const int16_t missing[] = {-32768, -7,   -6,   -5,   0,    0x7F,  0x80,  0x82,  0x83,  0x85,  0x87,
                               0x89,   0x8A, 0x8F, 0x92, 0xFF, 0x100, 0x101, 0x102, 0x17F, 0x180, 0x7FFF};
    for (int16_t s : implemented) EXPECT_EQ(call(-3, {slot(s)}), 1) << std::hex << s;
    for (int16_t s : missing) {
        EXPECT_EQ(call(-3, {slot(s)}), 0) << std::hex << s;
        EXPECT_EQ(call(s, {}), kNotImplemented) << std::hex << s;
        // An unknown selector gives the same answer with or without parameters, so it is never
        // reported as a parameter error.
        EXPECT_EQ(call(s, {1, 2, 3}), kNotImplemented) << std::hex << s;
    }
}

TEST_F(PluginTest, SmallSelectors) {
    EXPECT_EQ(call(-4), 0x00010002);
    EXPECT_EQ(call(0x88, {1, 2, 3, 4, 5, 6}), 0);

    MfFourCC extension = 0;
    EXPECT_EQ(call(0x8E, {slot(&extension)}), 0);
    // Taking the code apart from its high byte down makes the comparison independent of the host's
    // byte order. The trailing space is part of the code.
    uint8_t bytes[4] = {uint8_t(extension >> 24), uint8_t(extension >> 16), uint8_t(extension >> 8),
                        uint8_t(extension)};
    EXPECT_EQ(std::memcmp(bytes, "mov ", 4), 0);

    // Starts non-zero so that the zero below proves the handler wrote it.
    MfFourCC mediaType = mfFourCC("xxxx");
    EXPECT_EQ(call(0x90, {slot(&mediaType)}), 0);
    EXPECT_EQ(mediaType, 0u);
}

TEST_F(PluginTest, OpenFillsDefaultsAndProgressProcIsStored) {
    // This is the live record, not a copy, so what later calls store shows through the same
    // pointer.
    auto* globals = static_cast<InstanceState*>(mf_get_instance_storage(instance));
    ASSERT_NE(globals, nullptr);
    EXPECT_EQ(globals->self, instance);
    EXPECT_EQ(globals->progressProc, nullptr);
    EXPECT_EQ(globals->progressRefCon, 0);
    const PreviewSettings p = globals->previewSettings;  // packed: compare copies of its fields
    struct Field {
        const char* name;
        // 64 bits hold both the unsigned four-character codes and the signed fields, so one table
        // can compare them all.
        int64_t value, expected;
    };
    const Field fields[] = {
        {"codecType", p.spatial.codecType, mfFourCC("jpeg")},
        {"codec", p.spatial.codec, 0},
        {"depth", p.spatial.depth, 0},
        {"spatialQuality", p.spatial.spatialQuality, 256},
        {"resolutionDivisor", p.resolutionDivisor, 4},
        {"importFile name length", p.importFile.name[0], 0},
        {"importFile volume", p.importFile.vRefNum, 0},
        {"importFile directory", p.importFile.parID, 0},
        {"createPreview", p.createPreview, 1},
        {"importPreview", p.importPreview, 0},
        {"blur", p.blur, 1},
    };
    for (const Field& f : fields) EXPECT_EQ(f.value, f.expected) << f.name;

    InstanceState before = *globals;
    EXPECT_EQ(call(0x88, {9, 9, 9, 9, 9, 9}), 0);  // changes nothing
    EXPECT_EQ(std::memcmp(&before, globals, sizeof before), 0);

    // The negative value checks that the sign survives the trip through a 64-bit slot.
    EXPECT_EQ(call(0x84, {slot(&stubProgress), slot(int32_t(-7))}), 0);
    EXPECT_EQ(globals->progressProc, &stubProgress);
    EXPECT_EQ(globals->progressRefCon, -7);
    EXPECT_EQ(call(0x84, {slot(static_cast<ProgressProc>(nullptr)), 0}), 0);
    EXPECT_EQ(globals->progressProc, nullptr);

    // A second instance has its own record.
    MfComponentInstance other = movara::openComponentInstance(component);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(mf_get_instance_storage(other), globals);
    EXPECT_EQ(mf_close_component(other), 0);
    EXPECT_EQ(mf_get_instance_storage(other), nullptr);  // gone with the instance
}

TEST_F(PluginTest, WrongParameterSizesAreRefused) {
    struct Case {
        int16_t selector;
        std::vector<uint64_t> slots;
    };
    MfFourCC code = 0;
    // The calls take these counts: -4 none, -3 one, 0x84 two, 0x88 six, 0x8E and 0x90 one. The
    // rows for them are one slot short or one over.
    const Case cases[] = {
        {-4, {1}},         {-3, {}},
        {-3, {1, 2}},      {0x84, {1}},
        {0x84, {1, 2, 3}}, {0x88, {1, 2, 3, 4, 5}},
        {0x8E, {}},        {0x90, {slot(&code), 0}},
        {0x91, {1, 2}},
    };
    for (const Case& c : cases) {
        auto* globals = static_cast<InstanceState*>(mf_get_instance_storage(instance));
        InstanceState before = *globals;
        int32_t r = 0;
        // call() takes an initializer list, which cannot be built from a vector, so each length is
        // spelled out. The default branch reads five elements; a row with four, or more than five,
        // needs its own case.
        switch (c.slots.size()) {
            case 0:
                r = call(c.selector, {});
                break;
            case 1:
                r = call(c.selector, {c.slots[0]});
                break;
            case 2:
                r = call(c.selector, {c.slots[0], c.slots[1]});
                break;
            case 3:
                r = call(c.selector, {c.slots[0], c.slots[1], c.slots[2]});
                break;
            default:
                r = call(c.selector, {c.slots[0], c.slots[1], c.slots[2], c.slots[3], c.slots[4]});
                break;
        }
        EXPECT_EQ(r, kMfParamErr) << std::hex << c.selector << " with " << c.slots.size();
        EXPECT_EQ(std::memcmp(&before, globals, sizeof before), 0);
    }
}

TEST(PluginEntry, CloseWithoutStorageDoesNothing) {
    // This test runs without the fixture, so it has to load the module itself before entryPoint()
    // can find it.
    ASSERT_NE(flattenerComponent(), nullptr);
    MfComponentEntry entry = entryPoint();
    ASSERT_NE(entry, nullptr);
    // An array of uint64_t gives the block 8-byte alignment and zeroes the one slot that paramSize
    // announces.
    uint64_t block[2] = {};
    auto* params = reinterpret_cast<MfComponentParams*>(block);
    params->what = -2;
    params->paramSize = 8;
    EXPECT_EQ(entry(params, nullptr), 0);
}

// Every call the seam declares (panovex/component_calls.def, which the host
// calls through) is implemented by the plug-in as loaded, and its handler
// takes exactly the declared parameters: a block with one slot more or one
// less is refused before the handler runs.
template <typename Signature>
struct ParameterCount;
// Matches a function type and counts its parameter pack. The primary template has no definition,
// so a declared call that does not return int32_t stops the build.
template <typename... P>
struct ParameterCount<int32_t(P...)> {
    static constexpr size_t value = sizeof...(P);
};

TEST_F(PluginTest, DeclaredCallsTakeTheirDeclaredParameters) {
    struct Declared {
        const char* name;
        int16_t selector;
        size_t parameters;
    };
    // Each PX_CALL line of the included list expands to one row, so a call added there is tested
    // without touching this file.
    const Declared declared[] = {
#define PX_CALL(number, name, handler, parameters, layout, note) \
    {#name, panovex::calls::name::selector, ParameterCount<panovex::calls::name::Signature>::value},
#include "panovex/component_calls.def"
    };
    MfComponentEntry entry = entryPoint();
    ASSERT_NE(entry, nullptr);
    for (const Declared& d : declared) {
        EXPECT_EQ(call(-3, {slot(d.selector)}), 1) << d.name;
        // Six parameters are tried with 7 and 5 slots. With none there is no smaller count, so 1
        // and 2 are tried.
        for (size_t slots : {d.parameters + 1, d.parameters == 0 ? size_t(2) : d.parameters - 1}) {
            uint64_t block[16] = {};
            auto* params = reinterpret_cast<MfComponentParams*>(block);
            params->what = d.selector;
            // The size is in bytes and must fit in 8 bits: 7 slots give 56, and 31 slots would be
            // the limit.
            params->paramSize = uint8_t(8 * slots);
            EXPECT_EQ(entry(params, nullptr), kMfParamErr) << d.name << " with " << slots << " slots";
        }
    }
}
