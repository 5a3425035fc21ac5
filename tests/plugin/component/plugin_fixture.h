// The real PanovexFlattener.mvx, registered through the framework, and a
// fresh instance of it for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "movara/host/core.h"
#include "support/fixtures.h"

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

// A fresh instance of the shared fixture (px::Plugin) for each test.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(flattenerComponent(), nullptr);
        plugin = std::make_unique<px::Plugin>();
        ASSERT_TRUE(plugin->ok()) << plugin->message();
        component = plugin->component();
        instance = plugin->instance();
    }
    void TearDown() override {
        if (plugin) {
            EXPECT_EQ(plugin->close(), 0);
        }
    }
    int32_t call(int16_t selector, std::initializer_list<uint64_t> slots = {}) {
        return movara::callComponent(instance, selector, slots);
    }

    std::unique_ptr<px::Plugin> plugin;
    MfComponent component = nullptr;
    MfComponentInstance instance = nullptr;
};

template <typename T>
uint64_t slot(T value) {
    return movara::componentSlot(value);
}
