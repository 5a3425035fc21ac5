// What authoring's readers of still images share: reading a file whole, and
// the check of a JPEG or PNG's declared size against its data that the
// framework's decoders make (PNG files are decoded by the framework itself).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "authoring/status.h"

namespace authoring {

// Whether the 8 bytes at magic are the PNG signature.
bool isPngSignature(const uint8_t* magic);

// The bytes of f from its position to its end; f is rewound after.
Status readAll(FILE* f, Bytes& bytes);

// Reads f whole (then rewinds it) and checks the width and height its JPEG or
// PNG header declares as the framework's decoders do: an image larger than
// kMaxImageSide, or data too few to fill the declared size, is refused before
// any memory is taken for its pixels. `path` names the file in the message.
Status checkDeclaredSize(FILE* f, const std::string& path, int32_t* width, int32_t* height);

}  // namespace authoring
