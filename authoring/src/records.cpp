// The VR records and sample descriptions, byte for byte.
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "authoring/authoring.h"
#include "writer.h"

namespace authoring {

void Out::u8(uint8_t v) { bytes.push_back(v); }
void Out::u16(uint16_t v) {
    bytes.push_back(uint8_t(v >> 8));
    bytes.push_back(uint8_t(v));
}
void Out::u32(uint32_t v) {
    u16(uint16_t(v >> 16));
    u16(uint16_t(v));
}
void Out::f32(float v) {
    uint32_t raw = 0;
    std::memcpy(&raw, &v, 4);
    u32(raw);
}
void Out::fixed(double v) { u32(uint32_t(int32_t(std::lround(v * 65536.0)))); }
void Out::zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
void Out::append(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }

Bytes panoramaRecordBytes(const PanoramaRecord& r) {
    Out o;
    o.u16(2);
    o.u16(0);
    o.u32(r.imageReferenceIndex);
    o.u32(r.hotSpotReferenceIndex);
    for (float v : {r.minPan, r.maxPan, r.minTilt, r.maxTilt, r.minFieldOfView, r.maxFieldOfView, r.defaultPan,
                    r.defaultTilt, r.defaultFieldOfView})
        o.f32(v);
    o.u32(r.imageWidth);
    o.u32(r.imageHeight);
    o.u16(r.tilesAcross);
    o.u16(r.tilesDown);
    o.u32(r.hotSpotWidth);
    o.u32(r.hotSpotHeight);
    o.u16(r.hotSpotTilesAcross);
    o.u16(r.hotSpotTilesDown);
    o.u32(r.flags);
    o.u32(r.panoramaType);
    o.u32(0);
    return o.bytes;
}

Bytes objectRecordBytes(const ObjectRecord& r) {
    Out o;
    o.u16(2);
    o.u16(0);
    o.u16(r.controllerType);
    o.u16(r.viewStateCount);
    o.u16(r.defaultViewState);
    o.u16(r.mouseDownViewState);
    o.u32(r.viewDuration);
    o.u32(r.columns);
    o.u32(r.rows);
    for (float v :
         {r.mouseMotionScale, r.minPan, r.maxPan, r.defaultPan, r.minTilt, r.maxTilt, r.defaultTilt, r.minFieldOfView,
          r.fieldOfView, r.defaultFieldOfView, r.defaultViewCenterH, r.defaultViewCenterV, r.viewRate, r.frameRate})
        o.f32(v);
    o.u32(r.animationSettings);
    o.u32(r.controlSettings);
    return o.bytes;
}

Bytes trackReferenceEntry(MfFourCC referenceType, uint16_t resolution, uint32_t index) {
    Out o;
    o.u32(referenceType);
    o.u16(resolution);
    o.u32(index);
    return o.bytes;
}

Bytes worldContainer(MfFourCC nodeType, uint32_t nodeCount) {
    ContainerBuilder c;
    Out header;
    header.u16(2);
    header.u16(0);
    header.u32(0);  // no name atom
    header.u32(1);  // default node
    header.u32(0);  // world flags
    header.zeros(8);
    c.leaf(0, mfFourCC("vrsc"), 1, header.bytes);
    MfAtom parent = c.parent(0, mfFourCC("vrnp"), 1);
    for (uint32_t id = 1; id <= nodeCount; ++id) {
        MfAtom node = c.parent(parent, mfFourCC("vrni"), int32_t(id));
        Out location;
        location.u16(2);
        location.u16(0);
        location.u32(nodeType);
        location.u32(0);  // in the same file
        location.u32(0);  // stored in node-list order
        location.zeros(8);
        c.leaf(node, mfFourCC("nloc"), 1, location.bytes);
    }
    return c.finish();
}

Bytes nodeInformationContainer(MfFourCC nodeType, uint32_t nodeId) {
    ContainerBuilder c;
    Out header;
    header.u16(2);
    header.u16(0);
    header.u32(nodeType);
    header.u32(nodeId);
    header.u32(0);  // no name
    header.u32(0);  // no comment
    header.zeros(8);
    c.leaf(0, mfFourCC("ndhd"), 1, header.bytes);
    return c.finish();
}

Bytes panoramaNodeContainer(const PanoramaRecord& record, const std::vector<Bytes>& trefEntries) {
    ContainerBuilder c;
    c.leaf(0, mfFourCC("pdat"), 1, panoramaRecordBytes(record));
    if (!trefEntries.empty()) {
        Out entries;
        for (const Bytes& e : trefEntries) entries.append(e);
        c.leaf(0, mfFourCC("tref"), 1, entries.bytes);
    }
    return c.finish();
}

Bytes objectNodeContainer(const ObjectRecord& record, const std::optional<Bytes>& imtr,
                          const std::optional<Bytes>& hstr) {
    ContainerBuilder c;
    c.leaf(0, mfFourCC("obji"), 1, objectRecordBytes(record));
    if (imtr) c.leaf(0, mfFourCC("imtr"), 1, *imtr);
    if (hstr) c.leaf(0, mfFourCC("hstr"), 1, *hstr);
    return c.finish();
}

Bytes sampleDescription(MfFourCC format, const Bytes& data) {
    Out o;
    o.u32(uint32_t(16 + data.size()));
    o.u32(format);
    o.zeros(6);
    o.u16(1);
    o.append(data);
    return o.bytes;
}

Bytes panoramaDescriptionV1Bytes(const PanoramaDescriptionV1& d) {
    Out o;
    o.u32(152);
    o.u32(mfFourCC("pano"));
    o.zeros(6);
    o.u16(1);
    o.u16(0);  // major version
    o.u16(0);  // minor version
    o.u32(d.sceneTrackId);
    o.u32(0);  // no reduced-resolution scene track
    o.zeros(24);
    o.u32(d.hotSpotTrackId);
    o.zeros(36);
    o.fixed(d.panStart);
    o.fixed(d.panEnd);
    o.fixed(d.tiltTop);
    o.fixed(d.tiltBottom);
    o.fixed(d.minZoom);
    o.fixed(d.maxZoom);
    o.u32(d.sceneWidth);
    o.u32(d.sceneHeight);
    o.u32(uint32_t(d.sceneTilesAcross) * d.sceneTilesDown);
    o.u16(0);
    o.u16(d.sceneTilesAcross);
    o.u16(d.sceneTilesDown);
    o.u16(d.sceneDepth);
    o.u32(d.hotSpotWidth);
    o.u32(d.hotSpotHeight);
    o.u16(0);
    o.u16(d.hotSpotTilesAcross);
    o.u16(d.hotSpotTilesDown);
    o.u16(d.hotSpotDepth);
    return o.bytes;
}

Bytes panoramaHeaderV1(uint32_t nodeId, double defaultPan, double defaultTilt, double defaultZoom) {
    Out o;
    o.u32(64);
    o.u32(mfFourCC("pHdr"));
    o.u32(nodeId);
    o.fixed(defaultPan);
    o.fixed(defaultTilt);
    o.fixed(defaultZoom);
    o.zeros(24);  // constraints of its own: none
    o.zeros(8);
    o.u32(0);  // no name
    o.u32(0);  // no comment
    return o.bytes;
}

Bytes navigationRecordBytes(const NavigationRecord& r) {
    Out o;
    o.u16(1);
    o.u16(uint16_t(r.columns));
    o.u16(uint16_t(r.rows));
    o.u16(0);
    o.u16(uint16_t(r.framesPerView));
    o.u16(uint16_t(r.frameDuration));
    o.u16(uint16_t(r.movieType));
    o.u16(0);
    for (double v : {r.fieldOfView, r.startPan, r.endPan, r.endTilt, r.startTilt, r.initialPan, r.initialTilt})
        o.fixed(v);
    o.u32(0);
    return o.bytes;
}

Bytes imageDescription(MfFourCC codec, uint16_t width, uint16_t height, uint16_t depth, uint32_t dataSize,
                       uint32_t spatialQuality) {
    Out o;
    o.u32(86);
    o.u32(codec);
    o.zeros(6);
    o.u16(0);  // free-standing: the media sets its data reference
    o.u16(0);  // version
    o.u16(0);  // revision
    o.u32(0);  // vendor
    o.u32(0);  // temporal quality
    o.u32(spatialQuality);
    o.u16(width);
    o.u16(height);
    o.u32(0x00480000);
    o.u32(0x00480000);
    o.u32(dataSize);
    o.u16(1);
    const char* name = codec == mfFourCC("jpeg") ? "JPEG" : codec == mfFourCC("png ") ? "PNG" : "Raw";
    const size_t n = std::strlen(name);
    o.u8(uint8_t(n));
    o.bytes.insert(o.bytes.end(), name, name + n);
    o.zeros(31 - n);
    o.u16(depth);
    o.u16(0xFFFF);  // no colour table of its own
    return o.bytes;
}

Bytes soundDescription(uint16_t channels, uint16_t bitsPerSample, uint32_t sampleRate) {
    Out o;
    o.u32(36);
    o.u32(mfFourCC("twos"));
    o.zeros(6);
    o.u16(1);
    o.u16(0);  // version 0
    o.u16(0);
    o.u32(0);
    o.u16(channels);
    o.u16(bitsPerSample);
    o.u16(0);
    o.u16(0);
    o.u32(sampleRate << 16);
    return o.bytes;
}

}  // namespace authoring
