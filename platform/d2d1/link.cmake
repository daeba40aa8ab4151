# Direct2D's back end: cairo image surfaces.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(brindle_platform PUBLIC PkgConfig::CAIRO)
