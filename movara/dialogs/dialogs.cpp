// Dialogs made from 'DLOG'/'DITL' resources: the records and operations.
//
// Check boxes and radio buttons never change their own value: a click only
// reports the item, and the caller sets the value. User items draw with the
// framework's drawing operations into the dialog's window port, whose pixels
// are the window's background. The windows themselves come from the window
// part (window_toolkit.h), opened when the first real window is made.
//
// With a dialog script set (host/dialogs.h) a dialog has no window and every
// modal step takes its item from the script.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "dialogs/dialog_record.h"
#include "dialogs/hooks.h"
#include "dialogs/resource_format.h"
#include "dialogs/window_toolkit.h"
#include "imaging/region.h"
#include "movara/framework.h"
#include "resources/resource_files.h"

namespace movara::dialogs {
namespace {

// Creates dialogs from resources, tracks which dialogs and items are alive, and reports clicks one
// at a time. Operations check a handle against the live lists before using it, and an unknown one
// gives a null, zero or error answer or is ignored. Clicks from the window part arrive through
// Core, queue up in pendingHits and are taken out by mf_run_modal_dialog_step; scripted dialogs
// read the script instead. Dialogs are kept in creation order, and the last one is in front. The
// lists live on the heap and are not deleted, so they stay usable while static objects are
// destroyed.
std::vector<MfDialogRecord*>& liveDialogs() {
    static auto* dialogs = new std::vector<MfDialogRecord*>();
    return *dialogs;
}

// Holds the items of all live dialogs, because control and text operations receive an item's
// handle without its dialog.
std::unordered_set<MfControlRecord*>& liveItems() {
    static auto* items = new std::unordered_set<MfControlRecord*>();
    return *items;
}

// Compares addresses only and does not read through d, so a handle that has already been disposed
// of can be asked about.
bool isDialog(MfDialog d) {
    auto& all = liveDialogs();
    return d != nullptr && std::find(all.begin(), all.end(), d) != all.end();
}

// Item numbers start at 1, so item 3 is items[2]. The dialog is checked first because the range
// test reads its item list.
MfControlRecord* itemOf(MfDialog d, int16_t item) {
    if (!isDialog(d) || item < 1 || size_t(item) > d->items.size()) return nullptr;
    return d->items[size_t(item) - 1].get();
}

MfControlRecord* controlOf(MfControl c) { return c != nullptr && liveItems().count(c) ? c : nullptr; }

// A highlight of 255 disables only buttons, check boxes and radio buttons. For other kinds the
// disabled bit alone decides.
bool itemEnabled(const MfControlRecord& item) {
    if (item.kind & kMfItemDisabled) return false;
    return !isControlKind(item.kind) || item.highlight != 255;
}

void hit(MfDialogRecord& dialog, int16_t item) { dialog.pendingHits.push_back(item); }

}  // namespace

// Clears the disabled bit 128, so an item compares equal to its kind whether it is enabled or not.
uint8_t baseKind(uint8_t kind) { return uint8_t(kind & 0x7F); }

bool isControlKind(uint8_t kind) {
    const uint8_t k = baseKind(kind);
    return k == kMfButtonItem || k == kMfCheckBoxItem || k == kMfRadioButtonItem;
}

MfDialogRecord* frontDialog() { return liveDialogs().empty() ? nullptr : liveDialogs().back(); }

void renderUserItems(MfDialogRecord& dialog) {
    // Drawing by an item's procedure can ask for a redraw, which could lead back here. The flag
    // ends that loop, and invalidateWindowPort tests it as well.
    if (dialog.renderingUserItems) return;
    dialog.renderingUserItems = true;
    MfPortRecord& port = dialog.port;
    std::fill(port.pixels.begin(), port.pixels.end(), uint8_t(0xFF));
    // A procedure may have narrowed the clip during an earlier pass, so it is set back to the
    // whole port.
    imaging::regionSetRect(port.clip, port.portRect);
    MfPort saved = nullptr;
    ops::mf_get_port(&saved);
    for (auto& item : dialog.items) {
        if (baseKind(item->kind) != kMfUserItem || item->proc == nullptr) continue;
        // Set again for each item, since the previous procedure may have switched to another port.
        // The caller's port is put back after the loop.
        ops::mf_set_port(&port);
        item->proc(&dialog, item->number);
    }
    ops::mf_set_port(saved);
    dialog.renderingUserItems = false;
}

namespace {

// What the window part asks of the dialogs.
class Core final : public DialogCore {
public:
    void renderUserItems(MfDialogRecord& dialog) override { dialogs::renderUserItems(dialog); }
    MfControlRecord* item(MfDialogRecord& dialog, int16_t number) override { return itemOf(&dialog, number); }
    bool itemEnabled(const MfControlRecord& item) override { return dialogs::itemEnabled(item); }
    void hit(MfDialogRecord& dialog, int16_t number) override { dialogs::hit(dialog, number); }
    // Finds the item for a click that no widget handles. Items are tried in list order, so where
    // two enabled boxes overlap the lower number wins.
    bool clickAt(MfDialogRecord& dialog, int x, int y) override {
        for (auto& item : dialog.items) {
            // Items with a widget are skipped here, except static texts, whose clicks are found by
            // their box.
            if (item->widget != nullptr && baseKind(item->kind) != kMfStaticTextItem) continue;
            if (!dialogs::itemEnabled(*item)) continue;
            if (imaging::rectContains(item->box, x, y)) {
                dialogs::hit(dialog, item->number);
                return true;
            }
        }
        return false;
    }
};

}  // namespace

DialogCore& dialogCore() {
    static Core core;
    return core;
}

namespace {

// Attached to the port of each dialog. It asks for a redraw only when a window exists and no user
// items are being drawn.
void invalidateWindowPort(MfPortRecord* port) {
    auto* dialog = static_cast<MfDialogRecord*>(port->window);
    if (dialog != nullptr && !dialog->renderingUserItems && dialog->window) windowToolkit()->redrawWindow(*dialog);
}

void updateWidget(MfControlRecord& item) {
    if (item.widget != nullptr) windowToolkit()->updateWidget(item);
}

// Records the dialog's final state for the host. User items are drawn afresh first, so their
// procedures run once more.
void snapshot(MfDialogRecord& dialog) {
    renderUserItems(dialog);
    DialogSnapshot s;
    s.dialogId = dialog.id;
    s.title = dialog.title;
    s.width = dialog.width;
    s.height = dialog.height;
    for (auto& item : dialog.items)
        s.items.push_back(DialogItemState{int16_t(item->kind), item->value, item->highlight, item->box, item->text});
    // A row of the port may be longer than width * 4 bytes, so rows are copied one by one into a
    // tightly packed image. A 320 by 200 dialog gives 256000 bytes.
    const int stride = imaging::portStride(dialog.port);
    s.pixels.resize(size_t(dialog.width) * size_t(dialog.height) * 4);
    for (int v = 0; v < dialog.height; ++v)
        std::memcpy(s.pixels.data() + size_t(v) * size_t(dialog.width) * 4,
                    dialog.port.pixels.data() + size_t(v) * size_t(stride), size_t(dialog.width) * 4);
    recordSnapshot(std::move(s));
}

// The item reported when no real hit is left: the cancel item, else the default item, else 1. The
// answer is therefore never 0.
int16_t fallbackHit(const MfDialogRecord& d) {
    if (d.cancelItem > 0) return d.cancelItem;
    if (d.defaultItem > 0) return d.defaultItem;
    return 1;
}

// Without a window the user items are still drawn, so their procedures run for scripted dialogs
// too.
void show(MfDialogRecord& dialog) {
    dialog.shown = true;
    if (dialog.window) {
        windowToolkit()->showWindow(dialog);
    } else {
        renderUserItems(dialog);
    }
}

}  // namespace
}  // namespace movara::dialogs

namespace movara::ops {

using namespace movara::dialogs;

// Returns null when there is neither a script nor a display, when either resource is missing or
// does not parse, or when the size or pixel allocation fails. The caller must pass the result to
// mf_dispose_dialog.
MfDialog mf_new_dialog_from_resource(int16_t dialogId, void* storage, MfDialog behind) {
    (void)storage;
    (void)behind;  // dialogs always open in front
    // Decided once and stored in the dialog, so it keeps its way of taking events even if the
    // script is set or cleared later.
    const bool scripted = scriptActive();
    if (!scripted && !realDisplayAvailable()) return nullptr;

    std::vector<uint8_t> bytes;
    DialogTemplate dlog;
    if (!resources::currentResource(mfFourCC("DLOG"), dialogId, &bytes) ||
        !parseDialogTemplate(bytes.data(), bytes.size(), dlog))
        return nullptr;
    std::vector<ItemTemplate> ditl;
    if (!resources::currentResource(mfFourCC("DITL"), dlog.itemListId, &bytes) ||
        !parseItemList(bytes.data(), bytes.size(), ditl))
        return nullptr;
    const int width = dlog.bounds.right - dlog.bounds.left, height = dlog.bounds.bottom - dlog.bounds.top;
    // Each side must be 1 to 4095, which also keeps the casts to int16_t below exact. Bounds from
    // left 40 to right 360 give a width of 320.
    if (width <= 0 || height <= 0 || width > 4095 || height > 4095) return nullptr;

    auto dialog = std::make_unique<MfDialogRecord>();
    dialog->id = dialogId;
    dialog->title = dlog.title;
    dialog->width = width;
    dialog->height = height;
    dialog->position = dlog.position;
    dialog->reference = reinterpret_cast<void*>(intptr_t(dlog.reference));
    dialog->scripted = scripted;
    if (imaging::allocatePortPixels(dialog->port, 32, MfRect{0, 0, int16_t(height), int16_t(width)}) != kMfNoErr)
        return nullptr;
    dialog->port.kind = MfPortKind::window;
    // The port and the items keep plain pointers to the record. They stay valid because release()
    // hands over the same address.
    dialog->port.window = dialog.get();
    dialog->port.device = imaging::mainDevice();
    dialog->port.invalidate = invalidateWindowPort;
    int16_t number = 0;
    for (const ItemTemplate& t : ditl) {
        auto item = std::make_unique<MfControlRecord>();
        item->dialog = dialog.get();
        // Numbering from 1 in list order is what lets itemOf use number - 1 as the index.
        item->number = ++number;
        item->kind = t.kind;
        item->box = t.box;
        item->text = t.text;
        liveItems().insert(item.get());
        dialog->items.push_back(std::move(item));
    }
    // Comes after the items are filled in, so that the window part finds them complete. A scripted
    // dialog keeps a null window, which later code tests for.
    if (!scripted) windowToolkit()->buildWindow(*dialog);
    MfDialogRecord* record = dialog.release();
    // From here the live list holds the record as a plain pointer, and mf_dispose_dialog is what
    // deletes it. It is listed before it is shown so that operations called while showing accept
    // it.
    liveDialogs().push_back(record);
    // User items have no procedure yet, so a dialog shown here has only white in their place until
    // mf_set_dialog_item supplies one.
    if (dlog.visible) show(*record);
    return record;
}

void mf_dispose_dialog(MfDialog dialog) {
    if (!isDialog(dialog)) return;
    // Must come first: it calls the user items' procedures, which may use operations that need the
    // dialog to be live and its port intact.
    snapshot(*dialog);
    auto& all = liveDialogs();
    all.erase(std::find(all.begin(), all.end(), dialog));
    // Once the items are off the list, a handle the caller still holds is ignored instead of
    // reaching freed memory.
    for (auto& item : dialog->items) liveItems().erase(item.get());
    if (dialog->window) windowToolkit()->destroyWindow(*dialog);
    MfPort current = nullptr;
    mf_get_port(&current);
    // The port is part of the record, so the current port must not go on pointing at it after the
    // delete.
    if (current == &dialog->port) mf_set_port(nullptr);
    delete dialog;
}

// Reports one item of the front dialog per call, showing the dialog first if needed. Without a
// dialog it reports 0.
void mf_run_modal_dialog_step(MfModalFilterProc filter, int16_t* itemHit) {
    (void)filter;  // no event filters: the dialog reacts to its own items
    MfDialogRecord* dialog = frontDialog();
    if (itemHit == nullptr) return;
    if (dialog == nullptr) {
        *itemHit = 0;
        return;
    }
    if (!dialog->shown) show(*dialog);
    if (dialog->scripted) {
        renderUserItems(*dialog);
        // As with a real window, a click on a disabled item reports nothing.
        ScriptedDialogEvent event;
        // Events for disabled items are used up and skipped. With events 2 and 3 and item 2
        // disabled, the step reports 3. A number that matches no item is reported as it stands.
        while (nextScriptedEvent(event)) {
            const MfControlRecord* item = itemOf(dialog, event.itemHit);
            if (item != nullptr && !itemEnabled(*item)) continue;
            *itemHit = event.itemHit;
            return;
        }
        *itemHit = fallbackHit(*dialog);
        return;
    }
    // A window closed behind our back: that is a cancellation.
    if (!windowToolkit()->waitForHit(*dialog)) dialog->pendingHits.push_back(fallbackHit(*dialog));
    *itemHit = dialog->pendingHits.front();
    // Only the oldest hit is removed; later ones wait for the next step. waitForHit must have
    // queued a hit whenever it answers true, as front() needs a non-empty list.
    dialog->pendingHits.erase(dialog->pendingHits.begin());
}

// Each output pointer may be null. An unknown dialog or item gives kind 0, a null handle and an
// empty box.
void mf_get_dialog_item(MfDialog dialog, int16_t item, int16_t* kind, void** itemHandle, MfRect* box) {
    MfControlRecord* record = itemOf(dialog, item);
    if (record == nullptr) {
        if (kind) *kind = 0;
        if (itemHandle) *itemHandle = nullptr;
        if (box) *box = MfRect{0, 0, 0, 0};
        return;
    }
    // The kind still carries the disabled bit, so a caller comparing kinds has to mask out 128.
    if (kind) *kind = record->kind;
    if (itemHandle)
        *itemHandle =
            baseKind(record->kind) == kMfUserItem ? reinterpret_cast<void*>(record->proc) : static_cast<void*>(record);
    if (box) *box = record->box;
}

// A caller can pass back what mf_get_dialog_item gave with one part changed. Adding 128 to the
// current kind disables the item. The handle is used for user items only, and a null box keeps the
// old one.
void mf_set_dialog_item(MfDialog dialog, int16_t item, int16_t kind, void* itemHandle, const MfRect* box) {
    MfControlRecord* record = itemOf(dialog, item);
    if (record == nullptr) return;
    // Only the disabled bit and a user item's procedure can change: an item
    // keeps the kind its widget was made for.
    if (baseKind(uint8_t(kind)) == baseKind(record->kind)) record->kind = uint8_t(kind);
    // A null handle removes the procedure, and renderUserItems then skips the item.
    if (baseKind(record->kind) == kMfUserItem && baseKind(uint8_t(kind)) == kMfUserItem)
        record->proc = reinterpret_cast<MfUserItemProc>(itemHandle);
    if (box != nullptr) {
        record->box = *box;
        if (record->widget) windowToolkit()->placeWidget(*record);
    }
    if (dialog->window) windowToolkit()->redrawWindow(*dialog);
}

// The text starts with a length byte, so it holds at most 255 characters and needs no closing
// zero. Items of any kind are accepted, not just controls.
void mf_set_dialog_item_text(void* itemHandle, const uint8_t* text) {
    MfControlRecord* record = controlOf(static_cast<MfControl>(itemHandle));
    if (record == nullptr || text == nullptr) return;
    record->text.assign(reinterpret_cast<const char*>(text + 1), text[0]);
    updateWidget(*record);
}

void mf_select_dialog_item_text(MfDialog dialog, int16_t item, int16_t start, int16_t end) {
    MfControlRecord* record = itemOf(dialog, item);
    if (record == nullptr) return;
    const int16_t length = int16_t(record->text.size());
    // The start is limited first because the end may not lie before it. For a text of 5
    // characters, 2 to 32767 becomes 2 to 5, and 4 to 1 becomes 4 to 4.
    record->selectionStart = std::clamp<int16_t>(start, 0, length);
    record->selectionEnd = std::clamp<int16_t>(end, record->selectionStart, length);
}

MfResult mf_set_dialog_default_item(MfDialog dialog, int16_t item) {
    if (!isDialog(dialog)) return kMfParamErr;
    // Item 0 is let through and means no default item, which fallbackHit then passes over.
    if (item != 0 && itemOf(dialog, item) == nullptr) return kMfParamErr;
    dialog->defaultItem = item;
    if (dialog->window) windowToolkit()->redrawWindow(*dialog);
    return kMfNoErr;
}

// Item 0 clears the choice. The cancel item is the first one fallbackHit reports when a window is
// closed or a script ends.
MfResult mf_set_dialog_cancel_item(MfDialog dialog, int16_t item) {
    if (!isDialog(dialog)) return kMfParamErr;
    if (item != 0 && itemOf(dialog, item) == nullptr) return kMfParamErr;
    dialog->cancelItem = item;
    return kMfNoErr;
}

// 255 disables the control and any other value leaves that to the disabled bit. Static texts and
// user items are ignored.
void mf_set_control_highlight(MfControl control, int16_t highlight) {
    MfControlRecord* record = controlOf(control);
    if (record == nullptr || !isControlKind(record->kind)) return;
    record->highlight = highlight;
    updateWidget(*record);
}

// An unknown handle or an item that is not a control reads as 0, the same as a control whose value
// is 0.
int16_t mf_get_control_value(MfControl control) {
    MfControlRecord* record = controlOf(control);
    return record != nullptr && isControlKind(record->kind) ? record->value : 0;
}

// Stores the value as given and touches no other item, so a caller switching radio buttons must
// clear the previous one itself.
void mf_set_control_value(MfControl control, int16_t value) {
    MfControlRecord* record = controlOf(control);
    if (record == nullptr || !isControlKind(record->kind)) return;
    record->value = value;
    updateWidget(*record);
}

// The reference starts as the number from the 'DLOG' resource and is only stored here; disposing
// of the dialog does not free what it points to.
void mf_set_window_reference(MfDialog dialog, void* reference) {
    if (isDialog(dialog)) dialog->reference = reference;
}

void* mf_get_window_reference(MfDialog dialog) { return isDialog(dialog) ? dialog->reference : nullptr; }

void mf_show_window(MfDialog dialog) {
    if (isDialog(dialog)) show(*dialog);
}

// The port lies inside the dialog's record, so the pointer ends with mf_dispose_dialog.
MfPort mf_get_window_port(MfDialog dialog) { return isDialog(dialog) ? &dialog->port : nullptr; }

}  // namespace movara::ops
