#include "imaging/pixel_buffer.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

namespace movara::imaging {

namespace {

constexpr size_t kBytesPerBand = size_t(8) << 20;
constexpr unsigned kMaxBands = 4;

}  // namespace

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
