// The VR records read from sample data: their byte-order conversion and named
// accessors on the converted (host-order) bytes, one place per record layout.
// Each swap routine reverses every field of its record in place according to
// the field's width; reversing is its own inverse, so one call converts in
// either direction.
#pragma once

#include <cstdint>

#include "panovex/vr_records.h"

// Record sizes in bytes, from the record contract.
constexpr int32_t kPanoramaSampleV1Size = panovex::record::PHdr::kSize;
constexpr int32_t kPanoramaDescriptionV1Size = panovex::record::StpnDescription::kSize;
constexpr int32_t kObjectRecordV2Size = panovex::record::Obji::kSize;
constexpr int32_t kPanoramaRecordV2Size = panovex::record::Pdat::kSize;
constexpr int32_t kNavigationRecordV1Size = panovex::record::Navg::kSize;

void swap16InPlace(void* address);
void swap32InPlace(void* address);

void swapPanoramaSampleV1(void* record);       // VR 1.0 panorama sample data, first 64 bytes
void swapPanoramaDescriptionV1(void* record);  // VR 1.0 panorama sample description, 152 bytes
void swapObjectRecordV2(void* record);         // 'obji' atom data, 88 bytes
void swapPanoramaRecordV2(void* record);       // 'pdat' atom data, 84 bytes
void swapNavigationRecordV1(void* record);     // 'NAVG' user data of a VR 1.0 object movie, 48 bytes

// Reads of host-order fields at a byte offset of a converted record.
int16_t recordInt16(const void* record, int32_t offset);
int32_t recordInt32(const void* record, int32_t offset);
float recordFloat(const void* record, int32_t offset);
void setRecordInt32(void* record, int32_t offset, int32_t value);

// Reads of big-endian fields at a byte offset of unconverted bytes.
uint16_t bigEndian16(const void* bytes, int32_t offset);
uint32_t bigEndian32(const void* bytes, int32_t offset);

// Named fields of the converted records, at the contract's offsets. Each view
// reads (or writes) the bytes it was given; a handle's bytes must not move
// while a view of them is used.

// 'pdat': the VR 2.0 panorama node's record.
class PanoramaRecordV2 {
    using R = panovex::record::Pdat;

public:
    explicit PanoramaRecordV2(const void* bytes) : bytes_(bytes) {}
    int32_t imageTrackIndex() const { return recordInt32(bytes_, R::imageTrackIndex.offset); }
    int32_t hotSpotTrackIndex() const { return recordInt32(bytes_, R::hotSpotTrackIndex.offset); }  // 0 none
    float minimumPan() const { return recordFloat(bytes_, R::minimumPan.offset); }
    float maximumPan() const { return recordFloat(bytes_, R::maximumPan.offset); }
    float minimumTilt() const { return recordFloat(bytes_, R::minimumTilt.offset); }
    float maximumTilt() const { return recordFloat(bytes_, R::maximumTilt.offset); }
    float minimumFieldOfView() const { return recordFloat(bytes_, R::minimumFieldOfView.offset); }
    float maximumFieldOfView() const { return recordFloat(bytes_, R::maximumFieldOfView.offset); }
    float defaultPan() const { return recordFloat(bytes_, R::defaultPan.offset); }
    float defaultTilt() const { return recordFloat(bytes_, R::defaultTilt.offset); }
    float defaultFieldOfView() const { return recordFloat(bytes_, R::defaultFieldOfView.offset); }
    int32_t imageWidth() const { return recordInt32(bytes_, R::imageWidth.offset); }
    int32_t imageHeight() const { return recordInt32(bytes_, R::imageHeight.offset); }
    int16_t tilesAcross() const { return recordInt16(bytes_, R::tilesAcross.offset); }
    int16_t tilesDown() const { return recordInt16(bytes_, R::tilesDown.offset); }
    int32_t hotSpotImageWidth() const { return recordInt32(bytes_, R::hotSpotImageWidth.offset); }
    int32_t hotSpotImageHeight() const { return recordInt32(bytes_, R::hotSpotImageHeight.offset); }
    int16_t hotSpotTilesAcross() const { return recordInt16(bytes_, R::hotSpotTilesAcross.offset); }
    int16_t hotSpotTilesDown() const { return recordInt16(bytes_, R::hotSpotTilesDown.offset); }
    uint32_t flags() const { return uint32_t(recordInt32(bytes_, R::flags.offset)); }
    uint32_t panoramaType() const { return uint32_t(recordInt32(bytes_, R::panoramaType.offset)); }

private:
    const void* bytes_;
};

// 'obji': the VR 2.0 object node's record.
class ObjectRecordV2 {
    using R = panovex::record::Obji;

public:
    explicit ObjectRecordV2(const void* bytes) : bytes_(bytes) {}
    int32_t viewStateCount() const { return uint16_t(recordInt16(bytes_, R::viewStateCount.offset)); }
    int32_t defaultViewState() const { return uint16_t(recordInt16(bytes_, R::defaultViewState.offset)); }
    int32_t viewDuration() const { return recordInt32(bytes_, R::viewDuration.offset); }  // movie time
    int32_t columns() const { return recordInt32(bytes_, R::columns.offset); }
    int32_t rows() const { return recordInt32(bytes_, R::rows.offset); }
    float minimumPan() const { return recordFloat(bytes_, R::minimumPan.offset); }
    float maximumPan() const { return recordFloat(bytes_, R::maximumPan.offset); }
    float defaultPan() const { return recordFloat(bytes_, R::defaultPan.offset); }
    float minimumTilt() const { return recordFloat(bytes_, R::minimumTilt.offset); }
    float maximumTilt() const { return recordFloat(bytes_, R::maximumTilt.offset); }
    float defaultTilt() const { return recordFloat(bytes_, R::defaultTilt.offset); }

private:
    const void* bytes_;
};

// The VR 1.0 panorama sample description: the track IDs that tie the
// panorama to its scene and hot-spot tracks, the ranges and the tiles.
class PanoramaDescriptionV1 {
    using R = panovex::record::StpnDescription;

public:
    explicit PanoramaDescriptionV1(void* bytes) : bytes_(bytes) {}
    int32_t sceneTrackId() const { return recordInt32(bytes_, R::sceneTrackId.offset); }
    void setSceneTrackId(int32_t id) { setRecordInt32(bytes_, R::sceneTrackId.offset, id); }
    int32_t hotSpotTrackId() const { return recordInt32(bytes_, R::hotSpotTrackId.offset); }  // 0 none
    void setHotSpotTrackId(int32_t id) { setRecordInt32(bytes_, R::hotSpotTrackId.offset, id); }
    // 16.16 degrees.
    int32_t panStart() const { return recordInt32(bytes_, R::panStart.offset); }
    int32_t panEnd() const { return recordInt32(bytes_, R::panEnd.offset); }
    int32_t tiltTop() const { return recordInt32(bytes_, R::tiltTop.offset); }
    int32_t tiltBottom() const { return recordInt32(bytes_, R::tiltBottom.offset); }
    int32_t sceneWidth() const { return recordInt32(bytes_, R::sceneWidth.offset); }  // stored, rotated
    int32_t sceneHeight() const { return recordInt32(bytes_, R::sceneHeight.offset); }
    int16_t sceneTilesAcross() const { return recordInt16(bytes_, R::sceneTilesAcross.offset); }
    int16_t sceneTilesDown() const { return recordInt16(bytes_, R::sceneTilesDown.offset); }
    int16_t hotSpotTilesAcross() const { return recordInt16(bytes_, R::hotSpotTilesAcross.offset); }
    int16_t hotSpotTilesDown() const { return recordInt16(bytes_, R::hotSpotTilesDown.offset); }

private:
    void* bytes_;
};

// 'pHdr': the VR 1.0 panorama node's header at the start of its sample data.
class PanoramaNodeHeaderV1 {
    using R = panovex::record::PHdr;

public:
    explicit PanoramaNodeHeaderV1(const void* bytes) : bytes_(bytes) {}
    int32_t defaultPan() const { return recordInt32(bytes_, R::defaultPan.offset); }  // 16.16 degrees
    int32_t defaultTilt() const { return recordInt32(bytes_, R::defaultTilt.offset); }
    int32_t defaultFieldOfView() const { return recordInt32(bytes_, R::defaultFieldOfView.offset); }  // 0 default

private:
    const void* bytes_;
};

// 'NAVG': the VR 1.0 object movie's grid and view range; angles are 16.16.
class NavigationRecordV1 {
    using R = panovex::record::Navg;

public:
    explicit NavigationRecordV1(const void* bytes) : bytes_(bytes) {}
    int32_t columns() const { return recordInt16(bytes_, R::columns.offset); }
    int32_t rows() const { return recordInt16(bytes_, R::rows.offset); }
    // Frames per view times the frame duration, in movie time.
    int32_t viewDuration() const {
        return int32_t(recordInt16(bytes_, R::framesPerView.offset)) *
               int32_t(recordInt16(bytes_, R::frameDuration.offset));
    }
    int32_t minimumPan() const { return recordInt32(bytes_, R::minimumPan.offset); }
    int32_t maximumPan() const { return recordInt32(bytes_, R::maximumPan.offset); }
    int32_t maximumTilt() const { return recordInt32(bytes_, R::maximumTilt.offset); }
    int32_t minimumTilt() const { return recordInt32(bytes_, R::minimumTilt.offset); }
    int32_t defaultPan() const { return recordInt32(bytes_, R::defaultPan.offset); }
    int32_t defaultTilt() const { return recordInt32(bytes_, R::defaultTilt.offset); }

private:
    const void* bytes_;
};
