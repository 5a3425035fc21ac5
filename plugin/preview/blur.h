// 3x3 blur of an offscreen image, in place.
#pragma once

#include <cstdint>

#include "movara/types.h"

typedef int8_t BlurKernel[9];

void blurImage(MfOffscreen image);
void blurImage32(MfOffscreen image, const BlurKernel kernel);
void blurImage8(MfOffscreen image, const BlurKernel kernel);
void filterRow32(int32_t width, uint8_t* out, const uint8_t* upper, const uint8_t* middle, const uint8_t* lower,
                 const BlurKernel kernel, int32_t divisor);
void filterRow8(int32_t width, uint8_t* out, const uint8_t* upper, const uint8_t* middle, const uint8_t* lower,
                const BlurKernel kernel, int32_t divisor);
