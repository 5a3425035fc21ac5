/*
 * Manages the handles a sample owns and supplies memory for samples created one by one with new.
 * Loading disposes the old handles before fetching new ones, and destruction disposes whatever is
 * left. The class's operator new and delete share one process-wide pool, whose free list and live
 * count are guarded by a mutex.
 */
#include "movie/sample_object.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "movie/track_object.h"
#include "platform/framework.h"

SampleObject::SampleObject(int32_t trackTime, int32_t mediaTime, int32_t duration, int32_t size,
                           int32_t descriptionIndex, int32_t count)
    : SampleObject(nullptr, nullptr, trackTime, mediaTime, duration, size, descriptionIndex, count) {}

SampleObject::SampleObject(MfHandle descriptionHandle, MfHandle dataHandle, int32_t trackTime, int32_t mediaTime,
                           int32_t duration, int32_t size, int32_t descriptionIndex, int32_t count)
    : dataHandle(dataHandle),
      descriptionHandle(descriptionHandle),
      trackTime(trackTime),
      mediaTime(mediaTime),
      duration(duration),
      size(size),
      descriptionIndex(descriptionIndex),
      count(count),
      outputOffset(0) {}

SampleObject::~SampleObject() { release(); }

static_assert(sizeof(SampleObject) <= 64, "a listed sample costs at most 64 bytes");

namespace {

// Slabs of sample-sized slots with a free list; every slab goes back to the
// heap when the last sample is deleted, so a batch does not keep the peak.
class SamplePool {
public:
    void* take() {
        std::lock_guard<std::mutex> lock(mutex_);
        // grow runs under the lock already held here, so it must not take the mutex itself.
        if (free_ == nullptr && !grow()) return nullptr;
        Slot* slot = free_;
        free_ = slot->next;
        ++live_;
        return slot;
    }
    void give(void* p) {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot* slot = static_cast<Slot*>(p);
        slot->next = free_;
        free_ = slot;
        // With 5000 live samples two slabs exist; deleting 4999 frees neither, and the last
        // deletion frees both. The free list points into those slabs, so it is reset with them.
        if (--live_ == 0) {
            for (void* slab : slabs_) std::free(slab);
            slabs_.clear();
            free_ = nullptr;
        }
    }

private:
    // A free slot keeps its link in the bytes a live sample would occupy, so the free list needs
    // no memory of its own.
    union Slot {
        Slot* next;
        alignas(SampleObject) unsigned char bytes[sizeof(SampleObject)];
    };
    static constexpr size_t kSlotsPerSlab = 4096;

    bool grow() {
        Slot* slab = static_cast<Slot*>(std::malloc(sizeof(Slot) * kSlotsPerSlab));
        if (slab == nullptr) return false;
        try {
            // Recording the slab can itself run out of memory. The exception becomes a false
            // result because take is called from a noexcept operator new, which must return null
            // instead.
            slabs_.push_back(slab);
        } catch (const std::bad_alloc&) {
            std::free(slab);
            return false;
        }
        // Linked from last to first, so that slots are handed out in ascending address order.
        for (size_t i = kSlotsPerSlab; i-- > 0;) {
            slab[i].next = free_;
            free_ = &slab[i];
        }
        return true;
    }

    std::mutex mutex_;
    Slot* free_ = nullptr;
    size_t live_ = 0;
    std::vector<void*> slabs_;
};

SamplePool& samplePool() {
    static SamplePool* pool = new SamplePool;  // never destroyed: samples may outlive static destruction
    return *pool;
}

}  // namespace

void* SampleObject::operator new(size_t size, const std::nothrow_t&) noexcept {
    // Other sizes go to the global heap. operator delete makes the same size test, and the two
    // must agree so that memory returns to where it came from.
    return size == sizeof(SampleObject) ? samplePool().take() : ::operator new(size, std::nothrow);
}

void* SampleObject::operator new(size_t size) {
    void* p = operator new(size, std::nothrow);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void SampleObject::operator delete(void* p, size_t size) noexcept {
    if (p == nullptr) return;
    if (size == sizeof(SampleObject))
        samplePool().give(p);
    else
        ::operator delete(p);
}

void SampleObject::load(TrackObject& track) {
    // The handle fields are passed by address below, so the old handles are disposed first or they
    // could be overwritten and lost.
    release();
    track.loadSampleData(&dataHandle, &descriptionHandle, trackTime, count, &duration, &size);
}

// Each field is nulled after disposal, so the destructor can safely run after an explicit release.
void SampleObject::release() {
    if (dataHandle != nullptr) {
        mf_dispose_handle(dataHandle);
        dataHandle = nullptr;
    }
    if (descriptionHandle != nullptr) {
        mf_dispose_handle(descriptionHandle);
        descriptionHandle = nullptr;
    }
}

void SampleObject::updateSize() {
    // Without loaded data the size given earlier stays.
    if (dataHandle != nullptr) size = mf_get_handle_size(dataHandle);
}
