// Fuzzes version-2 pictures: the reader, drawing into a port (scaled, clipped,
// recorded into a new picture) and rendering into pixels.
//
// Input: a rectangle (4 bytes: top, left, bottom, right within a 64 x 48
// port, signed), then the picture's bytes.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "movara/framework.h"
#include "movara/host/imaging.h"

using namespace movara::ops;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pxfuzz::Choices choices{data, size};
    MfRect rect;
    rect.top = int8_t(choices.byte());
    rect.left = int8_t(choices.byte());
    rect.bottom = int8_t(choices.byte());
    rect.right = int8_t(choices.byte());
    MfPicture picture = mf_new_handle(int32_t(choices.size));
    if (picture == nullptr) return 0;
    if (choices.size) std::memcpy(*picture, choices.data, choices.size);

    // Rendered at a fixed size, and at its own when the frame is small.
    int32_t width = 40, height = 30;
    std::vector<uint8_t> rgba;
    movara::decodePictureToRgba(picture, &width, &height, &rgba);
    if (choices.size >= 10) {
        const uint8_t* p = choices.data;
        const int64_t frameHeight = int16_t(p[6] << 8 | p[7]) - int16_t(p[2] << 8 | p[3]);
        const int64_t frameWidth = int16_t(p[8] << 8 | p[9]) - int16_t(p[4] << 8 | p[5]);
        if (frameWidth * frameHeight <= 64 * 64) {
            width = height = 0;
            movara::decodePictureToRgba(picture, &width, &height, &rgba);
        }
    }

    // Drawn into an offscreen port, clipped to its left half, while recording.
    MfPort savedPort = nullptr;
    MfDevice savedDevice = nullptr;
    mf_get_current_port(&savedPort, &savedDevice);
    const MfRect bounds{0, 0, 48, 64};
    MfOffscreen port = nullptr;
    if (mf_new_offscreen(&port, 32, &bounds, nullptr, nullptr, 0) == 0 && port != nullptr) {
        mf_set_current_port(port, nullptr);
        const MfRect half{0, 0, 48, 32};
        mf_clip_to_rect(&half);
        MfPicture recorded = mf_begin_picture_recording(&bounds);
        mf_draw_picture(picture, &rect);
        mf_end_picture_recording();
        if (recorded != nullptr) {
            // What was recorded reads back as a picture of its own.
            mf_draw_picture(recorded, &bounds);
            mf_dispose_picture(recorded);
        }
        mf_set_current_port(savedPort, savedDevice);
        mf_dispose_offscreen(port);
    }
    mf_dispose_picture(picture);
    return 0;
}
