/*
 * Creates the single PanelState on first use and looks up strings in its status language.
 */
#include "panel/panel_state.h"

#include "foundation/ui_strings.h"

namespace brindle {

PanelState& Panel() {
  static PanelState state;
  return state;
}

std::u16string PanelString(int id) { return LocalizedString(Panel().status.language, id); }

}  // namespace brindle
