/*
 * Offers the UI languages in a popup menu and writes the chosen code into the shared SetupOptions.
 * The setup texts are looked up by that code at each call, so a new layout and repaint is enough
 * to switch the language of the window.
 */
#include "setup/window/setup_language_menu.h"

#include <vector>

#include "foundation/ui_strings.h"
#include "panel/drawing/drawing_resources.h"
#include "setup/setup_options.h"
#include "setup/window/setup_layout.h"

namespace brindle {
namespace {

constexpr UINT kFirstLanguageItem = 101;

// LanguageChoices without "system": the menu offers the languages themselves.
std::vector<LanguageChoice> MenuLanguages() {
  std::vector<LanguageChoice> languages;
  for (const LanguageChoice& choice : LanguageChoices()) {
    if (choice.code != "system") languages.push_back(choice);
  }
  return languages;
}

}  // namespace

void ShowSetupLanguageMenu(HWND window, HWND button) {
  const std::vector<LanguageChoice> languages = MenuLanguages();
  const HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  SetupOptions& options = CurrentSetupOptions();
  for (UINT i = 0; i < languages.size(); ++i) {
    const UINT checked = languages[i].code == options.uiLanguage ? MF_CHECKED : MF_UNCHECKED;
    // Ids follow the list index, so with three languages they would be 101, 102 and 103.
    AppendMenuW(menu, MF_STRING | checked, kFirstLanguageItem + i, languages[i].displayName.c_str());
  }
  RECT rect{};
  GetWindowRect(button, &rect);
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTALIGN, rect.right, rect.bottom + ScaleDip(4), window, nullptr));
  DestroyMenu(menu);
  // TPM_RETURNCMD makes the call return the chosen id itself, with no WM_COMMAND sent. A dismissed
  // menu gives 0, which falls below 101 and leaves the language as it was.
  if (chosen < kFirstLanguageItem || chosen >= kFirstLanguageItem + languages.size()) return;
  options.uiLanguage = languages[chosen - kFirstLanguageItem].code;
  LayoutSetupControls(window);
}

}  // namespace brindle
