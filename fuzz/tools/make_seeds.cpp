// Writes the seed corpora of the fuzz targets that take tiles, pictures,
// images and settings containers, made through the framework as the plug-in
// makes them:   px_fuzz_seeds OUT_DIR   (OUT_DIR/<target>/<seed>)
// The movie targets' seeds come from `pxflatten make` (scripts/fuzz.sh).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "movara/framework.h"
#include "movara/host/core.h"
#include "panovex/settings_container.h"

using namespace movara::ops;
using Bytes = std::vector<uint8_t>;

namespace {

// Makes seed files by running the framework's codecs, its picture recorder and the settings
// components, and storing their output behind the few choice bytes a fuzz target reads first. main
// sets outDir before anything is saved, compresses one gradient per codec and reuses that tile for
// the preview, picture and image seeds. settingsSeeds then exports settings containers. The seeds
// reach disk through save, and a failed file write ends the process with status 1.
std::string outDir;

void save(const std::string& target, const std::string& name, const Bytes& bytes) {
    // Only the last folder level is made here, so outDir must already exist. The result of mkdir
    // is ignored because the folder is often there from an earlier seed; if it could not be made,
    // fopen fails next.
    const std::string dir = outDir + "/" + target;
    mkdir(dir.c_str(), 0755);
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::perror(name.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

// Copies the bytes out, so the handle can be disposed afterwards. The handle must not be null, as
// it is dereferenced at once.
Bytes bytesOf(MfHandle h) { return Bytes(*h, *h + mf_get_handle_size(h)); }

// The compressed bytes together with the image description needed to decompress them again.
struct Compressed {
    Bytes data, description;
};

// A gradient of width x height compressed with a codec of the framework.
Compressed compress(MfFourCC codec, int16_t width, int16_t height, uint32_t quality) {
    const MfRect bounds{0, 0, height, width};
    MfOffscreen port = nullptr;
    if (mf_new_offscreen(&port, 32, &bounds, nullptr, nullptr, 0) != 0) std::exit(1);
    MfPixelMap* pixels = mf_get_offscreen_pixels(port);
    // Only the low 14 bits of rowBytes are used as the distance between rows; the top two are
    // masked off.
    const int stride = pixels->rowBytes & 0x3FFF;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Four bytes per pixel: a constant 0xFF, a ramp across, a ramp down and an x^y
            // pattern. At x = 12 of width 24 the ramp gives 12 * 255 / 24 = 127.
            uint8_t* p = pixels->baseAddr + y * stride + x * 4;
            p[0] = 0xFF, p[1] = uint8_t(x * 255 / width), p[2] = uint8_t(y * 255 / height), p[3] = uint8_t(x ^ y);
        }
    int32_t max = 0;
    // The upper bound comes first because mf_compress_image writes straight into the block and is
    // given no limit for it.
    if (mf_get_max_compression_size(pixels, &bounds, 0, quality, codec, 0, &max) != 0) std::exit(1);
    MfHandle data = mf_new_handle(max), description = mf_new_handle(0);
    if (mf_compress_image(pixels, &bounds, 0, quality, codec, 0, nullptr, 0, 0, nullptr, nullptr, description, *data) !=
        0)
        std::exit(1);
    const uint8_t* d = reinterpret_cast<const uint8_t*>(*description);
    // The data handle has the worst-case size, so the real length is read from bytes 44 to 47 of
    // the description, high byte first: 00 00 01 F4 means 500 bytes.
    const uint32_t size = uint32_t(d[44]) << 24 | d[45] << 16 | d[46] << 8 | d[47];
    Compressed out{Bytes(*data, *data + size), bytesOf(description)};
    mf_dispose_handle(data);
    mf_dispose_handle(description);
    mf_dispose_offscreen(port);
    return out;
}

// A picture holding one compressed image, recorded as the framework records it.
Bytes pictureOf(const Compressed& image, int16_t width, int16_t height) {
    const MfRect bounds{0, 0, height, width};
    MfOffscreen port = nullptr;
    if (mf_new_offscreen(&port, 32, &bounds, nullptr, nullptr, 0) != 0) std::exit(1);
    MfPort savedPort = nullptr;
    MfDevice savedDevice = nullptr;
    // The current port is remembered so that it can be put back before the offscreen one is
    // disposed.
    mf_get_current_port(&savedPort, &savedDevice);
    mf_set_current_port(port, nullptr);
    MfHandle description = mf_new_handle(int32_t(image.description.size()));
    std::memcpy(*description, image.description.data(), image.description.size());
    // Drawing between begin and end is what the picture records, so the decompression has to
    // happen inside this pair.
    MfPicture picture = mf_begin_picture_recording(&bounds);
    mf_decompress_image(image.data.data(), description, mf_get_offscreen_pixels(port), nullptr, &bounds, 0x40, nullptr);
    mf_end_picture_recording();
    mf_set_current_port(savedPort, savedDevice);
    // The picture is read only after recording has ended, and copied before it is disposed.
    Bytes bytes = bytesOf(picture);
    mf_dispose_picture(picture);
    mf_dispose_handle(description);
    mf_dispose_offscreen(port);
    return bytes;
}

void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

using Options = panovex::StoredOptions;

void settingsSeeds() {
    char self[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir(self, size_t(n > 0 ? n : 0));
    // Cuts off the program's own name: /a/b/px_fuzz_seeds leaves /a/b, where the plug-in file is
    // expected.
    dir.erase(dir.rfind('/'));
    MfComponent component = nullptr;
    std::string message;
    if (!movara::registerComponentFile(dir + "/PanovexFlattener.mvx", &component, &message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        std::exit(1);
    }
    MfComponentInstance instance = movara::openComponentInstance(component);
    MfAtomContainer defaults = nullptr;
    // Selector 0x8C hands back a container that is disposed here once its bytes are saved.
    if (movara::callComponent(instance, 0x8C, {movara::componentSlot(&defaults)}) != 0) std::exit(1);
    save("settings_container", "defaults", bytesOf(defaults));
    mf_dispose_atom_container(defaults);
    mf_close_component(instance);

    const panovex::AtomContainerCalls calls = {&mf_find_child_atom, &mf_get_atom_data_pointer, &mf_insert_child_atom,
                                               &mf_movie_error};
    const MfFourCC codecs[] = {mfFourCC("png "), mfFourCC("raw ")};
    int k = 0;
    for (MfFourCC codec : codecs) {
        MfComponentInstance compression =
            mf_open_default_component(panovex::kCompressionComponentType, panovex::kCompressionComponentSubType);
        MfSpatialSettingsRecord spatial = panovex::kDefaultSpatialSettings;
        spatial.codecType = codec;
        spatial.spatialQuality = 1024;
        MfAtomContainer container = nullptr;
        // The spatial settings must be set before the export below, which creates the container
        // from the component's current state.
        mf_compression_dialog_set_info(compression, panovex::kSpatialSettingsInfo, &spatial);
        mf_compression_dialog_settings_to_container(compression, &container);
        mf_close_component(compression);
        Options o;
        panovex::setDefaultOptions(o);
        o.resolutionDivisor = 2;
        o.blur = 0;
        // k is 0 for the first codec and 1 for the second, since it is raised only when the seed
        // is named below.
        o.importPreview = uint8_t(k);
        // The name is stored as a length byte followed by its characters, here 5 and "a.png".
        o.importFile.name[0] = 5;
        std::memcpy(o.importFile.name + 1, "a.png", 5);
        // The options go into the container that already holds the compression settings, so one
        // seed carries both.
        panovex::writeOptions(calls, container, o);
        save("settings_container", "variant" + std::to_string(k++), bytesOf(container));
        mf_dispose_atom_container(container);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: px_fuzz_seeds OUT_DIR\n");
        return 2;
    }
    outDir = argv[1];
    // Comes before the first save, which creates only the folder below this one.
    mkdir(outDir.c_str(), 0755);
    struct Codec {
        const char* name;
        MfFourCC type;
        uint8_t index;  // in preview_tiles' table of tile codecs
    };
    // The index must follow the order of kTileCodecs in preview_tiles, or a seed would be decoded
    // with another codec.
    const Codec codecs[] = {{"jpeg", mfFourCC("jpeg"), 0}, {"png", mfFourCC("png "), 1}, {"raw", mfFourCC("raw "), 2}};
    for (const Codec& c : codecs) {
        const int16_t w = 24, h = 16;
        const Compressed tile = compress(c.type, w, h, 0x200);
        // preview_tiles: codec, width - 1, height - 1, depth (24 / 32), 2 x 2 tiles, options; tiles.
        for (uint8_t options : {uint8_t(0x00), uint8_t(0x07), uint8_t(0x0C), uint8_t(0x11)}) {
            // The target adds 1 to sizes and tile counts, so 23 and 15 give 24 x 16 and each 1
            // gives 2 tiles. Depth is a table index: 5 selects 24, 6 selects 32.
            Bytes seed = {c.index, uint8_t(w - 1), uint8_t(h - 1), uint8_t(c.type == mfFourCC("raw ") ? 6 : 5), 1,
                          1,       options};
            // The same tile four times fills the 2 x 2 grid. Each length is two bytes, high first:
            // 700 is stored as 0x02, 0xBC.
            for (int k = 0; k < 4; ++k) {
                seed.push_back(uint8_t(tile.data.size() >> 8));
                seed.push_back(uint8_t(tile.data.size()));
                append(seed, tile.data);
            }
            save("preview_tiles", std::string(c.name) + "-" + std::to_string(options), seed);
        }
        // pictures: the rectangle to draw into, then the picture.
        Bytes picture = {0, 0, 48, 64};
        append(picture, pictureOf(tile, w, h));
        save("pictures", c.name, picture);
        // Top 4, left 8, bottom 20, right 40 is 32 wide and 16 high, so the 24 x 16 picture is
        // stretched in width only.
        Bytes scaled = {4, 8, 20, 40};
        append(scaled, pictureOf(tile, w, h));
        save("pictures", std::string(c.name) + "-scaled", scaled);
        // image_import: extension, source rectangle, the file.
        if (c.type != mfFourCC("raw ")) {
            // These index the target's file names: 0 is image.jpg, 1 is image.png, and 3 is the
            // bare name "image", where the contents must decide the format.
            for (uint8_t ext : {uint8_t(c.index), uint8_t(3)}) {
                Bytes image = {ext, 0, 0, uint8_t(h), uint8_t(w)};
                append(image, tile.data);
                save("image_import", std::string(c.name) + "-" + std::to_string(ext), image);
            }
        }
    }
    settingsSeeds();
    return 0;
}
