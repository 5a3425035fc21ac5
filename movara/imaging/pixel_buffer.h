// A port's pixels: a byte buffer whose growth leaves the new bytes unset, so
// that a large image is written once, by the fill that gives it its first
// colour (fillPixelBuffer), not zeroed first. Large buffers are mapped in
// whole huge pages where the system offers them: a preview's 32 MB then
// faults in a few dozen pieces rather than thousands of small pages, and is
// unmapped as quickly; the last one released is kept (for the kernel to
// take back when it needs the memory) and serves the next that fits in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace movara::imaging {

// Storage for a pixel buffer of `bytes` (std::bad_alloc when it cannot be
// had), and its release; releasePixels takes the size that was asked for.
void* allocatePixels(size_t bytes);
void releasePixels(void* pixels, size_t bytes) noexcept;

template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(allocatePixels(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { releasePixels(p, n * sizeof(T)); }
    // Value construction without arguments leaves the bytes as they are.
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using PixelBuffer = std::vector<uint8_t, UnsetAllocator<uint8_t>>;

// Sizes buffer to size bytes, every one value. Large buffers are filled in
// bands on a few threads: the first touch of each page (the kernel's fault
// and clearing) costs more than the writes, and the pages fault in parallel.
// std::bad_alloc when the memory cannot be had.
void fillPixelBuffer(PixelBuffer& buffer, size_t size, uint8_t value);

}  // namespace movara::imaging
