// Colour tables: the default palettes of indexed depths and parsing of
// big-endian 'ctab' bodies (seed u32, flags u16, count-1 u16, then entries of
// u16 index, red, green, blue).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "movara/types.h"

namespace movara::codecs {

// The palette an indexed image of this depth uses when it names none:
// depths 1, 2, 4, 8 are colour; 33, 34, 36, 40 are 1-, 2-, 4- and 8-bit grey
// (index 0 white). Empty for other depths.
std::vector<MfRGBColor> defaultPalette(int depth);

// Parses a colour-table body of `size` bytes; empty when it is malformed.
// Entries are placed by position (the index fields are ignored, as device
// tables number them 0..n-1 anyway).
std::vector<MfRGBColor> parseColorTable(const uint8_t* bytes, size_t size);
std::vector<MfRGBColor> paletteFromColorTable(MfHandle table);

}  // namespace movara::codecs
