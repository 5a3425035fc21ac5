// The real PanovexFlattener.mvx, registered through the framework, and a
// fresh instance of it for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "movara/host/core.h"

inline std::string binPath(const std::string& name) { return std::string(PX_BIN_DIR) + "/" + name; }

inline MfComponent flattenerComponent() {
    static MfComponent component = [] {
        MfComponent c = nullptr;
        std::string message;
        EXPECT_TRUE(movara::registerComponentFile(binPath("PanovexFlattener.mvx"), &c, &message)) << message;
        return c;
    }();
    return component;
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        component = flattenerComponent();
        ASSERT_NE(component, nullptr);
        int32_t result = -1;
        instance = movara::openComponentInstance(component, &result);
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(result, 0);
    }
    void TearDown() override {
        if (instance) {
            EXPECT_EQ(movara::ops::mf_close_component(instance), 0);
        }
    }
    int32_t call(int16_t selector, std::initializer_list<uint64_t> slots = {}) {
        return movara::callComponent(instance, selector, slots);
    }

    MfComponent component = nullptr;
    MfComponentInstance instance = nullptr;
};

template <typename T>
uint64_t slot(T value) {
    return movara::componentSlot(value);
}
