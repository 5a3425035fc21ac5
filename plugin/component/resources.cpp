// The component's resources, exported as the data symbol MovaraResourceMap:
// the registration record, its name and information, the entry point's name,
// the module's version, the version of the framework's operations it is built
// against, and the settings' resources.
#include <vector>

#include "foundation/resource_bytes.h"
#include "movara/resource_map.h"
#include "settings/resources.h"

namespace {

constexpr uint32_t kComponentFlags = 0x00090030;
constexpr uint32_t kComponentVersion = 0x00010002;
constexpr uint32_t kRegistrationFlags = 0x00000009;
constexpr int16_t kPlatformType = 4;

// 'thng' 128, the registration record (see movara/resource_map.h for the layout).
constexpr uint8_t kRegistration[] = {
    PX_FOURCC("spit"),
    PX_FOURCC("MooV"),
    PX_FOURCC("pxfl"),
    PX_BE32(kComponentFlags),
    PX_BE32(0),  // flags, mask
    PX_BE32(0),
    PX_BE16(0),  // no code resource
    PX_FOURCC("strn"),
    PX_BE16(128),  // name
    PX_FOURCC("stri"),
    PX_BE16(128),  // information
    PX_BE32(0),
    PX_BE16(0),  // no icon
    PX_BE32(kComponentVersion),
    PX_BE32(kRegistrationFlags),
    PX_BE16(0),  // version, flags, icon family
    PX_BE32(1),  // one platform entry
    PX_BE32(kComponentFlags),
    PX_FOURCC("dlle"),
    PX_BE16(128),
    PX_BE16(kPlatformType),
};
static_assert(sizeof kRegistration == 58 + 12, "registration record with one platform entry");

constexpr LengthPrefixed kName("Streaming Movara VR Movie");
constexpr LengthPrefixed kInfo("Flattens Panovex Movies for streaming");
constexpr PlainText kEntryPoint("PanovexFlattenerComponentDispatch");
constexpr PlainText kVersion("1.0b1");
// 'dspv' 128: the framework's operations list this module is built against.
constexpr uint8_t kDispatcherVersion[] = {PX_BE32(MF_DISPATCHER_VERSION)};

template <typename T>
MfResourceEntry entry(const char (&type)[5], int16_t id, const T& bytes) {
    return {mfFourCC(type), id, uint32_t(sizeof bytes), reinterpret_cast<const uint8_t*>(&bytes)};
}

std::vector<MfResourceEntry> allResources() {
    std::vector<MfResourceEntry> all = {
        entry("thng", 128, kRegistration),     entry("strn", 128, kName.bytes),  entry("stri", 128, kInfo.bytes),
        entry("dlle", 128, kEntryPoint.bytes), entry("vers", 1, kVersion.bytes), entry("dspv", 128, kDispatcherVersion),
    };
    all.insert(all.end(), kDialogResources, kDialogResources + kDialogResourceCount);
    return all;
}

const std::vector<MfResourceEntry> kResources = allResources();

}  // namespace

extern "C" __attribute__((visibility("default")))
const MfResourceMap MovaraResourceMap = {MF_RESOURCE_MAP_MAGIC, uint32_t(kResources.size()), kResources.data()};
