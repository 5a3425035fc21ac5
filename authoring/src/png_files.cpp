/*
 * Reads a still image whole into memory and passes its bytes to the framework's size reader,
 * turning each refusal into a message that names the file.
 */
#include "png_files.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "authoring/images.h"
#include "movara/host/imaging.h"

namespace authoring {

bool isPngSignature(const uint8_t* magic) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Compares 8 bytes with no length check, so the caller must already have read that many.
    return std::memcmp(magic, kSignature, 8) == 0;
}

// Reads in 64 KB pieces until fread returns 0, which means either the end or an error.
Status readAll(FILE* f, Bytes& bytes) {
    bytes.clear();
    uint8_t buffer[1 << 16];
    size_t n;
    try {
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    } catch (const std::bad_alloc&) {
        std::rewind(f);
        return {kMfMemFull, "there is not enough memory to read the file"};
    }
    // Taken before the rewind, because rewind clears the stream's error flag.
    const bool failed = std::ferror(f) != 0;
    std::rewind(f);
    if (failed) return {kMfIOErr, "the file cannot be read"};
    return {};
}

Status checkDeclaredSize(FILE* f, const std::string& path, int32_t* width, int32_t* height) {
    Bytes bytes;
    Status s = readAll(f, bytes);
    if (!s.ok()) return {s.code, path + ": " + s.message};
    const MfResult result = movara::readStillImageSize(bytes.data(), bytes.size(), width, height);
    // Tested first so that this case gets its own message naming the limit.
    if (result == kMfImageTooLarge)
        return {result, path + ": the image is larger than " + std::to_string(kMaxImageSide) + " pixels a side"};
    if (result != kMfNoErr)
        return {result, path + ": the image declares more pixels than its " + std::to_string(bytes.size()) +
                            " bytes can hold (a damaged or truncated file)"};
    return {};
}

}  // namespace authoring
