// Resources of the settings dialog.
#include "component/resource_bytes.h"
#include "settings/resources.h"

namespace {

// 'STR#' 128: the quality names, lowest index the best quality.
constexpr LengthPrefixed kLossless("Lossless");
// Order matters: a name's place among these constants is repeated in QualityNames and again in the
// copies of makeQualityNames, and the three must agree.
constexpr LengthPrefixed kMaximum("Maximum");
constexpr LengthPrefixed kHigh("High");
constexpr LengthPrefixed kNormal("Normal");
constexpr LengthPrefixed kLow("Low");
constexpr LengthPrefixed kMinimum("Minimum");

// The list exactly as its bytes are laid out: a two-byte count, then the names back to back, each
// with its length byte in front. Every member is an array of uint8_t, so none needs alignment.
struct QualityNames {
    uint8_t count[2];
    uint8_t lossless[sizeof kLossless.bytes], maximum[sizeof kMaximum.bytes], high[sizeof kHigh.bytes],
        normal[sizeof kNormal.bytes], low[sizeof kLow.bytes], minimum[sizeof kMinimum.bytes];
};

constexpr QualityNames makeQualityNames() {
    QualityNames names{};
    // The count is big-endian, high byte first, and must equal the number of names copied below.
    names.count[0] = 0;
    names.count[1] = 6;
    auto copy = [](uint8_t* to, const uint8_t* from, size_t n) {
        for (size_t i = 0; i < n; ++i) to[i] = from[i];
    };
    copy(names.lossless, kLossless.bytes, sizeof names.lossless);
    copy(names.maximum, kMaximum.bytes, sizeof names.maximum);
    copy(names.high, kHigh.bytes, sizeof names.high);
    copy(names.normal, kNormal.bytes, sizeof names.normal);
    copy(names.low, kLow.bytes, sizeof names.low);
    copy(names.minimum, kMinimum.bytes, sizeof names.minimum);
    return names;
}

constexpr QualityNames kQualityNames = makeQualityNames();
// Two count bytes, then one length byte plus the characters of each name: "Lossless" takes 1 + 8 =
// 9. The total is 43.
static_assert(sizeof(QualityNames) == 2 + 9 + 8 + 5 + 7 + 4 + 8, "no padding in the string list");

}  // namespace

const MfResourceEntry kDialogResources[] = {
    {mfFourCC("STR#"), 128, uint32_t(sizeof kQualityNames), reinterpret_cast<const uint8_t*>(&kQualityNames)},
};
const size_t kDialogResourceCount = sizeof kDialogResources / sizeof kDialogResources[0];
