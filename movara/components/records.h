// The component registry's records, shared by the components area's sources.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/registry.h"
#include "resources/resource_files.h"

struct MfComponentRecord {
    MfComponentDescription description{};
    std::string name;
    std::string info;
    uint32_t version = 0;
    uint32_t registrationFlags = 0;
    bool hidden = false;  // superseded by a newer version of the same component
    // Internal components:
    movara::components::InternalFactory factory = nullptr;
    // Plug-in components:
    MfComponentEntry entry = nullptr;
    void* module = nullptr;
    std::string modulePath;
    movara::resources::ResourceList resources;
};

struct MfComponentInstanceRecord {
    MfComponentRecord* component = nullptr;
    void* storage = nullptr;
    std::unique_ptr<movara::components::InternalComponent> object;
};

namespace movara::components {
// Registered components in registration order; records live for the process.
std::vector<MfComponentRecord*>& registeredComponents();
// The record of a registered component, or null.
MfComponentRecord* componentRecord(MfComponent component);
// The record of an open instance, or null.
MfComponentInstanceRecord* instanceRecord(MfComponentInstance instance);
// Calls a plug-in instance's entry point with selector and slots.
int32_t callEntry(MfComponentInstanceRecord* instance, int16_t selector, const uint64_t* slots, size_t count);
}  // namespace movara::components
