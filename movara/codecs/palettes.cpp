// Default palettes and colour-table parsing.
#include "codecs/palettes.h"

#include "movara/framework.h"

namespace movara::codecs {
namespace {

// Each 8-bit channel is multiplied by 0x101 to fill 16 bits, so 0xFF becomes 0xFFFF and 0xAC
// becomes 0xACAC. A plain shift by 8 would leave white at 0xFF00.
MfRGBColor rgb8(uint32_t rgb) {
    auto widen = [](uint32_t c) { return uint16_t((c & 0xFF) * 0x101); };
    return MfRGBColor{widen(rgb >> 16), widen(rgb >> 8), widen(rgb)};
}

std::vector<MfRGBColor> greyRamp(int entries) {
    std::vector<MfRGBColor> out;
    for (int i = 0; i < entries; ++i) {
        // Runs from white at index 0 down to black at the last index: four entries give 255, 170,
        // 85, 0. entries must be at least 2, because 1 would divide by zero.
        const uint32_t v = uint32_t(255 - i * 255 / (entries - 1));
        out.push_back(rgb8(v << 16 | v << 8 | v));
    }
    return out;
}

}  // namespace

std::vector<MfRGBColor> defaultPalette(int depth) {
    std::vector<MfRGBColor> out;
    switch (depth) {
        case 1:
            return {rgb8(0xFFFFFF), rgb8(0x000000)};
        case 2:
            return {rgb8(0xFFFFFF), rgb8(0xACACAC), rgb8(0x555555), rgb8(0x000000)};
        case 4:
            for (uint32_t c : {0xFFFFFFu, 0xFCF305u, 0xFF6402u, 0xDD0806u, 0xF20884u, 0x4600A5u, 0x0000D4u, 0x02ABEAu,
                               0x1FB714u, 0x006411u, 0x562C05u, 0x90713Au, 0xC0C0C0u, 0x808080u, 0x404040u, 0x000000u})
                out.push_back(rgb8(c));
            return out;
        case 8: {
            // A 6 x 6 x 6 cube from white down (black left out), then ramps of
            // red, green, blue and grey through the levels the cube skips, then black.
            for (int r = 5; r >= 0; --r)
                for (int g = 5; g >= 0; --g)
                    for (int b = 5; b >= 0; --b)
                        if (r || g || b)
                            out.push_back(
                                rgb8(uint32_t(r * 0x33) << 16 | uint32_t(g * 0x33) << 8 | uint32_t(b * 0x33)));
            // These are the multiples of 0x11 that are not multiples of 0x33. The 215 cube
            // colours, four ramps of 10 and the final black add up to 256, with the red ramp
            // starting at index 215 and black at 255.
            const uint32_t levels[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
            for (int shift : {16, 8, 0})
                for (uint32_t l : levels) out.push_back(rgb8(l << shift));
            for (uint32_t l : levels) out.push_back(rgb8(l << 16 | l << 8 | l));
            out.push_back(rgb8(0));
            return out;
        }
        case 33:
            return greyRamp(2);
        case 34:
            return greyRamp(4);
        case 36:
            return greyRamp(16);
        case 40:
            return greyRamp(256);
        default:
            return out;
    }
}

std::vector<MfRGBColor> parseColorTable(const uint8_t* bytes, size_t size) {
    std::vector<MfRGBColor> out;
    if (!bytes || size < 8) return out;
    // The field holds the count less one, so 0 means one entry and 0x00FF means 256. A table of
    // 256 needs 8 + 8 * 256 = 2056 bytes; bytes after the last entry are accepted and left unread.
    const size_t count = size_t((bytes[6] << 8) | bytes[7]) + 1;
    if (count > 256 || size < 8 + 8 * count) return out;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes + 8 + 8 * i;
        out.push_back(MfRGBColor{uint16_t(e[2] << 8 | e[3]), uint16_t(e[4] << 8 | e[5]), uint16_t(e[6] << 8 | e[7])});
    }
    return out;
}

std::vector<MfRGBColor> paletteFromColorTable(MfHandle table) {
    if (!table || !*table) return {};
    const int32_t size = movara::ops::mf_get_handle_size(table);
    // Tested while still signed, since a negative size cast to size_t would look enormous to
    // parseColorTable.
    if (size <= 0) return {};
    return parseColorTable(reinterpret_cast<const uint8_t*>(*table), size_t(size));
}

}  // namespace movara::codecs
