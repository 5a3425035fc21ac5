// Byte format of the dialog resources the framework turns into windows.
//
// Both resources are big-endian. Texts are length-prefixed (one length byte,
// at most 255 bytes of UTF-8).
//
// 'DLOG' (a dialog window), 20 bytes plus the title:
//   offset size
//   0      8    bounds: top, left, bottom, right (int16). The content area;
//               with a position code other than 0 only its size counts.
//   8      2    window kind (int16): 1 = plain modal dialog box
//   10     1    visible when created (0 or 1)
//   11     1    close box (0 or 1)
//   12     4    reference value (int32), the window's reference until changed
//   16     2    id of the item list ('DLOG' n uses 'DITL' of this id)
//   18     2    position: 0 at bounds, 1 centred on the main screen,
//               2 alert position (centred horizontally, a third down)
//   20     1+n  title
//
// 'DITL' (the items of a dialog):
//   0      2    item count N (uint16), then N items, each:
//          8    rectangle: top, left, bottom, right (int16), dialog coordinates
//          1    kind: 0 user item, 4 push button, 5 check box, 6 radio button,
//               8 static text; plus 128 when the item is disabled (its hits
//               are not reported)
//          1+n  text (empty for user items)
//
// The window is drawn with white content, black text and frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "movara/types.h"

namespace movara::dialogs {

struct DialogTemplate {
    MfRect bounds{};
    int16_t windowKind = 1;
    bool visible = false;
    bool closeBox = false;
    int32_t reference = 0;
    int16_t itemListId = 0;
    int16_t position = 0;
    std::string title;
};

struct ItemTemplate {
    MfRect box{};
    uint8_t kind = 0;  // with the disabled bit
    std::string text;
};

// False when the bytes are too short or a length runs past the end.
bool parseDialogTemplate(const uint8_t* data, size_t size, DialogTemplate& out);
bool parseItemList(const uint8_t* data, size_t size, std::vector<ItemTemplate>& out);

}  // namespace movara::dialogs
