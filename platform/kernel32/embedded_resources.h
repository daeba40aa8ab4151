// How the program's resources reach the resource functions: a generated source of the program
// registers them before wWinMain runs, as the resource compiler would have linked them in.
#pragma once

#include <cstddef>

#include "platform/base/win_types.h"

namespace brindle::platform {

// Adds an icon as the resource compiler's ICON statement does: the .ico file's images become
// RT_ICON resources (ids from firstIconId on) and its directory the RT_GROUP_ICON `groupId`.
// The bytes must live as long as the process. False for a malformed .ico.
bool RegisterIconResource(WORD groupId, const BYTE* icoFile, std::size_t size, WORD firstIconId);

// Adds the version resource as the resource compiler's VERSIONINFO statement does: RT_VERSION 1,
// a VS_VERSIONINFO block whose VS_FIXEDFILEINFO carries the file and product version
// major.minor.build.revision.
bool RegisterVersionResource(WORD major, WORD minor, WORD build, WORD revision);

}  // namespace brindle::platform
