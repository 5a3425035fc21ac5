// Drawing ports: an offscreen image or the drawing surface of a dialog window.
//
// Every port owns its pixel buffer. 32-bit pixels are byte 0 alpha, bytes
// 1..3 red, green, blue; 8-bit pixels are indices into the port's palette.
// The pixel map's rowBytes carries the flag bit and the stride in its low 30
// bits. Images reach kMaxPortSide pixels a side (the most that 16-bit
// rectangle coordinates can span from 0); larger ones are refused with
// kMfImageTooLarge, and a buffer the process cannot hold with kMfMemFull
// before anything is allocated.
//
// The current port and device are each thread's own: a thread that draws sets
// its own, and never sees or changes another thread's. The table of live ports
// is shared and guarded, so ports may be made and freed on any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/pixel_buffer.h"
#include "imaging/region.h"
#include "movara/types.h"

namespace movara::imaging {
class PictureRecorder;
}

enum class MfPortKind : uint8_t { offscreen, window };

// A screen or offscreen device. The framework has one main screen device
// (movara::imaging::mainDevice()); offscreen images made without a device use it.
struct MfDeviceRecord {
    int16_t depth = 32;
    int16_t flags = 0;
    MfRect bounds{0, 0, 768, 1024};
};

struct MfPortRecord {
    MfPortRecord();
    ~MfPortRecord();
    MfPortRecord(const MfPortRecord&) = delete;
    MfPortRecord& operator=(const MfPortRecord&) = delete;

    MfPortKind kind = MfPortKind::offscreen;
    MfPixelMap pixmap{};                  // baseAddr points into pixels
    movara::imaging::PixelBuffer pixels;  // stride (mfRowStride(pixmap)) x height
    std::vector<MfRGBColor> palette;      // 256 entries for 8-bit ports, else empty
    MfRect portRect{};                    // the drawable area, in port coordinates (= pixmap.bounds)
    MfRegionRecord clip;                  // owned; drawing is limited to clip and portRect
    uint8_t penPattern[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    int16_t penWidth = 1;
    int16_t penHeight = 1;
    MfRGBColor foreground{0, 0, 0};
    MfRGBColor background{0xFFFF, 0xFFFF, 0xFFFF};
    MfDevice device = nullptr;
    int32_t lockCount = 0;   // pixels never move; kept for balance checks
    void* window = nullptr;  // the dialog window of a window port
    // Set by the owner of a window port: called after drawing changed pixels.
    void (*invalidate)(MfPortRecord* port) = nullptr;
    // The picture being recorded from this port's drawing, or null.
    movara::imaging::PictureRecorder* recorder = nullptr;
};

namespace movara::imaging {

constexpr int kMaxPortSide = 32767;

MfDevice mainDevice();

// Sizes the port's buffer for depth (32 or 8) and bounds, fills it with the
// background colour (white), resets portRect and the clip to bounds and gives
// 8-bit ports the default palette (or colorTable, a 'ctab' body:
// seed u32, flags u16, count-1 u16, entries of 4 x u16, big-endian).
// kMfParamErr for another depth or empty bounds, kMfImageTooLarge beyond the
// limits above, kMfMemFull when the buffer cannot be had. `unset` leaves the
// pixels of a 32-bit port as the allocation gives them (the caller draws
// every one before any is read).
MfResult allocatePortPixels(MfPortRecord& port, int16_t depth, const MfRect& bounds, MfHandle colorTable = nullptr,
                            bool unset = false);

inline int portStride(const MfPortRecord& port) { return mfRowStride(port.pixmap); }
// Address of the pixel at (h, v) in port coordinates; null outside portRect.
uint8_t* pixelAddress(MfPortRecord& port, int h, int v);

// The part of rect that drawing may touch: rect within portRect and the clip,
// as disjoint rectangles.
std::vector<MfRect> drawableRects(const MfPortRecord& port, const MfRect& rect);

// Fills rect (clipped) with colour and invalidates the port.
void fillRect(MfPortRecord& port, const MfRect& rect, const MfRGBColor& colour);
// Writes one 8-bit-per-channel colour into the pixel at address p of port.
void storePixel(const MfPortRecord& port, uint8_t* p, uint8_t r, uint8_t g, uint8_t b);
// Index of the palette entry nearest to (r, g, b) (8-bit ports).
uint8_t nearestPaletteIndex(const MfPortRecord& port, uint8_t r, uint8_t g, uint8_t b);
// Calls port.invalidate when it is set.
void invalidatePort(MfPortRecord& port);

// The live port whose pixel map is pixels, or null (used to find the palette
// and clip of a pixel map handed to the codecs).
MfPortRecord* portOfPixelMap(const MfPixelMap* pixels);
// True while port is a live port record.
bool isLivePort(const MfPortRecord* port);

// The current port, or null when none was set (drawing then does nothing).
MfPort currentPort();
MfDevice currentDevice();

}  // namespace movara::imaging
