// 3x3 blur of an image, in place, one pass down its rows as they are finished.
#include "preview/blur.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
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

void filterAny(int32_t bytesPerPixel, int32_t width, uint8_t* out, const uint8_t* upper, const uint8_t* middle,
               const uint8_t* lower, const BlurKernel kernel, int32_t divisor) {
    if (bytesPerPixel == 4)
        filterRow32(width, out, upper, middle, lower, kernel, divisor);
    else
        filterRow8(width, out, upper, middle, lower, kernel, divisor);
}

void loadWeights(const BlurKernel kernel, int32_t* weights) {
    for (int i = 0; i < 9; ++i) weights[i] = int32_t(kernel[i]);
}

}  // namespace

RowBlur::RowBlur(MfPixelMap* pixels) : RowBlur(pixels, kBlurKernel) {}

RowBlur::RowBlur(MfPixelMap* pixels, const BlurKernel kernel) {
    for (int i = 0; i < 9; ++i) kernel_[i] = kernel[i];
    if (pixels == nullptr || pixels->baseAddr == nullptr) return;
    height_ = int32_t(pixels->bounds.bottom) - int32_t(pixels->bounds.top);
    bytesPerPixel_ = pixels->pixelSize == 32 ? 4 : pixels->pixelSize == 8 ? 1 : 0;
    width_ = int32_t(pixels->bounds.right) - int32_t(pixels->bounds.left);
    stride_ = mfRowStride(*pixels);
    divisor_ = kernelDivisor(kernel);
    // Another depth, too small to have an interior, a stride that cannot hold
    // a row or a kernel of no weight: the rows stay as they are.
    if (bytesPerPixel_ == 0 || height_ < 2 || width_ < 3 || int64_t(width_) * bytesPerPixel_ > stride_ || divisor_ == 0)
        return;
    base_ = pixels->baseAddr;
    previous_.resize(size_t(stride_));
    current_.resize(size_t(stride_));
}

void RowBlur::blurTo(int32_t end) {
    end = std::min(end, height_);
    if (base_ == nullptr) {
        next_ = std::max(next_, end);
        return;
    }
    auto row = [&](int32_t r) { return base_ + int64_t(r) * stride_; };
    for (; next_ < end; ++next_) {
        const int32_t y = next_;
        // The row as it was, for its own sums and as the next row's upper neighbour.
        std::memcpy(current_.data(), row(y), size_t(stride_));
        const uint8_t* upper = y == 0 ? row(height_ - 1) : previous_.data();
        const uint8_t* lower = y == height_ - 1 ? row(0) : row(y + 1);
        filterAny(bytesPerPixel_, width_, row(y), upper, current_.data(), lower, kernel_, divisor_);
        previous_.swap(current_);
    }
}

void blurImage(MfOffscreen image) {
    if (image == nullptr) return;
    MfPixelMap* pixels = mf_get_offscreen_pixels(image);
    if (pixels == nullptr) return;
    if (pixels->pixelSize == 32)
        blurImage32(image, kBlurKernel);
    else if (pixels->pixelSize == 8)
        blurImage8(image, kBlurKernel);
}

void blurImage32(MfOffscreen image, const BlurKernel kernel) {
    MfPixelMap* pixels = image ? mf_get_offscreen_pixels(image) : nullptr;
    if (pixels == nullptr || pixels->pixelSize != 32) return;
    RowBlur blur(pixels, kernel);
    blur.blurTo(blur.height());
}

void blurImage8(MfOffscreen image, const BlurKernel kernel) {
    MfPixelMap* pixels = image ? mf_get_offscreen_pixels(image) : nullptr;
    if (pixels == nullptr || pixels->pixelSize != 8) return;
    RowBlur blur(pixels, kernel);
    blur.blurTo(blur.height());
}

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
// are left as they are, as in the byte loop. Each kernel column's weighted
// sum of the three rows is taken once per pixel (each row byte read once),
// then a target's sum is the left column's of the pixel left of it, the
// middle one's of itself and the right one's of the pixel right of it; a
// kernel whose outer columns are equal (the preview's) takes two column
// sums, not three. The same sums as the weighted sum of nine.
int32_t filterRow32Wide(int32_t x, int32_t end, uint8_t* out, const uint8_t* upper, const uint8_t* middle,
                        const uint8_t* lower, const int32_t* weights, uint16_t multiplier) {
    constexpr int32_t kChunk = 256;  // targets a pass, a multiple of four
    alignas(16) uint16_t sums[3][(kChunk + 2) * 4];
    const bool symmetric = weights[0] == weights[2] && weights[3] == weights[5] && weights[6] == weights[8];
    const int columns = symmetric ? 2 : 3;
    const uint16_t* right = symmetric ? sums[0] : sums[2];
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(0xFF);
    const __m128i m = _mm_set1_epi16(int16_t(multiplier));
    __m128i w[9];
    for (int i = 0; i < 9; ++i) w[i] = _mm_set1_epi16(int16_t(weights[i]));
    auto columnSum = [&](int k, __m128i u, __m128i v, __m128i l) {
        return _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(u, w[k]), _mm_mullo_epi16(v, w[3 + k])),
                             _mm_mullo_epi16(l, w[6 + k]));
    };
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    auto at = [](uint16_t* p) { return reinterpret_cast<__m128i*>(p); };
    while (end - x >= 4) {
        const int32_t n = std::min(kChunk, (end - x) & ~3);
        // The column sums of pixels x - 1 to x + n: groups of four, then two.
        const size_t first = size_t(x - 1) * 4;
        for (int32_t p = 0; p < n; p += 4) {
            const size_t byte = first + size_t(p) * 4;
            const __m128i u = load(upper + byte), v = load(middle + byte), l = load(lower + byte);
            for (int k = 0; k < columns; ++k) {
                _mm_store_si128(at(sums[k] + p * 4), columnSum(k, _mm_unpacklo_epi8(u, zero),
                                                               _mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(l, zero)));
                _mm_store_si128(
                    at(sums[k] + p * 4 + 8),
                    columnSum(k, _mm_unpackhi_epi8(u, zero), _mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(l, zero)));
            }
        }
        const size_t tail = first + size_t(n) * 4;
        auto loadTwo = [&](const uint8_t* row) {
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + tail)), zero);
        };
        const __m128i u = loadTwo(upper), v = loadTwo(middle), l = loadTwo(lower);
        for (int k = 0; k < columns; ++k) _mm_store_si128(at(sums[k] + n * 4), columnSum(k, u, v, l));
        // Four targets a step, two per half.
        for (int32_t i = 0; i < n; i += 4) {
            auto target = [&](int32_t j) {
                return _mm_add_epi16(
                    _mm_add_epi16(_mm_load_si128(at(sums[0] + j * 4)), _mm_loadu_si128(at(sums[1] + (j + 1) * 4))),
                    _mm_load_si128(at(const_cast<uint16_t*>(right) + (j + 2) * 4)));
            };
            const __m128i values = _mm_packus_epi16(_mm_mulhi_epu16(target(i), m), _mm_mulhi_epu16(target(i + 2), m));
            uint8_t* o = out + size_t(x + i) * 4;
            const __m128i kept = load(o);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                             _mm_or_si128(_mm_and_si128(alpha, kept), _mm_andnot_si128(alpha, values)));
        }
        x += n;
    }
    return x;
}

// The same sums eight targets a step with 256-bit registers, each holding
// four pixels' 16-bit channels; returns where the narrower loops go on.
// (Macros rather than lambdas: a lambda does not take the function's target.)
__attribute__((target("avx2"))) int32_t filterRow32Wider(int32_t end, uint8_t* out, const uint8_t* upper,
                                                         const uint8_t* middle, const uint8_t* lower,
                                                         const int32_t* weights, uint16_t multiplier) {
    constexpr int32_t kChunk = 256;  // targets a pass, a multiple of eight
    alignas(32) uint16_t sums[3][(kChunk + 2) * 4 + 16];
    const bool symmetric = weights[0] == weights[2] && weights[3] == weights[5] && weights[6] == weights[8];
    const int columns = symmetric ? 2 : 3;
    const uint16_t* right = symmetric ? sums[0] : sums[2];
    const __m256i alpha = _mm256_set1_epi32(0xFF);
    const __m256i m = _mm256_set1_epi16(int16_t(multiplier));
    __m256i w[9];
    for (int i = 0; i < 9; ++i) w[i] = _mm256_set1_epi16(int16_t(weights[i]));
#define PX_COLUMN_SUM(k, u, v, l)                                                                      \
    _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(u, w[k]), _mm256_mullo_epi16(v, w[3 + (k)])), \
                     _mm256_mullo_epi16(l, w[6 + (k)]))
        // Four pixels (sixteen bytes), or two, widened to 16-bit channels in order.
#define PX_WIDEN(p) _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))
#define PX_WIDEN_TWO(p) _mm256_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))
#define PX_SUMS(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define PX_TARGET(j)                                                                                                  \
    _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_add_epi16(PX_SUMS(sums[0] + (j)*4), PX_SUMS(sums[1] + ((j) + 1) * 4)), \
                                        PX_SUMS(right + ((j) + 2) * 4)),                                              \
                       m)
    int32_t x = 1;
    while (end - x >= 8) {
        const int32_t n = std::min(kChunk, (end - x) & ~7);
        // The column sums of pixels x - 1 to x + n: groups of four, then two.
        const size_t first = size_t(x - 1) * 4;
        for (int32_t p = 0; p < n; p += 4) {
            const size_t byte = first + size_t(p) * 4;
            const __m256i u = PX_WIDEN(upper + byte), v = PX_WIDEN(middle + byte), l = PX_WIDEN(lower + byte);
            for (int k = 0; k < columns; ++k)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums[k] + p * 4), PX_COLUMN_SUM(k, u, v, l));
        }
        const size_t tail = first + size_t(n) * 4;
        const __m256i u = PX_WIDEN_TWO(upper + tail), v = PX_WIDEN_TWO(middle + tail), l = PX_WIDEN_TWO(lower + tail);
        for (int k = 0; k < columns; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums[k] + n * 4), PX_COLUMN_SUM(k, u, v, l));
        // Eight targets a step: four per register, packed back in order.
        for (int32_t i = 0; i < n; i += 8) {
            const __m256i packed = _mm256_packus_epi16(PX_TARGET(i), PX_TARGET(i + 4));
            const __m256i values = _mm256_permute4x64_epi64(packed, 0xD8);  // lanes back in pixel order
            uint8_t* o = out + size_t(x + i) * 4;
            const __m256i kept = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                                _mm256_or_si256(_mm256_and_si256(alpha, kept), _mm256_andnot_si256(alpha, values)));
        }
        x += n;
    }
#undef PX_COLUMN_SUM
#undef PX_WIDEN
#undef PX_WIDEN_TWO
#undef PX_SUMS
#undef PX_TARGET
    return x;
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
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
    if (const uint16_t multiplier = sixteenBitReciprocal(weights, divisor)) {
        if (hasAvx2()) x = filterRow32Wider(width - 1, out, upper, middle, lower, weights, multiplier);
        x = filterRow32Wide(x, width - 1, out, upper, middle, lower, weights, multiplier);
    }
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
