// The window part's pieces, joined into one WindowToolkit by toolkit.cpp.
#pragma once

#include <string>

#include "dialogs/window_toolkit.h"

namespace movara::windows {

// The framework's side, set once when the part is opened.
dialogs::DialogCore& core();

bool openDisplay();

void buildDialogWindow(MfDialogRecord& dialog);
void showDialogWindow(MfDialogRecord& dialog);
void destroyDialogWindow(MfDialogRecord& dialog);
void redrawDialogWindow(MfDialogRecord& dialog);
void updateItemWidget(MfControlRecord& item);
void placeItemWidget(MfControlRecord& item);
bool waitForDialogHit(MfDialogRecord& dialog);

bool runCompressionWindow(dialogs::CompressionMenus& menus);
std::string runOpenFileWindow(const std::string& folder, const dialogs::FolderLister& list);

// Escapes the characters FLTK gives a meaning in labels ('@' symbols, '&' shortcuts).
std::string plainLabel(const std::string& text);

}  // namespace movara::windows
