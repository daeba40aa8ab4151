# XTest under SendInput, DPMS (libXext) under the monitor power broadcast, and X-Resource, through
# which the window core asks the X server which client made a window.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst xext)
pkg_check_modules(XRES REQUIRED IMPORTED_TARGET xres)
target_link_libraries(brindle_platform PUBLIC PkgConfig::XTST PkgConfig::XRES)
# XRandR monitors under the display topology, and its screen changes as WM_DISPLAYCHANGE.
pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET xrandr)
target_link_libraries(brindle_platform PUBLIC PkgConfig::XRANDR)
# XFixes tells the clipboard when another client takes the CLIPBOARD selection.
pkg_check_modules(XFIXES REQUIRED IMPORTED_TARGET xfixes)
target_link_libraries(brindle_platform PUBLIC PkgConfig::XFIXES)
