// Renders parts of a planned panorama from its photograph: each output pixel
// is the photo filtered around the point the geometry maps it to, with a tent
// filter as wide as the local scale (so shrinking does not alias); columns wrap
// around a photo that covers the whole circle, rows stop at its edges.
#pragma once

#include <cstdint>
#include <vector>

#include "authoring/authoring.h"

namespace authoring {

class Reprojection {
public:
    Reprojection(const RgbImage& photo, const PanoramaPlan& plan);
    // The rectangle (x, y, width, height) of the panorama as viewed.
    RgbImage render(int32_t x, int32_t y, int32_t width, int32_t height) const;
    // The same rectangle of a mask of the photo's size, nearest pixel (IDs do not blend).
    GreyImage renderMask(const GreyImage& mask, int32_t x, int32_t y, int32_t width, int32_t height) const;

private:
    // Source taps of each output row or column: indices (columns unwrapped) and weights.
    struct Taps {
        std::vector<uint32_t> start;  // into index/weight, one more than the outputs
        std::vector<int32_t> index;
        std::vector<float> weight;
        std::vector<int32_t> nearest;
    };
    static void addTaps(Taps& taps, double centre, double scale, int32_t limit, bool wrap);
    // Outputs first..first+count-1 each read one source pixel, whole, the next one along.
    static bool isCut(const Taps& taps, int32_t first, int32_t count);
    int32_t wrapColumn(int32_t x) const;

    const RgbImage& photo_;
    bool wrap_;
    Taps rows_, columns_;
};

}  // namespace authoring
