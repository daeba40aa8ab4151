# The X back end: libX11 (its extensions are added beside the stand-ins that use them).
find_package(PkgConfig REQUIRED)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(brindle_platform PUBLIC PkgConfig::X11)
