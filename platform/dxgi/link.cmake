# Desktop duplication's X back end: MIT-SHM (libXext), XDamage, XFixes and RandR.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCAPTURE REQUIRED IMPORTED_TARGET xext xdamage xfixes xrandr)
target_link_libraries(brindle_platform PUBLIC PkgConfig::XCAPTURE)
