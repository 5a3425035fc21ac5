// Resource files of the framework: each is a list of resources (type, id,
// bytes), open under a 16-bit reference number. Reference 0 is the
// framework's own file, which holds nothing; component resource files are
// the resource maps of registered plug-ins. Used on the host's thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "movara/types.h"

namespace movara::resources {

struct Resource {
    MfFourCC type;
    int16_t id;
    std::vector<uint8_t> data;
};
using ResourceList = std::vector<Resource>;

// The resource (type, id) of a list, or null.
const Resource* findResource(const ResourceList& list, MfFourCC type, int16_t id);

// Opens a resource file over list (which must outlive it) and makes it the
// current one. Returns its reference number (> 0).
int16_t openResourceFile(const ResourceList* list);
// Closes a file opened by openResourceFile; kMfResFileNotOpen for an unknown
// reference. When it was current, the file that was current before it (or 0)
// becomes current again.
MfResult closeResourceFile(int16_t refNum);

// Copies the bytes of resource (type, id) of the current resource file into
// *bytes. Sets mf_resource_error: 0, or -192 when there is no such resource.
bool currentResource(MfFourCC type, int16_t id, std::vector<uint8_t>* bytes);
// The same from the file refNum (-193 when it is not open).
bool resourceFrom(int16_t refNum, MfFourCC type, int16_t id, std::vector<uint8_t>* bytes);

// Sets what mf_resource_error reports.
void setResourceError(MfResult result);

}  // namespace movara::resources
