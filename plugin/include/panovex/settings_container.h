// The plug-in's settings container, as the plug-in writes and reads it and as
// a host may edit it: the compression fields through the standard compression
// component's own atoms, the plug-in's own options as children of a 'PxFl'
// atom at the root, numbers big-endian.
//
// Header-only, so that the plug-in and a host compile the same description
// without linking each other's code. Each side passes the framework's atom
// container operations as it calls them (AtomContainerCalls).
#pragma once

#include <cstdint>
#include <cstring>

#include "movara/types.h"

namespace panovex {

// The standard compression component and the selector of its spatial record.
constexpr MfFourCC kCompressionComponentType = mfFourCC("scdi");
constexpr MfFourCC kCompressionComponentSubType = mfFourCC("imag");
constexpr MfFourCC kSpatialSettingsInfo = mfFourCC("sptl");
constexpr MfSpatialSettingsRecord kDefaultSpatialSettings = {mfFourCC("jpeg"), 0, 0, 256};

// The parent of the plug-in's own options and its children, in container order.
constexpr MfFourCC kOptionsAtom = mfFourCC("PxFl");
constexpr MfFourCC kResolutionDivisorAtom = mfFourCC("PRes");  // 2 bytes, 16-bit
constexpr MfFourCC kImportFileAtom = mfFourCC("ISpe");         // volume (16-bit), directory (32-bit), 256-byte name
constexpr MfFourCC kCreatePreviewAtom = mfFourCC("Prev");      // 1 byte
constexpr MfFourCC kImportPreviewAtom = mfFourCC("IPre");      // 1 byte
constexpr MfFourCC kBlurAtom = mfFourCC("Blur");               // 1 byte
constexpr MfFourCC kTileOrderAtom = mfFourCC("TOrd");          // 1 byte: a TileOrder
constexpr MfFourCC kToursAtom = mfFourCC("Tour");              // 1 byte; written only when on
constexpr MfFourCC kFineProgressAtom = mfFourCC("FPrg");       // 1 byte; written only when on
constexpr int32_t kImportFileAtomSize = 262;

constexpr int16_t kDefaultResolutionDivisor = 4;  // quarter; 2 is half
constexpr uint8_t kDefaultCreatePreview = 1;
constexpr uint8_t kDefaultImportPreview = 0;
constexpr uint8_t kDefaultBlur = 1;
// Tours (VR 2.0 movies of several nodes) are flattened only when the settings
// ask: without the atom they are refused, as by every host that never asks.
constexpr uint8_t kDefaultTours = 0;
// Progress between the steps of an export (while a preview is built), for a
// host that draws any fraction. Without the atom the host gets one update per
// step, the sequence every other host counts on (to cancel at its k-th one).
constexpr uint8_t kDefaultFineProgress = 0;

// Where a panorama's hot-spot tiles go. The atom is written only for a value
// other than the default, so that containers without it (all the stored ones
// from before) keep their meaning, and a default container is as it was.
enum TileOrder : uint8_t {
    kHotSpotTilesFirst = 0,   // every hot-spot tile before the picture tiles
    kHotSpotTilesInView = 1,  // each hot-spot tile right after the picture tile it covers
};
constexpr uint8_t kDefaultTileOrder = kHotSpotTilesFirst;

// The framework's atom container operations, as the caller reaches them.
struct AtomContainerCalls {
    MfAtom (*findChildAtom)(MfAtomContainer container, MfAtom parent, MfFourCC type, int32_t id, int16_t* index);
    MfResult (*getAtomDataPointer)(MfAtomContainer container, MfAtom atom, int32_t* size, void** data);
    MfResult (*insertChildAtom)(MfAtomContainer container, MfAtom parent, MfFourCC type, int32_t id, int16_t index,
                                int32_t size, const void* data, MfAtom* newAtom);
    MfResult (*movieError)();
};

// The plug-in's own options as the container stores them, for a host that
// keeps them apart from an instance (the plug-in keeps them in its settings).
struct StoredOptions {
    int16_t resolutionDivisor;
    FileSpec importFile;
    uint8_t createPreview;
    uint8_t importPreview;
    uint8_t blur;
    uint8_t tileOrder;
    uint8_t tours;
    uint8_t fineProgress;
};

// Options is any record with the fields resolutionDivisor (int16_t), importFile
// (FileSpec), createPreview, importPreview, blur, tileOrder, tours and fineProgress (uint8_t).

// Every option at its default; the import file empty, volume and directory 0.
template <typename Options>
void setDefaultOptions(Options& options) {
    options.resolutionDivisor = kDefaultResolutionDivisor;
    std::memset(&options.importFile, 0, sizeof options.importFile);
    options.createPreview = kDefaultCreatePreview;
    options.importPreview = kDefaultImportPreview;
    options.blur = kDefaultBlur;
    options.tileOrder = kDefaultTileOrder;
    options.tours = kDefaultTours;
    options.fineProgress = kDefaultFineProgress;
}

namespace detail {

inline void encodeImportFile(const FileSpec& file, uint8_t* out) {
    const uint16_t volume = uint16_t(file.vRefNum);
    const uint32_t directory = uint32_t(file.parID);
    out[0] = uint8_t(volume >> 8);
    out[1] = uint8_t(volume);
    for (int i = 0; i < 4; ++i) out[2 + i] = uint8_t(directory >> (24 - 8 * i));
    std::memcpy(out + 6, file.name, sizeof file.name);
}

inline void decodeImportFile(const uint8_t* in, FileSpec& file) {
    file.vRefNum = int16_t(uint16_t(in[0] << 8 | in[1]));
    file.parID = int32_t(uint32_t(in[2]) << 24 | uint32_t(in[3]) << 16 | uint32_t(in[4]) << 8 | in[5]);
    std::memcpy(file.name, in + 6, sizeof file.name);
}

// The data of child `type` under parent when it exists and has exactly `size` bytes.
inline const uint8_t* childData(const AtomContainerCalls& calls, MfAtomContainer container, MfAtom parent,
                                MfFourCC type, int32_t size) {
    const MfAtom atom = calls.findChildAtom(container, parent, type, 1, nullptr);
    if (atom == 0) return nullptr;
    int32_t actual = 0;
    void* data = nullptr;
    if (calls.getAtomDataPointer(container, atom, &actual, &data) != 0 || data == nullptr || actual != size)
        return nullptr;
    return static_cast<const uint8_t*>(data);
}

}  // namespace detail

// Stores each option whose child exists with exactly its size; the others keep
// the value they have. Nothing changes without a 'PxFl' atom.
template <typename Options>
void readOptions(const AtomContainerCalls& calls, MfAtomContainer container, Options& options) {
    const MfAtom parent = calls.findChildAtom(container, 0, kOptionsAtom, 1, nullptr);
    if (parent == 0) return;
    // Each lookup runs afresh: a data pointer is valid only until the container changes.
    if (const uint8_t* p = detail::childData(calls, container, parent, kResolutionDivisorAtom, 2))
        options.resolutionDivisor = int16_t(uint16_t(p[0] << 8 | p[1]));
    if (const uint8_t* p = detail::childData(calls, container, parent, kImportFileAtom, kImportFileAtomSize))
        detail::decodeImportFile(p, options.importFile);
    if (const uint8_t* p = detail::childData(calls, container, parent, kCreatePreviewAtom, 1))
        options.createPreview = p[0];
    if (const uint8_t* p = detail::childData(calls, container, parent, kImportPreviewAtom, 1))
        options.importPreview = p[0];
    if (const uint8_t* p = detail::childData(calls, container, parent, kBlurAtom, 1)) options.blur = p[0];
    if (const uint8_t* p = detail::childData(calls, container, parent, kTileOrderAtom, 1))
        options.tileOrder = p[0] == kHotSpotTilesInView ? kHotSpotTilesInView : kHotSpotTilesFirst;
    if (const uint8_t* p = detail::childData(calls, container, parent, kToursAtom, 1)) options.tours = p[0];
    if (const uint8_t* p = detail::childData(calls, container, parent, kFineProgressAtom, 1))
        options.fineProgress = p[0] != 0 ? 1 : 0;
}

// Adds the 'PxFl' atom with every option to a container that has none.
template <typename Options>
MfResult writeOptions(const AtomContainerCalls& calls, MfAtomContainer container, const Options& options) {
    MfResult result = calls.insertChildAtom(container, 0, kOptionsAtom, 1, 0, 0, nullptr, nullptr);
    const uint16_t divisor = uint16_t(options.resolutionDivisor);
    const uint8_t divisorBytes[2] = {uint8_t(divisor >> 8), uint8_t(divisor)};
    uint8_t importFileBytes[kImportFileAtomSize];
    detail::encodeImportFile(options.importFile, importFileBytes);
    struct Child {
        MfFourCC type;
        int32_t size;
        const void* data;
    };
    const Child children[] = {
        {kResolutionDivisorAtom, 2, divisorBytes},
        {kImportFileAtom, kImportFileAtomSize, importFileBytes},
        {kCreatePreviewAtom, 1, &options.createPreview},
        {kImportPreviewAtom, 1, &options.importPreview},
        {kBlurAtom, 1, &options.blur},
        {kTileOrderAtom, 1, &options.tileOrder},
        {kToursAtom, 1, &options.tours},
        {kFineProgressAtom, 1, &options.fineProgress},
    };
    for (const Child& child : children) {
        if (result != 0) break;
        if (child.type == kTileOrderAtom && options.tileOrder == kDefaultTileOrder) continue;
        if (child.type == kToursAtom && options.tours == kDefaultTours) continue;
        if (child.type == kFineProgressAtom && options.fineProgress == kDefaultFineProgress) continue;
        // Looked up again for each child: inserting moves the atoms behind the insertion.
        const MfAtom parent = calls.findChildAtom(container, 0, kOptionsAtom, 1, nullptr);
        if (parent == 0) {
            result = calls.movieError();
            return result != 0 ? result : MfResult(kMfAtomNotFound);
        }
        result = calls.insertChildAtom(container, parent, child.type, 1, 0, child.size, child.data, nullptr);
    }
    return result;
}

}  // namespace panovex
