// 3x3 blur of an offscreen image, in place, with a ring of three saved rows.
#include "preview/blur.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/framework.h"

namespace {

// The fixed kernel: 1 2 1 / 2 2 2 / 1 2 1 (sum 14).
constexpr BlurKernel kBlurKernel = {1, 2, 1, 2, 2, 2, 1, 2, 1};

int32_t kernelDivisor(const BlurKernel kernel) {
    int32_t sum = 0;
    for (int i = 0; i < 9; ++i) sum += int32_t(kernel[i]);
    return sum;
}

inline uint8_t clampToByte(int32_t value) {
    if (value < 0) return 0;
    if (value > 255) return 255;
    return uint8_t(value);
}

// One weighted sum over the three rows, for the byte at offset `at` of the
// pixel left of the target; `step` is the byte distance between pixels.
inline uint8_t filteredValue(const uint8_t* upper, const uint8_t* middle, const uint8_t* lower, int32_t at,
                             int32_t step, const int32_t* weights, int32_t divisor) {
    const uint8_t* rows[3] = {upper, middle, lower};
    int32_t sum = 0;
    for (int i = 0; i < 3; ++i) {
        const uint8_t* row = rows[i] + at;
        sum += weights[i * 3 + 0] * int32_t(row[0]) + weights[i * 3 + 1] * int32_t(row[step]) +
               weights[i * 3 + 2] * int32_t(row[2 * step]);
    }
    return clampToByte(sum / divisor);  // C++ division truncates toward zero
}

// Filters the whole image with bytesPerPixel 4 (row filter 32) or 1 (row filter 8).
// Bands of rows blurred at once, each on a thread of its own, for images of
// at least kRowsPerBand rows a band.
constexpr int32_t kMaxBands = 4;
constexpr int32_t kRowsPerBand = 128;

void filterAny(int32_t bytesPerPixel, int32_t width, uint8_t* out, const uint8_t* upper, const uint8_t* middle,
               const uint8_t* lower, const BlurKernel kernel, int32_t divisor) {
    if (bytesPerPixel == 4)
        filterRow32(width, out, upper, middle, lower, kernel, divisor);
    else
        filterRow8(width, out, upper, middle, lower, kernel, divisor);
}

// The blur of one pass down the image (the rows wrap: the first row's upper
// neighbour is the last row, the last row's lower one the first row already
// blurred), cut into bands that run at once: every band reads its own rows
// and copies of its two neighbours taken before any band starts, and the
// last row is blurred after them, so the pixels are those of the one pass.
// False (nothing done) for a short image or when the copies cannot be made.
bool blurInBands(uint8_t* base, int32_t width, int32_t height, int32_t stride, int32_t bytesPerPixel,
                 const BlurKernel kernel, int32_t divisor) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int32_t bands = std::min<int32_t>({kMaxBands, int32_t(cores), (height - 1) / kRowsPerBand});
    if (bands < 2) return false;
    const size_t rowBytes = size_t(stride);
    auto row = [&](int32_t r) { return base + int64_t(r) * stride; };
    std::vector<int32_t> first(size_t(bands) + 1);
    for (int32_t b = 0; b <= bands; ++b) first[size_t(b)] = int32_t(int64_t(height - 1) * b / bands);
    // Above band b: the row before it (the last row for the first band);
    // below: the next band's first row; and the row before the last.
    std::vector<uint8_t> above, below, beforeLast, rings, last;
    try {
        above.resize(size_t(bands) * rowBytes);
        below.resize(size_t(bands) * rowBytes);
        beforeLast.resize(rowBytes);
        rings.resize(size_t(bands) * 3 * rowBytes);  // each band's three rows
        last.resize(2 * rowBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t top = first[size_t(b)], end = first[size_t(b) + 1];
        std::memcpy(above.data() + size_t(b) * rowBytes, row(top == 0 ? height - 1 : top - 1), rowBytes);
        std::memcpy(below.data() + size_t(b) * rowBytes, row(end), rowBytes);
    }
    std::memcpy(beforeLast.data(), row(height - 2), rowBytes);

    auto runBand = [&](int32_t b) {
        const int32_t top = first[size_t(b)], end = first[size_t(b) + 1];
        const uint8_t* lowerCopy = below.data() + size_t(b) * rowBytes;
        uint8_t* ring = rings.data() + size_t(b) * 3 * rowBytes;
        uint8_t* slots[3] = {ring, ring + rowBytes, ring + 2 * rowBytes};
        std::memcpy(slots[0], above.data() + size_t(b) * rowBytes, rowBytes);
        std::memcpy(slots[1], row(top), rowBytes);
        std::memcpy(slots[2], top + 1 < end ? row(top + 1) : lowerCopy, rowBytes);
        for (int32_t r = top; r < end; ++r) {
            filterAny(bytesPerPixel, width, row(r), slots[0], slots[1], slots[2], kernel, divisor);
            if (r + 1 == end) break;
            std::rotate(slots, slots + 1, slots + 3);
            std::memcpy(slots[2], r + 2 < end ? row(r + 2) : lowerCopy, rowBytes);
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(bands));
    int32_t started = 1;  // bands from this one on run here
    for (; started < bands; ++started) {
        try {
            threads.emplace_back(runBand, started);
        } catch (const std::system_error&) {
            break;  // no more threads: the remaining bands run here
        }
    }
    runBand(0);
    for (int32_t b = started; b < bands; ++b) runBand(b);
    for (std::thread& t : threads) t.join();

    // The last row: its upper neighbour as it was, its lower one the first
    // row blurred.
    std::memcpy(last.data(), row(height - 1), rowBytes);
    std::memcpy(last.data() + rowBytes, row(0), rowBytes);
    filterAny(bytesPerPixel, width, row(height - 1), beforeLast.data(), last.data(), last.data() + rowBytes, kernel,
              divisor);
    return true;
}

void blurImageRows(MfOffscreen image, const BlurKernel kernel, int32_t bytesPerPixel) {
    if (image == nullptr) return;
    MfPixelMap* pixels = mf_get_offscreen_pixels(image);
    if (pixels == nullptr || pixels->baseAddr == nullptr) return;

    const int32_t stride = mfRowStride(*pixels);
    const int32_t width = int32_t(pixels->bounds.right) - int32_t(pixels->bounds.left);
    const int32_t height = int32_t(pixels->bounds.bottom) - int32_t(pixels->bounds.top);
    // Too small to have an interior, or a stride that cannot hold a row: leave it.
    if (height < 2 || width < 3 || int64_t(width) * bytesPerPixel > stride) return;

    const int32_t divisor = kernelDivisor(kernel);
    if (divisor == 0) return;

    if (blurInBands(pixels->baseAddr, width, height, stride, bytesPerPixel, kernel, divisor)) return;

    uint8_t* ring = static_cast<uint8_t*>(mf_new_pointer(3 * stride));
    if (ring == nullptr) return;
    uint8_t* slot0 = ring;
    uint8_t* slot1 = ring + stride;
    uint8_t* slot2 = ring + 2 * stride;
    uint8_t* base = pixels->baseAddr;
    auto row = [&](int32_t r) { return base + int64_t(r) * stride; };
    auto filter = [&](uint8_t* out) {
        if (bytesPerPixel == 4)
            filterRow32(width, out, slot0, slot1, slot2, kernel, divisor);
        else
            filterRow8(width, out, slot0, slot1, slot2, kernel, divisor);
    };

    // The first row's upper neighbour is the last row: the image wraps vertically.
    mf_move_bytes(row(height - 1), slot0, stride);
    mf_move_bytes(row(0), slot1, 2 * stride);
    filter(row(0));

    for (int32_t r = 1; r <= height - 2; ++r) {
        mf_move_bytes(slot1, slot0, 2 * stride);
        mf_move_bytes(row(r + 1), slot2, stride);
        filter(row(r));
    }

    // The last row's lower neighbour is the first row, already filtered.
    mf_move_bytes(slot1, slot0, 2 * stride);
    mf_move_bytes(row(0), slot2, stride);
    filter(row(height - 1));

    mf_dispose_pointer(ring);
}

void loadWeights(const BlurKernel kernel, int32_t* weights) {
    for (int i = 0; i < 9; ++i) weights[i] = int32_t(kernel[i]);
}

}  // namespace

void blurImage(MfOffscreen image) {
    if (image == nullptr) return;
    MfPixelMap* pixels = mf_get_offscreen_pixels(image);
    if (pixels == nullptr) return;
    if (pixels->pixelSize == 32)
        blurImage32(image, kBlurKernel);
    else if (pixels->pixelSize == 8)
        blurImage8(image, kBlurKernel);
}

void blurImage32(MfOffscreen image, const BlurKernel kernel) { blurImageRows(image, kernel, 4); }

void blurImage8(MfOffscreen image, const BlurKernel kernel) { blurImageRows(image, kernel, 1); }

namespace {

#if defined(__SSE2__)
// A multiplier m with (v x m) >> 16 == v / divisor for every sum v the
// kernel can make, when its weights are non-negative and such sums fit in
// 16 bits; 0 otherwise. Checked over every sum, and remembered for the last
// kernel asked about (a blur asks row after row with the same one). The
// memory is shared and locked rather than thread-local: a module loaded at run
// time is better without thread-local storage of its own.
uint16_t sixteenBitReciprocal(const int32_t* weights, int32_t divisor) {
    static std::mutex lock;
    static int32_t lastWeights[9] = {};
    static int32_t lastDivisor = 0;
    static uint16_t lastMultiplier = 0;
    const std::lock_guard<std::mutex> hold(lock);
    if (divisor == lastDivisor && std::memcmp(weights, lastWeights, sizeof lastWeights) == 0) return lastMultiplier;
    int32_t sum = 0;
    bool usable = divisor > 0;
    for (int i = 0; i < 9; ++i) {
        usable = usable && weights[i] >= 0 && weights[i] < 0x8000;
        sum += weights[i];
    }
    const int32_t largest = 255 * sum;
    uint32_t m = usable && largest < 0x8000 ? (0x10000u + uint32_t(divisor) - 1) / uint32_t(divisor) : 0;
    if (m > 0xFFFF) m = 0;
    for (int32_t v = 0; m != 0 && v <= largest; ++v)
        if (int32_t((uint32_t(v) * m) >> 16) != v / divisor) m = 0;
    std::memcpy(lastWeights, weights, sizeof lastWeights);
    lastDivisor = divisor;
    lastMultiplier = uint16_t(m);
    return lastMultiplier;
}

// Pixels [1, end) of a 32-bit row, four a step, with 16-bit sums and the
// reciprocal; returns where the byte loop goes on. The alpha bytes of out
// are left as they are, as in the byte loop.
int32_t filterRow32Wide(int32_t end, uint8_t* out, const uint8_t* upper, const uint8_t* middle, const uint8_t* lower,
                        const int32_t* weights, uint16_t multiplier) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(0xFF);
    const __m128i m = _mm_set1_epi16(int16_t(multiplier));
    __m128i w[9];
    for (int i = 0; i < 9; ++i) w[i] = _mm_set1_epi16(int16_t(weights[i]));
    const uint8_t* rows[3] = {upper, middle, lower};
    int32_t x = 1;
    for (; x + 4 <= end; x += 4) {
        __m128i low = zero, high = zero;
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + (x - 1 + k) * 4));
                low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_unpacklo_epi8(bytes, zero), w[r * 3 + k]));
                high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_unpackhi_epi8(bytes, zero), w[r * 3 + k]));
            }
        }
        const __m128i values = _mm_packus_epi16(_mm_mulhi_epu16(low, m), _mm_mulhi_epu16(high, m));
        const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + x * 4));
        const __m128i result = _mm_or_si128(_mm_and_si128(alpha, kept), _mm_andnot_si128(alpha, values));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), result);
    }
    return x;
}
#endif

}  // namespace

void filterRow32(int32_t width, uint8_t* out, const uint8_t* upper, const uint8_t* middle, const uint8_t* lower,
                 const BlurKernel kernel, int32_t divisor) {
    if (width <= 0) return;
    int32_t weights[9];
    loadWeights(kernel, weights);
    for (int b = 0; b < 4; ++b) out[b] = middle[b];
    int32_t x = 1;
#if defined(__SSE2__)
    if (const uint16_t multiplier = sixteenBitReciprocal(weights, divisor))
        x = filterRow32Wide(width - 1, out, upper, middle, lower, weights, multiplier);
#endif
    for (; x <= width - 2; ++x) {
        const int32_t left = (x - 1) * 4;
        uint8_t* pixel = out + x * 4;
        // Byte 0 (alpha) is never written.
        for (int c = 1; c <= 3; ++c) pixel[c] = filteredValue(upper, middle, lower, left + c, 4, weights, divisor);
    }
    if (width > 1) {
        const int32_t last = (width - 1) * 4;
        for (int b = 0; b < 4; ++b) out[last + b] = middle[last + b];
    }
}

void filterRow8(int32_t width, uint8_t* out, const uint8_t* upper, const uint8_t* middle, const uint8_t* lower,
                const BlurKernel kernel, int32_t divisor) {
    if (width <= 0) return;
    int32_t weights[9];
    loadWeights(kernel, weights);
    out[0] = middle[0];
    for (int32_t x = 1; x <= width - 2; ++x) out[x] = filteredValue(upper, middle, lower, x - 1, 1, weights, divisor);
    if (width > 1) out[width - 1] = middle[width - 1];
}
