// The VR records read from sample data: their byte-order conversion and named
// accessors on the converted (host-order) bytes, one place per record layout.
// Each swap routine reverses every field of its record in place according to
// the field's width; reversing is its own inverse, so one call converts in
// either direction.
#pragma once

#include <cstdint>

// Record sizes in bytes.
constexpr int32_t kPanoramaSampleV1Size = 64;
constexpr int32_t kPanoramaDescriptionV1Size = 152;
constexpr int32_t kObjectRecordV2Size = 88;
constexpr int32_t kPanoramaRecordV2Size = 84;
constexpr int32_t kNavigationRecordV1Size = 48;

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

// Named fields of the converted records. Each view reads (or writes) the bytes
// it was given; a handle's bytes must not move while a view of them is used.

// 'pdat': the VR 2.0 panorama node's record.
class PanoramaRecordV2 {
public:
    explicit PanoramaRecordV2(const void* bytes) : bytes_(bytes) {}
    int32_t imageTrackIndex() const { return recordInt32(bytes_, 4); }    // among the node's 'imgt' references
    int32_t hotSpotTrackIndex() const { return recordInt32(bytes_, 8); }  // among its 'hott' references; 0 none
    float minimumPan() const { return recordFloat(bytes_, 12); }
    float maximumPan() const { return recordFloat(bytes_, 16); }
    float defaultPan() const { return recordFloat(bytes_, 36); }
    int32_t imageWidth() const { return recordInt32(bytes_, 48); }
    int32_t imageHeight() const { return recordInt32(bytes_, 52); }
    int16_t tilesAcross() const { return recordInt16(bytes_, 56); }
    int16_t tilesDown() const { return recordInt16(bytes_, 58); }

private:
    const void* bytes_;
};

// 'obji': the VR 2.0 object node's record.
class ObjectRecordV2 {
public:
    explicit ObjectRecordV2(const void* bytes) : bytes_(bytes) {}
    int32_t viewStateCount() const { return uint16_t(recordInt16(bytes_, 6)); }
    int32_t defaultViewState() const { return uint16_t(recordInt16(bytes_, 8)); }  // 1-based
    int32_t viewDuration() const { return recordInt32(bytes_, 12); }
    int32_t columns() const { return recordInt32(bytes_, 16); }
    int32_t rows() const { return recordInt32(bytes_, 20); }
    float minimumPan() const { return recordFloat(bytes_, 28); }
    float maximumPan() const { return recordFloat(bytes_, 32); }
    float defaultPan() const { return recordFloat(bytes_, 36); }
    float minimumTilt() const { return recordFloat(bytes_, 40); }
    float maximumTilt() const { return recordFloat(bytes_, 44); }
    float defaultTilt() const { return recordFloat(bytes_, 48); }

private:
    const void* bytes_;
};

// The VR 1.0 panorama sample description: the track IDs that tie the
// panorama to its scene and hot-spot tracks, and the pan range.
class PanoramaDescriptionV1 {
public:
    explicit PanoramaDescriptionV1(void* bytes) : bytes_(bytes) {}
    int32_t sceneTrackId() const { return recordInt32(bytes_, kSceneTrackId); }
    void setSceneTrackId(int32_t id) { setRecordInt32(bytes_, kSceneTrackId, id); }
    int32_t hotSpotTrackId() const { return recordInt32(bytes_, kHotSpotTrackId); }  // 0 none
    void setHotSpotTrackId(int32_t id) { setRecordInt32(bytes_, kHotSpotTrackId, id); }
    // 16.16 degrees, read as integers: only their ratios are used.
    int32_t panStart() const { return recordInt32(bytes_, 92); }
    int32_t panEnd() const { return recordInt32(bytes_, 96); }

private:
    static constexpr int32_t kSceneTrackId = 20;
    static constexpr int32_t kHotSpotTrackId = 52;
    void* bytes_;
};

// 'pHdr': the VR 1.0 panorama node's header at the start of its sample data.
class PanoramaNodeHeaderV1 {
public:
    explicit PanoramaNodeHeaderV1(const void* bytes) : bytes_(bytes) {}
    int32_t defaultPan() const { return recordInt32(bytes_, 12); }  // 16.16 degrees

private:
    const void* bytes_;
};

// 'NAVG': the VR 1.0 object movie's grid and view range; angles are 16.16.
class NavigationRecordV1 {
public:
    explicit NavigationRecordV1(const void* bytes) : bytes_(bytes) {}
    int32_t columns() const { return recordInt16(bytes_, 2); }
    int32_t rows() const { return recordInt16(bytes_, 4); }
    // Frames per view times the frame duration.
    int32_t viewDuration() const { return int32_t(recordInt16(bytes_, 8)) * int32_t(recordInt16(bytes_, 10)); }
    int32_t minimumPan() const { return recordInt32(bytes_, 20); }
    int32_t maximumPan() const { return recordInt32(bytes_, 24); }
    int32_t maximumTilt() const { return recordInt32(bytes_, 28); }
    int32_t minimumTilt() const { return recordInt32(bytes_, 32); }
    int32_t defaultPan() const { return recordInt32(bytes_, 36); }
    int32_t defaultTilt() const { return recordInt32(bytes_, 40); }

private:
    const void* bytes_;
};
