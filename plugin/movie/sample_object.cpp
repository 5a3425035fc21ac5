#include "movie/sample_object.h"

#include "movie/track_object.h"
#include "platform/framework.h"

SampleObject::SampleObject(TrackObject* owner, int32_t trackTime, int32_t mediaTime, int32_t duration, int32_t size,
                           int32_t descriptionIndex, int32_t count)
    : SampleObject(owner, nullptr, nullptr, trackTime, mediaTime, duration, size, descriptionIndex, count) {}

SampleObject::SampleObject(TrackObject* owner, MfHandle descriptionHandle, MfHandle dataHandle, int32_t trackTime,
                           int32_t mediaTime, int32_t duration, int32_t size, int32_t descriptionIndex, int32_t count)
    : owner(owner),
      dataHandle(dataHandle),
      descriptionHandle(descriptionHandle),
      trackTime(trackTime),
      mediaTime(mediaTime),
      duration(duration),
      size(size),
      descriptionIndex(descriptionIndex),
      count(count),
      outputOffset(0) {}

SampleObject::~SampleObject() { release(); }

void SampleObject::load() {
    release();
    owner->loadSampleData(&dataHandle, &descriptionHandle, trackTime, count, &duration, &size);
}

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
    if (dataHandle != nullptr) size = mf_get_handle_size(dataHandle);
}

namespace {

const SampleObject* itemAt(const void* item) { return *static_cast<const SampleObject* const*>(item); }

int32_t order(int64_t a, int64_t b) { return a > b ? 1 : (a < b ? -1 : 0); }

}  // namespace

int32_t SampleOffsetComparator::compare(const void* a, const void* b, uint32_t, uint32_t) {
    return order(itemAt(a)->outputOffset, itemAt(b)->outputOffset);
}

int32_t SampleOffsetComparator::compareToKey(const void* item, uint32_t, const void* key) {
    return order(itemAt(item)->outputOffset, *static_cast<const int64_t*>(key));
}

int32_t SampleTimeComparator::compare(const void* a, const void* b, uint32_t, uint32_t) {
    return order(itemAt(a)->trackTime, itemAt(b)->trackTime);
}

int32_t SampleTimeComparator::compareToKey(const void* item, uint32_t, const void* key) {
    return order(itemAt(item)->trackTime, *static_cast<const int32_t*>(key));
}
