// Host API: what a host program (and the tests) may call beside the operations.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "movara/framework.h"

namespace movara {
// Names of the listed operations the framework does not implement; empty when complete.
MOVARA_API std::vector<const char*> missingOperations();

// ---- Files ----
// The FileSpec of a path: volume 0, the directory's ID in the framework's table
// (the directory is entered on first use) and the last path component as the
// name. False when the path has no usable name component or its directory
// does not exist.
MOVARA_API bool fileSpecFromPath(const std::string& path, FileSpec* spec);
// The path a FileSpec names; false for an unknown directory ID or a bad name.
MOVARA_API bool pathFromFileSpec(const FileSpec& spec, std::string* path);
// Test hook: makes the file operations (mf_file_create, mf_file_open_data_fork,
// mf_file_read, mf_file_write, mf_file_set_end_of_file) fail part way, as a
// failing disk would: after `operations` more of them, every further one fails
// with errno `error` and reports its result code. A negative count lifts the
// limit.
MOVARA_API void failFileOperations(int64_t operations, int error);

// ---- Components ----
// Loads a plug-in module, reads its resource map and registers its component.
// On failure returns false, registers nothing, says why in *message and gives
// the failure's code in *code: kMfFileNotFound, kMfBadDataFile (not a module),
// kMfResNotFound (no or a malformed resource map or registration),
// kMfDispatcherVersionMismatch (built against another version of the
// operations list) or kMfEntryPointNotFound. Registering the same file again
// gives its existing registration.
MOVARA_API bool registerComponentFile(const std::string& path, MfComponent* component, std::string* message,
                                      MfResult* code = nullptr);
// Registers every *.mvx file of a directory; returns how many were registered.
// Refused files add their message to *messages when it is given.
MOVARA_API int registerComponentsInDirectory(const std::string& directory,
                                             std::vector<std::string>* messages = nullptr);
// Opens an instance (selector -1 for plug-ins) and reports the open's result in
// *result; null when the open failed.
MOVARA_API MfComponentInstance openComponentInstance(MfComponent component, int32_t* result = nullptr);
// Calls selector of an open plug-in instance with one 8-byte slot per value
// (use componentSlot). Returns the component's result, 0x80008001 (as int32)
// for an unknown instance and 0x80008002 for a component without an entry point.
MOVARA_API int32_t callComponent(MfComponentInstance instance, int16_t selector, std::initializer_list<uint64_t> slots);
// The bytes of a resource of a registered component's map.
MOVARA_API bool componentResource(MfComponent component, MfFourCC type, int16_t id, std::vector<uint8_t>* bytes);
// The path of the module a component was loaded from (empty for internal ones).
MOVARA_API std::string componentModulePath(MfComponent component);

// One parameter in its slot: integers widened with their sign, pointers as addresses.
template <typename T>
uint64_t componentSlot(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return uint64_t(reinterpret_cast<uintptr_t>(value));
    } else if constexpr (std::is_signed_v<T>) {
        return uint64_t(int64_t(value));
    } else {
        return uint64_t(value);
    }
}
}  // namespace movara
