// The record contract read against the records the authoring library writes
// (an independent writer of the same layouts), and the JSON the contract tool
// prints for the other languages.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "authoring/authoring.h"
#include "panovex/vr_records.h"

namespace {

using namespace panovex;
using authoring::Bytes;

// Checks the record layouts from two sides. Records written by the authoring library are read back
// through the contract's offsets, and the JSON printed by the contract tool is searched for the
// same sizes and offsets. Reads go either straight to the bytes, after the size has been asserted,
// or through RecordCopy, which also copes with short data. Most values within a record differ, so
// a field read from the wrong place tends to show.
TEST(RecordContract, ReadsEveryFieldTheAuthoringLibraryWrites) {
    authoring::PanoramaRecord p;
    p.imageReferenceIndex = 3, p.hotSpotReferenceIndex = 2, p.minPan = -10.5f, p.maxPan = 350.25f;
    p.minTilt = -60, p.maxTilt = 11, p.defaultPan = 123, p.defaultTilt = -7, p.defaultFieldOfView = 55;
    p.imageWidth = 4096, p.imageHeight = 1536, p.tilesAcross = 16, p.tilesDown = 2, p.hotSpotTilesDown = 5;
    p.panoramaType = mfFourCC("vcyl");
    const Bytes pdat = authoring::panoramaRecordBytes(p);
    // The field readers below get a bare pointer and an offset, so the size must be right before
    // any of them runs.
    ASSERT_EQ(pdat.size(), size_t(record::Pdat::kSize));
    using P = record::Pdat;
    EXPECT_EQ(fieldU32(pdat.data(), P::imageTrackIndex), 3u);
    EXPECT_EQ(fieldU32(pdat.data(), P::hotSpotTrackIndex), 2u);
    EXPECT_EQ(fieldF32(pdat.data(), P::minimumPan), -10.5f);
    EXPECT_EQ(fieldF32(pdat.data(), P::maximumPan), 350.25f);
    EXPECT_EQ(fieldF32(pdat.data(), P::minimumTilt), -60.f);
    EXPECT_EQ(fieldF32(pdat.data(), P::maximumTilt), 11.f);
    EXPECT_EQ(fieldF32(pdat.data(), P::defaultPan), 123.f);
    EXPECT_EQ(fieldF32(pdat.data(), P::defaultTilt), -7.f);
    EXPECT_EQ(fieldF32(pdat.data(), P::defaultFieldOfView), 55.f);
    EXPECT_EQ(fieldU32(pdat.data(), P::imageWidth), 4096u);
    EXPECT_EQ(fieldU32(pdat.data(), P::imageHeight), 1536u);
    EXPECT_EQ(fieldU16(pdat.data(), P::tilesAcross), 16);
    EXPECT_EQ(fieldU16(pdat.data(), P::tilesDown), 2);
    EXPECT_EQ(fieldU16(pdat.data(), P::hotSpotTilesDown), 5);
    EXPECT_EQ(panoramaTypeOf(RecordCopy<P>(pdat.data(), pdat.size())), mfFourCC("vcyl"));

    authoring::ObjectRecord o;
    o.viewStateCount = 2, o.defaultViewState = 2, o.viewDuration = 600, o.columns = 36, o.rows = 5;
    o.minPan = 10, o.maxPan = 300, o.defaultPan = 45, o.minTilt = -60, o.maxTilt = 60, o.defaultTilt = 30;
    o.fieldOfView = 77, o.viewRate = 2.5f, o.controlSettings = 0x21;
    // The written bytes are a temporary that is gone after this statement, so the reads below
    // depend on RecordCopy keeping its own bytes.
    const RecordCopy<record::Obji> obji(authoring::objectRecordBytes(o).data(), record::Obji::kSize);
    using O = record::Obji;
    EXPECT_EQ(obji.u16(O::viewStateCount), 2);
    EXPECT_EQ(obji.u16(O::defaultViewState), 2);
    EXPECT_EQ(obji.u32(O::viewDuration), 600u);
    EXPECT_EQ(obji.u32(O::columns), 36u);
    EXPECT_EQ(obji.u32(O::rows), 5u);
    EXPECT_EQ(obji.f32(O::defaultPan), 45.f);
    EXPECT_EQ(obji.f32(O::maximumTilt), 60.f);
    EXPECT_EQ(obji.f32(O::fieldOfView), 77.f);
    EXPECT_EQ(obji.f32(O::viewRate), 2.5f);
    EXPECT_EQ(obji.u32(O::controlSettings), 0x21u);

    authoring::PanoramaDescriptionV1 d;
    d.sceneTrackId = 7, d.hotSpotTrackId = 9, d.panStart = -20, d.panEnd = 200, d.tiltTop = 11, d.tiltBottom = -60;
    d.sceneWidth = 384, d.sceneHeight = 2048, d.sceneTilesDown = 16, d.hotSpotTilesDown = 4;
    const Bytes description = authoring::panoramaDescriptionV1Bytes(d);
    ASSERT_EQ(description.size(), size_t(record::StpnDescription::kSize));
    using D = record::StpnDescription;
    const RecordCopy<D> desc(description.data(), description.size());
    // The size and the format on the next line were not set in d; the writer supplies them itself.
    EXPECT_EQ(desc.u32(D::entrySize), 152u);
    EXPECT_EQ(desc.fourcc(D::format), mfFourCC("pano"));
    EXPECT_EQ(desc.u32(D::sceneTrackId), 7u);
    EXPECT_EQ(desc.u32(D::hotSpotTrackId), 9u);
    // The angles are stored as fixed-point numbers, and the reader turns them back into what the
    // writer was given: -20 in, -20 out.
    EXPECT_EQ(desc.fixed16(D::panStart), -20);
    EXPECT_EQ(desc.fixed16(D::panEnd), 200);
    EXPECT_EQ(desc.fixed16(D::tiltTop), 11);
    EXPECT_EQ(desc.fixed16(D::tiltBottom), -60);
    EXPECT_EQ(desc.u32(D::sceneWidth), 384u);
    EXPECT_EQ(desc.u32(D::sceneHeight), 2048u);
    EXPECT_EQ(desc.u16(D::sceneTilesDown), 16);
    EXPECT_EQ(desc.u16(D::hotSpotTilesDown), 4);

    // The arguments are the node id, then the default pan, tilt and field of view, as the reads
    // below show.
    const Bytes header = authoring::panoramaHeaderV1(5, 158, -20, 60);
    const RecordCopy<record::PHdr> h(header.data(), header.size());
    ASSERT_TRUE(h.whole);
    EXPECT_EQ(h.u32(record::PHdr::atomSize), 64u);
    EXPECT_EQ(h.fourcc(record::PHdr::atomType), mfFourCC("pHdr"));
    EXPECT_EQ(h.u32(record::PHdr::nodeId), 5u);
    EXPECT_EQ(h.fixed16(record::PHdr::defaultPan), 158);
    EXPECT_EQ(h.fixed16(record::PHdr::defaultTilt), -20);
    EXPECT_EQ(h.fixed16(record::PHdr::defaultFieldOfView), 60);

    authoring::NavigationRecord n;
    n.columns = 24, n.rows = 4, n.framesPerView = 2, n.frameDuration = 15, n.startPan = 5, n.endPan = 300;
    n.endTilt = 30, n.startTilt = -40, n.initialPan = 90, n.initialTilt = 10;
    const Bytes navg = authoring::navigationRecordBytes(n);
    ASSERT_EQ(navg.size(), size_t(record::Navg::kSize));
    using N = record::Navg;
    EXPECT_EQ(fieldS16(navg.data(), N::columns), 24);
    EXPECT_EQ(fieldS16(navg.data(), N::rows), 4);
    EXPECT_EQ(fieldS16(navg.data(), N::framesPerView), 2);
    EXPECT_EQ(fieldS16(navg.data(), N::frameDuration), 15);
    // The writer's names differ from the contract's: start is the minimum, end the maximum and
    // initial the default, for pan and tilt alike.
    EXPECT_EQ(fieldFixed16(navg.data(), N::minimumPan), 5);
    EXPECT_EQ(fieldFixed16(navg.data(), N::maximumPan), 300);
    EXPECT_EQ(fieldFixed16(navg.data(), N::maximumTilt), 30);
    EXPECT_EQ(fieldFixed16(navg.data(), N::minimumTilt), -40);
    EXPECT_EQ(fieldFixed16(navg.data(), N::defaultPan), 90);
    EXPECT_EQ(fieldFixed16(navg.data(), N::defaultTilt), 10);

    // The four bytes of the index all differ, so a wrong byte order or a shifted offset changes
    // the result. The index starts at offset 6, which is not a multiple of four, so it has to be
    // read without assuming alignment.
    const Bytes entry = authoring::trackReferenceEntry(mfFourCC("hott"), record::kPreviewResolution, 0x01020304);
    ASSERT_EQ(entry.size(), size_t(record::TrackReferenceEntry::kSize));
    EXPECT_EQ(fieldFourCC(entry.data(), record::TrackReferenceEntry::referenceType), mfFourCC("hott"));
    EXPECT_EQ(fieldU16(entry.data(), record::TrackReferenceEntry::resolution), record::kPreviewResolution);
    EXPECT_EQ(fieldU32(entry.data(), record::TrackReferenceEntry::referenceIndex), 0x01020304u);
}

TEST(RecordContract, ACopyOfShortDataIsNotWhole) {
    // The last two bytes are zero by initialization. The image track index lies in bytes 4 to 7,
    // high byte first, so 0, 0, 0, 7 reads as 7. Ten bytes cover that field but not the 84 of the
    // whole record.
    const uint8_t bytes[10] = {0, 2, 0, 0, 0, 0, 0, 7};
    const RecordCopy<record::Pdat> r(bytes, sizeof bytes);
    EXPECT_FALSE(r.whole);
    EXPECT_EQ(r.u32(record::Pdat::imageTrackIndex), 7u);
    EXPECT_EQ(r.u32(record::Pdat::imageWidth), 0u);  // past the data: zero, never read from beyond it
    // A null source is not whole even when the stated length is the full record size.
    EXPECT_FALSE((RecordCopy<record::Pdat>(nullptr, 84).whole));
}

TEST(RecordContract, TheReserveTestKnowsOnlyTheTwoFillers) {
    uint8_t reserve[16];
    // Sixteen bytes take four copies of the four-byte filler.
    for (int i = 0; i < 16; i += 4) writeU32(reserve + i, kStandardFiller);
    EXPECT_TRUE(filledByPlugin(reserve, sizeof reserve));
    // Only the third word, bytes 8 to 11, changes. Both values are known fillers, yet a reserve
    // counts only when one of them fills it throughout.
    writeU32(reserve + 8, kPanoramaV2Filler);
    EXPECT_FALSE(filledByPlugin(reserve, sizeof reserve));  // mixed
    for (int i = 0; i < 16; i += 4) writeU32(reserve + i, mfFourCC("free"));
    // Uniform content is not enough either; the repeated code has to be one of the fillers.
    EXPECT_FALSE(filledByPlugin(reserve, sizeof reserve));
    // An empty range is not a reserve, though it holds no word that contradicts one.
    EXPECT_FALSE(filledByPlugin(reserve, 0));
}

TEST(RecordContract, TheToolPrintsEveryRecordAndFiller) {
    const std::string tool = std::string(PX_BIN_DIR) + "/px_contract_json";
    FILE* pipe = popen(tool.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string json;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) json.append(buffer, n);
    // pclose returns the tool's exit status, so output from a failed run is not examined.
    ASSERT_EQ(pclose(pipe), 0);
    // These are plain text searches, so the tool's spacing and field order within each object
    // matter as well as the numbers.
    EXPECT_NE(json.find("\"pdat\": {\"size\": 84, \"fields\": {"), std::string::npos) << json;
    EXPECT_NE(json.find("\"minimumPan\": {\"offset\": 12, \"type\": \"f32\"}"), std::string::npos);
    EXPECT_NE(json.find("\"panEnd\": {\"offset\": 96, \"type\": \"fixed16\"}"), std::string::npos);
    EXPECT_NE(json.find("\"referenceIndex\": {\"offset\": 6, \"type\": \"u32\"}"), std::string::npos);
    EXPECT_NE(json.find("\"fillers\": {\"panoramaV2\": \"pdng\", \"standard\": \"xfll\"}"), std::string::npos);
    // Driven by the contract's own table, so a record added there must appear in the output
    // without a change here. For pdat the text sought is the name followed by size 84.
    for (const RecordTable& table : kRecordTables) {
        const std::string head = std::string("\"") + table.name + "\": {\"size\": " + std::to_string(table.size);
        EXPECT_NE(json.find(head), std::string::npos) << table.name;
    }
}

}  // namespace
