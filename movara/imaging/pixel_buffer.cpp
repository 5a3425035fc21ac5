#include "imaging/pixel_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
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

// The largest mapped buffer kept for reuse once released.
constexpr size_t kMaxKeptBytes = size_t(128) << 20;

size_t mappedSpan(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

// The last mapped buffer released, kept for the next one that fits in it: a
// host flattening movie after movie makes one preview after another, and the
// kernel clears each page of fresh memory on its first touch, which costs a
// preview's 32 MB more than its tiles' decoding writes. Its pages are given
// back to the kernel to take whenever it needs memory (MADV_FREE); a page
// taken reads as zero again, which a buffer whose bytes start unset allows.
struct KeptBuffer {
    std::mutex lock;
    void* pixels = nullptr;
    size_t span = 0;
};

KeptBuffer& keptBuffer() {
    static KeptBuffer* kept = new KeptBuffer;  // never destroyed: threads may release at exit
    return *kept;
}

// The kept buffer when it holds span bytes, cut to span; null otherwise.
void* takeKept(size_t span) {
    KeptBuffer& kept = keptBuffer();
    std::lock_guard<std::mutex> held(kept.lock);
    if (kept.pixels == nullptr || kept.span < span) return nullptr;
    uint8_t* pixels = static_cast<uint8_t*>(kept.pixels);
    if (kept.span > span) munmap(pixels + span, kept.span - span);
    kept.pixels = nullptr;
    kept.span = 0;
    return pixels;
}

// Keeps pixels in place of a smaller kept buffer; false when it is not kept.
bool keep(void* pixels, size_t span) {
    if (span > kMaxKeptBytes) return false;
#if defined(MADV_FREE)
    if (madvise(pixels, span, MADV_FREE) != 0) return false;
#else
    return false;
#endif
    void* dropped = pixels;
    size_t droppedSpan = span;
    {
        KeptBuffer& kept = keptBuffer();
        std::lock_guard<std::mutex> held(kept.lock);
        if (kept.span < span) {
            std::swap(dropped, kept.pixels);
            std::swap(droppedSpan, kept.span);
        }
    }
    if (dropped != nullptr) munmap(dropped, droppedSpan);
    return true;
}

}  // namespace

void* allocatePixels(size_t bytes) {
    if (bytes < kMappedBytes) return ::operator new(bytes);
    if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
    const size_t span = mappedSpan(bytes);
    if (void* kept = takeKept(span)) return kept;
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
    else if (!keep(pixels, mappedSpan(bytes)))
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
