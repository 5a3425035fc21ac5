// Fuzzes image import: a JPEG or PNG file (by the name's extension, or by its
// contents without one) opened through the image importer components, as the
// plug-in's importer class does, measured and drawn into an offscreen port.
//
// Input: the extension (1 byte), a source rectangle (4 bytes), then the file.
#include <unistd.h>

#include "fuzz_support.h"
#include "movara/framework.h"
#include "preview/image_importer.h"

using namespace movara::ops;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kNames[] = {"image.jpg", "image.png", "image.jpeg", "image", "image.PNG", "image.gif"};
    pxfuzz::Choices choices{data, size};
    const char* name = kNames[choices.byte() % 6];
    MfRect source;
    source.top = int8_t(choices.byte());
    source.left = int8_t(choices.byte());
    source.bottom = int16_t(uint8_t(choices.byte()));
    source.right = int16_t(uint8_t(choices.byte()));
    const std::string path = pxfuzz::scratchPath(name);
    if (!pxfuzz::writeFile(path, choices.data, choices.size)) return 0;
    FileSpec spec{};
    if (!movara::fileSpecFromPath(path, &spec)) std::abort();

    MfPort savedPort = nullptr;
    MfDevice savedDevice = nullptr;
    mf_get_current_port(&savedPort, &savedDevice);
    MfOffscreen port = nullptr;
    try {
        ImageImporter importer(spec, (source.top & 1) ? 0.5f : 1.0f);
        MfRect natural;
        importer.naturalBounds(natural);
        const int64_t area = int64_t(natural.bottom - natural.top) * (natural.right - natural.left);
        // Huge declared sizes are the importer's to refuse; drawing them here
        // would only measure the decoder's speed.
        if (area > 0 && area <= 128 * 128) {
            const MfRect bounds{0, 0, 48, 64};
            if (mf_new_offscreen(&port, 32, &bounds, nullptr, nullptr, 0) == 0 && port != nullptr) {
                mf_set_current_port(port, nullptr);
                importer.drawInto(source, bounds, 0x400, (source.left & 1) ? 0x40 : 0, nullptr);
                importer.drawInto(natural, MfRect{4, 4, 20, 30}, 0x200, 0, nullptr);
            }
        }
    } catch (...) {
    }
    mf_set_current_port(savedPort, savedDevice);
    if (port != nullptr) mf_dispose_offscreen(port);
    unlink(path.c_str());
    return 0;
}
