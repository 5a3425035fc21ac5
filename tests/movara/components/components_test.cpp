// Components implemented inside the framework, and system attributes.
#include <gtest/gtest.h>

#include "movara/components/registry.h"
#include "movara/host/core.h"

using namespace movara::ops;

namespace {

// Counter's constructor raises this and its destructor lowers it, so a test can tell from outside
// when opening an instance builds an object and when closing destroys it.
int liveObjects = 0;

class Counter : public movara::components::InternalComponent {
public:
    Counter() { ++liveObjects; }
    ~Counter() override { --liveObjects; }
};

std::unique_ptr<movara::components::InternalComponent> makeCounter() { return std::make_unique<Counter>(); }

// The static local registers on the first call only, and later calls return the same component. A
// second registration would add another match of type tst1, and the search that continues after
// the first would no longer end in null.
MfComponent registerOnce() {
    static MfComponent c =
        movara::components::registerInternalComponent({mfFourCC("tst1"), mfFourCC("cntr"), mfFourCC("mvra"), 0x1000, 0},
                                                      "Counter", "Counts its objects", &makeCounter);
    return c;
}

}  // namespace

TEST(InternalComponents, FindOpenDescribeAndClose) {
    MfComponent c = registerOnce();
    ASSERT_NE(c, nullptr);
    struct Case {
        MfComponentDescription looking;
        bool found;
    };
    // Zero in a type field matches anything. The last field masks which flags count: with mask
    // 0x1000 the component's set flag equals the wanted 0x1000 in the second case but not the
    // wanted 0 in the third.
    const Case cases[] = {
        {{mfFourCC("tst1"), 0, 0, 0, 0}, true},
        {{mfFourCC("tst1"), mfFourCC("cntr"), mfFourCC("mvra"), 0x1000, 0x1000}, true},
        {{mfFourCC("tst1"), 0, 0, 0, 0x1000}, false},  // flag 0x1000 wanted clear
        {{mfFourCC("tst1"), mfFourCC("othr"), 0, 0, 0}, false},
    };
    // Comparing with c rather than null means a case marked false also passes if some other
    // component is found.
    for (const Case& k : cases) EXPECT_EQ(mf_find_next_component(nullptr, &k.looking) == c, k.found);
    MfComponentDescription any{mfFourCC("tst1"), 0, 0, 0, 0};
    EXPECT_EQ(mf_find_next_component(c, &any), nullptr);

    MfComponentDescription d{};
    MfHandle name = mf_new_handle(0);
    ASSERT_EQ(mf_get_component_info(c, &d, name, nullptr, nullptr), 0);
    EXPECT_EQ(d.componentSubType, mfFourCC("cntr"));
    // The name is a length byte followed by its characters, here 7 and "Counter"; the cast keeps a
    // length above 127 from turning negative.
    EXPECT_EQ(std::string(*name + 1, uint8_t((*name)[0])), "Counter");
    mf_dispose_handle(name);

    MfComponentInstance a = mf_open_default_component(mfFourCC("tst1"), mfFourCC("cntr"));
    MfComponentInstance b = mf_open_component(c);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(liveObjects, 2);
    EXPECT_NE(dynamic_cast<Counter*>(movara::components::internalObject(a)), nullptr);
    EXPECT_NE(movara::components::internalObject(a), movara::components::internalObject(b));
    int storage = 0;
    mf_set_instance_storage(a, &storage);
    EXPECT_EQ(mf_get_instance_storage(a), &storage);
    EXPECT_EQ(movara::callComponent(a, -4, {}), int32_t(0x80008002u));  // no entry point to call
    EXPECT_EQ(mf_close_component(a), 0);
    EXPECT_EQ(liveObjects, 1);
    // The closed instance is still passed in as a value, and must give null rather than the
    // destroyed object.
    EXPECT_EQ(movara::components::internalObject(a), nullptr);
    EXPECT_EQ(mf_close_component(a), kMfBadComponentInstance);  // already closed
    EXPECT_EQ(mf_close_component(b), 0);
    EXPECT_EQ(liveObjects, 0);
    EXPECT_EQ(mf_open_default_component(mfFourCC("tst1"), mfFourCC("none")), nullptr);
    EXPECT_EQ(mf_open_component_resource_file(b), -1);
    EXPECT_EQ(mf_resource_error(), kMfBadComponentInstance);
}

TEST(SystemAttributes, KnownAndUnknownSelectors) {
    struct Case {
        MfFourCC selector;
        MfResult result;
        int32_t value;
    };
    const Case cases[] = {
        {mfFourCC("sysv"), 0, 0x0A40}, {mfFourCC("gv  "), 0, 0x0200}, {mfFourCC("what"), kMfUnknownAttribute, 0}};
    for (const Case& c : cases) {
        // Starting from -1 shows that an unknown selector still stores 0 as well as returning its
        // error.
        int32_t value = -1;
        EXPECT_EQ(mf_query_system_attribute(c.selector, &value), c.result);
        EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(mf_query_system_attribute(mfFourCC("sysv"), nullptr), kMfParamErr);
}
