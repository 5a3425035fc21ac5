// The standard image compression component ('scdi', 'imag'): keeps one
// spatial-settings record per instance, stores it in an atom container and
// describes it in words.
//
// Its own atom in a settings container: a top-level leaf 'sptl' with ID 1
// holding the 14-byte record big-endian (codec type, codec, depth, spatial
// quality).
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "codecs/codecs.h"
#include "codecs/image_description.h"
#include "components/registry.h"
#include "dialogs/hooks.h"
#include "movara/fourcc_text.h"
#include "movara/framework.h"

namespace movara::codecs {
namespace {

// Keeps the codec, depth and quality choice of each open instance and moves it between four forms:
// the in-memory record, the big-endian atom, the settings window and a text. The operations in
// movara::ops first turn their instance into a CompressionDialog through dialogOf and answer
// kMfBadComponentInstance when that fails. The container operations go through packRecord and
// unpackRecord, while the info operations copy the record as it lies in memory. Results reach the
// instance or the caller only after the steps before them have succeeded.
constexpr MfFourCC kSpatialInfo = mfFourCC("sptl");
constexpr MfFourCC kSettingsAtom = mfFourCC("sptl");
// The offsets in packRecord and unpackRecord end at byte 14, so the record type must have no
// padding: 4 + 4 + 2 + 4. This size is also the exact atom size the reader accepts.
constexpr size_t kRecordSize = sizeof(MfSpatialSettingsRecord);

class CompressionDialog : public components::InternalComponent {
public:
    // A new instance starts with JPEG, codec 0, depth 0 and quality 0x100, which
    // describeSpatialSettings words as "Low quality, best depth" after the codec's name.
    MfSpatialSettingsRecord settings{mfFourCC("jpeg"), 0, 0, 0x100};
};

// The cast gives null both for an instance without an object and for one whose object belongs to
// another component, so callers need a single test.
CompressionDialog* dialogOf(MfComponentInstance instance) {
    return dynamic_cast<CompressionDialog*>(components::internalObject(instance));
}

std::unique_ptr<components::InternalComponent> makeDialog() { return std::make_unique<CompressionDialog>(); }

// The constant exists for its initializer, which registers the component while static objects are
// set up. Nothing here reads it, hence maybe_unused.
[[maybe_unused]] const MfComponent kRegistered = components::registerInternalComponent(
    MfComponentDescription{mfFourCC("scdi"), mfFourCC("imag"), mfFourCC("mvra"), 0, 0}, "Standard Image Compression",
    "Chooses the codec, depth and quality of still images", makeDialog);

// Writes each field byte by byte at a fixed offset, so the stored form does not depend on the
// machine's byte order. p must have room for kRecordSize bytes.
void packRecord(const MfSpatialSettingsRecord& r, uint8_t* p) {
    writeBigEndian32(p, r.codecType);
    writeBigEndian32(p + 4, r.codec);
    // The cast keeps the bits of a negative depth: -1 is written as 0xFFFF, and unpackRecord casts
    // it back to -1.
    writeBigEndian16(p + 8, uint16_t(r.depth));
    writeBigEndian32(p + 10, r.spatialQuality);
}

MfSpatialSettingsRecord unpackRecord(const uint8_t* p) {
    MfSpatialSettingsRecord r;
    r.codecType = readBigEndian32(p);
    r.codec = readBigEndian32(p + 4);
    r.depth = int16_t(readBigEndian16(p + 8));
    r.spatialQuality = readBigEndian32(p + 10);
    return r;
}

// Thresholds are tested from the top down, so the first match is the highest one reached: 0x250
// gives "Normal". "Best" stands for exactly 0x3FF, since 0x400 has already been taken by
// "Lossless".
const char* qualityName(uint32_t quality) {
    if (quality >= 0x400) return "Lossless";
    if (quality >= 0x3FF) return "Best";
    if (quality >= 0x300) return "High";
    if (quality >= 0x200) return "Normal";
    if (quality >= 0x100) return "Low";
    return "Least";
}

// Grey depths are 32 plus the bits per pixel: 40 is 8 bits, or 256 greys. A depth outside the
// table still gets a text, so 12 becomes "12-bit depth".
std::string depthName(int16_t depth) {
    switch (depth) {
        case 0:
            return "best depth";
        case 1:
            return "black and white";
        case 2:
            return "4 colours";
        case 4:
            return "16 colours";
        case 8:
            return "256 colours";
        case 16:
            return "thousands of colours";
        case 24:
            return "millions of colours";
        case 32:
            return "millions of colours and alpha";
        case 34:
            return "4 greys";
        case 36:
            return "16 greys";
        case 40:
            return "256 greys";
        default:
            return std::to_string(depth) + "-bit depth";
    }
}

}  // namespace

// The settings in words, e.g. "JPEG, Normal quality, millions of colours".
std::string describeSpatialSettings(const MfSpatialSettingsRecord& s) {
    // A codec type that findCompressor does not know is shown as its four characters in quotes, so
    // the text is never left without a codec part.
    const CompressorInfo* info = findCompressor(s.codecType);
    std::string text = info ? info->name : "'" + fourCCText(s.codecType) + "'";
    text += ", ";
    text += qualityName(s.spatialQuality);
    text += " quality, ";
    text += depthName(s.depth);
    return text;
}

}  // namespace movara::codecs

namespace movara::ops {

using namespace movara::codecs;

// Looks for the atom directly under the container's root, which is parent 0. The instance keeps
// its earlier settings on every failure, because the assignment comes after the last check.
MfResult mf_compression_dialog_settings_from_container(MfComponentInstance instance, MfAtomContainer container) {
    CompressionDialog* dialog = dialogOf(instance);
    if (!dialog) return kMfBadComponentInstance;
    if (!container) return kMfInvalidAtomContainer;
    const MfAtom atom = mf_find_child_atom(container, 0, kSettingsAtom, 1, nullptr);
    if (!atom) return kMfAtomNotFound;
    int32_t size = 0;
    void* data = nullptr;
    MfResult result = mf_get_atom_data_pointer(container, atom, &size, &data);
    if (result != kMfNoErr) return result;
    // unpackRecord reads a fixed 14 bytes without knowing the size, so a shorter or longer atom
    // must be turned away before it.
    if (size != int32_t(kRecordSize) || !data) return kMfInvalidAtom;
    dialog->settings = unpackRecord(static_cast<const uint8_t*>(data));
    return kMfNoErr;
}

// On success the caller receives a new container and has to dispose of it. The output is nulled
// before any work, so a failure past the argument checks leaves null there.
MfResult mf_compression_dialog_settings_to_container(MfComponentInstance instance, MfAtomContainer* container) {
    CompressionDialog* dialog = dialogOf(instance);
    if (!dialog) return kMfBadComponentInstance;
    if (!container) return kMfParamErr;
    *container = nullptr;
    MfAtomContainer made = nullptr;
    MfResult result = mf_new_atom_container(&made);
    if (result != kMfNoErr) return result;
    uint8_t bytes[kRecordSize];
    packRecord(dialog->settings, bytes);
    result = mf_insert_child_atom(made, 0, kSettingsAtom, 1, 0, int32_t(kRecordSize), bytes, nullptr);
    // The container is still held only by this function, so it has to be disposed of here or it
    // would leak.
    if (result != kMfNoErr) {
        mf_dispose_atom_container(made);
        return result;
    }
    *container = made;
    return kMfNoErr;
}

// Copies the record in the machine's own byte order, unlike the atom form. info must point to at
// least kRecordSize writable bytes, as no size is passed.
MfResult mf_compression_dialog_get_info(MfComponentInstance instance, MfFourCC infoType, void* info) {
    CompressionDialog* dialog = dialogOf(instance);
    if (!dialog) return kMfBadComponentInstance;
    if (infoType != kSpatialInfo) return kMfParamErr;
    if (!info) return kMfParamErr;
    std::memcpy(info, &dialog->settings, kRecordSize);
    return kMfNoErr;
}

// Replaces the whole record and checks no field. Odd values still have a description, because
// qualityName and depthName answer for any number.
MfResult mf_compression_dialog_set_info(MfComponentInstance instance, MfFourCC infoType, void* info) {
    CompressionDialog* dialog = dialogOf(instance);
    if (!dialog) return kMfBadComponentInstance;
    if (infoType != kSpatialInfo) return kMfParamErr;
    if (!info) return kMfParamErr;
    std::memcpy(&dialog->settings, info, kRecordSize);
    return kMfNoErr;
}

// The window edits a copy, so a cancel (1) or an error leaves the instance's settings as they
// were. The window's result goes to the caller unchanged.
MfResult mf_compression_dialog_request_settings(MfComponentInstance instance) {
    CompressionDialog* dialog = dialogOf(instance);
    if (!dialog) return kMfBadComponentInstance;
    // The window answers a negative code when there is no display.
    MfSpatialSettingsRecord edited = dialog->settings;
    const MfResult result = movara::dialogs::runCompressionSettingsWindow(&edited);
    if (result == kMfNoErr) dialog->settings = edited;
    return result;
}

MfResult mf_compression_dialog_settings_text(MfComponentInstance instance, MfHandle* text) {
    CompressionDialog* dialog = dialogOf(instance);
    if (!dialog) return kMfBadComponentInstance;
    if (!text) return kMfParamErr;
    *text = nullptr;
    const std::string words = describeSpatialSettings(dialog->settings);
    // The handle is exactly as long as the text, with neither a length byte nor a closing zero, so
    // a reader must take the length from the handle's size.
    MfHandle h = mf_new_handle(int32_t(words.size()));
    if (!h) return kMfMemFull;
    std::memcpy(*h, words.data(), words.size());
    *text = h;
    return kMfNoErr;
}

}  // namespace movara::ops
