// What UI Automation shows of the panel's controls: which are elements and in what order, their
// AutomationIds, names, control types and on-screen rectangles, and the runtime-id part of a
// device row. Read on the UI thread, from the control table and the panel state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/windef.h"

namespace brindle {

// 20, 21, 28, 29, 11, 31, 32, 23, 22, 33, 24, 25, 26, the rows, 30, 15, 13: the keyboard order,
// disabled controls kept; hidden ones (and ids past the table) left out.
std::vector<int> VisibleElementOrder();
std::u16string ElementAutomationId(int id);
std::u16string ElementAccessibleName(int id);
int ElementControlType(int id);
// The control's rectangle in client pixels, clipped to the scroll band (and a fixed control in it
// to the header card as drawn); false when nothing of it is left.
bool ElementClientRect(int id, RECT& rect);
// A device row the panel holds a device for (the table may keep more rows than devices).
bool IsExistingRow(int id);
// 32-bit FNV-1a over the UTF-16 units of the dns, masked to 30 bits, plus 10000.
std::int32_t PeerRuntimeHash(const std::u16string& dns);

// The check boxes, which also offer Toggle.
bool IsToggleElement(int id);

}  // namespace brindle
