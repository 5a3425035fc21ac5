// Resources of the settings dialog.
#include "foundation/resource_bytes.h"
#include "settings/resources.h"

namespace {

// 'STR#' 128: the quality names, lowest index the best quality.
constexpr LengthPrefixed kLossless("Lossless");
constexpr LengthPrefixed kMaximum("Maximum");
constexpr LengthPrefixed kHigh("High");
constexpr LengthPrefixed kNormal("Normal");
constexpr LengthPrefixed kLow("Low");
constexpr LengthPrefixed kMinimum("Minimum");

// The resource image itself: a two-byte count, then the length-prefixed names back to back. With
// nothing but byte arrays as members, the struct has an alignment of 1 and can be exported as raw
// bytes.
struct QualityNames {
    uint8_t count[2];
    uint8_t lossless[sizeof kLossless.bytes], maximum[sizeof kMaximum.bytes], high[sizeof kHigh.bytes],
        normal[sizeof kNormal.bytes], low[sizeof kLow.bytes], minimum[sizeof kMinimum.bytes];
};

constexpr QualityNames makeQualityNames() {
    QualityNames names{};
    // The count is stored high byte first, so 6 names give the bytes 0 and 6.
    names.count[0] = 0;
    names.count[1] = 6;
    auto copy = [](uint8_t* to, const uint8_t* from, size_t n) {
        for (size_t i = 0; i < n; ++i) to[i] = from[i];
    };
    // The order fixes the entry numbers, counted from 1, that qualityNameIndex() returns; moving a
    // name here means changing the numbers there.
    copy(names.lossless, kLossless.bytes, sizeof names.lossless);
    copy(names.maximum, kMaximum.bytes, sizeof names.maximum);
    copy(names.high, kHigh.bytes, sizeof names.high);
    copy(names.normal, kNormal.bytes, sizeof names.normal);
    copy(names.low, kLow.bytes, sizeof names.low);
    copy(names.minimum, kMinimum.bytes, sizeof names.minimum);
    return names;
}

constexpr QualityNames kQualityNames = makeQualityNames();
// Each term is a name plus its length byte, so "Lossless" takes 9; the sum is 43.
static_assert(sizeof(QualityNames) == 2 + 9 + 8 + 5 + 7 + 4 + 8, "no padding in the string list");

// 'DLOG' 130 and 'DITL' 130: the "Flatten Settings" dialog and its items, in
// the byte format of movara/dialogs/resource_format.h.
struct ItemSpec {
    int16_t top, left, bottom, right;
    uint8_t kind;  // 0 user item, 4 push button, 5 check box, 6 radio button, 8 static text, +128 disabled
    const char* text;
};

constexpr uint8_t kDisabled = 128;

// An item's number is its place in this list, counted from 1, so the dialog code depends on the
// order. The group frame (12) must directly follow "Create Preview" (11), because the frame's
// drawing takes the item before it as its title.
constexpr ItemSpec kSettingsItems[] = {
    {171, 292, 191, 350, 4, "OK"},
    {171, 221, 191, 279, 4, "Cancel"},
    {37, 40, 57, 114, 4, "Settings\xE2\x80\xA6"},
    {37, 122, 83, 342, 8, ""},
    {172, 106, 188, 198, 8 + kDisabled, ""},
    {93, 250, 111, 315, 5, "Blur"},
    {94, 34, 110, 72, 8 + kDisabled, "Size:"},
    {94, 76, 111, 146, 6, "Quarter"},
    {93, 152, 111, 211, 6, "Half"},
    {125, 32, 141, 329, 5, "Import Preview Image"},
    {5, 15, 22, 135, 5, "Create Preview"},
    {14, 9, 161, 350, 0, ""},
    {172, 11, 188, 86, 8 + kDisabled, "ver. 1.0b1"},
    {198, 11, 216, 350, 5, "Flatten Tours (Movies of Several Nodes)"},
};

constexpr size_t textLength(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

// Two bytes for the count, then per item 8 for the rectangle, one for the kind, one for the
// length, and the text: "OK" takes 12.
constexpr size_t itemListSize() {
    size_t n = 2;
    for (const ItemSpec& item : kSettingsItems) n += 8 + 1 + 1 + textLength(item.text);
    return n;
}

struct ItemList {
    uint8_t bytes[itemListSize()];
};

// Must write exactly what itemListSize() counts. Writing past the array stops the build, as this
// runs at compile time, but writing less would leave zero bytes at the end.
constexpr ItemList makeItemList() {
    ItemList list{};
    size_t at = 0;
    auto put16 = [&list, &at](int v) {
        // High byte first whatever the machine's byte order: 292 becomes 0x01, 0x24.
        list.bytes[at++] = uint8_t(uint16_t(v) >> 8);
        list.bytes[at++] = uint8_t(v);
    };
    put16(int(sizeof kSettingsItems / sizeof kSettingsItems[0]));
    for (const ItemSpec& item : kSettingsItems) {
        put16(item.top);
        put16(item.left);
        put16(item.bottom);
        put16(item.right);
        list.bytes[at++] = item.kind;
        const size_t length = textLength(item.text);
        list.bytes[at++] = uint8_t(length);
        for (size_t i = 0; i < length; ++i) list.bytes[at++] = uint8_t(item.text[i]);
    }
    return list;
}

constexpr ItemList kSettingsItemList = makeItemList();

// The 16 before the title is its length byte and has to change with the letters below it.
constexpr uint8_t kSettingsDialog[] = {
    PX_BE16(0),
    PX_BE16(0),
    PX_BE16(224),
    PX_BE16(360),  // bounds: 360 x 224
    PX_BE16(1),    // plain modal dialog box
    0,             // invisible when created
    0,             // no close box
    PX_BE32(0),    // reference value
    PX_BE16(130),  // item list 'DITL' 130
    PX_BE16(2),    // alert position on the main screen
    16,
    'F',
    'l',
    'a',
    't',
    't',
    'e',
    'n',
    ' ',
    'S',
    'e',
    't',
    't',
    'i',
    'n',
    'g',
    's',
};

}  // namespace

const MfResourceEntry kDialogResources[] = {
    {mfFourCC("STR#"), 128, uint32_t(sizeof kQualityNames), reinterpret_cast<const uint8_t*>(&kQualityNames)},
    {mfFourCC("DLOG"), 130, uint32_t(sizeof kSettingsDialog), kSettingsDialog},
    {mfFourCC("DITL"), 130, uint32_t(sizeof kSettingsItemList.bytes), kSettingsItemList.bytes},
};
const size_t kDialogResourceCount = sizeof kDialogResources / sizeof kDialogResources[0];
