# XTest under SendInput, DPMS (libXext) under the monitor power broadcast.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst xext)
target_link_libraries(brindle_platform PUBLIC PkgConfig::XTST)
