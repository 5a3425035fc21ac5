// A queue of pictures drawn into a port by helper threads as they are
// queued: each is decoded and drawn by the first free helper, so decoding
// starts while the caller is still fetching the next ones. Pictures whose
// rectangles do not overlap draw in any order to the same pixels; one that
// overlaps a picture not yet drawn waits until those are drawn, so the
// result is that of drawing them one after the other. Handles are made and
// disposed only on the caller's thread. A picture whose one image is decoded
// straight into its rectangle tells, as it goes, how many of its rows from
// the top are drawn, so that the caller can take them before it ends.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "codecs/image_description.h"
#include "codecs/still_codecs.h"
#include "imaging/picture.h"
#include "imaging/port.h"
#include "movara/framework.h"

namespace {

// A whole JPEG image 1, 2, 4 or 8 times the size of its destination, drawn
// into a 32-bit map inside one rectangle of the clip: decoded straight into
// the map's rows, the pixels the drawing would copy there from a reduced
// decode. kMfParamErr, nothing drawn, for any other image or destination.
MfResult drawInPlace(const movara::imaging::PictureImage& image, const MfRect& destination,
                     const movara::imaging::DrawTarget& target, const movara::codecs::RowsWritten& rowsWritten) {
    using namespace movara::imaging;
    const MfPixelMap* pm = target.pixels;
    if (!pm || !pm->baseAddr || pm->pixelSize != 32 || rectIsEmpty(destination)) return kMfParamErr;
    const MfRect& source = image.sourceRect;
    const int dw = destination.right - destination.left, dh = destination.bottom - destination.top;
    int reduction = 1;
    while (reduction < 8 && int64_t(dw) * reduction < source.right) reduction *= 2;
    if (source.top != 0 || source.left != 0 || int64_t(dw) * reduction != source.right ||
        int64_t(dh) * reduction != source.bottom)
        return kMfParamErr;
    auto holds = [&](const MfRect& outer) {
        return outer.top <= destination.top && outer.left <= destination.left && outer.bottom >= destination.bottom &&
               outer.right >= destination.right;
    };
    const bool inside = holds(pm->bounds) && std::any_of(target.clip.begin(), target.clip.end(), holds);
    movara::codecs::ImageDescription d;
    if (!inside || !movara::codecs::parseImageDescription(image.description, image.descriptionSize, d) ||
        d.codecType != mfFourCC("jpeg") || !movara::codecs::looksLikeJpeg(image.data, image.dataSize))
        return kMfParamErr;
    const size_t stride = size_t(target.stride > 0 ? target.stride : mfRowStride(*pm));
    uint8_t* at = pm->baseAddr + size_t(destination.top - pm->bounds.top) * stride +
                  size_t(destination.left - pm->bounds.left) * 4;
    return movara::codecs::jpegDecodeInPlace(image.data, image.dataSize, reduction, at, stride, dw, dh, rowsWritten);
}

}  // namespace

struct MfPictureQueueRecord {
    struct Entry {
        MfPicture picture = nullptr;
        movara::imaging::PictureContents contents;
        MfRect rect{};
        int32_t rowsDrawn = 0;  // rows of rect from its top drawn, before the whole is
        bool drawn = false;
    };

    MfPortRecord* port = nullptr;
    movara::imaging::DrawTarget target;
    std::mutex lock;
    std::condition_variable queued, drawnOne;  // the helpers wait on the first, the caller on the second
    std::deque<Entry> entries;                 // references stay valid as entries are added
    size_t taken = 0;                          // entries a helper has started
    size_t drawnPrefix = 0;                    // entries [0, drawnPrefix) are drawn
    size_t disposed = 0;                       // entries [0, disposed) have let their picture go
    MfResult failure = kMfNoErr;
    bool stopping = false;
    std::vector<std::thread> helpers;

    // Under the lock: marks entry i drawn (or failed) and moves the prefix on.
    void markDrawn(size_t i, MfResult result) {
        entries[i].drawn = true;
        if (result != kMfNoErr && failure == kMfNoErr) failure = result;
        while (drawnPrefix < entries.size() && entries[drawnPrefix].drawn) ++drawnPrefix;
    }

    void work() {
        movara::codecs::Raster storage;  // reused for every image this helper decodes
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            queued.wait(held, [&] { return stopping || taken < entries.size(); });
            if (taken >= entries.size()) return;  // stopping, nothing left to start
            const size_t i = taken++;
            MfResult result = kMfNoErr;
            if (failure == kMfNoErr && !stopping) {
                Entry& entry = entries[i];
                held.unlock();
                result = drawEntry(entry, storage);
                held.lock();
            }
            markDrawn(i, result);
            drawnOne.notify_all();
        }
    }

    MfResult drawEntry(Entry& entry, movara::codecs::Raster& storage) {
        try {
            for (const movara::imaging::PictureImage& image : entry.contents.images) {
                MfRect destination = image.destination;
                movara::ops::mf_map_rect(&destination, &entry.contents.frame, &entry.rect);
                // Rows of the rectangle are whole as they are decoded when its one image fills it.
                const bool fills = entry.contents.images.size() == 1 && destination.top == entry.rect.top &&
                                   destination.left == entry.rect.left && destination.bottom == entry.rect.bottom &&
                                   destination.right == entry.rect.right;
                movara::codecs::RowsWritten told;
                if (fills)
                    told = [this, &entry](int rows) {
                        {
                            std::lock_guard<std::mutex> held(lock);
                            entry.rowsDrawn = rows;
                        }
                        drawnOne.notify_all();
                    };
                MfResult result = drawInPlace(image, destination, target, told);
                if (result == kMfParamErr)
                    result = movara::imaging::decodeAndDrawImage(image, destination, target, storage);
                if (result != kMfNoErr) return result;
            }
        } catch (const std::bad_alloc&) {
            return kMfMemFull;
        }
        return kMfNoErr;
    }

    // On the caller's thread: disposes the pictures of the drawn prefix.
    void disposeDrawn() {
        std::vector<MfPicture> done;
        {
            std::lock_guard<std::mutex> held(lock);
            for (; disposed < drawnPrefix; ++disposed) {
                done.push_back(entries[disposed].picture);
                entries[disposed].picture = nullptr;
                entries[disposed].contents = {};
            }
        }
        for (MfPicture p : done) movara::ops::mf_dispose_picture(p);
    }

    // Waits until the first count entries are drawn or one failed.
    void waitFor(size_t count) {
        std::unique_lock<std::mutex> held(lock);
        drawnOne.wait(held, [&] { return drawnPrefix >= count || failure != kMfNoErr; });
    }

    // Under the lock: the rows of entry i drawn from its top.
    int32_t rowsDrawnOf(size_t i) const {
        const Entry& e = entries[i];
        return e.drawn ? std::max(0, int32_t(e.rect.bottom) - int32_t(e.rect.top)) : e.rowsDrawn;
    }
};

namespace movara::ops {

using namespace movara::imaging;

namespace {

constexpr unsigned kHelpers = 4;

bool overlaps(const MfRect& a, const MfRect& b) { return !rectIsEmpty(rectIntersection(a, b)); }

}  // namespace

MfPictureQueue mf_open_picture_queue() {
    MfPortRecord* port = currentPort();
    if (!port) return nullptr;
    MfPictureQueueRecord* queue = new (std::nothrow) MfPictureQueueRecord;
    if (!queue) return nullptr;
    try {
        queue->port = port;
        queue->target = portTarget(*port, port->portRect);
        // A recording port records each picture as it is drawn: no helpers,
        // every picture is drawn when it is queued.
        if (!port->recorder) {
            const unsigned count = std::min(kHelpers, std::max(1u, std::thread::hardware_concurrency()));
            for (unsigned t = 0; t < count; ++t) queue->helpers.emplace_back([queue] { queue->work(); });
        }
    } catch (const std::system_error&) {
        // Fewer helpers, or none: then pictures are drawn when queued.
    } catch (const std::bad_alloc&) {
        mf_close_picture_queue(queue);
        return nullptr;
    }
    return queue;
}

MfResult mf_queue_picture(MfPictureQueue queue, MfPicture picture, const MfRect* rect) {
    if (!queue) {
        mf_dispose_picture(picture);
        return kMfParamErr;
    }
    queue->disposeDrawn();
    if (!picture || !*picture || !rect || mf_get_handle_size(picture) <= 0) {
        mf_dispose_picture(picture);
        std::lock_guard<std::mutex> held(queue->lock);
        if (queue->failure == kMfNoErr) queue->failure = picture && *picture && rect ? kMfNilHandle : kMfParamErr;
        return queue->failure;
    }
    MfPictureQueueRecord::Entry entry;
    entry.picture = picture;
    entry.rect = *rect;
    MfResult result;
    try {
        result = parsePicture(reinterpret_cast<const uint8_t*>(*picture), size_t(mf_get_handle_size(picture)),
                              entry.contents);
    } catch (const std::bad_alloc&) {
        result = kMfMemFull;
    }
    if (result != kMfNoErr) {
        mf_dispose_picture(picture);
        std::lock_guard<std::mutex> held(queue->lock);
        if (queue->failure == kMfNoErr) queue->failure = result;
        return queue->failure;
    }
    // A picture over one not yet drawn is drawn after it.
    {
        std::unique_lock<std::mutex> held(queue->lock);
        for (size_t i = queue->drawnPrefix; i < queue->entries.size(); ++i) {
            if (!queue->entries[i].drawn && overlaps(queue->entries[i].rect, entry.rect)) {
                const size_t all = queue->entries.size();
                held.unlock();
                queue->waitFor(all);
                held.lock();
                break;
            }
        }
        if (queue->failure != kMfNoErr) {
            held.unlock();
            mf_dispose_picture(picture);
            return queue->failure;
        }
        try {
            queue->entries.push_back(std::move(entry));
        } catch (const std::bad_alloc&) {
            held.unlock();
            mf_dispose_picture(picture);
            return kMfMemFull;
        }
    }
    if (!queue->helpers.empty()) {
        queue->queued.notify_one();
        return kMfNoErr;
    }
    // No helper: drawn here and now.
    Raster storage;
    MfPictureQueueRecord::Entry& last = queue->entries.back();
    if (queue->port->recorder) {
        mf_draw_picture(last.picture, &last.rect);
        result = mf_picture_error();
    } else {
        result = queue->drawEntry(last, storage);
    }
    {
        std::lock_guard<std::mutex> held(queue->lock);
        queue->taken = queue->entries.size();
        queue->markDrawn(queue->entries.size() - 1, result);
    }
    invalidatePort(*queue->port);
    return result != kMfNoErr ? result : queue->failure;
}

MfResult mf_pictures_drawn(MfPictureQueue queue, int32_t wait, int32_t* drawn) {
    if (!queue) return kMfParamErr;
    if (wait > 0) queue->waitFor(size_t(wait));
    queue->disposeDrawn();
    std::lock_guard<std::mutex> held(queue->lock);
    if (drawn) *drawn = int32_t(queue->drawnPrefix);
    invalidatePort(*queue->port);
    return queue->failure;
}

MfResult mf_picture_rows_drawn(MfPictureQueue queue, int32_t index, int32_t wait, int32_t* rows) {
    if (!queue || index < 0) return kMfParamErr;
    std::unique_lock<std::mutex> held(queue->lock);
    if (size_t(index) >= queue->entries.size()) return kMfParamErr;
    const size_t i = size_t(index);
    queue->drawnOne.wait(
        held, [&] { return queue->entries[i].drawn || queue->rowsDrawnOf(i) >= wait || queue->failure != kMfNoErr; });
    if (rows) *rows = queue->rowsDrawnOf(i);
    return queue->failure;
}

MfResult mf_close_picture_queue(MfPictureQueue queue) {
    if (!queue) return kMfParamErr;
    {
        std::lock_guard<std::mutex> held(queue->lock);
        queue->stopping = true;
    }
    queue->queued.notify_all();
    for (std::thread& t : queue->helpers) t.join();
    for (size_t i = queue->disposed; i < queue->entries.size(); ++i) mf_dispose_picture(queue->entries[i].picture);
    const MfResult result = queue->failure;
    if (isLivePort(queue->port)) invalidatePort(*queue->port);
    delete queue;
    return result;
}

}  // namespace movara::ops
