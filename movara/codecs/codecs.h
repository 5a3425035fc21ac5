// Compression and decompression of still images by codec type, shared by the
// codec operations, pictures, track pictures and image importers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/image_description.h"
#include "codecs/raster.h"
#include "movara/types.h"

namespace movara::codecs {

// The codec types the framework compresses, with their names in the codec list.
struct CompressorInfo {
    MfFourCC type;
    const char* name;
    uint32_t codecId;  // the identifier in the codec name list
};
const std::vector<CompressorInfo>& compressors();
const CompressorInfo* findCompressor(MfFourCC type);

// libjpeg's quality (1..100) for a framework quality 0..1024: linear, so
// 256 (low) gives 25, 512 (normal) 50, 768 (high) 75, 1023 and 1024 give
// 100; never below 1.
int jpegLibraryQuality(uint32_t quality);

// The depth a codec writes for a requested depth (0 = the codec's choice);
// 0 when the codec cannot write that depth.
int16_t compressedDepth(MfFourCC type, int16_t depth);

// Worst-case compressed size of a width x height image; kMfNoCodec for an
// unknown type, kMfParamErr for a depth the codec cannot write.
MfResult maxCompressedSize(MfFourCC type, int16_t depth, int width, int height, int64_t* size);

// Compresses image; fills description (codec type, size, depth, quality,
// name, data size; data reference index 0).
MfResult compressRaster(const RasterView& image, MfFourCC type, int16_t depth, uint32_t quality,
                        std::vector<uint8_t>& data, ImageDescription& description);

// The description compressRaster gives a width x height image of that
// type, requested depth and quality whose compressed data are dataSize bytes.
ImageDescription describeCompressed(MfFourCC type, int16_t depth, uint32_t quality, int width, int height,
                                    size_t dataSize);

// Byte count of the compressed data of an image: the description's data size,
// or for uncompressed images the size their dimensions imply; 0 when unknown.
size_t compressedDataSize(const ImageDescription& description);

// Decodes one self-contained image of any codec the framework can decode.
MfResult decodeImage(const ImageDescription& description, const uint8_t* data, size_t size, Raster& out);

// Row bytes of an uncompressed 'raw ' image: rows are padded to 16 bits.
size_t rawRowBytes(int width, int depth);

}  // namespace movara::codecs
