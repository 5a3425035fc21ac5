// The VR records and containers, built byte for byte, big-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "authoring/status.h"
#include "movara/types.h"

namespace authoring {

// 'pdat': the VR 2.0 panorama record (84 bytes).
struct PanoramaRecord {
    uint32_t imageReferenceIndex = 1;
    uint32_t hotSpotReferenceIndex = 0;
    float minPan = 0, maxPan = 360, minTilt = -45, maxTilt = 45;
    float minFieldOfView = 5, maxFieldOfView = 90;
    float defaultPan = 180, defaultTilt = 0, defaultFieldOfView = 60;
    uint32_t imageWidth = 2048, imageHeight = 768;
    uint16_t tilesAcross = 8, tilesDown = 1;
    uint32_t hotSpotWidth = 0, hotSpotHeight = 0;
    uint16_t hotSpotTilesAcross = 0, hotSpotTilesDown = 0;
    uint32_t flags = 1;
    MfFourCC panoramaType = mfFourCC("hcyl");
};
Bytes panoramaRecordBytes(const PanoramaRecord& record);

// 'obji': the VR 2.0 object record (88 bytes).
struct ObjectRecord {
    uint16_t controllerType = 1;
    uint16_t viewStateCount = 1, defaultViewState = 1, mouseDownViewState = 1;
    uint32_t viewDuration = 60;
    uint32_t columns = 12, rows = 3;
    float mouseMotionScale = 180;
    float minPan = 0, maxPan = 360, defaultPan = 0;
    float minTilt = -45, maxTilt = 45, defaultTilt = 0;
    float minFieldOfView = 5, fieldOfView = 90, defaultFieldOfView = 90;
    float defaultViewCenterH = 0, defaultViewCenterV = 0;
    float viewRate = 1, frameRate = 1;
    uint32_t animationSettings = 0;
    uint32_t controlSettings = 1;
};
Bytes objectRecordBytes(const ObjectRecord& record);

// The 10-byte VR track-reference entry ('tref', 'imtr', 'hstr' atoms of node samples).
Bytes trackReferenceEntry(MfFourCC referenceType, uint16_t resolution, uint32_t index);

// The world container (the 'pnvx' description's data) for nodes of the given
// type with IDs 1..nodeCount; the default node is 1.
Bytes worldContainer(MfFourCC nodeType, uint32_t nodeCount = 1);
// The node information container (a world sample) of one node.
Bytes nodeInformationContainer(MfFourCC nodeType, uint32_t nodeId = 1);
// A panorama node sample: 'pdat', then an optional 'tref' array of 10-byte entries.
Bytes panoramaNodeContainer(const PanoramaRecord& record, const std::vector<Bytes>& trefEntries = {});
// An object node sample: 'obji', then optional 'imtr' and 'hstr' entries.
Bytes objectNodeContainer(const ObjectRecord& record, const std::optional<Bytes>& imtr = std::nullopt,
                          const std::optional<Bytes>& hstr = std::nullopt);
// A sample description entry: size, format, 6 reserved bytes, data reference index 1, then `data`.
Bytes sampleDescription(MfFourCC format, const Bytes& data = {});

// The VR 1.0 panorama description (the 152-byte 'stsd' entry of an 'STpn' track).
struct PanoramaDescriptionV1 {
    uint32_t sceneTrackId = 2;
    uint32_t hotSpotTrackId = 0;
    double panStart = 0, panEnd = 360, tiltTop = 45, tiltBottom = -45;  // degrees
    double minZoom = 0, maxZoom = 0;                                    // fields of view; 0 = the default
    uint32_t sceneWidth = 256, sceneHeight = 1024;                      // as stored (rotated)
    uint16_t sceneTilesAcross = 1, sceneTilesDown = 8, sceneDepth = 24;
    uint32_t hotSpotWidth = 0, hotSpotHeight = 0;
    uint16_t hotSpotTilesAcross = 0, hotSpotTilesDown = 0, hotSpotDepth = 0;
};
Bytes panoramaDescriptionV1Bytes(const PanoramaDescriptionV1& description);
// The 64-byte 'pHdr' atom that starts a VR 1.0 panorama sample.
Bytes panoramaHeaderV1(uint32_t nodeId = 1, double defaultPan = 180, double defaultTilt = 0, double defaultZoom = 0);

// 'NAVG': the VR 1.0 object navigation record (48 bytes of item data).
struct NavigationRecord {
    int16_t columns = 12, rows = 3, framesPerView = 1, frameDuration = 60;
    int16_t movieType = 1;
    double fieldOfView = 180, startPan = 0, endPan = 360, endTilt = 45, startTilt = -45;
    double initialPan = 0, initialTilt = 0;
};
Bytes navigationRecordBytes(const NavigationRecord& record);

// 86-byte image description (free-standing form: data reference index 0).
Bytes imageDescription(MfFourCC codec, uint16_t width, uint16_t height, uint16_t depth, uint32_t dataSize,
                       uint32_t spatialQuality = 0x200);
// Version-0 sound description entry for big-endian signed PCM ('twos').
Bytes soundDescription(uint16_t channels, uint16_t bitsPerSample, uint32_t sampleRate);

}  // namespace authoring
