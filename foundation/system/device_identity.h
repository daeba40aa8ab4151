// How this machine names itself to browsers and peers, and the language of host-side texts.
#pragma once

#include <string>

namespace brindle {

// The DNS host name, else the NetBIOS name, else "This PC"; UTF-8.
std::string GetDeviceName();
// "laptop" for mobile machines and slates, "desktop" for every other role; computed once.
std::string GetPlatformRole();
// The language code of host-side texts: the system's UI language.
std::string CurrentUiLanguage();

}  // namespace brindle
