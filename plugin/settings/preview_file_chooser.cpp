// The open-file dialog for an imported preview, showing only the files that an
// installed image importer reads (by file-name extension or by file type).
#include "settings/preview_file_chooser.h"

#include <cstring>

#include "platform/framework.h"

namespace {

constexpr MfFourCC kImageImporterType = mfFourCC("grip");
constexpr uint32_t kExtensionFlag = 0x1000;

// Length of the length-prefixed string s after removing trailing blanks and NULs.
uint8_t trimmedLength(const uint8_t* text, uint8_t length) {
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == 0)) --length;
    return length;
}

// True when the file name's extension (everything after its first '.') names
// the same extension as the four characters of subType.
bool extensionMatches(const uint8_t* fileName, MfFourCC subType) {
    uint8_t wanted[5];
    wanted[1] = uint8_t(subType >> 24);
    wanted[2] = uint8_t(subType >> 16);
    wanted[3] = uint8_t(subType >> 8);
    wanted[4] = uint8_t(subType);
    wanted[0] = trimmedLength(wanted + 1, 4);

    const uint8_t nameLength = fileName[0];
    const uint8_t* name = fileName + 1;
    const void* dot = std::memchr(name, '.', nameLength);
    if (dot == nullptr) return false;
    const int32_t dotIndex = int32_t(static_cast<const uint8_t*>(dot) - name);
    if (dotIndex == nameLength - 1) return false;

    uint8_t extension[256];
    const uint8_t* start = name + dotIndex + 1;
    extension[0] = trimmedLength(start, uint8_t(nameLength - dotIndex - 1));
    std::memcpy(extension + 1, start, extension[0]);
    return mf_strings_equal(extension, wanted, 0, 0) != 0;
}

}  // namespace

uint8_t previewFileFilter(const MfCatalogInfo* catalogRecord) {
    if (catalogRecord == nullptr) return 1;
    MfComponentDescription looking{kImageImporterType, 0, 0, 0, 0};
    for (MfComponent component = mf_find_next_component(nullptr, &looking); component != nullptr;
         component = mf_find_next_component(component, &looking)) {
        MfComponentDescription description{};
        if (mf_get_component_info(component, &description, nullptr, nullptr, nullptr) != 0) continue;
        const bool matches = (description.componentFlags & kExtensionFlag)
                                 ? extensionMatches(catalogRecord->name, description.componentSubType)
                                 : catalogRecord->fileType == description.componentSubType;
        if (matches) return 0;
    }
    return 1;
}

bool choosePreviewFile(FileSpec& fileSpec) {
    MfFileReply reply{};
    mf_choose_file_to_open(previewFileFilter, 0, nullptr, &reply);
    if (!reply.good) return false;
    std::memcpy(&fileSpec, &reply.file, sizeof(FileSpec));
    return true;
}
