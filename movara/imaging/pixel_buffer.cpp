#include "imaging/pixel_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

namespace movara::imaging {

namespace {

constexpr size_t kBytesPerBand = size_t(8) << 20;
constexpr unsigned kMaxBands = 4;

// Buffers of at least this many bytes are mapped apart, aligned to whole huge
// pages. The address sanitizer's builds keep the ordinary allocator, whose
// bounds it checks.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kMappedBytes = SIZE_MAX;
#else
constexpr size_t kMappedBytes = size_t(4) << 20;
#endif
constexpr size_t kHugePage = size_t(2) << 20;

size_t mappedSpan(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* allocatePixels(size_t bytes) {
    if (bytes < kMappedBytes) return ::operator new(bytes);
    if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
    const size_t span = mappedSpan(bytes);
    // A huge page more than needed, then the ends cut off so that the rest
    // starts on a huge page's boundary.
    void* raw = mmap(nullptr, span + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t first = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (first + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    const size_t head = size_t(start - first), tail = kHugePage - head;
    if (head != 0) munmap(raw, head);
    if (tail != 0) munmap(reinterpret_cast<void*>(start + span), tail);
    void* pixels = reinterpret_cast<void*>(start);
#if defined(MADV_HUGEPAGE)
    madvise(pixels, span, MADV_HUGEPAGE);  // advice only: small pages serve as well
#endif
    return pixels;
}

void releasePixels(void* pixels, size_t bytes) noexcept {
    if (pixels == nullptr) return;
    if (bytes < kMappedBytes)
        ::operator delete(pixels);
    else
        munmap(pixels, mappedSpan(bytes));
}

void fillPixelBuffer(PixelBuffer& buffer, size_t size, uint8_t value) {
    buffer.clear();
    buffer.resize(size);
    uint8_t* base = buffer.data();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t bands = std::min<size_t>({kMaxBands, cores, size / kBytesPerBand});
    std::vector<std::thread> helpers;
    helpers.reserve(kMaxBands);  // no allocation once a thread runs
    // The first band is filled here, bands 1.. by helpers; whatever no
    // helper took (one could not be started) is filled here too.
    const size_t band = bands >= 2 ? size / bands : size;
    size_t taken = band;  // the end of what the helpers took
    try {
        for (size_t b = 1; b < bands; ++b) {
            const size_t end = b + 1 == bands ? size : (b + 1) * band;
            uint8_t* start = base + b * band;
            helpers.emplace_back([start, length = end - b * band, value] { std::memset(start, value, length); });
            taken = end;
        }
    } catch (const std::system_error&) {
    }
    std::memset(base, value, band);
    if (taken < size) std::memset(base + taken, value, size - taken);
    for (std::thread& t : helpers) t.join();
}

}  // namespace movara::imaging
