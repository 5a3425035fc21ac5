// Fuzzes the preview builder and the codecs on hostile tiles: a movie of one
// video track whose samples are tiles of the input, of a codec type, size and
// depth the input chooses (JPEG, PNG, raw and the libavcodec classic codecs),
// drawn through track pictures into the VR 2.0 or the VR 1.0 preview, and
// each tile also decompressed directly.
//
// Input: codec, width, height, depth, tiles across, tiles down, options
// (bit 0 VR 1.0, bit 1 half resolution, bit 2 blur, bits 3-4 output codec),
// then tiles as a 16-bit length and that many bytes each; the rest after the
// last whole tile is the VR 1.0 panorama sample.
#include <cstring>
#include <vector>

#include "authoring/authoring.h"
#include "fuzz_support.h"
#include "movara/framework.h"
#include "movara/host/movies.h"
#include "movie/sample_object.h"
#include "movie/track_object.h"
#include "preview/preview_builder.h"

using namespace movara::ops;

namespace {

const MfFourCC kTileCodecs[] = {
    mfFourCC("jpeg"), mfFourCC("png "), mfFourCC("raw "), mfFourCC("rle "), mfFourCC("rpza"), mfFourCC("smc "),
    mfFourCC("cvid"), mfFourCC("8BPS"), mfFourCC("SVQ1"), mfFourCC("mjpa"), mfFourCC("avc1"), mfFourCC("mp4v"),
    mfFourCC("tga "), mfFourCC("qdrw"), mfFourCC("jpeg"), mfFourCC("raw "),
};
const uint16_t kDepths[] = {1, 2, 4, 8, 16, 24, 32, 34, 36, 40, 0, 24};
const MfFourCC kOutputCodecs[] = {mfFourCC("jpeg"), mfFourCC("png "), mfFourCC("raw "), mfFourCC("jpeg")};

// Decompresses one tile into an offscreen image of its size.
void decodeTile(const authoring::Bytes& tile, const authoring::Bytes& description, int16_t w, int16_t h) {
    if (tile.empty()) return;
    MfHandle desc = mf_new_handle(int32_t(description.size()));
    if (desc == nullptr) return;
    std::memcpy(*desc, description.data(), description.size());
    // The caller's side of the contract: the description's data size is the
    // number of bytes the data holds.
    const uint32_t size = uint32_t(tile.size());
    for (int i = 0; i < 4; ++i) (*desc)[44 + i] = char(size >> (24 - 8 * i));
    const MfRect bounds{0, 0, h, w};
    MfOffscreen port = nullptr;
    if (mf_new_offscreen(&port, 32, &bounds, nullptr, nullptr, 0) == 0 && port != nullptr) {
        // The codec reads exactly the tile's bytes: a copy of that size lets
        // the address sanitizer see any read past them.
        std::vector<uint8_t> bytes(tile.begin(), tile.end());
        mf_decompress_image(bytes.empty() ? nullptr : bytes.data(), desc, mf_get_offscreen_pixels(port), nullptr,
                            &bounds, 0, nullptr);
        mf_dispose_offscreen(port);
    }
    mf_dispose_handle(desc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = pxfuzz::scratchPath("tiles.mov");
    pxfuzz::Choices choices{data, size};
    const MfFourCC codec = kTileCodecs[choices.byte() % 16];
    const int16_t width = int16_t(1 + choices.byte() % 64);
    const int16_t height = int16_t(1 + choices.byte() % 64);
    const uint16_t depth = kDepths[choices.byte() % 12];
    const int16_t across = int16_t(1 + choices.byte() % 3);
    const int16_t down = int16_t(1 + choices.byte() % 3);
    const uint8_t options = choices.byte();

    authoring::TrackSpec track;
    track.mediaType = mfFourCC("vide");
    track.enabled = false;
    track.width = width;
    track.height = height;
    while (choices.size >= 2 && track.samples.size() < size_t(across * down)) {
        const size_t length = size_t(choices.data[0] << 8 | choices.data[1]);
        if (length > choices.size - 2) break;
        authoring::SampleSpec sample;
        sample.data.assign(choices.data + 2, choices.data + 2 + length);
        sample.duration = 60;
        track.samples.push_back(sample);
        choices.data += 2 + length;
        choices.size -= 2 + length;
    }
    if (track.samples.empty()) return 0;
    const authoring::Bytes description =
        authoring::imageDescription(codec, uint16_t(width), uint16_t(height), depth, 0, 0x200);
    track.descriptions.push_back(description);
    for (const authoring::SampleSpec& s : track.samples) decodeTile(s.data, description, width, height);

    authoring::MovieSpec spec;
    spec.tracks.push_back(track);
    if (!authoring::writeMovie(path, spec).ok()) return 0;
    MfMovie movie = nullptr;
    if (movara::openMovieFile(path, &movie) != 0) return 0;
    {
        TrackObject tiles(movie, 1, false);
        PreviewRequest request{};
        request.resolutionDivisor = (options & 2) ? 2 : 4;
        request.spatial.codecType = kOutputCodecs[(options >> 3) & 3];
        request.spatial.depth = 0;
        request.spatial.spatialQuality = (options & 0x20) ? 1024 : 512;
        request.blur = (options >> 2) & 1;
        const int32_t fullWidth = int32_t(width) * across, fullHeight = int32_t(height) * down;
        try {
            if (options & 1) {
                // The VR 1.0 description keeps the scene's numbers in host order.
                MfHandle desc = mf_new_handle(152);
                std::memset(*desc, 0, 152);
                std::memcpy(*desc + 116, &fullWidth, 4);
                std::memcpy(*desc + 120, &fullHeight, 4);
                std::memcpy(*desc + 130, &across, 2);
                std::memcpy(*desc + 132, &down, 2);
                MfHandle sample = mf_new_handle(int32_t(choices.size));
                if (choices.size) std::memcpy(*sample, choices.data, choices.size);
                try {
                    buildPanoramaPreviewV1(request, tiles, desc, sample);
                } catch (...) {
                }
                mf_dispose_handle(sample);
                mf_dispose_handle(desc);
            } else {
                int32_t previewWidth = 0, previewHeight = 0;
                // The preview, when one is made, is freed at once.
                buildPanoramaPreviewV2(request, tiles, fullWidth, fullHeight, across, down, previewWidth,
                                       previewHeight);
            }
        } catch (...) {
        }
    }
    mf_dispose_movie(movie);
    return 0;
}
