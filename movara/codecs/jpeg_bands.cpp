// Large JPEG images encoded in bands on several threads. Every band is
// encoded as an image of its own; the first band's header (its height made
// the whole image's, a restart interval of one band added) then leads the
// bands' entropy-coded data, separated by restart markers. A restart resets
// the DC predictions and pads the bits to a byte with ones, which is what a
// band encoded alone starts and ends with, so the joined image is the one an
// encoder with that restart interval writes, and it decodes to the same pixels.
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "codecs/still_codecs.h"

namespace movara::codecs {
namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStartOfFrame = 0xC0;  // baseline
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kRestartInterval = 0xDD;
constexpr uint8_t kFirstRestart = 0xD0;
constexpr uint8_t kEndOfImage = 0xD9;
// A restart interval is a 16-bit count of blocks.
constexpr int64_t kMaxRestartBlocks = 65535;

// Where the entropy-coded data of a band's image start (past its scan header),
// and where its frame header lies; false for anything but the library's own layout.
bool findSegments(const std::vector<uint8_t>& jpeg, size_t* frame, size_t* data) {
    size_t at = 2;
    *frame = 0;
    while (at + 4 <= jpeg.size() && jpeg[at] == kMarker) {
        const uint8_t type = jpeg[at + 1];
        const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (type == kStartOfFrame) *frame = at;
        if (type == kStartOfScan) {
            *data = at + 2 + length;
            return *frame != 0 && *data + 2 <= jpeg.size() && jpeg[jpeg.size() - 2] == kMarker &&
                   jpeg[jpeg.size() - 1] == kEndOfImage;
        }
        at += 2 + length;
    }
    return false;
}

}  // namespace

MfResult jpegEncodeInBands(const Raster& image, int quality, bool grey, int bands, std::vector<uint8_t>& out) {
    if (image.width <= 0 || image.height <= 0 || bands < 1) return kMfParamErr;
    const int blockRows = jpegBlockRows(quality, grey);
    const int64_t blocksAcross = (int64_t(image.width) + blockRows - 1) / blockRows;
    const int totalBlockRows = (image.height + blockRows - 1) / blockRows;
    int bandBlockRows = (totalBlockRows + bands - 1) / bands;
    bandBlockRows = int(std::min<int64_t>(bandBlockRows, kMaxRestartBlocks / blocksAcross));
    if (bandBlockRows < 1 || image.height > 0xFFFF) return jpegEncodeRows(image, 0, image.height, quality, grey, out);
    const int bandHeight = bandBlockRows * blockRows;
    const int count = (image.height + bandHeight - 1) / bandHeight;
    if (count < 2) return jpegEncodeRows(image, 0, image.height, quality, grey, out);

    std::vector<std::vector<uint8_t>> encoded(static_cast<size_t>(count));
    std::vector<MfResult> results(size_t(count), kMfNoErr);
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int b = next++; b < count; b = next++) {
            const int top = b * bandHeight;
            try {
                results[size_t(b)] = jpegEncodeRows(image, top, std::min(bandHeight, image.height - top), quality, grey,
                                                    encoded[size_t(b)]);
            } catch (const std::bad_alloc&) {
                results[size_t(b)] = kMfMemFull;
            }
        }
    };
    std::vector<std::thread> threads;
    const unsigned helpers = std::min<unsigned>(unsigned(count), std::max(1u, std::thread::hardware_concurrency())) - 1;
    try {
        for (unsigned t = 0; t < std::min(helpers, 3u); ++t) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads: this one encodes what they would have.
    }
    work();
    for (std::thread& t : threads) t.join();
    for (MfResult r : results)
        if (r != kMfNoErr) return r;

    // The first band's header with the whole height and the restart interval.
    size_t frame = 0, data = 0;
    if (!findSegments(encoded[0], &frame, &data)) return kMfCodecBadData;
    const size_t scan = [&] {
        size_t at = frame;
        while (encoded[0][at + 1] != kStartOfScan) at += 2 + (size_t(encoded[0][at + 2]) << 8 | encoded[0][at + 3]);
        return at;
    }();
    out.assign(encoded[0].begin(), encoded[0].begin() + long(scan));
    out[frame + 5] = uint8_t(image.height >> 8);
    out[frame + 6] = uint8_t(image.height);
    const uint32_t interval = uint32_t(blocksAcross * bandBlockRows);
    out.insert(out.end(), {kMarker, kRestartInterval, 0, 4, uint8_t(interval >> 8), uint8_t(interval)});
    out.insert(out.end(), encoded[0].begin() + long(scan), encoded[0].begin() + long(data));
    for (int b = 0; b < count; ++b) {
        const std::vector<uint8_t>& band = encoded[size_t(b)];
        size_t bandFrame = 0, bandData = 0;
        if (!findSegments(band, &bandFrame, &bandData)) return kMfCodecBadData;
        if (b > 0) out.insert(out.end(), {kMarker, uint8_t(kFirstRestart + (b - 1) % 8)});
        out.insert(out.end(), band.begin() + long(bandData), band.end() - 2);
    }
    out.insert(out.end(), {kMarker, kEndOfImage});
    return kMfNoErr;
}

}  // namespace movara::codecs
