// Saving and restoring the preview settings as an atom container: the
// compression fields through the standard compression component's own atoms,
// the others under a 'PxFl' parent atom, numbers big-endian.
#include <cstring>

#include "component/handlers.h"
#include "movara/big_endian.h"
#include "platform/framework.h"

namespace {

constexpr MfFourCC kCompressionType = mfFourCC("scdi");
constexpr MfFourCC kCompressionSubType = mfFourCC("imag");
constexpr MfFourCC kSpatialInfo = mfFourCC("sptl");
constexpr MfFourCC kSettingsAtom = mfFourCC("PxFl");
constexpr MfFourCC kDivisorAtom = mfFourCC("PRes");
constexpr MfFourCC kImportFileAtom = mfFourCC("ISpe");
constexpr MfFourCC kCreatePreviewAtom = mfFourCC("Prev");
constexpr MfFourCC kImportPreviewAtom = mfFourCC("IPre");
constexpr MfFourCC kBlurAtom = mfFourCC("Blur");
constexpr int32_t kImportFileSize = 262;

// The 'ISpe' bytes: volume (16-bit), directory (32-bit), then the 256-byte name.
void encodeImportFile(const FileSpec& file, uint8_t* out) {
    writeBigEndian16(out, uint16_t(file.vRefNum));
    writeBigEndian32(out + 2, uint32_t(file.parID));
    std::memcpy(out + 6, file.name, sizeof(file.name));
}

void decodeImportFile(const uint8_t* in, FileSpec& file) {
    file.vRefNum = int16_t(readBigEndian16(in));
    file.parID = int32_t(readBigEndian32(in + 2));
    std::memcpy(file.name, in + 6, sizeof(file.name));
}

// The data of child `type` under parent when it exists and has exactly `size` bytes.
const uint8_t* childData(MfAtomContainer container, MfAtom parent, MfFourCC type, int32_t size) {
    MfAtom atom = mf_find_child_atom(container, parent, type, 1, nullptr);
    if (atom == 0) return nullptr;
    int32_t actual = 0;
    void* data = nullptr;
    if (mf_get_atom_data_pointer(container, atom, &actual, &data) != 0 || data == nullptr || actual != size)
        return nullptr;
    return static_cast<const uint8_t*>(data);
}

}  // namespace

int32_t setSettingsFromContainer(FlattenerGlobals* storage, MfAtomContainer container) {
    MfComponentInstance compressor = mf_open_default_component(kCompressionType, kCompressionSubType);
    if (compressor == nullptr) return kMfNoCodec;
    PreviewSettings& settings = storage->previewSettings;

    settings.spatial.codecType = mfFourCC("jpeg");
    settings.spatial.codec = 0;
    settings.spatial.depth = 0;
    settings.spatial.spatialQuality = 256;

    MfResult result = 0;
    if (mf_compression_dialog_settings_from_container(compressor, container) == 0) {
        SpatialSettings record;
        result = mf_compression_dialog_get_info(compressor, kSpatialInfo, &record);
        if (result == 0) settings.spatial = record;
    }

    settings.importPreview = 0;
    settings.importFile.name[0] = 0;
    settings.resolutionDivisor = 4;
    settings.createPreview = 1;
    settings.blur = 1;

    MfAtom parent = mf_find_child_atom(container, 0, kSettingsAtom, 1, nullptr);
    if (parent != 0) {
        // Each lookup runs afresh: a data pointer is valid only until the container changes.
        if (const uint8_t* p = childData(container, parent, kDivisorAtom, 2))
            settings.resolutionDivisor = int16_t(uint16_t((uint16_t(p[0]) << 8) | p[1]));
        if (const uint8_t* p = childData(container, parent, kImportFileAtom, kImportFileSize))
            decodeImportFile(p, settings.importFile);
        if (const uint8_t* p = childData(container, parent, kCreatePreviewAtom, 1)) settings.createPreview = p[0];
        if (const uint8_t* p = childData(container, parent, kImportPreviewAtom, 1)) settings.importPreview = p[0];
        if (const uint8_t* p = childData(container, parent, kBlurAtom, 1)) settings.blur = p[0];
    }

    mf_close_component(compressor);
    return result;
}

int32_t getSettingsAsContainer(FlattenerGlobals* storage, MfAtomContainer* containerOut) {
    if (containerOut == nullptr) return kMfParamErr;
    MfComponentInstance compressor = mf_open_default_component(kCompressionType, kCompressionSubType);
    if (compressor == nullptr) return kMfNoCodec;
    PreviewSettings& settings = storage->previewSettings;

    MfAtomContainer container = nullptr;
    SpatialSettings record;
    record = settings.spatial;
    MfResult result = mf_compression_dialog_set_info(compressor, kSpatialInfo, &record);
    if (result == 0) result = mf_compression_dialog_settings_to_container(compressor, &container);
    if (result == 0 && container == nullptr) result = kMfNilHandle;
    if (result == 0) result = mf_insert_child_atom(container, 0, kSettingsAtom, 1, 0, 0, nullptr, nullptr);

    const uint16_t divisor = uint16_t(settings.resolutionDivisor);
    const uint8_t divisorBytes[2] = {uint8_t(divisor >> 8), uint8_t(divisor)};
    uint8_t importFileBytes[kImportFileSize];
    encodeImportFile(settings.importFile, importFileBytes);
    struct Child {
        MfFourCC type;
        int32_t size;
        const void* data;
    };
    const Child children[] = {
        {kDivisorAtom, 2, divisorBytes},
        {kImportFileAtom, kImportFileSize, importFileBytes},
        {kCreatePreviewAtom, 1, &settings.createPreview},
        {kImportPreviewAtom, 1, &settings.importPreview},
        {kBlurAtom, 1, &settings.blur},
    };
    for (const Child& child : children) {
        if (result != 0) break;
        // Looked up again for each child: inserting moves the atoms behind the insertion.
        MfAtom parent = mf_find_child_atom(container, 0, kSettingsAtom, 1, nullptr);
        if (parent == 0) {
            result = mf_movie_error();
            if (result == 0) result = kMfAtomNotFound;
            break;
        }
        result = mf_insert_child_atom(container, parent, child.type, 1, 0, child.size, child.data, nullptr);
    }

    mf_close_component(compressor);
    if (result != 0) {
        if (container != nullptr) mf_dispose_atom_container(container);
        return result;
    }
    *containerOut = container;
    return 0;
}
