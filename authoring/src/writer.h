// Small writers the authoring code shares: big-endian bytes and atom containers.
#pragma once

#include <cstdint>
#include <vector>

#include "authoring/authoring.h"

namespace authoring {

// Appends big-endian numbers.
struct Out {
    Bytes bytes;
    void u8(uint8_t v);
    void u16(uint16_t v);
    void u32(uint32_t v);
    void f32(float v);
    void fixed(double v);  // F16.16
    void zeros(size_t n);
    void append(const Bytes& b);
};

// Builds an atom container through the framework's container operations.
// A failing insertion throws std::runtime_error (only on memory exhaustion).
class ContainerBuilder {
public:
    ContainerBuilder();
    ~ContainerBuilder();
    ContainerBuilder(const ContainerBuilder&) = delete;
    ContainerBuilder& operator=(const ContainerBuilder&) = delete;
    MfAtom parent(MfAtom under, MfFourCC type, int32_t id);
    void leaf(MfAtom under, MfFourCC type, int32_t id, const Bytes& data);
    Bytes finish() const;

private:
    MfAtomContainer container_ = nullptr;
};

// Pieces of images for tiles and views.
RgbImage cutImage(const RgbImage& image, int32_t x, int32_t y, int32_t width, int32_t height);
// The image turned 90 degrees anticlockwise (the right edge becomes the top).
RgbImage rotateAnticlockwise(const RgbImage& image);
GreyImage rotateAnticlockwise(const GreyImage& image);
// Draws the decimal `label` centred, black on a white box.
void drawLabel(RgbImage& image, int label);

}  // namespace authoring
