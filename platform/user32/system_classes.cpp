// The classes the system registers for every program: "BUTTON", "EDIT" and "STATIC", each drawn
// by its own procedure (platform/user32/controls/).
#include <mutex>

#include "platform/user32/system_class_procedures.h"
#include "platform/user32/window_tree.h"
#include "platform/user32/winuser_window.h"

void brindle::platform::EnsureSystemClasses() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    const struct {
      const char16_t* name;
      WNDPROC procedure;
    } classes[] = {{u"BUTTON", ButtonWindowProc},
                   {u"EDIT", EditWindowProc},
                   {u"STATIC", StaticWindowProc}};
    for (const auto& entry : classes) {
      WNDCLASSW windowClass{};
      windowClass.lpfnWndProc = entry.procedure;
      windowClass.lpszClassName = entry.name;
      RegisterClassW(&windowClass);
    }
  });
}
