#include "png_files.h"

#include <cstdint>
#include <vector>

#include "authoring/images.h"
#include "movara/host/imaging.h"

namespace authoring {

Status PngRead::open(FILE* f, int sigBytes) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) return {kMfMemFull, "no memory to read the PNG file"};
    png_init_io(png, f);
    if (sigBytes > 0) png_set_sig_bytes(png, sigBytes);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    return {};
}

Status checkDeclaredSize(FILE* f, const std::string& path, int32_t* width, int32_t* height) {
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::rewind(f);
    const MfResult result = movara::readStillImageSize(bytes.data(), bytes.size(), width, height);
    if (result == kMfImageTooLarge)
        return {result, path + ": the image is larger than " + std::to_string(kMaxImageSide) + " pixels a side"};
    if (result != kMfNoErr)
        return {result, path + ": the image declares more pixels than its " + std::to_string(bytes.size()) +
                            " bytes can hold (a damaged or truncated file)"};
    return {};
}

}  // namespace authoring
