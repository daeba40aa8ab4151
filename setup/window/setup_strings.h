// The setup window's texts in the language it shows.
#pragma once

#include <string>

namespace brindle {

// The UI string of that id in SetupOptions' uiLanguage.
std::u16string GetSetupString(int id);

}  // namespace brindle
