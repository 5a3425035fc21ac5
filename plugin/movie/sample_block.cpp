/*
 * Constructs samples in place in storage obtained once per reset, so they bypass SampleObject's
 * own pool. Slots fill in order, and clear destroys the samples before giving the storage back.
 */
#include "movie/sample_block.h"

#include <memory>
#include <new>
#include <utility>

#include "movie/large_pages.h"
#include "movie/sample_object.h"

void SampleBlock::reset(size_t capacity) {
    clear();
    if (capacity == 0) return;
    items_ = std::allocator<SampleObject>().allocate(capacity);
    capacity_ = capacity;
    adviseLargePages(items_, capacity * sizeof(SampleObject));
}

SampleObject* SampleBlock::add(const MfTrackSample& t) {
    if (size_ == capacity_) throw std::bad_alloc();
    // The global form is named because SampleObject's own operator new overloads hide placement
    // new.
    SampleObject* s = ::new (static_cast<void*>(items_ + size_))
        SampleObject(t.trackTime, t.mediaTime, t.duration, t.size, t.descriptionIndex, 1);
    // Counted once constructed, so clear destroys only real samples.
    ++size_;
    s->number = t.number;
    s->dataRefIndex = t.dataRefIndex;
    s->sourceOffset = t.dataOffset;
    return s;
}

SampleObject* SampleBlock::item(size_t i) const { return items_ + i; }

void SampleBlock::swap(SampleBlock& other) noexcept {
    std::swap(items_, other.items_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}

void SampleBlock::clear() {
    for (size_t i = 0; i < size_; ++i) items_[i].~SampleObject();
    // deallocate needs the count given to allocate, hence capacity_.
    if (items_ != nullptr) std::allocator<SampleObject>().deallocate(items_, capacity_);
    items_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}
