// Image importer components ('grip') for JPEG and PNG files.
//
// Each format is registered by file-name extension (subtype = the extension,
// component flag 0x1000) and by file type. Opening an importer for a file
// reads the file and its header: a file that is no image, a corrupt header or
// dimensions beyond codecs::kMaxImageDimension are refused before any pixels are
// allocated. Drawing decodes the image and draws it scaled into the bounds
// rectangle of the importer's port, within the port's clip.
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "codecs/still_codecs.h"
#include "components/registry.h"
#include "files/file_table.h"
#include "imaging/draw.h"
#include "imaging/port.h"
#include "movara/framework.h"

namespace movara::importers {
namespace {

using imaging::Raster;

constexpr MfFourCC kImporterType = mfFourCC("grip");
constexpr uint32_t kExtensionFlag = 0x1000;
constexpr uint32_t kMaxFileSize = 256u << 20;  // larger files are not read as images

enum class Format { jpeg, png };

class ImageImporter : public components::InternalComponent {
public:
    std::vector<uint8_t> bytes;
    Format format = Format::jpeg;
    int width = 0;
    int height = 0;
    bool loaded = false;
    MfPort port = nullptr;
    MfDevice device = nullptr;
    bool hasBounds = false;
    MfRect bounds{};
    bool hasSource = false;
    MfRect source{};
    uint32_t quality = 0;
    int32_t graphicsMode = 0;
    MfRGBColor opColor{};

    MfRect natural() const { return MfRect{0, 0, int16_t(height), int16_t(width)}; }
};

std::unique_ptr<components::InternalComponent> makeImporter() { return std::make_unique<ImageImporter>(); }

ImageImporter* importerOf(MfComponentInstance instance) {
    return dynamic_cast<ImageImporter*>(components::internalObject(instance));
}

struct Registration {
    MfFourCC subtype;
    uint32_t flags;
    const char* name;
};

const Registration kRegistrations[] = {
    {mfFourCC("jpg "), kExtensionFlag, "JPEG image (.jpg)"},
    {mfFourCC("jpeg"), kExtensionFlag, "JPEG image (.jpeg)"},
    {mfFourCC("JPEG"), 0, "JPEG image"},
    {mfFourCC("png "), kExtensionFlag, "PNG image (.png)"},
    {mfFourCC("PNGf"), 0, "PNG image"},
};

[[maybe_unused]] const bool kRegistered = [] {
    for (const Registration& r : kRegistrations)
        components::registerInternalComponent(
            MfComponentDescription{kImporterType, r.subtype, mfFourCC("mvra"), r.flags, 0}, r.name,
            "Draws still images from files", makeImporter);
    return true;
}();

// The file-name extension after the last '.', lower case, padded with blanks
// to four characters; 0 when the name has none or it is longer than four.
MfFourCC extensionCode(const FileSpec& file) {
    const std::string name(reinterpret_cast<const char*>(file.name + 1), file.name[0]);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 >= name.size() || name.size() - dot - 1 > 4) return 0;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(uint8_t(c)));
    ext.resize(4, ' ');
    return mfFourCC({ext[0], ext[1], ext[2], ext[3], 0});
}

MfComponent findImporter(MfFourCC subtype, bool byExtension) {
    if (!subtype) return nullptr;
    MfComponentDescription looking{kImporterType, subtype, 0, byExtension ? kExtensionFlag : 0, kExtensionFlag};
    return movara::ops::mf_find_next_component(nullptr, &looking);
}

bool looksLikeImage(const uint8_t* bytes, size_t size) {
    return codecs::looksLikeJpeg(bytes, size) || codecs::looksLikePng(bytes, size);
}

// Reads a file whose first bytes are those of an image; kMfNoImporter (after
// reading only those bytes) when they are not.
MfResult readImageFile(const FileSpec& file, std::vector<uint8_t>& out) {
    using namespace movara::ops;
    int16_t ref = 0;
    MfResult result = mf_file_open_data_fork(&file, 1, &ref);
    if (result != kMfNoErr) return result;
    int32_t length = 0;
    result = mf_file_get_end_of_file(ref, &length);
    uint8_t head[16] = {};
    int32_t headCount = std::min<int32_t>(length, int32_t(sizeof head));
    if (result == kMfNoErr && headCount > 0) result = mf_file_read(ref, &headCount, head);
    if (result == kMfNoErr && !looksLikeImage(head, size_t(std::max(headCount, 0)))) result = kMfNoImporter;
    if (result == kMfNoErr && (length < 0 || uint32_t(length) > kMaxFileSize)) result = kMfImageTooLarge;
    if (result == kMfNoErr) {
        out.assign(head, head + headCount);
        out.resize(size_t(length));
        int32_t count = length - headCount;
        if (count > 0) result = mf_file_read(ref, &count, out.data() + headCount);
        if (result == kMfNoErr && count != length - headCount) result = kMfIOErr;
    }
    mf_file_close(ref);
    return result;
}

}  // namespace
}  // namespace movara::importers

namespace movara::ops {

using namespace movara::importers;

MfResult mf_open_image_importer_for_file(const FileSpec* file, MfComponentInstance* importer) {
    if (!importer) return kMfParamErr;
    *importer = nullptr;
    if (!file) return kMfParamErr;
    std::vector<uint8_t> bytes;
    MfResult result = readImageFile(*file, bytes);
    if (result != kMfNoErr) return result;

    Format format;
    if (codecs::looksLikeJpeg(bytes.data(), bytes.size())) {
        format = Format::jpeg;
    } else if (codecs::looksLikePng(bytes.data(), bytes.size())) {
        format = Format::png;
    } else {
        return kMfNoImporter;  // no importer reads this file
    }
    int width = 0, height = 0;
    result = format == Format::jpeg ? codecs::jpegReadSize(bytes.data(), bytes.size(), &width, &height)
                                    : codecs::pngReadSize(bytes.data(), bytes.size(), &width, &height);
    if (result != kMfNoErr) return result;
    if (width > 32767 || height > 32767) return kMfImageTooLarge;
    // The whole image is decoded once here: a size its data do not fill (or
    // overrun) is refused before anyone draws it.
    try {
        codecs::Raster check;
        result = format == Format::jpeg ? codecs::jpegDecode(bytes.data(), bytes.size(), check)
                                        : codecs::pngDecode(bytes.data(), bytes.size(), check);
    } catch (const std::bad_alloc&) {
        result = kMfMemFull;
    }
    if (result != kMfNoErr) return result;

    // The component: by extension, else by file type, else the one of the format found.
    MfComponent component = findImporter(extensionCode(*file), true);
    std::string path;
    MfFourCC type = 0, creator = 0;
    if (!component && movara::files::pathForFileSpec(*file, &path) &&
        movara::files::fileTypeAndCreator(path, &type, &creator))
        component = findImporter(type, false);
    if (!component) component = findImporter(format == Format::jpeg ? mfFourCC("JPEG") : mfFourCC("PNGf"), false);
    if (!component) return kMfNoImporter;

    MfComponentInstance instance = mf_open_component(component);
    ImageImporter* object = importerOf(instance);
    if (!object) {
        if (instance) mf_close_component(instance);
        return kMfNoImporter;
    }
    object->bytes.swap(bytes);
    object->format = format;
    object->width = width;
    object->height = height;
    object->loaded = true;
    *importer = instance;
    return kMfNoErr;
}

MfResult mf_image_importer_get_natural_bounds(MfComponentInstance importer, MfRect* bounds) {
    ImageImporter* object = importerOf(importer);
    if (!object) return kMfBadComponentInstance;
    if (!object->loaded) return kMfNoImporter;
    if (!bounds) return kMfParamErr;
    *bounds = object->natural();
    return kMfNoErr;
}

MfResult mf_image_importer_set_port(MfComponentInstance importer, MfPort port, MfDevice device) {
    ImageImporter* object = importerOf(importer);
    if (!object) return kMfBadComponentInstance;
    object->port = port;
    object->device = device;
    return kMfNoErr;
}

MfResult mf_image_importer_set_bounds_rect(MfComponentInstance importer, const MfRect* bounds) {
    ImageImporter* object = importerOf(importer);
    if (!object) return kMfBadComponentInstance;
    if (!bounds) return kMfParamErr;
    object->bounds = *bounds;
    object->hasBounds = true;
    return kMfNoErr;
}

MfResult mf_image_importer_set_source_rect(MfComponentInstance importer, const MfRect* source) {
    ImageImporter* object = importerOf(importer);
    if (!object) return kMfBadComponentInstance;
    object->hasSource = source != nullptr;  // null: the whole image again
    if (source) object->source = *source;
    return kMfNoErr;
}

MfResult mf_image_importer_set_quality(MfComponentInstance importer, uint32_t quality) {
    ImageImporter* object = importerOf(importer);
    if (!object) return kMfBadComponentInstance;
    object->quality = quality;  // decoding is always at full quality
    return kMfNoErr;
}

MfResult mf_image_importer_set_graphics_mode(MfComponentInstance importer, int32_t mode, const MfRGBColor* opColor) {
    ImageImporter* object = importerOf(importer);
    if (!object) return kMfBadComponentInstance;
    object->graphicsMode = mode;  // images are drawn as a copy whatever the mode
    if (opColor) object->opColor = *opColor;
    return kMfNoErr;
}

MfResult mf_image_importer_draw(MfComponentInstance importer) {
    ImageImporter* object = importerOf(importer);
    if (!object) return kMfBadComponentInstance;
    if (!object->loaded) return kMfNoImporter;
    MfPort port = object->port ? object->port : imaging::currentPort();
    if (!port || !imaging::isLivePort(port)) return kMfParamErr;
    const MfRect natural = object->natural();
    const MfRect source = object->hasSource ? imaging::rectIntersection(object->source, natural) : natural;
    const MfRect bounds = object->hasBounds ? object->bounds : natural;
    if (imaging::rectIsEmpty(source) || imaging::rectIsEmpty(bounds)) return kMfParamErr;
    Raster image;
    MfResult result;
    try {
        result = object->format == Format::jpeg ? codecs::jpegDecode(object->bytes.data(), object->bytes.size(), image)
                                                : codecs::pngDecode(object->bytes.data(), object->bytes.size(), image);
    } catch (const std::bad_alloc&) {
        result = kMfMemFull;
    }
    if (result != kMfNoErr) return result;
    imaging::DrawTarget target = imaging::portTarget(*port, bounds);
    imaging::drawRaster(image, source, bounds, target);
    imaging::invalidatePort(*port);
    return kMfNoErr;
}

}  // namespace movara::ops
