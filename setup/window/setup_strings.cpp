/*
 * Looks texts up in the language SetupOptions holds at the moment of the call.
 */
#include "setup/window/setup_strings.h"

#include "foundation/ui_strings.h"
#include "setup/setup_options.h"

namespace brindle {

std::u16string GetSetupString(int id) { return LocalizedString(CurrentSetupOptions().uiLanguage, id); }

}  // namespace brindle
