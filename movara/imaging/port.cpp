// Ports, the current port and device, offscreen images and rectangle helpers.
#include "imaging/port.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "base/memory_budget.h"
#include "codecs/palettes.h"
#include "imaging/picture.h"
#include "movara/framework.h"

namespace movara::imaging {
namespace {

// Makes drawing surfaces, tracks which ones exist and fills rectangles in them. mf_new_offscreen
// builds a record, whose constructor enters it in the locked table of live ports, and
// allocatePortPixels then gives it a buffer, palette, pixel map and clip. A fill is cut down by
// drawableRects to what the port may show, written through storePixel and pixelAddress, and ends
// by notifying the port's owner. The current port and device belong to the calling thread, while
// the table serves all threads.
thread_local MfPort gCurrentPort = nullptr;
thread_local MfDevice gCurrentDevice = nullptr;

// Keeps the high byte of a 16-bit channel: 0xFFFF gives 0xFF, 0x80FF gives 0x80.
inline uint8_t to8(uint16_t v) { return uint8_t(v >> 8); }

// The live ports and the lock that guards them; never destroyed, since ports
// may be freed while other statics are torn down.
struct LivePorts {
    std::mutex lock;
    std::unordered_set<MfPortRecord*> ports;
};

// Built on the first call, which C++ guards across threads, so a port made while other statics are
// still being set up finds the table too.
LivePorts& livePorts() {
    static auto* live = new LivePorts();
    return *live;
}

}  // namespace

// Compares the address alone and never reads through port, so the question can be asked before the
// record is touched.
bool isLivePort(const MfPortRecord* port) {
    if (!port) return false;
    LivePorts& live = livePorts();
    std::lock_guard<std::mutex> held(live.lock);
    return live.ports.count(const_cast<MfPortRecord*>(port)) != 0;
}

MfPortRecord* portOfPixelMap(const MfPixelMap* pixels) {
    if (!pixels) return nullptr;
    LivePorts& live = livePorts();
    std::lock_guard<std::mutex> held(live.lock);
    // A match is by the address of the map inside the record; a copy of a port's map finds no
    // port. The scan is linear in the number of live ports.
    for (MfPortRecord* port : live.ports)
        if (&port->pixmap == pixels) return port;
    return nullptr;
}

MfDevice mainDevice() {
    static MfDeviceRecord device;
    return &device;
}

MfPort currentPort() { return gCurrentPort; }
MfDevice currentDevice() { return gCurrentDevice; }

MfResult allocatePortPixels(MfPortRecord& port, int16_t depth, const MfRect& bounds, MfHandle colorTable, bool unset) {
    if (depth != 32 && depth != 8) return kMfParamErr;
    // Computed in int because two 16-bit edges can lie 65535 apart, which the side limit below
    // then refuses.
    const int width = int(bounds.right) - int(bounds.left);
    const int height = int(bounds.bottom) - int(bounds.top);
    if (width <= 0 || height <= 0) return kMfParamErr;
    const int bytesPerPixel = depth / 8;
    if (width > kMaxPortSide || height > kMaxPortSide) return kMfImageTooLarge;
    const int stride = width * bytesPerPixel;  // at most 131068: no overflow
    // Needs 64 bits: the largest image takes 131068 x 32767 = 4294705156 bytes, more than an int
    // holds.
    const uint64_t bytes = uint64_t(stride) * uint64_t(height);
    if (bytes > SIZE_MAX || !base::blockFits(bytes)) return kMfMemFull;

    // Built aside and swapped in only once the pixels are there, so a refused colour table or a
    // failed allocation leaves the port's old palette in place.
    std::vector<MfRGBColor> palette;
    if (depth == 8) {
        palette = colorTable ? codecs::paletteFromColorTable(colorTable) : codecs::defaultPalette(8);
        if (palette.empty()) return kMfParamErr;
        // Padded with black, or cut, to 256 entries so that every possible index byte has a
        // colour.
        palette.resize(256, MfRGBColor{0, 0, 0});
    }
    // A 32-bit image starts white (its background): every byte 0xFF, set in
    // the one pass that allocates it; unset pixels get their first touch
    // from the caller's drawing.
    try {
        if (unset && depth == 32) {
            // Emptied first, so that growing the buffer does not copy old pixels into the new
            // block.
            port.pixels.clear();
            port.pixels.resize(size_t(stride) * size_t(height));
        } else {
            fillPixelBuffer(port.pixels, size_t(stride) * size_t(height), depth == 32 ? 0xFF : 0);
        }
    } catch (const std::bad_alloc&) {
        return kMfMemFull;
    }
    port.palette.swap(palette);
    // Taken after the sizing, which may have moved the buffer; whatever resizes pixels again must
    // set this again.
    port.pixmap.baseAddr = port.pixels.data();
    port.pixmap.rowBytes = kMfPixelMapFlag | stride;
    port.pixmap.bounds = bounds;
    port.pixmap.pixelSize = depth;
    port.portRect = bounds;
    regionSetRect(port.clip, bounds);
    port.background = MfRGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    port.foreground = MfRGBColor{0, 0, 0};
    // White in an 8-bit port is whichever index the palette puts nearest to it, so this fill comes
    // last: it needs the palette, depth, bounds, portRect and clip set above.
    if (depth != 32) fillRect(port, bounds, port.background);
    return kMfNoErr;
}

// With 32-bit pixels, bounds starting at left 10, top 20 and a stride of 400, the pixel (12, 21)
// lies 1 x 400 + 2 x 4 = 408 bytes into the buffer.
uint8_t* pixelAddress(MfPortRecord& port, int h, int v) {
    if (!port.pixmap.baseAddr || !rectContains(port.pixmap.bounds, h, v)) return nullptr;
    const int bytesPerPixel = port.pixmap.pixelSize / 8;
    return port.pixmap.baseAddr + size_t(v - port.pixmap.bounds.top) * size_t(portStride(port)) +
           size_t(h - port.pixmap.bounds.left) * size_t(bytesPerPixel);
}

std::vector<MfRect> drawableRects(const MfPortRecord& port, const MfRect& rect) {
    // Limiting to the map's bounds as well keeps later writes inside the buffer, whatever portRect
    // and the clip say.
    MfRect limit = rectIntersection(rectIntersection(rect, port.portRect), port.pixmap.bounds);
    std::vector<MfRect> out;
    if (rectIsEmpty(limit)) return out;
    // The clip's rectangles are disjoint, so their cut pieces are too, and no pixel is visited
    // twice.
    for (const MfRect& c : port.clip.rects) {
        MfRect i = rectIntersection(c, limit);
        if (!rectIsEmpty(i)) out.push_back(i);
    }
    return out;
}

uint8_t nearestPaletteIndex(const MfPortRecord& port, uint8_t r, uint8_t g, uint8_t b) {
    int best = 0;
    // Above any real distance, which is at most 3 x 255 x 255 = 195075, so the first entry is
    // always taken.
    int bestDistance = 1 << 30;
    for (size_t i = 0; i < port.palette.size(); ++i) {
        const int dr = int(to8(port.palette[i].red)) - r;
        const int dg = int(to8(port.palette[i].green)) - g;
        const int db = int(to8(port.palette[i].blue)) - b;
        const int d = dr * dr + dg * dg + db * db;
        // Strictly less, so that of equally near entries the lowest index wins.
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
            if (d == 0) break;
        }
    }
    return uint8_t(best);
}

void storePixel(const MfPortRecord& port, uint8_t* p, uint8_t r, uint8_t g, uint8_t b) {
    if (port.pixmap.pixelSize == 32) {
        p[0] = 0xFF;
        p[1] = r;
        p[2] = g;
        p[3] = b;
    } else {
        p[0] = nearestPaletteIndex(port, r, g, b);
    }
}

void invalidatePort(MfPortRecord& port) {
    if (port.invalidate) port.invalidate(&port);
}

void fillRect(MfPortRecord& port, const MfRect& rect, const MfRGBColor& colour) {
    const uint8_t r = to8(colour.red), g = to8(colour.green), b = to8(colour.blue);
    uint8_t pixel[4];
    // The colour is encoded once for the whole fill, which spares an 8-bit port a palette search
    // for each pixel; such a port uses only the first byte.
    storePixel(port, pixel, r, g, b);
    const int bytesPerPixel = port.pixmap.pixelSize / 8;
    bool touched = false;
    for (const MfRect& part : drawableRects(port, rect)) {
        // The first row pixel by pixel, the others copied from it.
        const size_t rowBytes = size_t(part.right - part.left) * size_t(bytesPerPixel);
        uint8_t* first = pixelAddress(port, part.left, part.top);
        uint8_t* p = first;
        for (int h = part.left; h < part.right; ++h, p += bytesPerPixel) std::memcpy(p, pixel, size_t(bytesPerPixel));
        for (int v = part.top + 1; v < part.bottom; ++v) std::memcpy(pixelAddress(port, part.left, v), first, rowBytes);
        touched = true;
    }
    // One notification for the whole fill, and none when clipping left nothing to draw.
    if (touched) invalidatePort(port);
}

}  // namespace movara::imaging

MfPortRecord::MfPortRecord() {
    movara::imaging::LivePorts& live = movara::imaging::livePorts();
    std::lock_guard<std::mutex> held(live.lock);
    live.ports.insert(this);
}

MfPortRecord::~MfPortRecord() {
    {
        // Scoped so that the lock, which is not recursive, is released before the recorder is
        // detached.
        movara::imaging::LivePorts& live = movara::imaging::livePorts();
        std::lock_guard<std::mutex> held(live.lock);
        live.ports.erase(this);
    }
    if (recorder) movara::imaging::detachRecorder(this);
    // Clears only the destroying thread's current port; the variables of other threads are out of
    // reach here.
    if (movara::imaging::gCurrentPort == this) {
        movara::imaging::gCurrentPort = nullptr;
        movara::imaging::gCurrentDevice = nullptr;
    }
}

namespace movara::ops {

using namespace movara::imaging;

MfResult mf_new_offscreen(MfOffscreen* offscreen, int16_t depth, const MfRect* bounds, MfHandle colorTable,
                          MfDevice device, uint32_t flags) {
    // Other flags (purgeable, local to the device, ...) do not change how the pixels are held.
    if (!offscreen) return kMfParamErr;
    *offscreen = nullptr;
    if (!bounds) return kMfParamErr;
    MfPortRecord* port = new (std::nothrow) MfPortRecord;
    if (!port) return kMfMemFull;
    MfResult result = allocatePortPixels(*port, depth, *bounds, colorTable, (flags & kMfOffscreenPixelsUnset) != 0);
    if (result != kMfNoErr) {
        // The destructor also takes the record out of the live table.
        delete port;
        return result;
    }
    port->kind = MfPortKind::offscreen;
    port->device = device ? device : mainDevice();
    *offscreen = port;
    return kMfNoErr;
}

void mf_dispose_offscreen(MfOffscreen offscreen) {
    // The order matters: kind is read only once the table has confirmed that the record exists.
    // Window ports are left alone.
    if (!offscreen || !isLivePort(offscreen) || offscreen->kind != MfPortKind::offscreen) return;
    delete offscreen;
}

// Points into the port record, so it lasts until the image is disposed of, and portOfPixelMap can
// trace it back to the port.
MfPixelMap* mf_get_offscreen_pixels(MfOffscreen offscreen) { return offscreen ? &offscreen->pixmap : nullptr; }

// The pixels of an offscreen image never move or get purged: locking always succeeds.
uint8_t mf_lock_offscreen_pixels(MfPixelMap* pixels) { return pixels && pixels->baseAddr ? 1 : 0; }

void mf_unlock_offscreen_pixels(MfPixelMap* pixels) { (void)pixels; }

void mf_get_current_port(MfPort* port, MfDevice* device) {
    if (port) *port = gCurrentPort;
    if (device) *device = gCurrentDevice;
}

void mf_set_current_port(MfPort port, MfDevice device) {
    gCurrentPort = port;
    // A device passed in wins over the port's own; with neither port nor device it becomes null.
    gCurrentDevice = device ? device : (port ? port->device : nullptr);
}

void mf_get_port(MfPort* port) {
    if (port) *port = gCurrentPort;
}

void mf_set_port(MfPort port) { gCurrentPort = port; }

void mf_erase_rect(const MfRect* rect) {
    if (!rect || !gCurrentPort) return;
    fillRect(*gCurrentPort, *rect, gCurrentPort->background);
}

void mf_map_rect(MfRect* rect, const MfRect* from, const MfRect* to) {
    if (!rect || !from || !to) return;
    const int64_t fromWidth = int64_t(from->right) - from->left;
    const int64_t fromHeight = int64_t(from->bottom) - from->top;
    if (fromWidth == 0 || fromHeight == 0) return;  // no proportion to map by
    const int64_t toWidth = int64_t(to->right) - to->left;
    const int64_t toHeight = int64_t(to->bottom) - to->top;
    // Multiplies before dividing to keep the proportion, in 64 bits since 65535 x 65535 overflows
    // an int. Mapping from a width of 100 to one of 200, both starting at 0, takes x = 25 to 25 x
    // 200 / 100 = 50; fractions are dropped toward zero.
    auto mapH = [&](int16_t x) { return int16_t(to->left + (int64_t(x) - from->left) * toWidth / fromWidth); };
    auto mapV = [&](int16_t y) { return int16_t(to->top + (int64_t(y) - from->top) * toHeight / fromHeight); };
    *rect = MfRect{mapV(rect->top), mapH(rect->left), mapV(rect->bottom), mapH(rect->right)};
}

void mf_offset_rect(MfRect* rect, int16_t dh, int16_t dv) {
    if (!rect) return;
    rect->top = int16_t(rect->top + dv);
    rect->bottom = int16_t(rect->bottom + dv);
    rect->left = int16_t(rect->left + dh);
    rect->right = int16_t(rect->right + dh);
}

}  // namespace movara::ops
