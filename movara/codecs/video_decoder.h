// Decoding of compressed video frames through libavcodec, converted to
// 32-bit pixels with libswscale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "codecs/image_description.h"
#include "codecs/raster.h"
#include "movara/types.h"

namespace movara::codecs {

// True when libavcodec can decode images of this codec type.
bool videoDecoderExists(MfFourCC codecType);

// One decoding session for a run of frames that share a description (a key
// frame, then the frames that depend on it).
class VideoDecoder {
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // kMfNoCodec for a codec type without a decoder, kMfImageTooLarge or
    // kMfCodecBadData for impossible dimensions.
    MfResult open(const ImageDescription& description);
    // Decodes one frame; when out is not null, converts the decoded picture
    // into it. kMfCodecBadData when the data does not decode.
    MfResult decode(const uint8_t* data, size_t size, Raster* out);
    // Where a decoded frame goes: for its width and height, rows of width x 4
    // bytes (the raster layout) followed by kFrameSlack spare bytes, or null
    // when memory runs out.
    using FrameBuffer = std::function<uint8_t*(int width, int height)>;
    // Bytes past the last pixel that the conversion may overwrite: libswscale
    // writes one byte beyond the image when converting packed 24-bit pixels.
    static constexpr size_t kFrameSlack = 64;
    // The same, converting straight into the buffer that out gives (kMfMemFull
    // when it gives none).
    MfResult decode(const uint8_t* data, size_t size, const FrameBuffer* out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Decodes a single self-contained frame.
MfResult decodeVideoFrame(const ImageDescription& description, const uint8_t* data, size_t size, Raster& out);

}  // namespace movara::codecs
