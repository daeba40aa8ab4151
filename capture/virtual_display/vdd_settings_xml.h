// The virtual display driver's settings file, C:\VirtualDisplayDriver\vdd_settings.xml: the
// monitor count, the requested resolution and nine fixed ones, and the driver's fixed sections.
// The driver reads it when told to reload (vdd_pipe.h).
#pragma once

#include <string>

namespace brindle {

inline constexpr char16_t kVddSettingsFolder[] = u"C:\\VirtualDisplayDriver";
inline constexpr char16_t kVddSettingsPath[] = u"C:\\VirtualDisplayDriver\\vdd_settings.xml";

// 24 to 480 Hz is kept; anything else, 0 included, becomes 60.
int ClampVddRefreshRate(int hz);
// The file's text (UTF-8, LF line ends); the requested resolution is listed only from 640 x 480.
std::string BuildVddSettingsXml(int count, int width, int height, int refresh);
// Writes the file through a fresh temporary file beside it, moved over the old one: a host that
// may run as LocalSystem never follows a link planted in the folder, and a folder that is a link
// is refused. False with the reason.
bool WriteVddSettingsXml(int count, int width, int height, std::string* error, int refresh);

}  // namespace brindle
