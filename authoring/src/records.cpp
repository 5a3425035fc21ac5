// The VR records, laid out by the plug-in's record contract, and the sample
// descriptions, byte for byte.
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "authoring/authoring.h"
#include "panovex/vr_records.h"
#include "writer.h"

namespace authoring {
namespace {

namespace rec = panovex::record;
using panovex::Field;

// A record of the contract's size with its fields set by name; the rest (the
// reserved fields) stays zero.
template <typename R>
struct Record {
    // The buffer gets its full size here and the setters only write into it, so a field that is
    // never set reads as zero. Each setter returns the record so that calls can be chained.
    Bytes bytes = Bytes(size_t(R::kSize), 0);
    Record& u16(const Field& f, uint16_t v) {
        panovex::setFieldU16(bytes.data(), f, v);
        return *this;
    }
    Record& u32(const Field& f, uint32_t v) {
        panovex::setFieldU32(bytes.data(), f, v);
        return *this;
    }
    Record& f32(const Field& f, float v) {
        panovex::setFieldF32(bytes.data(), f, v);
        return *this;
    }
    Record& fixed(const Field& f, double degrees) {
        panovex::setFieldFixed16(bytes.data(), f, degrees);
        return *this;
    }
};

}  // namespace

void Out::u8(uint8_t v) { bytes.push_back(v); }
// Integers go out high byte first whatever the host's byte order: 0x1234 becomes 12 34. The u32,
// f32 and fixed writers all end up here, so this order holds for them too.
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
    // Copies the bit pattern rather than converting the value, so 1.0f is written as 0x3F800000.
    std::memcpy(&raw, &v, 4);
    u32(raw);
}
// Writes 16.16 fixed point: 1.5 gives 98304, or 0x00018000, and -0.5 gives -32768, or 0xFFFF8000.
// The step through int32_t keeps the sign bits of negative values. The value must lie from -32768
// to just under 32768 to fit.
void Out::fixed(double v) { u32(uint32_t(int32_t(std::lround(v * 65536.0)))); }
void Out::zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
void Out::append(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }

// Writes a version 2.0 record. Each field is placed by its descriptor and not by the order of
// these calls, so the lines can be regrouped without changing the bytes.
Bytes panoramaRecordBytes(const PanoramaRecord& r) {
    using P = rec::Pdat;
    Record<P> o;
    o.u16(P::majorVersion, 2).u16(P::minorVersion, 0);
    o.u32(P::imageTrackIndex, r.imageReferenceIndex).u32(P::hotSpotTrackIndex, r.hotSpotReferenceIndex);
    o.f32(P::minimumPan, r.minPan).f32(P::maximumPan, r.maxPan);
    o.f32(P::minimumTilt, r.minTilt).f32(P::maximumTilt, r.maxTilt);
    o.f32(P::minimumFieldOfView, r.minFieldOfView).f32(P::maximumFieldOfView, r.maxFieldOfView);
    o.f32(P::defaultPan, r.defaultPan).f32(P::defaultTilt, r.defaultTilt);
    o.f32(P::defaultFieldOfView, r.defaultFieldOfView);
    o.u32(P::imageWidth, r.imageWidth).u32(P::imageHeight, r.imageHeight);
    o.u16(P::tilesAcross, r.tilesAcross).u16(P::tilesDown, r.tilesDown);
    o.u32(P::hotSpotImageWidth, r.hotSpotWidth).u32(P::hotSpotImageHeight, r.hotSpotHeight);
    o.u16(P::hotSpotTilesAcross, r.hotSpotTilesAcross).u16(P::hotSpotTilesDown, r.hotSpotTilesDown);
    o.u32(P::flags, r.flags).u32(P::panoramaType, r.panoramaType);
    return o.bytes;
}

// Like the panorama record, version 2.0 with fields placed by descriptor. The values are copied as
// given, with no range or consistency check here.
Bytes objectRecordBytes(const ObjectRecord& r) {
    using O = rec::Obji;
    Record<O> o;
    o.u16(O::majorVersion, 2).u16(O::minorVersion, 0);
    o.u16(O::controllerType, r.controllerType).u16(O::viewStateCount, r.viewStateCount);
    o.u16(O::defaultViewState, r.defaultViewState).u16(O::mouseDownViewState, r.mouseDownViewState);
    o.u32(O::viewDuration, r.viewDuration).u32(O::columns, r.columns).u32(O::rows, r.rows);
    o.f32(O::mouseMotionScale, r.mouseMotionScale);
    o.f32(O::minimumPan, r.minPan).f32(O::maximumPan, r.maxPan).f32(O::defaultPan, r.defaultPan);
    o.f32(O::minimumTilt, r.minTilt).f32(O::maximumTilt, r.maxTilt).f32(O::defaultTilt, r.defaultTilt);
    o.f32(O::minimumFieldOfView, r.minFieldOfView).f32(O::fieldOfView, r.fieldOfView);
    o.f32(O::defaultFieldOfView, r.defaultFieldOfView);
    o.f32(O::defaultViewCenterH, r.defaultViewCenterH).f32(O::defaultViewCenterV, r.defaultViewCenterV);
    o.f32(O::viewRate, r.viewRate).f32(O::frameRate, r.frameRate);
    o.u32(O::animationSettings, r.animationSettings).u32(O::controlSettings, r.controlSettings);
    return o.bytes;
}

// One entry of the kind that panoramaNodeContainer joins into an array and objectNodeContainer
// stores singly.
Bytes trackReferenceEntry(MfFourCC referenceType, uint16_t resolution, uint32_t index) {
    using T = rec::TrackReferenceEntry;
    Record<T> o;
    o.u32(T::referenceType, referenceType).u16(T::resolution, resolution).u32(T::referenceIndex, index);
    return o.bytes;
}

// Builds the header leaf and one parent atom holding a child for each node. With nodeCount 2 the
// children have IDs 1 and 2, and each holds one location leaf.
Bytes worldContainer(MfFourCC nodeType, uint32_t nodeCount) {
    ContainerBuilder c;
    Record<rec::Vrsc> header;
    header.u16(rec::Vrsc::majorVersion, 2).u16(rec::Vrsc::minorVersion, 0);
    // The default node is ID 1, the first one the loop below creates. A name atom ID of 0 means
    // there is no name.
    header.u32(rec::Vrsc::nameAtomId, 0).u32(rec::Vrsc::defaultNodeId, 1).u32(rec::Vrsc::worldFlags, 0);
    c.leaf(0, mfFourCC("vrsc"), 1, header.bytes);
    MfAtom parent = c.parent(0, mfFourCC("vrnp"), 1);
    // Starts at 1 so that the atom ID is also the node's ID and its place in the list, which the
    // location record relies on.
    for (uint32_t id = 1; id <= nodeCount; ++id) {
        MfAtom node = c.parent(parent, mfFourCC("vrni"), int32_t(id));
        Record<rec::Nloc> location;
        location.u16(rec::Nloc::majorVersion, 2).u16(rec::Nloc::minorVersion, 0).u32(rec::Nloc::nodeType, nodeType);
        location.u32(rec::Nloc::locationFlags, 0);  // in the same file
        location.u32(rec::Nloc::locationData, 0);   // stored in node-list order
        c.leaf(node, mfFourCC("nloc"), 1, location.bytes);
    }
    return c.finish();
}

// A container with the header as its single leaf. The nodeId given should be the one the node has
// in worldContainer, where IDs count from 1.
Bytes nodeInformationContainer(MfFourCC nodeType, uint32_t nodeId) {
    ContainerBuilder c;
    using N = rec::Ndhd;
    Record<N> header;
    header.u16(N::majorVersion, 2).u16(N::minorVersion, 0).u32(N::nodeType, nodeType).u32(N::nodeId, nodeId);
    header.u32(N::nameAtomId, 0).u32(N::commentAtomId, 0);  // no name, no comment
    c.leaf(0, mfFourCC("ndhd"), 1, header.bytes);
    return c.finish();
}

Bytes panoramaNodeContainer(const PanoramaRecord& record, const std::vector<Bytes>& trefEntries) {
    ContainerBuilder c;
    c.leaf(0, panovex::kPanoramaRecordAtom, 1, panoramaRecordBytes(record));
    // With no entries the array atom is left out altogether rather than written empty.
    if (!trefEntries.empty()) {
        Out entries;
        // Entries are laid end to end with no count or separator, so their order in the vector is
        // their order in the atom. Each must be a full entry as trackReferenceEntry makes it, or
        // those after it would be misplaced.
        for (const Bytes& e : trefEntries) entries.append(e);
        c.leaf(0, panovex::kTrackReferenceArrayAtom, 1, entries.bytes);
    }
    return c.finish();
}

// Object nodes keep their image and hot-spot references in two separate atoms instead of one
// array. An optional that is not set leaves its atom out, while one that is set adds it whatever
// its bytes are.
Bytes objectNodeContainer(const ObjectRecord& record, const std::optional<Bytes>& imtr,
                          const std::optional<Bytes>& hstr) {
    ContainerBuilder c;
    c.leaf(0, panovex::kObjectRecordAtom, 1, objectRecordBytes(record));
    if (imtr) c.leaf(0, panovex::kImageTrackEntryAtom, 1, *imtr);
    if (hstr) c.leaf(0, panovex::kHotSpotTrackEntryAtom, 1, *hstr);
    return c.finish();
}

Bytes sampleDescription(MfFourCC format, const Bytes& data) {
    Out o;
    // The size counts itself: 4 for the size, 4 for the format, 6 reserved and 2 for the data
    // reference index make 16. With 20 bytes of data the field holds 36.
    o.u32(uint32_t(16 + data.size()));
    o.u32(format);
    o.zeros(6);
    // The data reference index, which counts from 1.
    o.u16(1);
    o.append(data);
    return o.bytes;
}

// A whole sample description, with its own size, format and data reference index in the record, so
// it must not be wrapped by sampleDescription as well.
Bytes panoramaDescriptionV1Bytes(const PanoramaDescriptionV1& d) {
    using D = rec::StpnDescription;
    Record<D> o;
    o.u32(D::entrySize, uint32_t(D::kSize)).u32(D::format, mfFourCC("pano")).u16(D::dataReferenceIndex, 1);
    o.u16(D::majorVersion, 0).u16(D::minorVersion, 0);
    // Zero stands for no reduced scene track.
    o.u32(D::sceneTrackId, d.sceneTrackId).u32(D::reducedSceneTrackId, 0).u32(D::hotSpotTrackId, d.hotSpotTrackId);
    // Angles and zoom limits are 16.16 fixed point in this version 0.0 record, where the version
    // 2.0 panorama record uses floats.
    o.fixed(D::panStart, d.panStart).fixed(D::panEnd, d.panEnd);
    o.fixed(D::tiltTop, d.tiltTop).fixed(D::tiltBottom, d.tiltBottom);
    o.fixed(D::minimumFieldOfView, d.minZoom).fixed(D::maximumFieldOfView, d.maxZoom);
    o.u32(D::sceneWidth, d.sceneWidth).u32(D::sceneHeight, d.sceneHeight);
    // The cast makes the product unsigned 32-bit. Without it both 16-bit counts would be promoted
    // to int, which large counts could overflow. One tile across and 24 down give 24.
    o.u32(D::sceneTileCount, uint32_t(d.sceneTilesAcross) * d.sceneTilesDown);
    o.u16(D::sceneTilesAcross, d.sceneTilesAcross).u16(D::sceneTilesDown, d.sceneTilesDown);
    o.u16(D::sceneDepth, d.sceneDepth);
    o.u32(D::hotSpotWidth, d.hotSpotWidth).u32(D::hotSpotHeight, d.hotSpotHeight);
    o.u16(D::hotSpotTilesAcross, d.hotSpotTilesAcross).u16(D::hotSpotTilesDown, d.hotSpotTilesDown);
    o.u16(D::hotSpotDepth, d.hotSpotDepth);
    return o.bytes;
}

Bytes panoramaHeaderV1(uint32_t nodeId, double defaultPan, double defaultTilt, double defaultZoom) {
    using H = rec::PHdr;
    Record<H> o;
    // The record starts with its own atom size and type, so the bytes form a complete atom and
    // need no container around them.
    o.u32(H::atomSize, uint32_t(H::kSize)).u32(H::atomType, mfFourCC("pHdr")).u32(H::nodeId, nodeId);
    o.fixed(H::defaultPan, defaultPan).fixed(H::defaultTilt, defaultTilt).fixed(H::defaultFieldOfView, defaultZoom);
    // No constraints of its own, no name and no comment: zero.
    return o.bytes;
}

Bytes navigationRecordBytes(const NavigationRecord& r) {
    using N = rec::Navg;
    Record<N> o;
    // The counts are narrowed to 16 bits here and higher bits would be lost without notice, so the
    // caller must keep them from 0 to 65535.
    o.u16(N::version, 1).u16(N::columns, uint16_t(r.columns)).u16(N::rows, uint16_t(r.rows));
    o.u16(N::framesPerView, uint16_t(r.framesPerView)).u16(N::frameDuration, uint16_t(r.frameDuration));
    o.u16(N::movieType, uint16_t(r.movieType));
    o.fixed(N::fieldOfView, r.fieldOfView);
    o.fixed(N::minimumPan, r.startPan).fixed(N::maximumPan, r.endPan);
    // Start maps to the minimum and end to the maximum for tilt as for pan, although the two tilt
    // fields are set in the opposite order.
    o.fixed(N::maximumTilt, r.endTilt).fixed(N::minimumTilt, r.startTilt);
    o.fixed(N::defaultPan, r.initialPan).fixed(N::defaultTilt, r.initialTilt);
    return o.bytes;
}

Bytes imageDescription(MfFourCC codec, uint16_t width, uint16_t height, uint16_t depth, uint32_t dataSize,
                       uint32_t spatialQuality) {
    Out o;
    // The fixed total of what follows, this field included: 16 bytes up to the data reference, 34
    // from the version to the frame count, 32 for the name, and 4 for the depth and colour table.
    // Adding a field means changing this number.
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
    // Horizontal and then vertical resolution in 16.16 fixed point: 0x0048 is 72, so 72 pixels an
    // inch.
    o.u32(0x00480000);
    o.u32(0x00480000);
    o.u32(dataSize);
    // One frame in each sample.
    o.u16(1);
    // A codec other than these two is labelled Raw.
    const char* name = codec == mfFourCC("jpeg") ? "JPEG" : codec == mfFourCC("png ") ? "PNG" : "Raw";
    const size_t n = std::strlen(name);
    // The name is a length byte followed by text in a field of 32 bytes. For JPEG that is 1 + 4 +
    // 27 zeros, and the padding keeps the depth at its fixed offset.
    o.u8(uint8_t(n));
    o.bytes.insert(o.bytes.end(), name, name + n);
    o.zeros(31 - n);
    o.u16(depth);
    o.u16(0xFFFF);  // no colour table of its own
    return o.bytes;
}

Bytes soundDescription(uint16_t channels, uint16_t bitsPerSample, uint32_t sampleRate) {
    Out o;
    // The 16 bytes common to sample descriptions plus 20 of sound fields: 2 + 2 + 4, then four
    // 16-bit values, then the 4-byte rate.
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
    // The rate is unsigned 16.16 fixed point, so 44100 becomes 0xAC440000. It must be below 65536,
    // since higher bits are shifted out.
    o.u32(sampleRate << 16);
    return o.bytes;
}

}  // namespace authoring
