// libtiff, opened on the first TIFF photo: libtiff and the compression
// libraries under it stay out of every command that reads no TIFF.
#pragma once

#include <tiffio.h>

#include <string>

namespace authoring {

struct TiffLibrary {
    TIFFErrorHandler (*TIFFSetWarningHandler)(TIFFErrorHandler);
    TIFFErrorHandler (*TIFFSetErrorHandler)(TIFFErrorHandler);
    TIFF* (*TIFFOpen)(const char*, const char*);
    void (*TIFFClose)(TIFF*);
    int (*TIFFGetField)(TIFF*, uint32_t, ...);
    int (*TIFFGetFieldDefaulted)(TIFF*, uint32_t, ...);
    tmsize_t (*TIFFScanlineSize)(TIFF*);
    int (*TIFFReadScanline)(TIFF*, void*, uint32_t, uint16_t);
};

// Opened and resolved on the first call; null when the library or one of the
// functions is missing (the loader's reason in *why).
const TiffLibrary* tiffLibrary(std::string* why = nullptr);

}  // namespace authoring
