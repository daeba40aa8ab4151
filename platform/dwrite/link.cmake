# DirectWrite's back end: pango over cairo, fonts from fontconfig.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo fontconfig)
target_link_libraries(brindle_platform PUBLIC PkgConfig::PANGOCAIRO)
