// Small helpers of the imaging and codec tests: offscreen images with pixel
// access, owned handles, and the current port saved around a test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "movara/framework.h"

namespace pxt {

using namespace movara::ops;

struct Rgb {
    uint8_t r, g, b;
};

class Offscreen {
public:
    Offscreen(int width, int height, int16_t depth = 32) {
        const MfRect bounds{0, 0, int16_t(height), int16_t(width)};
        result = mf_new_offscreen(&port, depth, &bounds, nullptr, nullptr, 0);
    }
    ~Offscreen() { mf_dispose_offscreen(port); }
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    MfPixelMap* map() const { return mf_get_offscreen_pixels(port); }
    int width() const { return map()->bounds.right - map()->bounds.left; }
    int height() const { return map()->bounds.bottom - map()->bounds.top; }
    uint8_t* at(int x, int y) const {
        return map()->baseAddr + size_t(y) * size_t(mfRowStride(*map())) + size_t(x) * 4;
    }
    void set(int x, int y, Rgb c) const {
        uint8_t* p = at(x, y);
        p[0] = 0xFF;
        p[1] = c.r;
        p[2] = c.g;
        p[3] = c.b;
    }
    Rgb get(int x, int y) const {
        const uint8_t* p = at(x, y);
        return Rgb{p[1], p[2], p[3]};
    }
    // A smooth gradient with a sharp-edged block: enough structure to catch
    // swapped channels, flipped rows and shifted columns.
    void fillPattern() const {
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) {
                Rgb c{uint8_t(x * 255 / std::max(1, width() - 1)), uint8_t(y * 255 / std::max(1, height() - 1)),
                      uint8_t(128)};
                if (x >= width() / 4 && x < width() / 2 && y >= height() / 4 && y < height() / 2) c = Rgb{250, 20, 30};
                set(x, y, c);
            }
    }

    MfOffscreen port = nullptr;
    MfResult result = 0;
};

// Mean absolute difference of the colour bytes of two images of one size.
inline double meanDifference(const Offscreen& a, const Offscreen& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgb p = a.get(x, y), q = b.get(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    return sum / (3.0 * a.width() * a.height());
}

struct Handle {
    explicit Handle(int32_t size = 0) : h(mf_new_handle(size)) {}
    ~Handle() { mf_dispose_handle(h); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    int32_t size() const { return mf_get_handle_size(h); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(*h); }
    MfHandle h;
};

// Makes a port current for the life of the guard, then restores the previous one.
class UsePort {
public:
    explicit UsePort(MfPort port) {
        mf_get_current_port(&savedPort_, &savedDevice_);
        mf_set_current_port(port, nullptr);
    }
    ~UsePort() { mf_set_current_port(savedPort_, savedDevice_); }

private:
    MfPort savedPort_ = nullptr;
    MfDevice savedDevice_ = nullptr;
};

// A compressed image of an offscreen image: its description and data.
struct Compressed {
    Handle description;
    std::vector<uint8_t> data;
    MfResult result = 0;
};

inline void compress(const Offscreen& image, MfFourCC type, int16_t depth, uint32_t quality, Compressed& out) {
    int32_t size = 0;
    out.result = mf_get_max_compression_size(image.map(), &image.map()->bounds, depth, quality, type, 0, &size);
    if (out.result != 0) return;
    out.data.assign(size_t(size), 0);
    out.result = mf_compress_image(image.map(), &image.map()->bounds, depth, quality, type, 0, nullptr, 0, 0, nullptr,
                                   nullptr, out.description.h, out.data.data());
    if (out.result == 0) {
        const uint8_t* d = out.description.bytes();
        out.data.resize(size_t(d[44]) << 24 | size_t(d[45]) << 16 | size_t(d[46]) << 8 | d[47]);
    }
}

inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

}  // namespace pxt
