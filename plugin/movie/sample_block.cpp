#include "movie/sample_block.h"

#include <sys/mman.h>

#include <cstdint>

#include <memory>
#include <new>
#include <utility>

#include "movie/sample_object.h"

void SampleBlock::reset(size_t capacity) {
    clear();
    if (capacity == 0) return;
    items_ = std::allocator<SampleObject>().allocate(capacity);
    capacity_ = capacity;
    adviseLargePages(items_, capacity * sizeof(SampleObject));
}

void SampleBlock::adviseLargePages(void* block, size_t bytes) {
    // A block of a million samples is filled at once: in large pages it
    // costs a few dozen page faults instead of tens of thousands. Only the
    // whole large pages inside the block are advised; advice refused changes nothing.
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kLargePage - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

SampleObject* SampleBlock::add(const MfTrackSample& t) {
    if (size_ == capacity_) throw std::bad_alloc();
    SampleObject* s = ::new (static_cast<void*>(items_ + size_))
        SampleObject(t.trackTime, t.mediaTime, t.duration, t.size, t.descriptionIndex, 1);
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
    if (items_ != nullptr) std::allocator<SampleObject>().deallocate(items_, capacity_);
    items_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}
