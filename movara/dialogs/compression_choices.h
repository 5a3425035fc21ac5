// What the compression settings window offers.
#pragma once

#include <string>
#include <vector>

#include "movara/types.h"

namespace movara::dialogs {

struct CodecChoice {
    MfFourCC type;
    std::string name;
};

// The codec types of the framework's codec list, each once, in list order.
std::vector<CodecChoice> codecChoices();
// Quality names by index 0..5: Lossless, Maximum, High, Normal, Low, Minimum.
int qualityIndex(uint32_t quality);
uint32_t qualityForIndex(int index);
std::string qualityName(int index);

}  // namespace movara::dialogs
