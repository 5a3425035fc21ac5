/*
 * Keeps one importer component open for the object's lifetime and measures or draws the picture
 * through it. Callers work in coordinates multiplied by scale; drawInto divides the source
 * rectangle by it again before the importer sees it. A framework error ends the call through fail
 * or failIf.
 */
#include "preview/image_importer.h"

#include <cmath>
#include <cstring>

#include "foundation/fail.h"
#include "platform/framework.h"

namespace {

// Truncates toward zero, saturating at the 16-bit range (NaN gives 0).
int16_t truncateToInt16(double value) {
    // NaN compares false with both limits below, so it would reach the cast, where its conversion
    // is undefined.
    if (std::isnan(value)) return 0;
    double t = std::trunc(value);
    if (t > 32767.0) return 32767;
    if (t < -32768.0) return -32768;
    return int16_t(t);
}

}  // namespace

ImageImporter::ImageImporter(const FileSpec& fileSpec, float scaleFactor) : importer(nullptr), scale(scaleFactor) {
    std::memcpy(&file, &fileSpec, sizeof(FileSpec));
    MfComponentInstance opened = nullptr;
    MfResult result = mf_open_image_importer_for_file(&file, &opened);
    if (result != 0) {
        // The destructor does not run for a constructor that throws, so a component returned along
        // with an error is closed here.
        if (opened != nullptr) mf_close_component(opened);
        fail(result);
    }
    importer = opened;
}

ImageImporter::~ImageImporter() {
    if (importer != nullptr) mf_close_component(importer);
}

void ImageImporter::naturalBounds(MfRect& rect) {
    failIf(mf_image_importer_get_natural_bounds(importer, &rect));
    const int16_t h = int16_t(rect.bottom - rect.top);
    const int16_t w = int16_t(rect.right - rect.left);
    // Only the size is scaled and the top left corner stays: top 10, bottom 110 at scale 0.5 give
    // 10 + 50 = 60.
    rect.bottom = int16_t(rect.top + truncateToInt16(double(h) * double(scale)));
    rect.right = int16_t(rect.left + truncateToInt16(double(w) * double(scale)));
}

void ImageImporter::drawInto(const MfRect& sourceRect, const MfRect& destRect, uint32_t quality, int32_t graphicsMode,
                             const MfRGBColor* opColor) {
    MfPort port = nullptr;
    MfDevice device = nullptr;
    mf_get_current_port(&port, &device);
    failIf(mf_image_importer_set_port(importer, port, device));
    failIf(mf_image_importer_set_bounds_rect(importer, &destRect));

    MfRect source = sourceRect;
    // Each edge is divided and truncated by itself: 25 at scale 2 becomes 12. destRect is passed
    // on unscaled.
    source.top = truncateToInt16(double(source.top) / double(scale));
    source.left = truncateToInt16(double(source.left) / double(scale));
    source.bottom = truncateToInt16(double(source.bottom) / double(scale));
    source.right = truncateToInt16(double(source.right) / double(scale));
    failIf(mf_image_importer_set_source_rect(importer, &source));

    failIf(mf_image_importer_set_quality(importer, quality));
    // With mode 0, opColor is ignored.
    if (graphicsMode != 0) failIf(mf_image_importer_set_graphics_mode(importer, graphicsMode, opColor));
    failIf(mf_image_importer_draw(importer));
}
