// Components implemented inside the framework, and the registry shared by
// them and by components loaded from plug-in files.
#pragma once

#include <memory>
#include <string>

#include "movara/framework.h"

namespace movara::components {

// Base of the object behind an open instance of an internal component. The
// framework creates one per open instance and deletes it on close.
class InternalComponent {
public:
    virtual ~InternalComponent() = default;
};

using InternalFactory = std::unique_ptr<InternalComponent> (*)();

// Registers a component implemented inside the framework; callable from static initializers.
MOVARA_API MfComponent registerInternalComponent(const MfComponentDescription& description, const std::string& name,
                                                 const std::string& info, InternalFactory factory);

// The object behind an open instance of an internal component, or null.
MOVARA_API InternalComponent* internalObject(MfComponentInstance instance);

// The component an instance was opened from, or null for an unknown instance.
MOVARA_API MfComponent componentOf(MfComponentInstance instance);

// True while instance is open.
MOVARA_API bool isOpenInstance(MfComponentInstance instance);

}  // namespace movara::components
