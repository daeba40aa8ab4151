// The panel's own popup menu "Brindle.PopupMenu" (the Direct Network address chooser): a modal
// list drawn with the kit, run in a nested message loop until an item is chosen or it is
// dismissed.
#pragma once

#include <string>
#include <vector>

#include "platform/windows.h"

namespace brindle {

constexpr char16_t kPopupMenuClass[] = u"Brindle.PopupMenu";

struct PopupMenuItem {
  int id = 0;  // 0: a separator
  std::u16string text;
  bool checked = false;
  bool disabled = false;
};

// The chosen item's id; 0 when the menu was dismissed (Escape, a click elsewhere, another window
// taking the focus) or the list is empty. x, y: the anchor on the screen.
int ShowPopupMenu(HWND owner, int x, int y, const std::vector<PopupMenuItem>& items);
LRESULT PopupMenuWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Up (backwards) or Down from the highlighted index (-1 for none) to the next selectable item,
// cyclically, at most one full turn; -1 when none is selectable. From no highlight Down starts
// at the first item and Up at the last.
int NextSelectableItem(const std::vector<PopupMenuItem>& items, int highlighted, bool backwards);

// Where a menu of that size opens for the anchor on a monitor's rectangle: clamped into it with
// 4-pixel margins, and upwards (its bottom rowHeight above the anchor) when it would pass the
// bottom.
POINT PopupMenuPosition(int x, int y, int width, int height, const RECT& monitor, int rowHeight);

}  // namespace brindle
