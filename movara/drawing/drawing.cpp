// Regions, clipping, pens, colours and screen devices of the current port.
//
// Every operation works on the current port (mf_set_port); with no current
// port the drawing and clipping operations do nothing. Regions are plain
// MfRegionRecord values made by mf_new_region; the framework keeps a list of
// the live ones so that a stale or foreign reference is ignored instead of
// being written through.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "imaging/port.h"
#include "imaging/region.h"
#include "movara/framework.h"

namespace {

using namespace movara::imaging;

std::unordered_set<MfRegion>& liveRegions() {
    static std::unordered_set<MfRegion> regions;
    return regions;
}

bool isRegion(MfRegion r) { return r != nullptr && liveRegions().count(r) != 0; }

const uint8_t kBlackPattern[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Paints one rectangle with the pen: pattern bits that are set take the
// foreground colour, clear bits the background colour. The pattern is
// anchored at the port's origin so adjacent strokes line up.
void paintWithPen(MfPortRecord& port, const MfRect& rect) {
    for (const MfRect& part : drawableRects(port, rect)) {
        for (int v = part.top; v < part.bottom; ++v) {
            const uint8_t row = port.penPattern[v & 7];
            for (int h = part.left; h < part.right; ++h) {
                uint8_t* p = pixelAddress(port, h, v);
                if (p == nullptr) continue;
                const bool on = (row & (0x80 >> (h & 7))) != 0;
                const MfRGBColor& c = on ? port.foreground : port.background;
                storePixel(port, p, uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8));
            }
        }
    }
}

MfRGBColor basicColor(int32_t code) {
    switch (code) {
        case 30:
            return {0xFFFF, 0xFFFF, 0xFFFF};  // white
        case 69:
            return {0xFC00, 0xF37D, 0x052F};  // yellow
        case 137:
            return {0xF2D7, 0x0856, 0x84EC};  // magenta
        case 205:
            return {0xDD6B, 0x08C2, 0x06A2};  // red
        case 273:
            return {0x0241, 0xAB54, 0xEAFF};  // cyan
        case 341:
            return {0x0000, 0x8000, 0x11B0};  // green
        case 409:
            return {0x0000, 0x0000, 0xD400};  // blue
        default:
            return {0, 0, 0};  // 33 black, and anything unknown
    }
}

}  // namespace

namespace movara::ops {

void mf_frame_rect(const MfRect* rect) {
    MfPort port = currentPort();
    if (port == nullptr || rect == nullptr || rectIsEmpty(*rect)) return;
    const int pw = std::max<int>(1, port->penWidth), ph = std::max<int>(1, port->penHeight);
    const MfRect r = *rect;
    if (r.right - r.left <= 2 * pw || r.bottom - r.top <= 2 * ph) {
        paintWithPen(*port, r);  // too small for a hole: the frame is the whole rectangle
    } else {
        paintWithPen(*port, MfRect{r.top, r.left, int16_t(r.top + ph), r.right});
        paintWithPen(*port, MfRect{int16_t(r.bottom - ph), r.left, r.bottom, r.right});
        paintWithPen(*port, MfRect{int16_t(r.top + ph), r.left, int16_t(r.bottom - ph), int16_t(r.left + pw)});
        paintWithPen(*port, MfRect{int16_t(r.top + ph), int16_t(r.right - pw), int16_t(r.bottom - ph), r.right});
    }
    invalidatePort(*port);
}

MfRegion mf_new_region() {
    MfRegion region = new MfRegionRecord();
    liveRegions().insert(region);
    return region;
}

void mf_dispose_region(MfRegion region) {
    if (!isRegion(region)) return;
    liveRegions().erase(region);
    delete region;
}

void mf_get_clip(MfRegion region) {
    MfPort port = currentPort();
    if (port == nullptr || !isRegion(region)) return;
    region->rects = port->clip.rects;
}

void mf_set_clip(MfRegion region) {
    MfPort port = currentPort();
    if (port == nullptr || !isRegion(region)) return;
    port->clip.rects = region->rects;
}

void mf_clip_to_rect(const MfRect* rect) {
    MfPort port = currentPort();
    if (port == nullptr || rect == nullptr) return;
    regionSetRect(port->clip, *rect);
}

void mf_set_region_to_rect(MfRegion region, const MfRect* rect) {
    if (!isRegion(region) || rect == nullptr) return;
    regionSetRect(*region, *rect);
}

void mf_subtract_region(MfRegion a, MfRegion b, MfRegion difference) {
    if (!isRegion(a) || !isRegion(b) || !isRegion(difference)) return;
    regionSubtract(*a, *b, *difference);
}

void mf_set_pen_pattern(const uint8_t* pattern) {
    MfPort port = currentPort();
    if (port == nullptr || pattern == nullptr) return;
    std::memcpy(port->penPattern, pattern, 8);
}

void mf_reset_pen() {
    MfPort port = currentPort();
    if (port == nullptr) return;
    std::memcpy(port->penPattern, kBlackPattern, 8);
    port->penWidth = 1;
    port->penHeight = 1;
}

void mf_get_foreground_rgb(MfRGBColor* color) {
    MfPort port = currentPort();
    if (color == nullptr) return;
    *color = port ? port->foreground : MfRGBColor{0, 0, 0};
}

void mf_get_background_rgb(MfRGBColor* color) {
    MfPort port = currentPort();
    if (color == nullptr) return;
    *color = port ? port->background : MfRGBColor{0xFFFF, 0xFFFF, 0xFFFF};
}

void mf_set_foreground_rgb(const MfRGBColor* color) {
    MfPort port = currentPort();
    if (port == nullptr || color == nullptr) return;
    port->foreground = *color;
}

void mf_set_foreground_basic_color(int32_t color) {
    MfPort port = currentPort();
    if (port == nullptr) return;
    port->foreground = basicColor(color);
}

// A colour halfway between first and second that the device shows as a shade
// different from both. Devices of 16 bits and more show every 8-bit channel
// value; shallower devices show 2^depth gray levels, and a 1-bit device no gray.
uint8_t mf_find_gray_between(MfDevice device, const MfRGBColor* first, const MfRGBColor* second, MfRGBColor* gray) {
    if (first == nullptr || second == nullptr || gray == nullptr) return 0;
    const int depth = device ? device->depth : mainDevice()->depth;
    auto mid = [](uint16_t a, uint16_t b) { return uint16_t((uint32_t(a) + uint32_t(b)) / 2); };
    MfRGBColor m{mid(first->red, second->red), mid(first->green, second->green), mid(first->blue, second->blue)};
    if (depth <= 1) return 0;
    auto shade = [depth](const MfRGBColor& c) -> uint32_t {
        if (depth >= 16) return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
        const uint32_t luminance = (uint32_t(c.red) * 30 + uint32_t(c.green) * 59 + uint32_t(c.blue) * 11) / 100;
        const uint32_t levels = (1u << std::min(depth, 8)) - 1;
        return (luminance * levels + 0x7FFF) / 0xFFFF;
    };
    if (depth < 16) {
        // Snap to the nearest gray level the device has.
        const uint32_t levels = (1u << std::min(depth, 8)) - 1;
        const uint16_t g = uint16_t(shade(m) * 0xFFFF / levels);
        m = MfRGBColor{g, g, g};
    }
    if (shade(m) == shade(*first) || shade(m) == shade(*second)) return 0;
    *gray = m;
    return 1;
}

// Calls proc once for each screen device that region (in the current port's
// coordinates; null for anywhere) touches. The framework has one screen
// device, which every window stands on.
void mf_for_each_screen_device(MfRegion region, MfDeviceLoopProc proc, intptr_t refCon, int32_t flags) {
    if (proc == nullptr) return;
    if (region != nullptr && (!isRegion(region) || regionIsEmpty(*region))) return;
    MfDevice device = mainDevice();
    proc(device->depth, device->flags, device, refCon);
}

}  // namespace movara::ops
