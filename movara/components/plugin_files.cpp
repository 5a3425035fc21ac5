// Registration of plug-in modules from their exported resource maps, and the
// resource files of registered components.
#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "base/bytes.h"
#include "components/records.h"
#include "movara/fourcc_text.h"
#include "movara/host/core.h"
#include "movara/resource_map.h"

namespace movara::components {
namespace {

// Turns a loadable module into a registered component record and serves the resources copied from
// it. registerComponentFile() resolves the path, loads the module, copies its resource map into a
// new record, parses the registration from those copies, checks the operations version, and only
// then looks up the entry point and adds the record to the registry. A failing check leaves its
// text in why, which becomes the caller's message. registerComponentsInDirectory() repeats this
// over a sorted listing, and the remaining functions read the stored record.
constexpr uint32_t kMaxEntries = 4096;
constexpr uint32_t kMaxResourceSize = 16u << 20;
constexpr int16_t kPlatformType = 4;
// The bytes parseRegistration() consumes before the first platform entry: 20 for the description,
// 6 skipped, 6 each for name and information, 6 skipped, 8 for version and flags, 2 skipped and 4
// for the entry count.
constexpr size_t kThngFixedSize = 58;
// One platform entry: 4 bytes of flags, a 4-byte type, a 2-byte id and a 2-byte platform.
constexpr size_t kThngEntrySize = 12;

std::string quoted(MfFourCC code) { return "'" + fourCCText(code) + "'"; }

// A length-prefixed string resource, or false when it does not hold one.
bool stringResource(const resources::ResourceList& list, MfFourCC type, int16_t id, std::string* text) {
    const resources::Resource* r = resources::findResource(list, type, id);
    // The first byte is the text's length and must be covered by the data: a length of 5 needs at
    // least 6 bytes. Bytes after the text are ignored.
    if (r == nullptr || r->data.empty() || size_t(r->data[0]) + 1 > r->data.size()) return false;
    text->assign(reinterpret_cast<const char*>(r->data.data()) + 1, r->data[0]);
    return true;
}

// Copies and checks the map; false with a message when it is not well formed.
bool readMap(const MfResourceMap* map, resources::ResourceList* list, std::string* why) {
    // The comma form used for failures in these functions assigns the message, then returns false.
    if (map->magic != MF_RESOURCE_MAP_MAGIC) return *why = "its resource map has a wrong magic number", false;
    // The count and the entries pointer are checked before the loop reads through them.
    if (map->count > kMaxEntries) return *why = "its resource map has too many entries", false;
    if (map->count > 0 && map->entries == nullptr) return *why = "its resource map has no entries", false;
    std::set<std::pair<MfFourCC, int16_t>> seen;
    for (uint32_t i = 0; i < map->count; ++i) {
        const MfResourceEntry& e = map->entries[i];
        std::string name = "resource " + quoted(e.type) + " " + std::to_string(e.id);
        if (e.size > kMaxResourceSize) return *why = name + " is too large", false;
        if (e.size > 0 && e.data == nullptr) return *why = name + " has no data", false;
        // Lookups go by type and id, so each pair may name only one resource.
        if (!seen.insert({e.type, e.id}).second) return *why = name + " appears twice", false;
        // The bytes are copied, so the list does not point into the module's memory. An entry of
        // size 0 may have a null pointer and gives an empty vector.
        list->push_back({e.type, e.id, std::vector<uint8_t>(e.data, e.data + e.size)});
    }
    return true;
}

// Reads 'thng' 128 into record and finds the entry point's name. The reads
// are bounded by the record: one that would run past it throws a Status.
bool parseRegistration(MfComponentRecord* record, std::string* entryName, std::string* why) {
    const resources::ResourceList& list = record->resources;
    const resources::Resource* thng = resources::findResource(list, mfFourCC("thng"), 128);
    if (thng == nullptr) return *why = "it has no registration record 'thng' 128", false;
    const std::vector<uint8_t>& b = thng->data;
    if (b.size() < kThngFixedSize) return *why = "its registration record is too short", false;
    base::Reader r(b.data(), b.size());
    MfComponentDescription& d = record->description;
    // The reader moves forward with each read or skip, so the order and widths below are the
    // record's layout. Changing one shifts every later field and must agree with kThngFixedSize.
    d.componentType = r.u32();
    d.componentSubType = r.u32();
    d.componentManufacturer = r.u32();
    d.componentFlags = r.u32();
    d.componentFlagsMask = r.u32();
    r.skip(6);  // code resource: none for modules
    MfFourCC nameType = r.u32();
    int16_t nameId = int16_t(r.u16());
    MfFourCC infoType = r.u32();
    int16_t infoId = int16_t(r.u16());
    r.skip(6);  // icon resource
    record->version = r.u32();
    record->registrationFlags = r.u32();
    r.skip(2);  // icon family
    uint32_t entries = r.u32();
    // Zero is the wildcard in a search description, so a component registered with it could not be
    // asked for by type.
    if (d.componentType == 0) return *why = "its registration record has no component type", false;
    // The size must fit exactly: two entries need 58 + 24 = 82 bytes. The division bounds entries
    // first, so the multiplication cannot wrap.
    if (entries == 0 || entries > (b.size() - kThngFixedSize) / kThngEntrySize ||
        b.size() != kThngFixedSize + entries * kThngEntrySize)
        return *why = "its registration record has a wrong count of platform entries", false;
    // A zero type means the component has no name resource, and name stays empty; a type that is
    // given must lead to a valid string.
    if (nameType != 0 && !stringResource(list, nameType, nameId, &record->name))
        return *why =
                   "its name resource " + quoted(nameType) + " " + std::to_string(nameId) + " is missing or malformed",
               false;
    if (infoType != 0 && !stringResource(list, infoType, infoId, &record->info))
        return *why = "its information resource " + quoted(infoType) + " " + std::to_string(infoId) +
                      " is missing or malformed",
               false;
    for (uint32_t i = 0; i < entries; ++i) {
        r.u32();  // the platform's component flags
        MfFourCC entryType = r.u32();
        int16_t entryId = int16_t(r.u16());
        int16_t platform = int16_t(r.u16());
        // The first entry for this platform decides. If its resource is unusable the registration
        // fails, without a look at later entries.
        if (platform != kPlatformType) continue;
        const resources::Resource* e = resources::findResource(list, entryType, entryId);
        if (e == nullptr || e->data.empty())
            return *why = "its entry-point resource " + quoted(entryType) + " " + std::to_string(entryId) +
                          " is missing or empty",
                   false;
        std::string text(e->data.begin(), e->data.end());
        // One closing NUL is accepted and dropped. Any other is refused, because dlsym() would
        // stop at it and look up a shorter name.
        if (text.back() == '\0') text.pop_back();
        if (text.empty() || text.find('\0') != std::string::npos)
            return *why = "its entry-point resource does not hold a name", false;
        *entryName = text;
        return true;
    }
    return *why = "its registration record has no entry for this platform", false;
}

// The module must be built against this framework's operations list: one
// built against another would call operations by the wrong selectors or with
// the wrong arguments.
bool checkDispatcherVersion(const resources::ResourceList& list, std::string* why) {
    const resources::Resource* r = resources::findResource(list, mfFourCC("dspv"), 128);
    if (r == nullptr || r->data.size() != 4)
        return *why = "it names no version of the framework's operations ('dspv' 128) that it was built against", false;
    // Big-endian: the bytes 0, 0, 1, 2 give 258. Each byte is widened to unsigned first, so the
    // shift by 24 cannot overflow a signed int.
    const uint32_t version =
        uint32_t(r->data[0]) << 24 | uint32_t(r->data[1]) << 16 | uint32_t(r->data[2]) << 8 | uint32_t(r->data[3]);
    if (version != MF_DISPATCHER_VERSION)
        return *why = "it was built against version " + std::to_string(version) +
                      " of the framework's operations, and this framework runs version " +
                      std::to_string(MF_DISPATCHER_VERSION),
               false;
    return true;
}

bool readRegistration(MfComponentRecord* record, std::string* entryName, std::string* why) {
    try {
        // The exception must stop here: registerComponentFile() closes the module through its
        // fail() helper, which a Status passing through would skip.
        return parseRegistration(record, entryName, why);
    } catch (const Status&) {
        return *why = "its registration record is truncated", false;
    }
}

MfComponentRecord* findByPath(const std::string& path) {
    // Paths are compared as text, which works because the stored ones come from realpath().
    // Internal components have an empty path and are passed over.
    for (MfComponentRecord* c : registeredComponents())
        if (!c->modulePath.empty() && c->modulePath == path) return c;
    return nullptr;
}

// Keeps only the newest version of one type, subtype and manufacturer when the
// new component asks for it. Returns the registration that stays visible.
MfComponentRecord* applyVersioning(MfComponentRecord* record) {
    // Bit 0 of the flags asks for versioning; without it the new component stays visible beside
    // other versions.
    if (!(record->registrationFlags & 1)) return record;
    for (MfComponentRecord* c : registeredComponents()) {
        if (c == record || c->hidden) continue;
        const MfComponentDescription &a = c->description, &b = record->description;
        if (a.componentType != b.componentType || a.componentSubType != b.componentSubType ||
            a.componentManufacturer != b.componentManufacturer)
            continue;
        // On a tie the earlier registration stays: with version 3 present, a new 3 is hidden,
        // while a new 4 hides the old one.
        if (c->version >= record->version) {
            // Hiding affects only mf_find_next_component(); the record stays registered and can
            // still be opened through its pointer.
            record->hidden = true;
            return c;
        }
        // The loop goes on, since components registered without bit 0 can leave several visible
        // versions.
        c->hidden = true;
    }
    return record;
}

}  // namespace
}  // namespace movara::components

using namespace movara::components;

bool movara::registerComponentFile(const std::string& path, MfComponent* component, std::string* message,
                                   MfResult* code) {
    if (code) *code = kMfNoErr;
    // Failures leave *component as the caller had it.
    auto refuse = [&](MfResult failure, const std::string& why) {
        if (message) *message = path + ": not registered: " + why;
        if (code) *code = failure;
        return false;
    };
    // Relative paths and symbolic links come out as one absolute path, so the same file is
    // recognised when registered again. The result is allocated by the C library and must be
    // released with free().
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return refuse(kMfFileNotFound, std::string("cannot be found (") + std::strerror(errno) + ")");
    std::string absolute(resolved);
    std::free(resolved);
    if (MfComponentRecord* existing = findByPath(absolute)) {
        if (component) *component = existing;
        if (message) *message = path + ": already registered";
        return true;
    }
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
    // the module's symbols from satisfying other modules.
    void* module = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* error = dlerror();
        return refuse(kMfBadDataFile, std::string("cannot be loaded: ") + (error ? error : "unknown reason"));
    }
    // From here on failures must go through fail(), which also unloads the module. The map points
    // into the module and is invalid after that.
    auto fail = [&](MfResult failure, const std::string& why) {
        dlclose(module);
        return refuse(failure, why);
    };
    auto* map = static_cast<const MfResourceMap*>(dlsym(module, MF_RESOURCE_MAP_SYMBOL));
    if (map == nullptr) return fail(kMfResNotFound, "it exports no resource map (" MF_RESOURCE_MAP_SYMBOL ")");
    auto record = std::make_unique<MfComponentRecord>();
    std::string why, entryName;
    // The order matters: readRegistration() searches the resources that readMap() has copied. The
    // second call is skipped when the first fails, so why keeps the first reason.
    if (!readMap(map, &record->resources, &why) || !readRegistration(record.get(), &entryName, &why))
        return fail(kMfResNotFound, why);
    // Done before the entry point is looked up, and reported with a code of its own so that
    // callers can tell a mismatch from a malformed module.
    if (!checkDispatcherVersion(record->resources, &why)) return fail(kMfDispatcherVersionMismatch, why);
    void* entry = dlsym(module, entryName.c_str());
    if (entry == nullptr) return fail(kMfEntryPointNotFound, "its entry point " + entryName + " is not exported");
    record->entry = reinterpret_cast<MfComponentEntry>(entry);
    record->module = module;  // stays loaded: its addresses are in use for the life of the process
    record->modulePath = absolute;
    MfComponentRecord* added = record.release();  // records live for the process
    // Added before versioning runs, which skips the record itself in its loop.
    registeredComponents().push_back(added);
    MfComponentRecord* visible = applyVersioning(added);
    // The caller gets the visible registration, which may be an earlier module's. That still
    // counts as success, and the new record stays in the list, hidden.
    if (component) *component = visible;
    if (message) *message = visible == added ? path + ": registered" : path + ": a newer version is registered";
    return true;
}

int movara::registerComponentsInDirectory(const std::string& directory, std::vector<std::string>* messages) {
    DIR* dir = opendir(directory.c_str());
    // A directory that cannot be opened counts as having no modules and adds no message.
    if (dir == nullptr) return 0;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // The length test demands a character before the suffix: "a.mvx" is taken, a file named
        // just ".mvx" is not.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mvx") == 0) names.push_back(name);
    }
    closedir(dir);
    // readdir() promises no order. Sorting fixes the registration order, and with it the search
    // order and which of two equal versions stays visible.
    std::sort(names.begin(), names.end());
    int registered = 0;
    for (const std::string& name : names) {
        std::string message;
        // Modules already registered or hidden by another version are counted too; only refusals
        // leave a message.
        if (registerComponentFile(directory + "/" + name, nullptr, &message))
            ++registered;
        else if (messages)
            messages->push_back(message);
    }
    return registered;
}

bool movara::componentResource(MfComponent component, MfFourCC type, int16_t id, std::vector<uint8_t>* bytes) {
    MfComponentRecord* c = componentRecord(component);
    if (c == nullptr) return false;
    const resources::Resource* r = resources::findResource(c->resources, type, id);
    if (r == nullptr) return false;
    // A null bytes asks only whether the resource exists.
    if (bytes) *bytes = r->data;
    return true;
}

std::string movara::componentModulePath(MfComponent component) {
    MfComponentRecord* c = componentRecord(component);
    return c ? c->modulePath : std::string();
}

namespace movara::ops {

int16_t mf_open_component_resource_file(MfComponentInstance instance) {
    MfComponentInstanceRecord* record = instanceRecord(instance);
    if (record == nullptr) {
        // The return value -1 carries no reason, so the cause goes into the resource error.
        resources::setResourceError(kMfBadComponentInstance);
        return -1;
    }
    if (record->component->modulePath.empty()) {
        resources::setResourceError(kMfResFileNotOpen);  // internal components have no resource file
        return -1;
    }
    // The file opens on the record's own list, not a copy. Records are never deleted, so the list
    // outlives the instance.
    return resources::openResourceFile(&record->component->resources);
}

MfResult mf_close_component_resource_file(MfComponentInstance instance, int16_t refNum) {
    if (instanceRecord(instance) == nullptr) return kMfBadComponentInstance;
    return resources::closeResourceFile(refNum);
}

}  // namespace movara::ops
