// The FLTK windows of dialogs made from resources.
//
// Each item stands at its rectangle: push buttons, check boxes, radio
// buttons, static texts and user items. Check boxes and radio buttons never
// change their own value: a click only reports the item, and the caller sets
// the value. User items are drawn by the framework into the dialog's port,
// whose pixels are the window's background.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "imaging/port.h"
#include "windows/windows.h"

namespace movara::dialogs {

// The window of a dialog: the port's pixels, then the items' widgets.
class DialogWindow : public Fl_Double_Window {
public:
    DialogWindow(MfDialogRecord& dialog, int x, int y)
        : Fl_Double_Window(x, y, dialog.width, dialog.height), dialog_(dialog) {
        color(FL_WHITE);
        callback(&DialogWindow::closed, this);
    }

    void draw() override {
        DialogCore& core = windows::core();
        core.renderUserItems(dialog_);
        const MfPortRecord& port = dialog_.port;
        fl_draw_image(port.pixels.data() + 1, 0, 0, dialog_.width, dialog_.height, 4, imaging::portStride(port));
        draw_children();
        if (MfControlRecord* item = core.item(dialog_, dialog_.defaultItem); item && item->widget) {
            // The default button wears a heavier outline.
            fl_color(core.itemEnabled(*item) ? FL_BLACK : FL_INACTIVE_COLOR);
            fl_line_style(FL_SOLID, 3);
            fl_rect(item->widget->x() - 4, item->widget->y() - 4, item->widget->w() + 8, item->widget->h() + 8);
            fl_line_style(0);
        }
    }

    int handle(int event) override {
        DialogCore& core = windows::core();
        if (event == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            if (MfControlRecord* item = core.item(dialog_, dialog_.defaultItem); item && core.itemEnabled(*item)) {
                core.hit(dialog_, item->number);
                return 1;
            }
        }
        if (Fl_Double_Window::handle(event)) return 1;
        // Enabled static texts and user items report clicks too.
        if (event == FL_PUSH && core.clickAt(dialog_, Fl::event_x(), Fl::event_y())) return 1;
        return 0;
    }

private:
    // Escape and the window manager's close both mean the cancel item.
    static void closed(Fl_Widget*, void* data) {
        auto* self = static_cast<DialogWindow*>(data);
        DialogCore& core = windows::core();
        MfControlRecord* item = core.item(self->dialog_, self->dialog_.cancelItem);
        if (item && core.itemEnabled(*item)) core.hit(self->dialog_, item->number);
    }

    MfDialogRecord& dialog_;
};

}  // namespace movara::dialogs

namespace movara::windows {
namespace {

uint8_t baseKind(uint8_t kind) { return uint8_t(kind & 0x7F); }

bool isControlKind(uint8_t kind) {
    const uint8_t k = baseKind(kind);
    return k == kMfButtonItem || k == kMfCheckBoxItem || k == kMfRadioButtonItem;
}

void widgetCallback(Fl_Widget* widget, void* data) {
    auto* item = static_cast<MfControlRecord*>(data);
    // The caller decides what a click does to a check box or radio button.
    if (baseKind(item->kind) != kMfButtonItem) static_cast<Fl_Button*>(widget)->value(item->value != 0);
    if (!(item->kind & kMfItemDisabled)) core().hit(*item->dialog, item->number);
}

}  // namespace

void updateItemWidget(MfControlRecord& item) {
    Fl_Widget* w = item.widget;
    if (w == nullptr) return;
    if (isControlKind(item.kind)) {
        if (baseKind(item.kind) != kMfButtonItem) static_cast<Fl_Button*>(w)->value(item.value != 0);
        if (item.highlight == 255)
            w->deactivate();
        else
            w->activate();
    }
    w->copy_label(plainLabel(item.text).c_str());
    w->redraw();
    if (item.dialog->window) item.dialog->window->redraw();
}

void placeItemWidget(MfControlRecord& item) {
    if (item.widget == nullptr) return;
    const MfRect& b = item.box;
    item.widget->resize(b.left, b.top, std::max(1, b.right - b.left), std::max(1, b.bottom - b.top));
}

void buildDialogWindow(MfDialogRecord& dialog) {
    int x = 0, y = 0;
    const int screenW = Fl::w(), screenH = Fl::h();
    if (dialog.position == 1) {
        x = (screenW - dialog.width) / 2;
        y = (screenH - dialog.height) / 2;
    } else if (dialog.position == 2) {
        x = (screenW - dialog.width) / 2;
        y = (screenH - dialog.height) / 3;
    }
    auto* window = new dialogs::DialogWindow(dialog, std::max(0, x), std::max(0, y));
    dialog.window = window;
    window->copy_label(dialog.title.c_str());
    window->begin();
    for (auto& item : dialog.items) {
        const MfRect& b = item->box;
        const int bx = b.left, by = b.top, bw = std::max(1, b.right - b.left), bh = std::max(1, b.bottom - b.top);
        Fl_Widget* w = nullptr;
        switch (baseKind(item->kind)) {
            case kMfButtonItem: {
                auto* button = new Fl_Button(bx, by, bw, bh);
                button->box(FL_UP_BOX);
                w = button;
                break;
            }
            case kMfCheckBoxItem:
            case kMfRadioButtonItem: {
                Fl_Button* button = baseKind(item->kind) == kMfCheckBoxItem
                                        ? static_cast<Fl_Button*>(new Fl_Check_Button(bx, by, bw, bh))
                                        : static_cast<Fl_Button*>(new Fl_Round_Button(bx, by, bw, bh));
                button->type(FL_NORMAL_BUTTON);
                button->box(FL_FLAT_BOX);
                button->color(FL_WHITE);
                button->down_box(baseKind(item->kind) == kMfCheckBoxItem ? FL_DOWN_BOX : FL_ROUND_DOWN_BOX);
                button->selection_color(FL_BLACK);
                w = button;
                break;
            }
            case kMfStaticTextItem: {
                auto* box = new Fl_Box(bx, by, bw, bh);
                box->box(FL_NO_BOX);
                box->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
                w = box;
                break;
            }
            default:
                break;  // user items draw into the port
        }
        if (w == nullptr) continue;
        w->labelsize(12);
        w->labelfont(FL_HELVETICA);
        w->labelcolor(FL_BLACK);
        if (isControlKind(item->kind)) w->callback(widgetCallback, item.get());
        item->widget = w;
        updateItemWidget(*item);
    }
    window->end();
    window->set_modal();
}

void showDialogWindow(MfDialogRecord& dialog) {
    if (!dialog.window) return;
    dialog.window->show();
    Fl::flush();
}

void destroyDialogWindow(MfDialogRecord& dialog) {
    if (!dialog.window) return;
    dialog.window->hide();
    delete dialog.window;
    dialog.window = nullptr;
    for (auto& item : dialog.items) item->widget = nullptr;
    Fl::flush();
}

void redrawDialogWindow(MfDialogRecord& dialog) {
    if (dialog.window) dialog.window->redraw();
}

bool waitForDialogHit(MfDialogRecord& dialog) {
    while (dialog.pendingHits.empty()) {
        if (!dialog.window || !dialog.window->shown()) return false;  // closed behind our back
        Fl::wait();
    }
    return true;
}

}  // namespace movara::windows
