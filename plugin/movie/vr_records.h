// Byte-order conversion of the VR records read from sample data. Each routine
// reverses every field of its record in place according to the field's width;
// reversing is its own inverse, so one call converts in either direction.
#pragma once

#include <cstdint>

// Record sizes in bytes.
constexpr int32_t kPanoramaSampleV1Size = 64;
constexpr int32_t kPanoramaDescriptionV1Size = 152;
constexpr int32_t kObjectRecordV2Size = 88;
constexpr int32_t kPanoramaRecordV2Size = 84;

void swap16InPlace(void* address);
void swap32InPlace(void* address);

void swapPanoramaSampleV1(void* record);       // VR 1.0 panorama sample data, first 64 bytes
void swapPanoramaDescriptionV1(void* record);  // VR 1.0 panorama sample description, 152 bytes
void swapObjectRecordV2(void* record);         // 'obji' atom data, 88 bytes
void swapPanoramaRecordV2(void* record);       // 'pdat' atom data, 84 bytes

// Reads of host-order fields at a byte offset of a converted record.
int16_t recordInt16(const void* record, int32_t offset);
int32_t recordInt32(const void* record, int32_t offset);
float recordFloat(const void* record, int32_t offset);
void setRecordInt32(void* record, int32_t offset, int32_t value);

// Reads of big-endian fields at a byte offset of unconverted bytes.
uint16_t bigEndian16(const void* bytes, int32_t offset);
uint32_t bigEndian32(const void* bytes, int32_t offset);
