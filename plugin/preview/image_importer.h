// One image file opened through the framework's image importer components.
#pragma once

#include <cstdint>

#include "movara/types.h"

class ImageImporter {
public:
    // Opens an importer for file; throws its code when no importer reads it.
    ImageImporter(const FileSpec& file, float scale);
    virtual ~ImageImporter();
    ImageImporter(const ImageImporter&) = delete;
    ImageImporter& operator=(const ImageImporter&) = delete;

    // The picture's own rectangle, its height and width scaled by `scale`.
    void naturalBounds(MfRect& rect);
    // Draws the picture into the current port: sourceRect (in scaled picture
    // coordinates) lands in destRect. graphicsMode 0 leaves the mode alone.
    void drawInto(const MfRect& sourceRect, const MfRect& destRect, uint32_t quality, int32_t graphicsMode,
                  const MfRGBColor* opColor);

    MfComponentInstance importer;
    FileSpec file;
    float scale;
};
