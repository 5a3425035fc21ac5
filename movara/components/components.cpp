// The component registry: finding, describing, opening and calling components.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "components/records.h"
#include "movara/host/core.h"

namespace movara::components {
namespace {

// Keeps a process-wide list of component records and a set of open instances, and calls components
// through entry points that take a parameter block and the instance's storage. Public functions
// look a component or instance pointer up in these containers before using what it points to.
// Opening makes an instance, adds it to the set and sends selector -1; closing sends -2, then
// removes and deletes it. Both containers are allocated once and not destroyed, so they stay
// usable during static destruction.
std::unordered_set<MfComponentInstanceRecord*>& openInstances() {
    static auto* instances = new std::unordered_set<MfComponentInstanceRecord*>();
    return *instances;
}

// A zero type, subtype or manufacturer in looking matches any value. Flags are compared only in
// the bits of looking's mask: with mask 3 and flags 1, a component with flags 5 matches (5 & 3 is
// 1) and one with flags 7 does not (7 & 3 is 3).
bool matches(const MfComponentRecord& c, const MfComponentDescription& looking) {
    const MfComponentDescription& d = c.description;
    if (looking.componentType && looking.componentType != d.componentType) return false;
    if (looking.componentSubType && looking.componentSubType != d.componentSubType) return false;
    if (looking.componentManufacturer && looking.componentManufacturer != d.componentManufacturer) return false;
    uint32_t mask = looking.componentFlagsMask;
    return (d.componentFlags & mask) == (looking.componentFlags & mask);
}

// Writes text as a length-prefixed string into a handle the caller gave.
void putString(MfHandle h, const std::string& text) {
    if (h == nullptr) return;
    // The length is one byte, so longer text is cut: 300 characters give a handle of 256 bytes,
    // holding the length 255 and the first 255 characters.
    size_t n = std::min<size_t>(text.size(), 255);
    ops::mf_set_handle_size(h, int32_t(n + 1));
    // After a failed resize the handle may be too small for the text, so nothing is written. *h is
    // read only after the resize, which picks up a block that has moved.
    if (ops::mf_memory_error() != 0) return;
    (*h)[0] = char(n);
    std::memcpy(*h + 1, text.data(), n);
}

}  // namespace

std::vector<MfComponentRecord*>& registeredComponents() {
    static auto* components = new std::vector<MfComponentRecord*>();
    return *components;
}

MfComponentRecord* componentRecord(MfComponent component) {
    auto& all = registeredComponents();
    // Compares pointer values only, so a stale or foreign pointer gives null without being
    // dereferenced.
    return std::find(all.begin(), all.end(), component) != all.end() ? component : nullptr;
}

MfComponentInstanceRecord* instanceRecord(MfComponentInstance instance) {
    return openInstances().count(instance) ? instance : nullptr;
}

int32_t callEntry(MfComponentInstanceRecord* instance, int16_t selector, const uint64_t* slots, size_t count) {
    if (instance == nullptr) return int32_t(0x80008001u);
    // The limit follows from paramSize, which is one byte: 31 slots make 248, while 32 would make
    // 256 and wrap to 0.
    if (instance->component->entry == nullptr || count > 31) return int32_t(0x80008002u);
    // Header (8 bytes), then one 8-byte slot per parameter.
    uint64_t block[1 + 31] = {};
    auto* params = reinterpret_cast<MfComponentParams*>(block);
    params->flags = 0;
    params->paramSize = uint8_t(8 * count);
    params->what = selector;
    params->reserved = 0;
    // An empty parameter list may come with a null slots pointer, which memcpy must not be given
    // even for zero bytes.
    if (count) std::memcpy(block + 1, slots, 8 * count);
    // Storage is read at the time of the call, so a pointer the component set during an earlier
    // call arrives here.
    return instance->component->entry(params, instance->storage);
}

MfComponent registerInternalComponent(const MfComponentDescription& description, const std::string& name,
                                      const std::string& info, InternalFactory factory) {
    // entry stays null, so callEntry() refuses such a component with 0x80008002; its instances are
    // reached through internalObject(). Registering the same description twice adds two records.
    auto* record = new MfComponentRecord();
    record->description = description;
    record->name = name;
    record->info = info;
    record->factory = factory;
    registeredComponents().push_back(record);
    return record;
}

// Null for an instance that is not open, and also for a plug-in instance, since only a factory
// fills object.
InternalComponent* internalObject(MfComponentInstance instance) {
    MfComponentInstanceRecord* record = instanceRecord(instance);
    return record ? record->object.get() : nullptr;
}

MfComponent componentOf(MfComponentInstance instance) {
    MfComponentInstanceRecord* record = instanceRecord(instance);
    return record ? record->component : nullptr;
}

bool isOpenInstance(MfComponentInstance instance) { return instanceRecord(instance) != nullptr; }

}  // namespace movara::components

using namespace movara::components;

MfComponentInstance movara::openComponentInstance(MfComponent component, int32_t* result) {
    auto set = [&](int32_t r) {
        if (result) *result = r;
    };
    MfComponentRecord* c = componentRecord(component);
    if (c == nullptr) {
        set(kMfBadReference);
        return nullptr;
    }
    auto* instance = new (std::nothrow) MfComponentInstanceRecord();
    if (instance == nullptr) {
        set(kMfMemFull);
        return nullptr;
    }
    instance->component = c;
    if (c->factory) {
        instance->object = c->factory();
        // The instance is not in the open set yet, so deleting it undoes everything done so far.
        if (!instance->object) {
            delete instance;
            set(kMfMemFull);
            return nullptr;
        }
    }
    // Must come before the open call: a component that stores its storage pointer while opening
    // goes through mf_set_instance_storage(), which ignores instances missing from the set.
    openInstances().insert(instance);
    if (c->entry) {
        // The component sees its instance as the parameter of its open selector.
        uint64_t self = componentSlot(instance);
        int32_t r = callEntry(instance, -1, &self, 1);
        if (r != 0) {
            // A failed open is closed again so the component can release what it made.
            callEntry(instance, -2, &self, 1);
            // Removed only after the close call, during which the component may still look up its
            // storage, and before the delete, so the set holds no dangling pointer.
            openInstances().erase(instance);
            delete instance;
            set(r);
            return nullptr;
        }
    }
    set(0);
    return instance;
}

// An instance that is not open becomes null here, and callEntry() answers 0x80008001.
int32_t movara::callComponent(MfComponentInstance instance, int16_t selector, std::initializer_list<uint64_t> slots) {
    return callEntry(instanceRecord(instance), selector, slots.begin(), slots.size());
}

extern "C" int32_t _CallComponentFunctionWithStorage(void* storage, const MfComponentParams* params,
                                                     MfComponentFunction handler) {
    if (handler == nullptr || params == nullptr) return int32_t(0x80008002u);
    // The argument order changes here: entry points take the parameters first, handlers take the
    // storage first.
    return handler(storage, params);
}

extern "C" int32_t _CallComponent(MfComponentInstance instance, const MfComponentParams* params) {
    MfComponentInstanceRecord* record = instanceRecord(instance);
    if (record == nullptr) return int32_t(0x80008001u);
    if (record->component->entry == nullptr || params == nullptr) return int32_t(0x80008002u);
    // The caller's block is passed on as it is; only the storage is supplied from the record.
    return record->component->entry(params, record->storage);
}

namespace movara::ops {

MfComponent mf_find_next_component(MfComponent previous, const MfComponentDescription* looking) {
    auto& all = registeredComponents();
    auto it = all.begin();
    if (previous) {
        it = std::find(all.begin(), all.end(), previous);
        // A previous that is not registered ends the search instead of starting it over. A hidden
        // one still marks a position.
        if (it == all.end()) return nullptr;
        ++it;
    }
    // All fields are zero, so this stands for a null looking and matches every component.
    MfComponentDescription any{};
    for (; it != all.end(); ++it)
        if (!(*it)->hidden && matches(**it, looking ? *looking : any)) return *it;
    return nullptr;
}

MfResult mf_get_component_info(MfComponent component, MfComponentDescription* description, MfHandle name, MfHandle info,
                               MfHandle icon) {
    MfComponentRecord* c = componentRecord(component);
    if (c == nullptr) return kMfBadReference;
    if (description) *description = c->description;
    putString(name, c->name);
    putString(info, c->info);
    if (icon) ops::mf_set_handle_size(icon, 0);
    return kMfNoErr;
}

MfComponentInstance mf_open_component(MfComponent component) { return openComponentInstance(component); }

MfComponentInstance mf_open_default_component(MfFourCC type, MfFourCC subType) {
    MfComponentDescription looking{type, subType, 0, 0, 0};
    // Candidates are tried in registration order, and one that fails to open is passed over for
    // the next.
    for (MfComponent c = mf_find_next_component(nullptr, &looking); c; c = mf_find_next_component(c, &looking))
        if (MfComponentInstance instance = openComponentInstance(c)) return instance;
    return nullptr;
}

MfResult mf_close_component(MfComponentInstance instance) {
    MfComponentInstanceRecord* record = instanceRecord(instance);
    if (record == nullptr) return kMfBadComponentInstance;
    int32_t r = 0;
    if (record->component->entry) {
        uint64_t self = componentSlot(instance);
        // The result is handed to the caller, but the instance is removed and deleted whatever the
        // component answers. Without an entry point the result stays 0, and the delete destroys
        // the internal object.
        r = callEntry(record, -2, &self, 1);
    }
    openInstances().erase(record);
    delete record;
    return MfResult(r);
}

void mf_set_instance_storage(MfComponentInstance instance, void* storage) {
    if (MfComponentInstanceRecord* record = instanceRecord(instance)) record->storage = storage;
}

void* mf_get_instance_storage(MfComponentInstance instance) {
    MfComponentInstanceRecord* record = instanceRecord(instance);
    return record ? record->storage : nullptr;
}

MfResult mf_query_system_attribute(MfFourCC selector, int32_t* value) {
    if (value == nullptr) return kMfParamErr;
    // The versions hold the major number in the high byte and the minor in the next hex digit:
    // 0x0A40 is 10 and 4. An unknown selector still sets *value, to 0.
    switch (selector) {
        case mfFourCC("sysv"):
            *value = 0x0A40;
            return kMfNoErr;  // system version 10.4
        case mfFourCC("gv  "):
            *value = 0x0200;
            return kMfNoErr;  // graphics version 2.0
        default:
            *value = 0;
            return kMfUnknownAttribute;
    }
}

}  // namespace movara::ops
