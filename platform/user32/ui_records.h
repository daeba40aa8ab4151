// What the user would see and answer, in the machine model: tests read what the program showed
// (message boxes, menus, notification icons, the foreground window) from the file
// "user32/records", one line per call, "<function>\t<process id>\t<field>\t...", with tab, line
// feed and backslash written as \t, \n and \\; and they script the user's answers with one file
// per question under "user32/answers" (the menu choice), taken by the first call that asks.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/user32/winuser_window.h"

namespace brindle::platform {

void AppendUiRecord(std::string_view function, std::initializer_list<std::string> fields);
// The scripted answer of that name, removed as it is read; nothing when none is scripted.
std::optional<std::string> TakeScriptedAnswer(std::string_view name);
// A window as the records write it: its handle in lower-case hex, "0" for none.
std::string WindowText(HWND window);

}  // namespace brindle::platform
