// The libpng set-up that authoring's PNG readers (photographs, hot-spot masks)
// share, and the check of a still image's declared size against its data
// that the framework's decoders make.
#pragma once

#include <cstdio>
#include <string>

#include <png.h>

#include "authoring/status.h"

namespace authoring {

// A libpng read of an open file, limited to kMaxImageSide pixels a side;
// destroyed with the object. Each reader sets its own error return with
// setjmp(png_jmpbuf(png)) after a successful open.
class PngRead {
public:
    PngRead() = default;
    ~PngRead() { png_destroy_read_struct(&png, &info, nullptr); }
    PngRead(const PngRead&) = delete;
    PngRead& operator=(const PngRead&) = delete;

    // Reads from f; sigBytes of the signature were read already. kMfMemFull when
    // libpng has no memory for its structures.
    Status open(FILE* f, int sigBytes);

    png_structp png = nullptr;
    png_infop info = nullptr;
};

// Reads f whole (then rewinds it) and checks the width and height its JPEG or
// PNG header declares as the framework's decoders do: an image larger than
// kMaxImageSide, or data too few to fill the declared size, is refused before
// any memory is taken for its pixels. `path` names the file in the message.
Status checkDeclaredSize(FILE* f, const std::string& path, int32_t* width, int32_t* height);

}  // namespace authoring
