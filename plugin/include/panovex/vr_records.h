// The VR records as they lie in a movie: each record's size and its fields'
// offsets and types, the filler codes of the plug-in's reserve, and
// big-endian reads and writes of a field on the record's bytes.
//
// Header-only, so that the plug-in, a host and the authoring library read and
// write the same layouts without linking each other's code. A tool prints
// these tables as JSON for the parts written in other languages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "movara/types.h"

namespace panovex {

enum class FieldType : uint8_t { u8, u16, u32, s16, s32, f32, fixed16, fourcc };

constexpr int32_t fieldWidth(FieldType type) {
    return type == FieldType::u8 ? 1 : (type == FieldType::u16 || type == FieldType::s16) ? 2 : 4;
}
constexpr const char* fieldTypeName(FieldType type) {
    switch (type) {
        case FieldType::u8:
            return "u8";
        case FieldType::u16:
            return "u16";
        case FieldType::u32:
            return "u32";
        case FieldType::s16:
            return "s16";
        case FieldType::s32:
            return "s32";
        case FieldType::f32:
            return "f32";
        case FieldType::fixed16:
            return "fixed16";
        case FieldType::fourcc:
            return "fourcc";
    }
    return "";
}

struct Field {
    const char* name;  // camelCase
    int32_t offset;    // from the start of the record's data
    FieldType type;
    constexpr int32_t end() const { return offset + fieldWidth(type); }
};

// Declares one record: its name, its size and its fields, each a named
// constant (record::Pdat::defaultPan) and a row of the record's table.
#define PX_FIELD(id, offset, type) static constexpr Field id{#id, offset, FieldType::type};

// clang-format off: the record tables keep their columns
namespace record {

// 'pdat': the VR 2.0 panorama node's record, in the node sample's container.
struct Pdat {
    static constexpr const char* kName = "pdat";
    static constexpr int32_t kSize = 84;
    PX_FIELD(majorVersion, 0, u16)
    PX_FIELD(minorVersion, 2, u16)
    PX_FIELD(imageTrackIndex, 4, u32)    // 1-based among the node track's 'imgt' references; 0 none
    PX_FIELD(hotSpotTrackIndex, 8, u32)  // among its 'hott' references; 0 none
    PX_FIELD(minimumPan, 12, f32)
    PX_FIELD(maximumPan, 16, f32)
    PX_FIELD(minimumTilt, 20, f32)
    PX_FIELD(maximumTilt, 24, f32)
    PX_FIELD(minimumFieldOfView, 28, f32)  // vertical, as every field of view of the records
    PX_FIELD(maximumFieldOfView, 32, f32)
    PX_FIELD(defaultPan, 36, f32)
    PX_FIELD(defaultTilt, 40, f32)
    PX_FIELD(defaultFieldOfView, 44, f32)
    PX_FIELD(imageWidth, 48, u32)  // the whole panorama, unrotated
    PX_FIELD(imageHeight, 52, u32)
    PX_FIELD(tilesAcross, 56, u16)
    PX_FIELD(tilesDown, 58, u16)
    PX_FIELD(hotSpotImageWidth, 60, u32)
    PX_FIELD(hotSpotImageHeight, 64, u32)
    PX_FIELD(hotSpotTilesAcross, 68, u16)
    PX_FIELD(hotSpotTilesDown, 70, u16)
    PX_FIELD(flags, 72, u32)            // bit 0: horizontal cylinder when the type is 0; bit 1: always wrap
    PX_FIELD(panoramaType, 76, fourcc)  // 'hcyl', 'vcyl', 'cube'; 0: by flags bit 0
    PX_FIELD(reserved, 80, u32)
    static constexpr Field kFields[] = {majorVersion,       minorVersion,
                                        imageTrackIndex,    hotSpotTrackIndex,
                                        minimumPan,         maximumPan,
                                        minimumTilt,        maximumTilt,
                                        minimumFieldOfView, maximumFieldOfView,
                                        defaultPan,         defaultTilt,
                                        defaultFieldOfView, imageWidth,
                                        imageHeight,        tilesAcross,
                                        tilesDown,          hotSpotImageWidth,
                                        hotSpotImageHeight, hotSpotTilesAcross,
                                        hotSpotTilesDown,   flags,
                                        panoramaType,       reserved};
};
constexpr uint32_t kHorizontalCylinderFlag = 1;

// 'obji': the VR 2.0 object node's record.
struct Obji {
    static constexpr const char* kName = "obji";
    static constexpr int32_t kSize = 88;
    PX_FIELD(majorVersion, 0, u16)
    PX_FIELD(minorVersion, 2, u16)
    PX_FIELD(controllerType, 4, u16)
    PX_FIELD(viewStateCount, 6, u16)
    PX_FIELD(defaultViewState, 8, u16)     // 1-based
    PX_FIELD(mouseDownViewState, 10, u16)  // 1-based
    PX_FIELD(viewDuration, 12, u32)        // movie time of one view, all its frames
    PX_FIELD(columns, 16, u32)
    PX_FIELD(rows, 20, u32)
    PX_FIELD(mouseMotionScale, 24, f32)
    PX_FIELD(minimumPan, 28, f32)
    PX_FIELD(maximumPan, 32, f32)
    PX_FIELD(defaultPan, 36, f32)
    PX_FIELD(minimumTilt, 40, f32)
    PX_FIELD(maximumTilt, 44, f32)
    PX_FIELD(defaultTilt, 48, f32)
    PX_FIELD(minimumFieldOfView, 52, f32)
    PX_FIELD(fieldOfView, 56, f32)  // of the whole object image
    PX_FIELD(defaultFieldOfView, 60, f32)
    PX_FIELD(defaultViewCenterH, 64, f32)
    PX_FIELD(defaultViewCenterV, 68, f32)
    PX_FIELD(viewRate, 72, f32)
    PX_FIELD(frameRate, 76, f32)
    PX_FIELD(animationSettings, 80, u32)
    PX_FIELD(controlSettings, 84, u32)
    static constexpr Field kFields[] = {majorVersion,
                                        minorVersion,
                                        controllerType,
                                        viewStateCount,
                                        defaultViewState,
                                        mouseDownViewState,
                                        viewDuration,
                                        columns,
                                        rows,
                                        mouseMotionScale,
                                        minimumPan,
                                        maximumPan,
                                        defaultPan,
                                        minimumTilt,
                                        maximumTilt,
                                        defaultTilt,
                                        minimumFieldOfView,
                                        fieldOfView,
                                        defaultFieldOfView,
                                        defaultViewCenterH,
                                        defaultViewCenterV,
                                        viewRate,
                                        frameRate,
                                        animationSettings,
                                        controlSettings};
};

// 'pHdr': the VR 1.0 panorama header, the first atom of the panorama sample
// (its size and type included).
struct PHdr {
    static constexpr const char* kName = "pHdr";
    static constexpr int32_t kSize = 64;
    PX_FIELD(atomSize, 0, u32)
    PX_FIELD(atomType, 4, fourcc)
    PX_FIELD(nodeId, 8, u32)
    PX_FIELD(defaultPan, 12, fixed16)
    PX_FIELD(defaultTilt, 16, fixed16)
    PX_FIELD(defaultFieldOfView, 20, fixed16)  // 0: the default
    PX_FIELD(minimumPan, 24, fixed16)          // constraints: 0 none of its own
    PX_FIELD(minimumTilt, 28, fixed16)
    PX_FIELD(minimumFieldOfView, 32, fixed16)
    PX_FIELD(maximumPan, 36, fixed16)
    PX_FIELD(maximumTilt, 40, fixed16)
    PX_FIELD(maximumFieldOfView, 44, fixed16)
    PX_FIELD(reserved1, 48, u32)
    PX_FIELD(reserved2, 52, u32)
    PX_FIELD(nameOffset, 56, u32)  // in the string table atom; 0 none
    PX_FIELD(commentOffset, 60, u32)
    static constexpr Field kFields[] = {atomSize,           atomType,           nodeId,      defaultPan,
                                        defaultTilt,        defaultFieldOfView, minimumPan,  minimumTilt,
                                        minimumFieldOfView, maximumPan,         maximumTilt, maximumFieldOfView,
                                        reserved1,          reserved2,          nameOffset,  commentOffset};
};

// The VR 1.0 panorama description: the 'STpn' track's sample description
// entry, its size and format included. Tiles across and down count the stored
// (rotated) image.
struct StpnDescription {
    static constexpr const char* kName = "STpn";
    static constexpr int32_t kSize = 152;
    PX_FIELD(entrySize, 0, u32)
    PX_FIELD(format, 4, fourcc)
    PX_FIELD(dataReferenceIndex, 14, u16)
    PX_FIELD(majorVersion, 16, s16)
    PX_FIELD(minorVersion, 18, s16)
    PX_FIELD(sceneTrackId, 20, u32)
    PX_FIELD(reducedSceneTrackId, 24, u32)      // 0 none
    PX_FIELD(hotSpotTrackId, 52, u32)           // 0 none
    PX_FIELD(panStart, 92, fixed16)             // the minimum pan
    PX_FIELD(panEnd, 96, fixed16)               // the maximum pan
    PX_FIELD(tiltTop, 100, fixed16)             // the maximum tilt
    PX_FIELD(tiltBottom, 104, fixed16)          // the minimum tilt
    PX_FIELD(minimumFieldOfView, 108, fixed16)  // 0: the default
    PX_FIELD(maximumFieldOfView, 112, fixed16)
    PX_FIELD(sceneWidth, 116, u32)  // as stored, rotated
    PX_FIELD(sceneHeight, 120, u32)
    PX_FIELD(sceneTileCount, 124, u32)
    PX_FIELD(sceneTilesAcross, 130, u16)
    PX_FIELD(sceneTilesDown, 132, u16)
    PX_FIELD(sceneDepth, 134, u16)
    PX_FIELD(hotSpotWidth, 136, u32)
    PX_FIELD(hotSpotHeight, 140, u32)
    PX_FIELD(hotSpotTilesAcross, 146, u16)
    PX_FIELD(hotSpotTilesDown, 148, u16)
    PX_FIELD(hotSpotDepth, 150, u16)
    static constexpr Field kFields[] = {entrySize,
                                        format,
                                        dataReferenceIndex,
                                        majorVersion,
                                        minorVersion,
                                        sceneTrackId,
                                        reducedSceneTrackId,
                                        hotSpotTrackId,
                                        panStart,
                                        panEnd,
                                        tiltTop,
                                        tiltBottom,
                                        minimumFieldOfView,
                                        maximumFieldOfView,
                                        sceneWidth,
                                        sceneHeight,
                                        sceneTileCount,
                                        sceneTilesAcross,
                                        sceneTilesDown,
                                        sceneDepth,
                                        hotSpotWidth,
                                        hotSpotHeight,
                                        hotSpotTilesAcross,
                                        hotSpotTilesDown,
                                        hotSpotDepth};
};

// 'NAVG': the VR 1.0 object movie's grid and view range, a movie user-data
// item whose 1-based index is the video track's ID.
struct Navg {
    static constexpr const char* kName = "NAVG";
    static constexpr int32_t kSize = 48;
    PX_FIELD(version, 0, s16)
    PX_FIELD(columns, 2, s16)
    PX_FIELD(rows, 4, s16)
    PX_FIELD(reserved1, 6, s16)
    PX_FIELD(framesPerView, 8, s16)
    PX_FIELD(frameDuration, 10, s16)  // movie time; a view lasts framesPerView × frameDuration
    PX_FIELD(movieType, 12, s16)
    PX_FIELD(animationTicks, 14, s16)
    PX_FIELD(fieldOfView, 16, fixed16)
    PX_FIELD(minimumPan, 20, fixed16)   // start pan
    PX_FIELD(maximumPan, 24, fixed16)   // end pan
    PX_FIELD(maximumTilt, 28, fixed16)  // end tilt
    PX_FIELD(minimumTilt, 32, fixed16)  // start tilt
    PX_FIELD(defaultPan, 36, fixed16)
    PX_FIELD(defaultTilt, 40, fixed16)
    PX_FIELD(reserved2, 44, u32)
    static constexpr Field kFields[] = {
        version,     columns,    rows,       reserved1,   framesPerView, frameDuration, movieType,   animationTicks,
        fieldOfView, minimumPan, maximumPan, maximumTilt, minimumTilt,   defaultPan,    defaultTilt, reserved2};
};

// The VR track-reference entry of a panorama's 'tref' array and of an object
// node's 'imtr' and 'hstr' atoms; the index is not 4-byte aligned.
struct TrackReferenceEntry {
    static constexpr const char* kName = "trackReferenceEntry";
    static constexpr int32_t kSize = 10;
    PX_FIELD(referenceType, 0, fourcc)  // 'imgt' or 'hott'
    PX_FIELD(resolution, 4, u16)        // kPreviewResolution: the preview
    PX_FIELD(referenceIndex, 6, u32)    // 1-based among the node track's references of that type
    static constexpr Field kFields[] = {referenceType, resolution, referenceIndex};
};
constexpr uint16_t kPreviewResolution = 0x8000;

// 'vrsc': the world header.
struct Vrsc {
    static constexpr const char* kName = "vrsc";
    static constexpr int32_t kSize = 24;
    PX_FIELD(majorVersion, 0, u16)
    PX_FIELD(minorVersion, 2, u16)
    PX_FIELD(nameAtomId, 4, u32)
    PX_FIELD(defaultNodeId, 8, u32)
    PX_FIELD(worldFlags, 12, u32)
    PX_FIELD(reserved1, 16, u32)
    PX_FIELD(reserved2, 20, u32)
    static constexpr Field kFields[] = {majorVersion, minorVersion, nameAtomId, defaultNodeId,
                                        worldFlags,   reserved1,    reserved2};
};

// 'nloc': a node's location in the world container.
struct Nloc {
    static constexpr const char* kName = "nloc";
    static constexpr int32_t kSize = 24;
    PX_FIELD(majorVersion, 0, u16)
    PX_FIELD(minorVersion, 2, u16)
    PX_FIELD(nodeType, 4, fourcc)  // 'pano' or 'obje'
    PX_FIELD(locationFlags, 8, u32)
    PX_FIELD(locationData, 12, u32)
    PX_FIELD(reserved1, 16, u32)
    PX_FIELD(reserved2, 20, u32)
    static constexpr Field kFields[] = {majorVersion, minorVersion, nodeType, locationFlags,
                                        locationData, reserved1,    reserved2};
};

// 'ndhd': the node header of a node information container.
struct Ndhd {
    static constexpr const char* kName = "ndhd";
    static constexpr int32_t kSize = 28;
    PX_FIELD(majorVersion, 0, u16)
    PX_FIELD(minorVersion, 2, u16)
    PX_FIELD(nodeType, 4, fourcc)
    PX_FIELD(nodeId, 8, u32)
    PX_FIELD(nameAtomId, 12, u32)
    PX_FIELD(commentAtomId, 16, u32)
    PX_FIELD(reserved1, 20, u32)
    PX_FIELD(reserved2, 24, u32)
    static constexpr Field kFields[] = {majorVersion, minorVersion,  nodeType,  nodeId,
                                        nameAtomId,   commentAtomId, reserved1, reserved2};
};

// 'hsin': a hot spot's information.
struct Hsin {
    static constexpr const char* kName = "hsin";
    static constexpr int32_t kSize = 68;
    PX_FIELD(majorVersion, 0, u16)
    PX_FIELD(minorVersion, 2, u16)
    PX_FIELD(hotSpotType, 4, fourcc)  // 'link', 'navg', 'url ', ...
    PX_FIELD(nameAtomId, 8, u32)
    PX_FIELD(commentAtomId, 12, u32)
    PX_FIELD(cursorId1, 16, s32)
    PX_FIELD(cursorId2, 20, s32)
    PX_FIELD(cursorId3, 24, s32)
    PX_FIELD(bestPan, 28, f32)
    PX_FIELD(bestTilt, 32, f32)
    PX_FIELD(bestFieldOfView, 36, f32)
    PX_FIELD(bestViewCenterX, 40, f32)
    PX_FIELD(bestViewCenterY, 44, f32)
    PX_FIELD(rectangleTop, 48, s16)
    PX_FIELD(rectangleLeft, 50, s16)
    PX_FIELD(rectangleBottom, 52, s16)
    PX_FIELD(rectangleRight, 54, s16)
    PX_FIELD(flags, 56, u32)
    PX_FIELD(reserved1, 60, u32)
    PX_FIELD(reserved2, 64, u32)
    static constexpr Field kFields[] = {majorVersion,    minorVersion,    hotSpotType,     nameAtomId,   commentAtomId,
                                        cursorId1,       cursorId2,       cursorId3,       bestPan,      bestTilt,
                                        bestFieldOfView, bestViewCenterX, bestViewCenterY, rectangleTop, rectangleLeft,
                                        rectangleBottom, rectangleRight,  flags,           reserved1,    reserved2};
};

// 'link': a link hot spot's destination and views.
struct Link {
    static constexpr const char* kName = "link";
    static constexpr int32_t kSize = 72;
    PX_FIELD(majorVersion, 0, u16)
    PX_FIELD(minorVersion, 2, u16)
    PX_FIELD(destinationNodeId, 4, u32)
    PX_FIELD(fromValidFlags, 8, u32)
    PX_FIELD(fromPan, 12, f32)
    PX_FIELD(fromTilt, 16, f32)
    PX_FIELD(fromFieldOfView, 20, f32)
    PX_FIELD(fromViewCenterX, 24, f32)
    PX_FIELD(fromViewCenterY, 28, f32)
    PX_FIELD(toValidFlags, 36, u32)  // kLinkValid... bits
    PX_FIELD(toPan, 40, f32)
    PX_FIELD(toTilt, 44, f32)
    PX_FIELD(toFieldOfView, 48, f32)
    PX_FIELD(toViewCenterX, 52, f32)
    PX_FIELD(toViewCenterY, 56, f32)
    PX_FIELD(distance, 60, f32)
    PX_FIELD(flags, 64, u32)
    PX_FIELD(reserved, 68, u32)
    static constexpr Field kFields[] = {
        majorVersion,    minorVersion,    destinationNodeId, fromValidFlags, fromPan, fromTilt,
        fromFieldOfView, fromViewCenterX, fromViewCenterY,   toValidFlags,   toPan,   toTilt,
        toFieldOfView,   toViewCenterX,   toViewCenterY,     distance,       flags,   reserved};
};
constexpr uint32_t kLinkValidPan = 1, kLinkValidTilt = 2, kLinkValidFieldOfView = 4, kLinkValidViewCenter = 8;

}  // namespace record
// clang-format on

#undef PX_FIELD

// Every record, for a reader that walks them all (the JSON tool, the tests).
struct RecordTable {
    const char* name;
    int32_t size;
    const Field* fields;
    size_t fieldCount;
};
template <typename R>
constexpr RecordTable tableOf() {
    return {R::kName, R::kSize, R::kFields, sizeof R::kFields / sizeof R::kFields[0]};
}
constexpr RecordTable kRecordTables[] = {
    tableOf<record::Pdat>(), tableOf<record::Obji>(),
    tableOf<record::PHdr>(), tableOf<record::StpnDescription>(),
    tableOf<record::Navg>(), tableOf<record::TrackReferenceEntry>(),
    tableOf<record::Vrsc>(), tableOf<record::Nloc>(),
    tableOf<record::Ndhd>(), tableOf<record::Hsin>(),
    tableOf<record::Link>(),
};

// Each table in offset order, every field inside its record, none overlapping.
template <typename R>
constexpr bool wellFormed() {
    int32_t end = 0;
    for (const Field& f : R::kFields) {
        if (f.offset < end || f.end() > R::kSize) return false;
        end = f.end();
    }
    return true;
}
static_assert(wellFormed<record::Pdat>() && wellFormed<record::Obji>() && wellFormed<record::PHdr>() &&
                  wellFormed<record::StpnDescription>() && wellFormed<record::Navg>() &&
                  wellFormed<record::TrackReferenceEntry>() && wellFormed<record::Vrsc>() &&
                  wellFormed<record::Nloc>() && wellFormed<record::Ndhd>() && wellFormed<record::Hsin>() &&
                  wellFormed<record::Link>(),
              "record tables in offset order and inside their records");

// Filler codes: the 'free' atom behind the movie resource of a flattened file
// is filled with one of them, repeated.
constexpr MfFourCC kPanoramaV2Filler = mfFourCC("pdng");
constexpr MfFourCC kStandardFiller = mfFourCC("xfll");
struct FillerName {
    const char* name;
    MfFourCC code;
};
constexpr FillerName kFillers[] = {{"panoramaV2", kPanoramaV2Filler}, {"standard", kStandardFiller}};

// Big-endian reads on bytes.
inline uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void writeU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void writeU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

// A field of a record's big-endian bytes; the caller holds at least the record's size.
inline uint32_t fieldU32(const uint8_t* record, const Field& f) { return readU32(record + f.offset); }
inline int32_t fieldS32(const uint8_t* record, const Field& f) { return int32_t(readU32(record + f.offset)); }
inline uint16_t fieldU16(const uint8_t* record, const Field& f) { return readU16(record + f.offset); }
inline int16_t fieldS16(const uint8_t* record, const Field& f) { return int16_t(readU16(record + f.offset)); }
inline MfFourCC fieldFourCC(const uint8_t* record, const Field& f) { return readU32(record + f.offset); }
inline float fieldF32(const uint8_t* record, const Field& f) {
    const uint32_t bits = readU32(record + f.offset);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
// 16.16 fixed-point degrees as a number, and as the raw integer.
inline double fieldFixed16(const uint8_t* record, const Field& f) { return double(fieldS32(record, f)) / 65536.0; }
// Any numeric field as a double, by its type.
inline double fieldNumber(const uint8_t* record, const Field& f) {
    switch (f.type) {
        case FieldType::u8:
            return record[f.offset];
        case FieldType::u16:
            return fieldU16(record, f);
        case FieldType::s16:
            return fieldS16(record, f);
        case FieldType::u32:
        case FieldType::fourcc:
            return fieldU32(record, f);
        case FieldType::s32:
            return fieldS32(record, f);
        case FieldType::f32:
            return fieldF32(record, f);
        case FieldType::fixed16:
            return fieldFixed16(record, f);
    }
    return 0;
}
inline void setFieldU32(uint8_t* record, const Field& f, uint32_t v) { writeU32(record + f.offset, v); }
inline void setFieldU16(uint8_t* record, const Field& f, uint16_t v) { writeU16(record + f.offset, v); }
inline void setFieldF32(uint8_t* record, const Field& f, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    writeU32(record + f.offset, bits);
}
inline void setFieldFixed16(uint8_t* record, const Field& f, double degrees) {
    writeU32(record + f.offset, uint32_t(int32_t(degrees * 65536.0 + (degrees < 0 ? -0.5 : 0.5))));
}

// A copy of one record's bytes, in file order: reading a field never reaches
// back into a handle or a sample that may have moved or gone. Shorter data
// leave `whole` false and the missing bytes zero.
template <typename R>
struct RecordCopy {
    uint8_t bytes[R::kSize] = {};
    bool whole = false;
    RecordCopy() = default;
    RecordCopy(const void* data, size_t size) {
        const size_t n = size < size_t(R::kSize) ? size : size_t(R::kSize);
        if (data != nullptr && n > 0) std::memcpy(bytes, data, n);
        whole = data != nullptr && size >= size_t(R::kSize);
    }
    uint32_t u32(const Field& f) const { return fieldU32(bytes, f); }
    int32_t s32(const Field& f) const { return fieldS32(bytes, f); }
    uint16_t u16(const Field& f) const { return fieldU16(bytes, f); }
    int16_t s16(const Field& f) const { return fieldS16(bytes, f); }
    float f32(const Field& f) const { return fieldF32(bytes, f); }
    double fixed16(const Field& f) const { return fieldFixed16(bytes, f); }
    MfFourCC fourcc(const Field& f) const { return fieldFourCC(bytes, f); }
};

// The panorama type a 'pdat' names, decided by its flags when the type is 0.
inline MfFourCC panoramaTypeOf(const RecordCopy<record::Pdat>& pdat) {
    const MfFourCC type = pdat.fourcc(record::Pdat::panoramaType);
    if (type != 0) return type;
    return (pdat.u32(record::Pdat::flags) & record::kHorizontalCylinderFlag) ? mfFourCC("hcyl") : mfFourCC("vcyl");
}

// The "already laid out" test: whether a file is a streaming movie this
// plug-in wrote. The caller gathers the facts (its top-level atoms, the reserve's
// bytes, where each track's samples lie) and this rule decides.

// True when the 'free' atom's data are one filler code repeated.
inline bool filledByPlugin(const uint8_t* data, size_t size) {
    if (size < 4) return false;
    const uint32_t filler = readU32(data);
    if (filler != kPanoramaV2Filler && filler != kStandardFiller) return false;
    for (size_t i = 0; i + 4 <= size; i += 4)
        if (readU32(data + i) != filler) return false;
    return true;
}
// The largest reserve worth reading to check.
constexpr uint64_t kLargestReserve = uint64_t(64) << 20;

struct TopLevelAtom {
    MfFourCC type;
    uint64_t offset, size;
};
struct TrackSpan {
    bool vr;                      // a track the exporters lay out in streaming order (the preview aside)
    uint64_t dataStart, dataEnd;  // dataEnd 0: no data
};
enum class LayoutFinding {
    laidOut,
    unreadable,         // the layout cannot be read
    movieNotFirst,      // the movie resource is not first
    noPluginReserve,    // not followed by the plug-in's reserve and one media data atom
    noPreview,          // a panorama without a preview when the settings ask for one
    vrSamplesNotFirst,  // the VR samples do not start the media data
    otherMediaAmongVr,  // other media lie among the VR samples
};
// atoms: the file's top-level atoms; reserveFilled: filledByPlugin of atoms[1]'s
// data; previewMissing: a preview is wanted, the kind takes one, and the file
// has none; tracks: every track but the preview.
template <typename Atoms, typename Tracks>
LayoutFinding streamingLayoutFinding(const Atoms& atoms, bool compressed, bool reserveFilled, bool previewMissing,
                                     const Tracks& tracks) {
    if (atoms.size() == 0 || atoms[0].type != mfFourCC("moov") || compressed) return LayoutFinding::movieNotFirst;
    if (atoms.size() != 3 || atoms[1].type != mfFourCC("free") || atoms[2].type != mfFourCC("mdat") || !reserveFilled)
        return LayoutFinding::noPluginReserve;
    const uint64_t dataStart = atoms[2].offset + 16;
    if (previewMissing) return LayoutFinding::noPreview;
    uint64_t vrFirst = UINT64_MAX, vrEnd = 0, otherFirst = UINT64_MAX;
    for (const TrackSpan& t : tracks) {
        if (t.dataEnd == 0) continue;
        if (t.vr) {
            vrFirst = t.dataStart < vrFirst ? t.dataStart : vrFirst;
            vrEnd = t.dataEnd > vrEnd ? t.dataEnd : vrEnd;
        } else {
            otherFirst = t.dataStart < otherFirst ? t.dataStart : otherFirst;
        }
    }
    if (vrFirst == UINT64_MAX || vrFirst < dataStart) return LayoutFinding::vrSamplesNotFirst;
    if (otherFirst < vrEnd) return LayoutFinding::otherMediaAmongVr;
    return LayoutFinding::laidOut;
}

// The track-reference types the node tracks use.
constexpr MfFourCC kImageReference = mfFourCC("imgt");
constexpr MfFourCC kHotSpotReference = mfFourCC("hott");
// Where the records lie: atoms of a node sample's container, and movie user data.
constexpr MfFourCC kPanoramaRecordAtom = mfFourCC("pdat");
constexpr MfFourCC kObjectRecordAtom = mfFourCC("obji");
constexpr MfFourCC kTrackReferenceArrayAtom = mfFourCC("tref");
constexpr MfFourCC kImageTrackEntryAtom = mfFourCC("imtr");
constexpr MfFourCC kHotSpotTrackEntryAtom = mfFourCC("hstr");
constexpr MfFourCC kNavigationItem = mfFourCC("NAVG");

// The world and node information containers, and the hot-spot records of a node.
constexpr MfFourCC kWorldHeaderAtom = mfFourCC("vrsc");
constexpr MfFourCC kNodeParentAtom = mfFourCC("vrnp");
constexpr MfFourCC kNodeIdAtom = mfFourCC("vrni");  // its atom ID is the node ID
constexpr MfFourCC kNodeLocationAtom = mfFourCC("nloc");
constexpr MfFourCC kNodeHeaderAtom = mfFourCC("ndhd");
constexpr MfFourCC kHotSpotParentAtom = mfFourCC("hspa");
constexpr MfFourCC kHotSpotAtom = mfFourCC("hots");  // its atom ID is the hot spot's ID (its pixel value)
constexpr MfFourCC kHotSpotInfoAtom = mfFourCC("hsin");
constexpr MfFourCC kLinkAtom = mfFourCC("link");
constexpr MfFourCC kStringAtom = mfFourCC("vrsg");
constexpr MfFourCC kLinkHotSpotType = mfFourCC("link");

// A 'vrsg' string atom's characters: a u16 length then the characters, or (in
// some files) a u32 size, a u16 length, then the characters. The length never
// reaches past the data; the longer form is taken only when the short one
// reads as empty. False when neither form fits.
inline bool stringAtomText(const uint8_t* data, size_t size, const uint8_t** chars, size_t* length) {
    if (data == nullptr || size < 2) return false;
    const size_t shortLength = readU16(data);
    if (size >= 6 && shortLength == 0) {
        const size_t longLength = readU16(data + 4);
        if (longLength > 0 && 6 + longLength <= size) {
            *chars = data + 6;
            *length = longLength;
            return true;
        }
    }
    if (2 + shortLength > size) return false;
    *chars = data + 2;
    *length = shortLength;
    return true;
}

}  // namespace panovex
